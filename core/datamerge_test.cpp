/*
 * Checks the merge by exact text and exact notes, so a wrong byte, a moved line or an extra note
 * fails. A table of small files is run through three parameterized tests: the expected result, a
 * second merge of that result, and the cases where one side did not change. Separate tests then
 * look at the texts inside the notes, a million custom labels, the pieces that view their sources,
 * random files, and the search for the release a live file was made from. The rc test is the one
 * that loads the settings module's process-wide record, and it clears that record before and after
 * its work.
 */
#include "datamerge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "svfiletool.h"

namespace {

// Both names hold the mark "SvL", so a line with one of them counts as a custom label line, except
// in an rc file, where it is merely a value. kMergedFunc is built from kShelf during static
// initialization, which runs in order of definition, so kShelf has to stay above it.
const std::string kShelf = "SvL_62X1_____093E01D7E240";
const std::string kBox = "SvL_29X1_____033E0507AAAA";

// A function file as shipped, with the lines that the cases change given.
std::string Func(const std::string& halftone = "Halftone={ERROR,BINARY,DITHER}\n",
                 const std::string& media = "MediaSize={29x90,62x29}\n",
                 const std::string& custom = "") {
  return "# Printer functions\n[SelectionItem]\nCopies={\"1~999\"}\n" + halftone + media +
         "\n[CustomTape]\n" + custom;
}

// Both sizes end with a line feed; the case LastLineGetsALineFeed cuts off the last one to get a
// file that ends without it.
const std::string kPaperinf = "29x90:\t306\t991\n62x29:\t695\t271\n";
const std::string kArea = "29x90:\t4.32\t8.40\t77.76\t246.39\n62x29:\t4.32\t8.40\t171.16\t73.68\n";
const std::string kRc = "[vx810]\nCopies=1\nHalftone=ERROR\nFeed=3\nMediaSize=29x90\n";

// The function file the rc cases are checked against: copies up to 500, no
// BINARY, the shelf label.
const std::string kMergedFunc =
    "[SelectionItem]\nCopies={\"1~500\"}\nHalftone={ERROR,DITHER}\nFeed={\"0~35\"}\n"
    "MediaSize={29x90,62x29}\n[CustomTape]\n" +
    kShelf + "/Shelf Tag\n";

// One row of the table. The name becomes part of the gtest name, so it must be unique and made of
// letters and digits; the title is what gtest prints for the row. When bBase is false the merge is
// given null and the base text is not used for it. In a note a line number of 0 means that the
// file has no such line.
struct MergeCase {
  const char* name;
  const char* title;
  DataFile file;
  bool bBase;  // false: no shipped release is known to match the live file
  std::string base, live, shipped, expected;
  // Each note as "<kind> <merged line> <live line> <shipped line>".
  std::vector<std::string> notes;
};

// Gives the words that the expected notes are written in, so a renamed word has to change in the
// table too.
const char* KindName(MergeNoteKind kind) {
  switch (kind) {
    case MergeNoteKind::kFollowed:
      return "followed";
    case MergeNoteKind::kAdded:
      return "added";
    case MergeNoteKind::kRemoved:
      return "removed";
    case MergeNoteKind::kKept:
      return "kept";
    case MergeNoteKind::kKeptUnshipped:
      return "kept-unshipped";
    case MergeNoteKind::kStaysRemoved:
      return "stays-removed";
    case MergeNoteKind::kReset:
      return "reset";
  }
  // A kind without a case above comes out as "?", which no expected note holds, so the comparison
  // fails instead of passing unnoticed.
  return "?";
}

std::vector<std::string> NotesOf(const MergedFile& merged) {
  std::vector<std::string> notes;
  for (const MergeNote& note : merged.notes) {
    notes.push_back(std::string(KindName(note.kind)) + " " + std::to_string(note.nLine) + " " +
                    std::to_string(note.nLiveLine) + " " + std::to_string(note.nShippedLine));
  }
  return notes;
}

std::vector<MergeCase> Cases() {
  // This is the function file's form of a label. The paperinf rows put ":" and the sizes after the
  // name, and the ImagingArea rows leave the name out.
  const std::string shelfEntry = kShelf + "/Shelf Tag\n";
  const std::string boxEntry = kBox + "/Box\n";
  // The key stays MediaSize, so this line pairs with the base line and counts as changed by the
  // package, not as one line removed and another added.
  const std::string newMedia = "MediaSize={29x90,62x29,102x51}\n";
  // The administrator's change in many rows: the same key with BINARY left out. Rows where the
  // package leaves the halftone line alone expect no note for it, since a note comes only where
  // the package's side matters too.
  const std::string mine = "Halftone={ERROR,DITHER}\n";
  const std::string bigPaper = "102x51:\t1164\t530\n";
  // In RcSettings, kMergedFunc decides the outcome: Copies=700 lies outside 1~500 and goes to the
  // new default 2, while DITHER is offered and stays although the package changed that line too.
  // The custom label stays selected because kMergedFunc lists it under "[CustomTape]". Rows with a
  // NUL build it as a string of one character, because a plain literal would end there.
  return {
      {"ShippedLineChanged",
       "a shipped line changed follows the package; the custom label stays",
       DataFile::kFunction,
       true,
       Func(),
       Func("Halftone={ERROR,BINARY,DITHER}\n", "MediaSize={29x90,62x29}\n", shelfEntry),
       Func("Halftone={ERROR,BINARY,DITHER}\n", newMedia),
       Func("Halftone={ERROR,BINARY,DITHER}\n", newMedia, shelfEntry),
       {"followed 5 5 5"}},
      {"AdministratorLineChanged",
       "a line the administrator changed keeps the administrator's text",
       DataFile::kFunction,
       true,
       Func(),
       Func(mine),
       Func("Halftone={ERROR,BINARY,DITHER}\n", newMedia),
       Func(mine, newMedia),
       {"followed 5 5 5"}},
      {"BothChanged",
       "both changed one line: the administrator's wins",
       DataFile::kFunction,
       true,
       Func(),
       Func(mine),
       Func("Halftone={ERROR,BINARY,DITHER,ERRDIFF}\n"),
       Func(mine),
       {"kept 4 4 4"}},
      {"BothMadeTheSameChange",
       "both made the same change",
       DataFile::kFunction,
       true,
       Func(),
       Func(mine),
       Func(mine),
       Func(mine),
       {}},
      {"RemovedByThePackage",
       "a line the package no longer ships goes",
       DataFile::kFunction,
       true,
       Func(),
       Func(),
       Func(""),
       Func(""),
       {"removed 0 4 0"}},
      {"RemovedByThePackageChangedHere",
       "a line the package no longer ships stays when the administrator changed it",
       DataFile::kFunction,
       true,
       Func(),
       Func(mine),
       Func(""),
       Func(mine),
       {"kept-unshipped 4 4 0"}},
      {"RemovedHere",
       "a line the administrator removed stays removed, and says so when the package changed it",
       DataFile::kFunction,
       true,
       Func(),
       Func(""),
       Func(mine + "Feed={\"0~35\"}\n"),
       Func("Feed={\"0~35\"}\n"),
       {"stays-removed 0 0 4", "added 4 0 5"}},
      {"NewLine",
       "a new line comes in its place, before what the administrator added there",
       DataFile::kFunction,
       true,
       Func(),
       Func("Halftone={ERROR,BINARY,DITHER}\n# mine\n"),
       Func("Halftone={ERROR,BINARY,DITHER}\nFeed={\"0~35\"}\n"),
       Func("Halftone={ERROR,BINARY,DITHER}\nFeed={\"0~35\"}\n# mine\n"),
       {"added 5 0 5"}},
      {"CustomLabelsInTheFunctionFile",
       "custom labels in the function file keep their order, and a new shipped line after "
       "the section line comes first",
       DataFile::kFunction,
       true,
       Func(),
       Func(mine, "MediaSize={29x90,62x29}\n", shelfEntry + boxEntry),
       Func("Halftone={ERROR,BINARY,DITHER}\n", newMedia, "# shipped\n"),
       Func(mine, newMedia, "# shipped\n" + shelfEntry + boxEntry),
       {"followed 5 5 5", "added 8 0 8"}},
      {"CustomLabelsInPaperinf",
       "custom labels in paperinf stay after a corrected line and a new size",
       DataFile::kPaperinf,
       true,
       kPaperinf,
       kPaperinf + kShelf + "/Shelf Tag:\t695\t271\n" + kBox + "/Box:\t306\t872\n",
       "29x90:\t306\t990\n62x29:\t695\t271\n" + bigPaper,
       "29x90:\t306\t990\n62x29:\t695\t271\n" + bigPaper + kShelf + "/Shelf Tag:\t695\t271\n" +
           kBox + "/Box:\t306\t872\n",
       {"followed 1 1 1", "added 3 0 3"}},
      {"CustomLabelsKeepTheirOrder",
       "custom labels keep their order when the package reorders the lines around them",
       DataFile::kPaperinf,
       true,
       kPaperinf,
       "29x90:\t306\t991\n" + kShelf + "/Shelf Tag:\t695\t271\n62x29:\t695\t271\n" + kBox +
           "/Box:\t306\t872\n",
       "62x29:\t695\t271\n29x90:\t306\t991\n",
       "62x29:\t695\t271\n29x90:\t306\t991\n" + kShelf + "/Shelf Tag:\t695\t271\n" + kBox +
           "/Box:\t306\t872\n",
       {}},
      {"CustomLabelsInImagingArea",
       "custom labels in ImagingArea stay, an administrator's size too",
       DataFile::kImagingArea,
       true,
       kArea,
       kArea + "70x70:\t1\t2\t3\t4\n" + kShelf + ":\t4.32\t8.40\t171.16\t73.68\n",
       "29x90:\t4.32\t8.40\t77.76\t246.33\n62x29:\t4.32\t8.40\t171.16\t73.68\n",
       "29x90:\t4.32\t8.40\t77.76\t246.33\n62x29:\t4.32\t8.40\t171.16\t73.68\n70x70:\t1\t2\t3\t4\n" +
           kShelf + ":\t4.32\t8.40\t171.16\t73.68\n",
       {"followed 1 1 1"}},
      {"CustomLabelsBeforeANotedLine",
       "a note counts each custom label line before its line, in the live and the merged file",
       DataFile::kPaperinf,
       true,
       kPaperinf,
       kShelf + "/Shelf Tag:\t695\t271\n" + kBox +
           "/Box:\t306\t872\n29x90:\t306\t999\n62x29:\t695\t271\n",
       "62x29:\t695\t271\n29x90:\t306\t990\n",
       kShelf + "/Shelf Tag:\t695\t271\n" + kBox +
           "/Box:\t306\t872\n62x29:\t695\t271\n29x90:\t306\t999\n",
       {"kept 4 3 2"}},
      {"CustomLabelsLastWithoutLineFeed",
       "custom labels last in the file keep their last line without a line feed",
       DataFile::kImagingArea,
       true,
       kArea,
       kArea + kShelf + ":\t4.32\t8.40\t171.16\t73.68\n" + kBox + ":\t4.32\t8.40\t77.76\t218.03",
       kArea + "102x51:\t4.32\t8.40\t284.38\t135.95\n",
       kArea + "102x51:\t4.32\t8.40\t284.38\t135.95\n" + kShelf + ":\t4.32\t8.40\t171.16\t73.68\n" +
           kBox + ":\t4.32\t8.40\t77.76\t218.03",
       {"added 3 0 3"}},
      {"RcSettings",
       "rc: a value no longer offered goes back to the new default; one both changed stays; "
       "a custom label stays selected; a new setting gets its default",
       DataFile::kRc,
       true,
       kRc,
       "[vx810]\nCopies=700\nHalftone=DITHER\nFeed=3\nMediaSize=" + kShelf + "\n",
       "[vx810]\nCopies=2\nHalftone=BINARY\nFeed=4\nMediaSize=29x90\nQuality=SPEED\n",
       "[vx810]\nCopies=2\nHalftone=DITHER\nFeed=4\nMediaSize=" + kShelf + "\nQuality=SPEED\n",
       {"reset 2 2 2", "kept 3 3 3", "followed 4 4 4", "added 6 0 6"}},
      {"RcItemNoLongerOffered",
       "rc: an offered value stays, one of an item no longer offered is reset",
       DataFile::kRc,
       true,
       kRc,
       "[lp0]\nCopies=300\nHalftone=BINARY\nFeed=3\nMediaSize=62x29\n",
       kRc,
       "[lp0]\nCopies=300\nHalftone=ERROR\nFeed=3\nMediaSize=62x29\n",
       {"reset 3 3 3"}},
      {"CarriageReturnsAndOddBytes",
       "carriage returns and odd bytes are kept, in the administrator's lines and custom labels",
       DataFile::kFunction,
       true,
       Func(),
       "# Printer functions\r\n[SelectionItem]\nCopies={\"1~999\"}\n" + mine +
           "MediaSize={29x90,62x29}\n# \xff\xfe" + std::string(1, '\0') + "x\n\n[CustomTape]\n" +
           kShelf + "/Shelf Tag\r\n",
       Func("Halftone={ERROR,BINARY,DITHER}\n", newMedia),
       "# Printer functions\r\n[SelectionItem]\nCopies={\"1~999\"}\n" + mine + newMedia +
           "# \xff\xfe" + std::string(1, '\0') + "x\n\n[CustomTape]\n" + kShelf + "/Shelf Tag\r\n",
       {"followed 5 5 5"}},
      {"RcNumberWithCarriageReturn",
       "rc: a number with a carriage return is read as the tool reads it, and kept",
       DataFile::kRc,
       true,
       kRc,
       "[vx810]\nCopies=5\r\nHalftone=ERROR\nFeed=3\nMediaSize=29x90\n",
       "[vx810]\nCopies=1\nHalftone=ERROR\nFeed=4\nMediaSize=29x90\n",
       "[vx810]\nCopies=5\r\nHalftone=ERROR\nFeed=4\nMediaSize=29x90\n",
       {"followed 4 4 4"}},
      {"LastLineWithoutLineFeed",
       "a last line without a line feed stays so while it stays last",
       DataFile::kPaperinf,
       true,
       kPaperinf,
       kPaperinf + kShelf + "/Shelf Tag:\t695\t271",
       kPaperinf + bigPaper,
       kPaperinf + bigPaper + kShelf + "/Shelf Tag:\t695\t271",
       {"added 3 0 3"}},
      {"LastLineGetsALineFeed",
       "a last line without a line feed gets one when a line comes after it",
       DataFile::kPaperinf,
       true,
       kPaperinf,
       kPaperinf.substr(0, kPaperinf.size() - 1),
       kPaperinf + bigPaper,
       kPaperinf + bigPaper,
       {"added 3 0 3"}},
      {"ReorderedHere",
       "where only the administrator reordered lines, the order is the administrator's",
       DataFile::kFunction,
       true,
       Func(),
       "# Printer functions\n[SelectionItem]\n" + mine + "Copies={\"1~999\"}\n" +
           "MediaSize={29x90,62x29}\n\n[CustomTape]\n",
       Func("Halftone={ERROR,BINARY,DITHER}\n", newMedia),
       "# Printer functions\n[SelectionItem]\n" + mine + "Copies={\"1~999\"}\n" + newMedia +
           "\n[CustomTape]\n",
       {"followed 5 5 5"}},
      {"NoKnownBase",
       "no known base: every line that differs is kept, none the live file lacks comes back",
       DataFile::kFunction,
       false,
       "",
       Func(mine, "MediaSize={29x90}\n", shelfEntry),
       Func("Halftone={ERROR,BINARY,DITHER}\nFeed={\"0~35\"}\n", newMedia),
       Func(mine, "MediaSize={29x90}\n", shelfEntry),
       {}},
      {"NoKnownBaseRc",
       "no known base, rc: values kept, a new setting gets its default",
       DataFile::kRc,
       false,
       "",
       "[vx810]\nCopies=3\nHalftone=DITHER\n",
       "[vx810]\nCopies=1\nHalftone=ERROR\nQuality=SPEED\n",
       "[vx810]\nCopies=3\nHalftone=DITHER\nQuality=SPEED\n",
       {"added 4 0 4"}},
      {"NeverChanged",
       "a live file never changed becomes the shipped one",
       DataFile::kImagingArea,
       true,
       kArea,
       kArea,
       "# sizes\n62x29:\t4.32\t8.40\t171.16\t73.00\n",
       "# sizes\n62x29:\t4.32\t8.40\t171.16\t73.00\n",
       {"removed 0 1 0", "added 1 0 1", "followed 2 2 2"}},
  };
}

// Holds no state; it ties the TEST_P tests to MergeCase as their parameter.
class MergeTableTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeTableTest, MergesAndSaysWhatItDid) {
  const MergeCase& c = GetParam();
  // Only the rc rows pass a merged function file, so only they can expect a reset note.
  const MergedFile merged = MergeDataFile(c.file, c.bBase ? &c.base : nullptr, c.live, c.shipped,
                                          c.file == DataFile::kRc ? &kMergedFunc : nullptr);
  EXPECT_EQ(merged.text, c.expected);
  // The lists are compared whole, so the order of the notes counts, and so does a note too many.
  EXPECT_EQ(NotesOf(merged), c.notes);
}

