#include "storedlabels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string kA = "SvL_29X1_____011D04600001";  // "A", 29 x 70
const std::string kB = "SvL_62X1_____023E04600002";  // "Bb", 62 x 4166: same low bits as 70
const std::string kC = "SvL_29X1_____011D06400003";  // "C", 29 x 100
const std::string kD = "SvL_29X1_____011D03200004";  // "D", 29 x 50, dots of no such length
const std::string kE = "SvL_29X1_____011D03200005";  // "E", no paperinf line

std::string Describe(const std::vector<StoredLabel>& labels) {
  std::string text;
  for (const StoredLabel& label : labels) {
    text += std::string(label.szName) + " " + label.szId + " " + std::to_string(label.lWidth) +
            "x" + std::to_string(label.lLength) + "\n";
  }
  return text;
}

// The formats are the function file's entries in its order, each with the
// length that the first paperinf line of its ID gives back, whatever order
// paperinf lists them in; entries without such a line are left aside.
TEST(StoredLabelsTest, EntriesTakeTheSizeOfTheirFirstPaperinfLine) {
  TempDir dir("storedlabels");
  const std::string function = dir.path() + "/func", paperinf = dir.path() + "/paperinf";
  WriteWholeFile(function, "# custom\n[CustomTape]\n" + kC + "/C\n" + kB + "/Bb\n" + kA + "/A\n" +
                               kD + "/D\n" + kE + "/E\n" + kA + "/A again\n");
  WriteWholeFile(paperinf, "29x90:\t306\t990\n" + kA + "/A:\t306\t754\n" + kB +
                               "/Bb:\t600 \t 49059\n" + "SvL_29X1_____011D04600009/Z:\t1\t2\n" +
                               kC + "/C:\t306\t1108\n" + kC + "/C:\t306\t9999\n" + kD +
                               "/D:\t306\t600\n");
  StoredLabels stored;
  ASSERT_EQ(ReadStoredLabels(function.c_str(), paperinf.c_str(), &stored), 0);
  EXPECT_EQ(Describe(stored.labels),
            "C " + kC + " 29x100\nBb " + kB + " 62x4166\nA " + kA + " 29x70\n");
  EXPECT_EQ(Describe(stored.unsized), "D " + kD + " 0x0\nE " + kE + " 0x0\n");
  EXPECT_EQ(stored.nUnsized, 2);

  ASSERT_NE(FindStoredLabelByName(stored, "Bb"), nullptr);
  EXPECT_EQ(FindStoredLabelByName(stored, "Bb")->lLength, 4166);
  ASSERT_NE(FindStoredLabelById(stored, kE.c_str()), nullptr);
  EXPECT_STREQ(FindStoredLabelById(stored, kE.c_str())->szName, "E");
  EXPECT_EQ(FindStoredLabelByName(stored, "A again"), nullptr);  // its ID is taken
  EXPECT_EQ(FindStoredLabelByName(stored, "Z"), nullptr);

  // Reading again starts afresh.
  WriteWholeFile(function, "[CustomTape]\n" + kA + "/A\n");
  ASSERT_EQ(ReadStoredLabels(function.c_str(), paperinf.c_str(), &stored), 0);
  EXPECT_EQ(Describe(stored.labels), "A " + kA + " 29x70\n");
  EXPECT_TRUE(stored.unsized.empty());
  EXPECT_EQ(FindStoredLabelByName(stored, "C"), nullptr);

  EXPECT_EQ(ReadStoredLabels((dir.path() + "/none").c_str(), paperinf.c_str(), &stored), -1);
  EXPECT_EQ(ReadStoredLabels(function.c_str(), (dir.path() + "/none").c_str(), &stored), -1);
}

}  // namespace
