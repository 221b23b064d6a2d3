#include "formatcheck.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "labelgeometry.h"

namespace {

// Each fault in the order of the checks, and the value a format gets.
TEST(FormatCheck, MakesOnlyAFormatTheDataFilesCanHold) {
  const int64_t kShortest = ShortestLabelLength();
  const struct {
    std::string name;
    int64_t width;
    int64_t length;
    FormatFault fault;
    const char* tape_code;  // for kNone
  } cases[] = {
      {"Box", 29, 70, FormatFault::kNone, "_29X1_____"},
      {std::string(32, 'n'), 62, 80, FormatFault::kNone, "_62X1_____"},
      {"K\xC3\xBChl \xFF", 12, 30, FormatFault::kNone, "_12X1_____"},
      {"DT-label", 90, 70, FormatFault::kNone, "_DT90X1___"},
      {"Box", 103, kShortest, FormatFault::kNone, "_103X1____"},
      {"Box", 29, kLabelLengthMax, FormatFault::kNone, "_29X1_____"},
      {"", 29, 70, FormatFault::kEmptyName, nullptr},
      {std::string(33, 'n'), 29, 70, FormatFault::kNameTooLong, nullptr},
      // The name is judged before the width and the length.
      {std::string(33, '\t'), 0, 0, FormatFault::kNameTooLong, nullptr},
      {"a\tb", 29, 70, FormatFault::kControlCharacter, nullptr},
      {"Box\n", 29, 70, FormatFault::kControlCharacter, nullptr},
      {"Box\r", 29, 70, FormatFault::kControlCharacter, nullptr},
      {"\x01", 29, 70, FormatFault::kControlCharacter, nullptr},
      {"Del\x7F", 29, 70, FormatFault::kControlCharacter, nullptr},
      {std::string("Nul\0name", 8), 29, 70, FormatFault::kControlCharacter, nullptr},
      {"Box", 0, 70, FormatFault::kNotAWidth, nullptr},
      {"Box", -29, 70, FormatFault::kNotAWidth, nullptr},
      {"Box", 90, 70, FormatFault::kNotAWidth, nullptr},
      {"DT-label", 62, 70, FormatFault::kNotADtWidth, nullptr},
      {"Box", 29, 0, FormatFault::kNotALength, nullptr},
      {"Box", 29, -70, FormatFault::kNotALength, nullptr},
      {"Box", 29, kShortest - 1, FormatFault::kLengthTooShort, nullptr},
      {"Box", 29, kLabelLengthMax + 1, FormatFault::kLengthTooLong, nullptr},
  };
  for (const auto& c : cases) {
    LabelFormat format;
    format.name = "untouched";
    EXPECT_EQ(MakeLabelFormat(c.name, c.width, c.length, &format), c.fault)
        << ::testing::PrintToString(c.name) << " " << c.width << " " << c.length;
    if (c.fault == FormatFault::kNone) {
      EXPECT_EQ(format.name, c.name);
      EXPECT_STREQ(format.pszTapeCode, c.tape_code) << c.name;
      EXPECT_EQ(format.lWidth, c.width);
      EXPECT_EQ(format.lLength, c.length);
    } else {
      EXPECT_EQ(format.name, "untouched") << ::testing::PrintToString(c.name);
      EXPECT_EQ(format.pszTapeCode, nullptr);
    }
  }
}

// A name with a control character passed the companion's old rule (any
// bytes but NUL) and failed the label tool's. The data files cannot hold it,
// so no format may have it; but a name to delete needs only its length, as
// the label tool's -d takes it.
TEST(FormatCheck, AControlCharacterFailsAFormatButNotANameToDelete) {
  for (const std::string name : {"a\tb", "tab\t", "\x1B[1m", "Del\x7F"}) {
    EXPECT_EQ(CheckLabelName(name), FormatFault::kControlCharacter)
        << ::testing::PrintToString(name);
    EXPECT_EQ(CheckLabelNameLength(name), FormatFault::kNone) << ::testing::PrintToString(name);
  }
  EXPECT_EQ(CheckLabelNameLength(""), FormatFault::kEmptyName);
  EXPECT_EQ(CheckLabelNameLength(std::string(33, '\t')), FormatFault::kNameTooLong);
  EXPECT_EQ(CheckLabelNameLength(std::string(32, '\t')), FormatFault::kNone);
}

// A format as the data files hold it, for a sync: a control character that
// an edit by hand gave its name is taken, a NUL is not, and the width and
// length are checked as for any format.
TEST(FormatCheck, AStoredFormatMayHoldAControlCharacterButNoNul) {
  LabelFormat format;
  EXPECT_EQ(MakeStoredLabelFormat("Box\x01", 29, 70, &format), FormatFault::kNone);
  EXPECT_EQ(format.name, "Box\x01");
  EXPECT_STREQ(format.pszTapeCode, "_29X1_____");
  EXPECT_EQ(MakeLabelFormat("Box\x01", 29, 70, &format), FormatFault::kControlCharacter);
  EXPECT_EQ(MakeStoredLabelFormat(std::string("B\0x", 3), 29, 70, &format),
            FormatFault::kControlCharacter);
  EXPECT_EQ(MakeStoredLabelFormat("Box\x01", 63, 70, &format), FormatFault::kNotAWidth);
  EXPECT_EQ(MakeStoredLabelFormat("Box\x01", 29, 0, &format), FormatFault::kNotALength);
  EXPECT_EQ(MakeStoredLabelFormat(std::string(33, 'n'), 29, 70, &format),
            FormatFault::kNameTooLong);
}

// The width check alone, as the label tool makes it with the name given so
// far, gives the tape code or null.
TEST(FormatCheck, WidthGivesItsTapeCode) {
  const char* code = "stale";
  EXPECT_EQ(CheckLabelWidth("", 62, &code), FormatFault::kNone);
  EXPECT_STREQ(code, "_62X1_____");
  EXPECT_EQ(CheckLabelWidth("my dt", 102, &code), FormatFault::kNone);
  EXPECT_STREQ(code, "_DT102____");
  EXPECT_EQ(CheckLabelWidth("my dt", 62, &code), FormatFault::kNotADtWidth);
  EXPECT_EQ(code, nullptr);
  code = "stale";
  EXPECT_EQ(CheckLabelWidth("", 63, &code), FormatFault::kNotAWidth);
  EXPECT_EQ(code, nullptr);
}

}  // namespace