// Files whose lines are not repeated merge to a fixed point: merging the
// result again against the same base changes nothing.
TEST_P(MergeTableTest, MergingTheResultAgainChangesNothing) {
  const MergeCase& c = GetParam();
  const std::string* pBase = c.bBase ? &c.base : nullptr;
  const std::string* pFunc = c.file == DataFile::kRc ? &kMergedFunc : nullptr;
  // The second merge takes this text as its live file, with the base and the shipped copy
  // unchanged. In ShippedLineChanged the new media line then differs from the base but equals the
  // shipped line, which counts as the same change on both sides and stays.
  const MergedFile once = MergeDataFile(c.file, pBase, c.live, c.shipped, pFunc);
  // Only the texts are compared: a line that was followed the first time is already the package's
  // the second time, so the notes need not agree.
  EXPECT_EQ(MergeDataFile(c.file, pBase, once.text, c.shipped, pFunc).text, once.text);
}

// A package that ships what it shipped before changes no live file; a live
// file never changed becomes what the package ships now.
TEST_P(MergeTableTest, OneSideUnchangedGivesTheOtherByteForByte) {
  const MergeCase& c = GetParam();
  // With the shipped copy as its own base the package changed nothing, so this also works for rows
  // without a known base. No merged function file is passed, because a reset would break the rule:
  // the Copies=700 of RcSettings would not come back.
  EXPECT_EQ(MergeDataFile(c.file, &c.shipped, c.live, c.shipped, nullptr).text, c.live);
  // Without a known base there is no text that could stand for a live file nobody changed.
  if (c.bBase) {
    EXPECT_EQ(MergeDataFile(c.file, &c.base, c.base, c.shipped, nullptr).text, c.shipped);
  }
}

