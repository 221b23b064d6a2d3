/*
 * Pins the label geometry to fixed numbers and to the shipped data files. Tables of cases cover
 * tape codes, dots, areas and paper size; one test recomputes the size lines of each model's
 * files; the rest check the length limits and the way back from dots to a length over whole
 * ranges. The tests share no state, and the build must define SAMPLE_DATA_DIR.
 */
#include "labelgeometry.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "labelid.h"
#include "models.h"

namespace {

// The name picks the table and the width picks the row, so 102 mm gives _102X1____ for "Box" but
// _DT102____ for "my dt". Mixed case does not count as DT: "Dt label" falls to the standard table,
// which has 29 but not 90.
TEST(LabelGeometry, TapeCodeByNameAndWidth) {
  const struct {
    const char* name;
    int64_t width;
    const char* code;
  } cases[] = {
      {"Box", 12, "_12X1_____"},      {"Box", 29, "_29X1_____"},
      {"Box", 38, "_38X1_____"},      {"Box", 50, "_50X1_____"},
      {"Box", 54, "_54X1_____"},      {"Box", 62, "_62X1_____"},
      {"Box", 102, "_102X1____"},     {"Box", 103, "_103X1____"},
      {"", 102, "_102X1____"},        {"DT-label", 90, "_DT90X1___"},
      {"my dt", 102, "_DT102____"},   {"Box", 90, nullptr},
      {"DT-label", 62, nullptr},      {"Width 62", 62, nullptr},  // "dt" inside a word
      {"Dt label", 90, nullptr},      {"dT label", 90, nullptr},
      {"Dt label", 29, "_29X1_____"}, {"Box", 0, nullptr},
      {"Box", -12, nullptr},          {"Box", 28, nullptr},
  };
  for (const auto& c : cases) {
    const char* code = FindTapeCode(c.name, c.width);
    if (c.code == nullptr) {
      EXPECT_EQ(code, nullptr) << c.name << " " << c.width;
    } else {
      // ASSERT rather than EXPECT, so that a null code ends the test before strlen reads it.
      ASSERT_NE(code, nullptr) << c.name << " " << c.width;
      EXPECT_STREQ(code, c.code) << c.name << " " << c.width;
      EXPECT_EQ(strlen(code), kTapeCodeLength);
    }
  }
}

TEST(LabelGeometry, WidthDots) {
  const struct {
    int64_t width;
    int32_t dots;
  } cases[] = {{54, 590}, {103, 1200}, {102, 1164}, {90, 1026}, {29, 306},
               {12, 106}, {38, 412},   {50, 554},   {62, 695}};
  for (const auto& c : cases) EXPECT_EQ(WidthDots(c.width), c.dots) << c.width;
}

// Lengths below 6 mm tell truncation from rounding down: 5 mm is -11.79 dots and must give -11,
// where floor would give -12.
TEST(LabelGeometry, LengthDotsTruncateTowardZero) {
  const struct {
    int64_t height;
    int32_t dots;
  } cases[] = {{70, 754},   {100, 1108},   {120, 1344},
               {150, 1698}, {6, 0},        {5, -11},
               {1, -58},    {4096, 48233}, {182096572, 2147483640}};
  for (const auto& c : cases) {
    EXPECT_TRUE(LengthDotsFit(c.height)) << c.height;
    EXPECT_EQ(LengthDots(c.height), c.dots) << c.height;
  }
}

// One more millimetre adds about 11.8 dots, which takes 2147483640 past INT32_MAX. INT64_MIN must
// be turned away before 6 is subtracted, as that would overflow.
TEST(LabelGeometry, LengthDotsMustFitThirtyTwoBits) {
  EXPECT_TRUE(LengthDotsFit(182096572));
  EXPECT_FALSE(LengthDotsFit(182096573));
  EXPECT_FALSE(LengthDotsFit(INT64_MAX));
  EXPECT_FALSE(LengthDotsFit(INT64_MIN));
}

// For 29x70 the top is 70 / 25.43859649 * 72 - 8.4 = 189.72. A 1 mm label gives -5.57: the
// function returns a top below the bottom as it stands, and LeavesPrintableLength is what rejects
// such a length.
TEST(LabelGeometry, ImagingAreaNumbers) {
  const struct {
    int64_t width, height;
    const char* expected;  // left bottom right top, two decimals
  } cases[] = {
      {29, 70, "4.32 8.40 77.76 189.72"},   {54, 100, "5.76 8.40 147.08 274.63"},
      {90, 120, "4.32 8.40 250.41 331.24"}, {103, 150, "2.88 8.40 288.65 416.15"},
      {102, 10, "4.32 8.40 284.38 19.90"},  {29, 1, "4.32 8.40 77.76 -5.57"},
  };
  for (const auto& c : cases) {
    ImagingArea area = ComputeImagingArea(c.width, c.height);
    char text[128];
    snprintf(text, sizeof text, "%.2f %.2f %.2f %.2f", area.dLeft, area.dBottom, area.dRight,
             area.dTop);
    EXPECT_STREQ(text, c.expected) << c.width << "x" << c.height;
  }
  // Two decimals would hide a small change of factor or margin, so the right edge is also compared
  // as a double. It does not depend on the length, so 1 will do.
  EXPECT_DOUBLE_EQ(ComputeImagingArea(54, 1).dRight, 147.0786206970336);
  EXPECT_DOUBLE_EQ(ComputeImagingArea(103, 1).dRight, 288.645517255453);
}

TEST(LabelGeometry, LongestLengthIsTheLastWhoseDotsFit) {
  EXPECT_TRUE(LengthDotsFit(kLabelLengthMax));
  EXPECT_FALSE(LengthDotsFit(kLabelLengthMax + 1));
}

// The last separator replaces the normal one before the final row: two rows show only the last
// one, a single row shows neither.
TEST(LabelGeometry, WidthListsFollowTheTables) {
  EXPECT_EQ(TapeWidthList(kStandardTapeWidths, kStandardTapeWidthCount, "", " ", " "),
            "12 29 38 50 54 62 102 103");
  EXPECT_EQ(TapeWidthList(kDtTapeWidths, kDtTapeWidthCount, "mm", " ,", " ,"), "90mm ,102mm");
  EXPECT_EQ(TapeWidthList(kDtTapeWidths, kDtTapeWidthCount, "", ", ", " and "), "90 and 102");
  EXPECT_EQ(TapeWidthList(kDtTapeWidths, 1, "", ", ", " and "), "90");
  EXPECT_EQ(TapeWidthList(kStandardTapeWidths, 3, "", ", ", " and "), "12, 29 and 38");
}

// 62 mm is 175.75 points at 25.4 mm to the inch; the data files' constant would give 175.48.
TEST(LabelGeometry, PaperSizeIsTheTrueSizeInPoints) {
  const PaperSize paper = ComputePaperSize(29, 70);
  EXPECT_DOUBLE_EQ(paper.dWidth, 29 * 72.0 / 25.4);
  EXPECT_DOUBLE_EQ(paper.dLength, 70 * 72.0 / 25.4);
  char text[64];
  snprintf(text, sizeof text, "%.2f %.2f", ComputePaperSize(62, 100).dWidth,
           ComputePaperSize(62, 100).dLength);
  EXPECT_STREQ(text, "175.75 283.46");
}

// The driver's own sizes in the shipped data files are named "<width>x<length>"
// and follow the same geometry: every such ImagingArea and paperinf line of
// every model must come out of it byte for byte.
std::string ImagingAreaNumbers(int64_t lWidth, int64_t lLength) {
  const ImagingArea area = ComputeImagingArea(lWidth, lLength);
  char text[128];
  snprintf(text, sizeof text, "%.2f\t%.2f\t%.2f\t%.2f", area.dLeft, area.dBottom, area.dRight,
           area.dTop);
  return text;
}

TEST(LabelGeometry, ReproducesTheDriversOwnSizes) {
  int nChecked = 0;
  for (size_t m = 0; m < kModelCount; ++m) {
    const std::string dir = std::string(SAMPLE_DATA_DIR) + "/" + kModelTable[m].pszDirectory + "/";
    std::ifstream area(dir + "ImagingArea");
    ASSERT_TRUE(area) << dir;
    for (std::string line; std::getline(area, line);) {
      long lWidth = 0, lLength = 0;
      int nUsed = 0;
      // A line with two numbers but no colon still makes sscanf return 2, and %n is not counted in
      // that result. Only nUsed staying 0 shows the mismatch, so both conditions are needed.
      if (sscanf(line.c_str(), "%ldx%ld:\t%n", &lWidth, &lLength, &nUsed) != 2 || nUsed == 0) {
        continue;
      }
      EXPECT_EQ(line.substr(static_cast<size_t>(nUsed)), ImagingAreaNumbers(lWidth, lLength))
          << dir << ": " << line;
      ++nChecked;
    }
    std::ifstream paperinf(dir + "paperinf" + kModelTable[m].pszDirectory);
    ASSERT_TRUE(paperinf) << dir;
    for (std::string line; std::getline(paperinf, line);) {
      long lWidth = 0, lLength = 0, lWidthDots = 0, lLengthDots = 0;
      if (sscanf(line.c_str(), "%ldx%ld:\t%ld\t%ld", &lWidth, &lLength, &lWidthDots,
                 &lLengthDots) != 4) {
        continue;
      }
      EXPECT_EQ(WidthDots(lWidth), lWidthDots) << dir << ": " << line;
      EXPECT_EQ(LengthDots(lLength), lLengthDots) << dir << ": " << line;
      ++nChecked;
    }
  }
  // Keeps the test from passing when hardly a line matched the patterns.
  EXPECT_GT(nChecked, 20);
}

// A length leaves something to print on when the files it goes into say so:
// the paperinf line's length dots above 0 and the ImagingArea line's top above
// its bottom, for every width. The shortest such length is where the tools'
// accepted lengths begin.
TEST(LabelGeometry, ShortestLabelLeavesAPrintableLength) {
  EXPECT_EQ(ShortestLabelLength(), 7);
  // At 6 mm the top is 8.58, above the bottom at 8.40, so only the zero dots reject it. At 5 mm
  // both conditions fail.
  EXPECT_FALSE(LeavesPrintableLength(6));
  EXPECT_TRUE(LeavesPrintableLength(7));
  EXPECT_EQ(LengthDots(6), 0);
  EXPECT_EQ(LengthDots(7), 11);
  EXPECT_EQ(ImagingAreaNumbers(29, 7), "4.32\t8.40\t77.76\t11.41");
  EXPECT_EQ(ImagingAreaNumbers(29, 5), "4.32\t8.40\t77.76\t5.75");
  const struct {
    const TapeWidth* table;
    size_t count;
  } tables[] = {{kStandardTapeWidths, kStandardTapeWidthCount}, {kDtTapeWidths, kDtTapeWidthCount}};
  // Works the answer out again from the two-decimal text, then requires the accepted lengths to
  // run without a gap from the shortest. ShortestLabelLength stops at the first accepted length
  // and so relies on this.
  for (int64_t lLength = -20; lLength <= 2000; ++lLength) {
    bool bPrintable = LengthDots(lLength) > 0;
    for (const auto& t : tables) {
      for (size_t i = 0; i < t.count; ++i) {
        double dLeft, dBottom, dRight, dTop;
        ASSERT_EQ(sscanf(ImagingAreaNumbers(t.table[i].lWidth, lLength).c_str(),
                         "%lf\t%lf\t%lf\t%lf", &dLeft, &dBottom, &dRight, &dTop),
                  4);
        if (!(dTop > dBottom)) bPrintable = false;
      }
    }
    EXPECT_EQ(LeavesPrintableLength(lLength), bPrintable) << lLength;
    EXPECT_EQ(bPrintable, lLength >= ShortestLabelLength()) << lLength;
  }
  EXPECT_TRUE(LeavesPrintableLength(kLabelLengthMax));
  // A length whose dots overflow is not judged.
  EXPECT_FALSE(LeavesPrintableLength(kLabelLengthMax + 1));
  EXPECT_FALSE(LeavesPrintableLength(INT64_MAX));
  EXPECT_FALSE(LeavesPrintableLength(INT64_MIN));
}

}  // namespace

