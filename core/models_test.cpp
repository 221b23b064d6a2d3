#include "models.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "model_names.h"

namespace {

const char* DirectoryOf(const ModelInfo* pModel) {
  return pModel != nullptr ? pModel->pszDirectory : nullptr;
}

// Both tools' lookups on every name of the shared table (model_names.cpp).
TEST(ModelsTest, FirstTokenInTableOrderDecides) {
  for (const ProgramNameCase& c : kProgramNameCases) {
    EXPECT_EQ(ModelOrNone(DirectoryOf(FindSettingsModel(c.name))), ModelOrNone(c.settings_model))
        << c.name;
    EXPECT_EQ(ModelOrNone(DirectoryOf(FindLabelModel(c.name))), ModelOrNone(c.label_model))
        << c.name;
  }
}

// The shared table and the registry agree: each model the table names is a
// row, a label tool's model one with a label tool, and each row is found by
// its commands' own names, which the table holds.
TEST(ModelsTest, ProgramNameTableCoversTheRegistry) {
  std::set<std::string> settings_found, label_found;
  for (const ProgramNameCase& c : kProgramNameCases) {
    if (c.settings_model != nullptr) {
      EXPECT_NE(FindModelByDirectory(c.settings_model), nullptr) << c.name;
    }
    if (c.label_model != nullptr) {
      const ModelInfo* pModel = FindModelByDirectory(c.label_model);
      ASSERT_NE(pModel, nullptr) << c.name;
      EXPECT_TRUE(pModel->bHasLabelTool) << c.name;
    }
    const std::string name = c.name;
    if (c.settings_model != nullptr && name == std::string("svconflpr_") + c.settings_model) {
      settings_found.insert(c.settings_model);
    }
    if (c.label_model != nullptr && name == std::string("svpapertoollpr_") + c.label_model) {
      label_found.insert(c.label_model);
    }
  }
  for (size_t i = 0; i < kModelCount; ++i) {
    const ModelInfo& model = kModelTable[i];
    EXPECT_EQ(settings_found.count(model.pszDirectory), 1u)
        << "no case svconflpr_" << model.pszDirectory;
    EXPECT_EQ(label_found.count(model.pszDirectory), model.bHasLabelTool ? 1u : 0u)
        << "svpapertoollpr_" << model.pszDirectory;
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