// gtest adds the returned name to the test's name, as in
// Files/MergeTableTest.MergesAndSaysWhatItDid/BothChanged, so a single row can be run by a filter.
std::string CaseName(const ::testing::TestParamInfo<MergeCase>& info) { return info.param.name; }

// gtest shows a case by its title.
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.title; }

// ValuesIn copies the rows, so the temporary vector from Cases() may go. A new row is picked up by
// the three tests with no other change.
INSTANTIATE_TEST_SUITE_P(Files, MergeTableTest, ::testing::ValuesIn(Cases()), CaseName);

// The lines of a merged file that a note names hold what the note says.
TEST(MergeNotesTest, NamesTheLinesOfTheMergedFileAndBothTexts) {
  const std::string live =
      Func("Halftone={ERROR,DITHER}\n", "MediaSize={29x90,62x29}\n", kShelf + "/Shelf Tag\n");
  const std::string shipped = Func("Halftone={BINARY}\n", "MediaSize={29x90}\n");
  // A base that shares no line with the files is not the same as a null base: NoKnownBase expects
  // no note for the lines it keeps, while here each differing pair is a conflict and gives a
  // "kept" note.
  const MergedFile merged = MergeDataFile(DataFile::kFunction, &kPaperinf, live, shipped, nullptr);
  // kPaperinf as the base of a function file: no line has a base, so the
  // shipped ones that differ are conflicts.
  ASSERT_EQ(NotesOf(merged), (std::vector<std::string>{"kept 4 4 4", "kept 5 5 5"}));
  EXPECT_EQ(merged.notes[0].live, "Halftone={ERROR,DITHER}");
  EXPECT_EQ(merged.notes[0].shipped, "Halftone={BINARY}");
  EXPECT_EQ(merged.notes[1].live, "MediaSize={29x90,62x29}");
  EXPECT_EQ(merged.notes[1].shipped, "MediaSize={29x90}");
  // Both conflicts go to the live line and the label line is kept whole, so nothing of the shipped
  // copy shows in the text.
  EXPECT_EQ(merged.text, live);
}

