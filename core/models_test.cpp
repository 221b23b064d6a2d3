#include "models.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each tool takes the first row, in table order, whose token occurs in the
// program's own name; the directories it lies in decide only when that name
// holds no model.
TEST(ModelsTest, FirstTokenInTableOrderDecides) {
  const struct {
    const char* name;
    const char* settings;  // model of the settings tool, "" for none
    const char* label;     // model of the label format tool, "" for none
  } cases[] = {
      {"svconflpr_vx810", "vx810", "vx810"},
      {"svconflpr_vx850nvc", "vx850nvc", "vx850nvc"},
      {"svconflpr_vx430n", "vx430n", "vx430n"},
      {"svconflpr_ry4400xs", "ry4400xs", ""},
      {"/opt/vx210/svconflpr_vx810", "vx810", "vx810"},
      {"/srv/site-210/bin/svconflpr_vx810", "vx810", "vx810"},
      {"svpapertoollpr_830", "", "vx830nvc"},
      {"/tmp/810/svpapertoollpr_vx230", "vx230", "vx230"},
      {"/opt/solvik/vx810/bin/svconflpr", "vx810", "vx810"},
      {"/srv/830/svpapertoollpr", "", "vx830nvc"},
      {"svconflpr", "", ""},
  };
  for (const auto& c : cases) {
    const ModelInfo* pSettings = FindSettingsModel(c.name);
    const ModelInfo* pLabel = FindLabelModel(c.name);
    EXPECT_EQ(pSettings != nullptr ? pSettings->pszDirectory : "", std::string(c.settings))
        << c.name;
    EXPECT_EQ(pLabel != nullptr ? pLabel->pszDirectory : "", std::string(c.label)) << c.name;
  }
}

TEST(ModelsTest, DirectoryLookupAndDisplayNames) {
  ASSERT_NE(FindModelByDirectory("vx850nvc"), nullptr);
  EXPECT_STREQ(FindModelByDirectory("vx850nvc")->pszDisplayName, "VX-850NVC");
  EXPECT_TRUE(FindModelByDirectory("vx850nvc")->bDtTapeExample);
  EXPECT_FALSE(FindModelByDirectory("vx810")->bDtTapeExample);
  EXPECT_STREQ(FindModelByDirectory("vx210")->pszDisplayName, "");
  EXPECT_FALSE(FindModelByDirectory("ry4400xs")->bHasLabelTool);
  EXPECT_EQ(FindModelByDirectory("vx850"), nullptr);
}

}  // namespace
