/*
 * Checks the model lookup by program name and the text PrintUsage writes, which Usage captures
 * through a memory stream. The two listing tests fill g_CustomTapeList through AddCustomTape
 * before they capture the text. That list is global, so they call ResetSettings first and last to
 * keep labels from leaking between tests.
 */
#include "settingstool.h"
#include "models.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "model_names.h"
#include "svfiletool.h"

namespace {

// The settings tool's lookup on every name of the shared table
// (tests/model_names.cpp).
TEST(ModelOfProgramNameTest, FirstTokenOfTheTableDecides) {
  for (const ProgramNameCase& c : kProgramNameCases) {
    const ModelInfo* pModel = FindSettingsModel(c.name);
    // ModelOrNone turns a null directory into "(none)", so a name without a model compares as text
    // on both sides.
    EXPECT_EQ(ModelOrNone(pModel != nullptr ? pModel->pszDirectory : nullptr),
              ModelOrNone(c.settings_model))
        << c.name;
  }
}

std::string Usage(const char* program, const char* printer, int mode) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  EXPECT_EQ(PrintUsage(program, out, printer, mode), 0);
  // The stream must be closed before text and size are read, as only a flush or close brings them
  // up to date; the buffer then belongs to the caller, hence the free.
  fclose(out);
  std::string result(text, size);
  free(text);
  return result;
}

TEST(PrintUsageTest, UsageLineOnly) {
  EXPECT_EQ(Usage("./svconflpr_vx810", nullptr, 1),
            "Usage:\n./svconflpr_vx810 -P [printer name] <[option command] [setting]>...\n\n");
  EXPECT_EQ(Usage("p", "lp0", 1), "Usage on lp0:\np -P lp0 <[option command] [setting]>...\n\n");
}

TEST(PrintUsageTest, LongCustomNamesArePrintedWhole) {
  ResetSettings();
  AddCustomTape(&g_CustomTapeList, "A rather long label name", "SvL_62X1_____183E01D7E240");
  AddCustomTape(&g_CustomTapeList, "Box", "SvL_29X1_____031D0467E240");
  std::string text = Usage("p", "lp0", 0);
  // The name column pads to nine characters but never cuts: "Box" gains six blanks, while the
  // 24-character name pushes its colon right.
  EXPECT_NE(text.find("   60x86     : 60mmx86mm\n"
                      "   A rather long label name : A rather long label name\n"
                      "   Box       : Box\n"
                      " -rcfile \n   The rc file full path\n"),
            std::string::npos);
  EXPECT_EQ(text.find("Language"), std::string::npos);
  ResetSettings();
}

// The custom label lines read as printf's "   %-9s : %s\n" would write them,
// for names of every length and for more lines than one output block holds.
TEST(PrintUsageTest, CustomNameLinesAsPrintfWritesThem) {
  ResetSettings();
  std::string expected;
  for (int i = 0; i < 4000; ++i) {
    // Names of 1 to 32 bytes, some with a blank (part of the name).
    std::string name =
        std::to_string(i) + (i % 5 == 0 ? " " : "") + std::string(static_cast<size_t>(i % 32), 'n');
    // With i = 31, two digits and 31 letters make 33 bytes, cut here to 32.
    name = name.substr(0, 32);
    char id[26];
    snprintf(id, sizeof id, "SvL_29X1_____%02X1D04%05X", static_cast<unsigned>(name.size()), i);
    ASSERT_EQ(AddCustomTape(&g_CustomTapeList, name.c_str(), id), i + 1);
    char line[128];
    snprintf(line, sizeof line, "   %-9s : %s\n", name.c_str(), name.c_str());
    expected += line;
  }
  expected += " -rcfile \n   The rc file full path\n";
  std::string text = Usage("p", "lp0", 0);
  // A shorter text must stop the test here, since the unsigned subtraction below would wrap and
  // compare would throw.
  ASSERT_GE(text.size(), expected.size());
  EXPECT_TRUE(text.compare(text.size() - expected.size(), expected.size(), expected) == 0);
  EXPECT_NE(text.find("   60x86     : 60mmx86mm\n   0"), std::string::npos);
  ResetSettings();
}

}  // namespace