// The rc values are checked against the merged function file alone, in a
// record of the merge's own: whatever the settings module's process-wide
// record and custom label list hold, the merge neither reads them for the
// check nor changes them.
TEST(MergeRcTest, ChecksAgainstTheMergedFunctionFileAndLeavesTheModuleRecordAlone) {
  // The record and the label list outlive a test, so what an earlier one left there must go before
  // the preconditions below can hold.
  ResetSettings();
  // The module's record is made to disagree with kMergedFunc on purpose: copies up to 999 instead
  // of 500, BINARY offered, and the label "Box" instead of "Shelf Tag".
  LoadFuncText(
      Func("Halftone={ERROR,BINARY,DITHER}\n", "MediaSize={29x90,62x29}\n", kBox + "/Box\n"),
      &g_RcInfo, &g_CustomTapeList);
  snprintf(g_RcInfo.szName, sizeof g_RcInfo.szName, "vx810");
  // 700 is accepted here because this record allows 1~999. These checks are ASSERTs, since the
  // comparison after the merge means nothing if the values were never set.
  ASSERT_EQ(SetNumericalParam(kCopies, "700", &g_RcInfo, 1), kSettingOk);
  ASSERT_EQ(SelectParamItem(kHalftone, "BINARY", &g_RcInfo, 1), kSettingOk);
  ASSERT_EQ(FindCustomTapeByName(&g_CustomTapeList, "Box"), 0);
  // The rows are copied before the merge, as the later comparison needs the values from before it.
  std::vector<ParamDef> rows(g_RcInfo.pParam, g_RcInfo.pParam + kParamCount);
  // The address is kept as well: a merge that put another table with equal values in place would
  // pass the comparison of the rows but not this one.
  const ParamDef* const pTable = g_RcInfo.pParam;

  // The live file's copies and halftone are offered by the module's record
  // but not by the merged function file; the shelf label only by the merged
  // one.
  const std::string live =
      "[vx810]\nCopies=700\nHalftone=BINARY\nFeed=3\nMediaSize=" + kShelf + "\n";
  // The base and the shipped copy are both kRc, so the package changed nothing and only the reset
  // rule can alter a line. Against kMergedFunc, 700 and BINARY are not offered and become 1 and
  // ERROR, while the shelf label stays. Checked against the module's record it would be the other
  // way round.
  const MergedFile merged = MergeDataFile(DataFile::kRc, &kRc, live, kRc, &kMergedFunc);
  EXPECT_EQ(merged.text, "[vx810]\nCopies=1\nHalftone=ERROR\nFeed=3\nMediaSize=" + kShelf + "\n");
  EXPECT_EQ(NotesOf(merged), (std::vector<std::string>{"reset 2 2 2", "reset 3 3 3"}));

  EXPECT_STREQ(g_RcInfo.szName, "vx810");
  EXPECT_EQ(g_RcInfo.nCount, kParamCount);
  EXPECT_EQ(g_RcInfo.pParam, pTable);
  for (int i = 0; i < kParamCount; ++i) {
    // Adds the row's index to a failure message, which would otherwise not tell which setting
    // differs.
    SCOPED_TRACE(i);
    const ParamDef& row = g_RcInfo.pParam[i];
    EXPECT_EQ(row.nValue, rows[static_cast<size_t>(i)].nValue);
    EXPECT_EQ(row.nSelected, rows[static_cast<size_t>(i)].nSelected);
    EXPECT_EQ(row.nMin, rows[static_cast<size_t>(i)].nMin);
    EXPECT_EQ(row.nMax, rows[static_cast<size_t>(i)].nMax);
    // Compares the array up to kMaxItems, not just the entries in use, so a stray write behind
    // them shows too.
    EXPECT_TRUE(std::equal(row.nAvailable, row.nAvailable + kMaxItems,
                           rows[static_cast<size_t>(i)].nAvailable));
  }
  EXPECT_EQ(g_RcInfo.pParam[kCopies].nValue, 700);
  // Loading kMergedFunc into the module's list would bring "Shelf Tag" or push "Box" out, so the
  // count and both lookups together show that the list was left alone.
  EXPECT_EQ(g_CustomTapeList.nCount, 1);
  EXPECT_EQ(FindCustomTapeByName(&g_CustomTapeList, "Box"), 0);
  EXPECT_EQ(FindCustomTapeByName(&g_CustomTapeList, "Shelf Tag"), -1);
  ResetSettings();
}