// A length comes back from its dots and the low 12 bits an ID keeps of it,
// across the whole range, and dots that no length with those bits gives are
// refused.
TEST(LabelGeometry, LengthFromDotsInvertsLengthDots) {
  // The values lie at both ends of the range and around the 4096 step. 7 and 4103 have the same
  // low bits, and only their dots, 11 and 48316, tell them apart.
  for (int64_t lLength : {int64_t{7}, int64_t{8}, int64_t{70}, int64_t{4095}, int64_t{4096},
                          int64_t{4103}, int64_t{123456}, kLabelLengthMax - 1, kLabelLengthMax}) {
    EXPECT_EQ(LengthFromDots(LengthDots(lLength), lLength & 0xFFF), lLength) << lLength;
  }
  for (int64_t lLength = 7; lLength < 20000; ++lLength) {
    ASSERT_EQ(LengthFromDots(LengthDots(lLength), lLength & 0xFFF), lLength) << lLength;
  }
  // 70 mm is 754 dots; 71 mm has other low bits, and 755 dots is no length.
  EXPECT_EQ(LengthFromDots(754, 71), -1);
  EXPECT_EQ(LengthFromDots(755, 70), -1);
  EXPECT_EQ(LengthFromDots(754, 4096), -1);
  EXPECT_EQ(LengthFromDots(754, -1), -1);
  // The candidate is length 1, which is in range, but its dots are -58, not -5.
  EXPECT_EQ(LengthFromDots(-5, 1), -1);
  // The nearest length with these bits, 182095871, is within the limit, but its dots fall short of
  // INT32_MAX.
  EXPECT_EQ(LengthFromDots(INT32_MAX, 0xFFF), -1);
}