// A million custom labels are kept as they are, in one pass.
TEST(MergeScaleTest, AMillionCustomLabelsStayInOrder) {
  std::string labels;
  char szLine[64];
  for (int i = 0; i < 1000000; ++i) {
    // The five hex digits repeat after 65536 labels: number 65536 gets the same digits as number
    // 0. The seven-digit name keeps each line different, so a label lost or moved shows in the
    // result. A line takes 35 characters, which fits szLine with its ending NUL.
    snprintf(szLine, sizeof szLine, "SvL_29X1_____061D046%01X%04X/L%07d\n", i % 16, i & 0xFFFF, i);
    labels += szLine;
  }
  // The package changes the media line, so the merge has to combine both files and cannot just
  // hand back the live one.
  const std::string newMedia = "MediaSize={29x90,62x29,102x51}\n";
  const std::string base = Func();
  const MergedFile merged =
      MergeDataFile(DataFile::kFunction, &base,
                    Func("Halftone={ERROR,BINARY,DITHER}\n", "MediaSize={29x90,62x29}\n", labels),
                    Func("Halftone={ERROR,BINARY,DITHER}\n", newMedia), nullptr);
  // No time is measured; a merge whose work grew with the square of the number of labels would
  // show in how long this test runs.
  EXPECT_EQ(merged.text, Func("Halftone={ERROR,BINARY,DITHER}\n", newMedia, labels));
}

// The merged file views the live and the shipped text and copies no line,
// and lines that follow each other there stay one piece: a live file of many
// custom labels after lines the package changed is the shipped text, then one
// piece of the live file, however many labels it holds.
TEST(MergePiecesTest, ViewTheTextsAndKeepTheirRunsWhole) {
  std::string entries, sizes, areas;
  char szId[32];
  for (int i = 0; i < 1000; ++i) {
    // The five hex digits hold numbers up to 999 without repeating, and the 25 characters fit szId
    // with the ending NUL.
    snprintf(szId, sizeof szId, "SvL_29X1_____061D046%05X", i);
    entries += std::string(szId) + "/L" + std::to_string(i) + "\n";
    sizes += std::string(szId) + "/L" + std::to_string(i) + ":\t306\t754\n";
    areas += std::string(szId) + ":\t4.32\t8.40\t77.76\t189.72\n";
  }
  // Each row pairs a file kind with its labels in that file's own form. The base of each ends
  // where labels may follow; in the function file that is the "[CustomTape]" line.
  const struct {
    DataFile file;
    std::string base, shipped, labels;
  } cases[] = {
      {DataFile::kFunction, Func(),
       Func("Halftone={ERROR,BINARY,DITHER}\n", "MediaSize={29x90,62x29,102x51}\n"), entries},
      {DataFile::kPaperinf, kPaperinf, "29x90:\t306\t990\n62x29:\t695\t271\n102x51:\t1164\t530\n",
       sizes},
      {DataFile::kImagingArea, kArea, kArea + "102x51:\t4.32\t8.40\t284.38\t135.95\n", areas},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.file));
    // The pieces view this string, so it needs a name and has to live until the checks below are
    // done; a temporary in the call would be gone by then.
    const std::string live = c.base + c.labels;
    const MergedPieces merged = MergeDataFileInPieces(c.file, &c.base, live, c.shipped, nullptr);
    // Two pieces are possible only if lines that are equal in both files are viewed in the shipped
    // text. Taking the unchanged 62x29 line of paperinf from the live file would cut the shipped
    // text apart and give more pieces.
    ASSERT_EQ(merged.pieces.size(), 2u);
    // Comparing addresses shows that the piece views the shipped string itself; a copy with the
    // same characters would pass the next check but not this one.
    EXPECT_EQ(merged.pieces[0].data(), c.shipped.data());
    EXPECT_EQ(merged.pieces[0], c.shipped);
    // The labels begin right after the base text in the live file, so the second piece has to
    // start at that offset.
    EXPECT_EQ(merged.pieces[1].data(), live.data() + c.base.size());
    EXPECT_EQ(merged.pieces[1], c.labels);
  }
}

// Random small files from a pool of lines that repeat, collide in keys and
// hold custom labels, with a fixed seed: whatever the files, a side that did
// not change gives the other byte for byte, and every custom label line of
// the live file is in the result, in its order.
TEST(MergePropertyTest, RandomFilesKeepTheUnchangedSideRuleAndEveryCustomLabel) {
  // Some lines share a key with different values, as the two Copies and the two 29x90 lines do,
  // while "x" and "x\r" differ only by a byte that belongs to the line. Each file draws from the
  // whole pool, so it also gets lines in the form of another file kind.
  const std::vector<std::string> pool = {"",
                                         "# c",
                                         "# d",
                                         "[SelectionItem]",
                                         "[CustomTape]",
                                         "Copies={\"1~9\"}",
                                         "Copies={\"1~5\"}",
                                         "Feed=1",
                                         "Feed=2",
                                         "MediaSize={a,b}",
                                         "MediaSize={a}",
                                         kShelf + "/A",
                                         kBox + "/B\r",
                                         "29x90:\t1\t2",
                                         "29x90:\t1\t3",
                                         "62x29:\t5",
                                         "x",
                                         "x\r",
                                         "[lp0]",
                                         "Copies=1",
                                         "Copies=2"};
  // The standard fixes the numbers that mt19937 gives for a seed, and they are reduced with %
  // instead of a library distribution, whose results may differ between libraries. So a failing
  // round comes back on each run.
  std::mt19937 random(5);
  // Draws up to seven lines, repeats allowed, or none for an empty file. Without bCustom a drawn
  // label line is skipped and not replaced, which gives a shorter file; the base and the shipped
  // copy are made this way, since a package ships no labels.
  auto make = [&](bool bCustom) {
    std::string text;
    for (unsigned n = random() % 8; n > 0; --n) {
      const std::string& line = pool[random() % pool.size()];
      if (bCustom || line.find("SvL") == std::string::npos) text += line + "\n";
    }
    return text;
  };
  auto customLines = [](DataFile file, const std::string& text) {
    std::string lines;
    for (size_t nPos = 0; nPos < text.size();) {
      // For a last line without a line feed, find gives npos; min turns that into the text's size,
      // so the loop ends. Without it, nEnd + 1 would wrap to 0 and the scan would start over.
      const size_t nEnd = std::min(text.find('\n', nPos), text.size());
      const std::string line = text.substr(nPos, nEnd - nPos);
      // An rc file yields nothing here, because there the mark is part of a setting's value, which
      // the merge may replace like any other.
      if (file != DataFile::kRc && line.find("SvL") != std::string::npos) lines += line + "\n";
      nPos = nEnd + 1;
    }
    return lines;
  };
  for (int i = 0; i < 20000; ++i) {
    // The cast needs the values 0 to 3 of DataFile to be the files that the merge takes;
    // kCompanion has to stay outside them.
    const DataFile file = static_cast<DataFile>(random() % 4);
    const std::string base = make(false);
    // About one round in three extends the base, so that many lines have a counterpart there; the
    // others draw an unrelated file, where few lines match. The shipped copy is drawn the same
    // way.
    const std::string live = random() % 3 == 0 ? base + make(true) : make(true);
    const std::string shipped = random() % 3 == 0 ? base + make(false) : make(false);
    const std::string trace = "base [" + base + "] live [" + live + "] shipped [" + shipped + "]";
    const MergedFile merged = MergeDataFile(file, &base, live, shipped, nullptr);
    // Comparing the joined label lines catches a label that is lost, doubled or moved past another
    // one.
    ASSERT_EQ(customLines(file, merged.text), customLines(file, live)) << trace;
    ASSERT_EQ(MergeDataFile(file, &shipped, live, shipped, nullptr).text, live) << trace;
    ASSERT_EQ(MergeDataFile(file, &base, base, shipped, nullptr).text, shipped) << trace;
  }
}

// The expected value is an index into releases, or -1 when none of them matches.
struct MadeFromCase {
  const char* title;
  DataFile file;
  std::string live;
  std::vector<std::string> releases;
  int expected;
};

TEST(FindMadeFromTest, FindsTheReleaseByItsLinesOrNone) {
  const std::string older = "29x90:\t306\t991\n62x29:\t695\t271\n";
  // Has one size more than the older release, so the number of identities alone tells the two
  // apart.
  const std::string newer = "29x90:\t306\t990\n62x29:\t695\t271\n102x51:\t1164\t530\n";
  const std::string label = kShelf + "/Shelf Tag:\t695\t271\n";
  // In the row with changed values, both releases have the live file's identities. The first
  // differs in four lines (the header, Copies, Halftone and Feed), kRc in three, as its Feed is
  // also 3, so index 1 wins. In the first row the label line is left out before comparing, which
  // leaves the two sizes of the older release.
  const std::vector<MadeFromCase> cases = {
      {"the older release, with a custom label",
       DataFile::kPaperinf,
       older + label,
       {newer, older},
       1},
      {"the newer release, unchanged", DataFile::kPaperinf, newer, {newer, older}, 0},
      {"a size added by hand matches none",
       DataFile::kPaperinf,
       older + "70x70:\t1\t2\n",
       {newer, older},
       -1},
      {"a changed comment matches none",
       DataFile::kFunction,
       "# my printer\n" + Func().substr(Func().find('\n') + 1),
       {Func()},
       -1},
      {"changed values match; the release with fewer differing lines wins",
       DataFile::kRc,
       "[lp0]\nCopies=3\nHalftone=DITHER\nFeed=3\nMediaSize=29x90\n",
       {"[vx810]\nCopies=1\nHalftone=ERROR\nFeed=4\nMediaSize=29x90\n", kRc},
       1},
      {"on a tie the first release wins", DataFile::kRc, kRc, {kRc, kRc}, 0},
      {"a setting missing matches none", DataFile::kRc, "[vx810]\nCopies=1\n", {kRc}, -1},
  };
  for (const MadeFromCase& c : cases) {
    std::vector<const std::string*> releases;
    // The pointers refer to the strings held in the case, so the loop must bind by reference; a
    // copy of each string would be gone after its turn.
    for (const std::string& release : c.releases) releases.push_back(&release);
    EXPECT_EQ(FindMadeFrom(c.file, c.live, releases), c.expected) << c.title;
  }
}

}  // namespace
