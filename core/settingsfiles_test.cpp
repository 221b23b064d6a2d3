/*
 * Checks how function file and rc file text becomes settings, and how settings become rc text
 * again. Most tests pass a text through the stream readers into the global settings record and
 * custom label list, then inspect rows, names, statuses or messages. Those globals carry over from
 * one load to the next, so the fixture resets them before each test, and a test that loads several
 * independent texts resets them in between. The last tests use real paths to reach open errors,
 * read errors and the replacement of an existing file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "entrytrust.h"
#include "svfiletool.h"
#include "test_support.h"
#include "version.h"

namespace {

// Takes the stream route, so the text is cut into lines as a file's would be; "func" merely stands
// in for the path in messages. A second call without ResetSettings adds to what the first one
// left.
int LoadFunc(const std::string& text) {
  LineInput input(MemoryFile(text));
  return LoadFuncStream(input, "func", &g_RcInfo, &g_CustomTapeList);
}

// Rows the text does not mention keep the values they had before the call.
int ReadRc(const std::string& text) {
  LineInput input(MemoryFile(text));
  return ReadRcStream(input, "rc", &g_RcInfo);
}

// The two hex digits give the length of the format name that follows the "/", blanks included: 9
// for "Shelf Tag", 8 for "ShelfTag". Id("_29X1_____", 3) gives "SvL_29X1_____031D0467E240", 25
// characters, which with the terminator fills the buffer exactly; a tape part longer than ten
// characters would be cut.
std::string Id(const char* tape, int nameLength) {
  char id[26];
  snprintf(id, sizeof id, "SvL%s%02X1D0467E240", tape, nameLength);
  return id;
}

class SettingsFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSettings(); }
  ParamDef& Row(int i) { return g_RcInfo.pParam[i]; }
  // The "|" after each name makes order, count and blanks inside names visible in one comparison.
  std::string Names() {
    std::string names;
    for (int i = 0; i < g_CustomTapeList.nCount; ++i) {
      names += std::string(g_CustomTapeList.pEntries[i].szName) + "|";
    }
    return names;
  }
};

TEST(RemoveBlanksTest, RemovesSpacesAndTabsOnly) {
  // The carriage return must survive: a section line ending in one is therefore no match for the
  // selection header.
  char line[] = " a\tb  c\r\n";
  EXPECT_STREQ(RemoveBlanks(line), "abc\r\n");
}

TEST_F(SettingsFilesTest, FunctionFileAvailabilityAndRanges) {
  ASSERT_EQ(LoadFunc("# comment\n"
                     "Collate={ON}\n"  // before the section: no effect
                     "[ Selection Item ]\n"
                     "Copies = {\"999~1\"}\n"
                     "Feed={3~5}\n"  // no quotes: ignored
                     "Brightness={\"-5~5\"}\n"
                     "Brightness={\"2~4\"}\n"  // a later range replaces
                     "Halftone={ERROR,DITHER,error}\n"
                     "MediaSize={62x29,29x90,102x152\n"  // no "}": last item lost
                     "Language={us}\n"
                     "Unknown={1}\n"
                     "[Other]\n"
                     "Quality={SPEED}\n"),
            0);
  // The numbers 999 and 1 are sorted by size, so the smaller becomes the minimum whatever the
  // order in the entry.
  EXPECT_EQ(Row(kCopies).nMin, 1);
  EXPECT_EQ(Row(kCopies).nMax, 999);
  // Without a quote after the "{" the entry is dropped, and the maximum keeps its value from the
  // reset.
  EXPECT_EQ(Row(kFeed).nMax, 0);
  EXPECT_EQ(Row(kBrightness).nMin, 2);
  EXPECT_EQ(Row(kBrightness).nMax, 4);
  EXPECT_EQ(Row(kCollate).nAvailable[1], 0);
  EXPECT_EQ(Row(kHalftone).nAvailable[0], 1);
  // The list names items 0 and 2; "error" matches nothing because names are compared byte by byte.
  EXPECT_EQ(Row(kHalftone).nAvailable[1], 0);
  EXPECT_EQ(Row(kHalftone).nAvailable[2], 1);
  EXPECT_EQ(Row(kMediaSize).nAvailable[7], 1);   // 62x29
  EXPECT_EQ(Row(kMediaSize).nAvailable[3], 1);   // 29x90
  // The last item has neither "," nor "}" to end it, so the scan returns before comparing it; the
  // two items before it are already marked.
  EXPECT_EQ(Row(kMediaSize).nAvailable[10], 0);  // 102x152, after the last ","
  EXPECT_EQ(Row(kQuality).nAvailable[0], 0);
}

TEST_F(SettingsFilesTest, SectionLinesThatDoNotOpenTheSelection) {
  // The header is compared whole once spaces and tabs are gone, so a change of case, trailing text
  // or a carriage return each leave the section closed.
  for (const char* header :
       {"[selectionitem]\n", "[SelectionItem]#note\n", "[SelectionItem]\r\n"}) {
    ResetSettings();
    ASSERT_EQ(LoadFunc(std::string(header) + "Collate={OFF,ON}\n"), 0);
    EXPECT_EQ(Row(kCollate).nAvailable[1], 0) << header;
  }
}

TEST_F(SettingsFilesTest, CustomLabelsFromAnyLineKeepBlanksFirstWins) {
  std::string a = Id("_29X1_____", 9) + "/Shelf Tag";
  std::string b = Id("_62X1_____", 8) + "/ShelfTag";
  std::string dupName = Id("_38X1_____", 9) + "/Shelf Tag";
  std::string dupId = Id("_29X1_____", 9) + "/Other Tag";
  ASSERT_EQ(
      LoadFunc("#" + a + "\n[Other]\n" + b + "\n[CustomTape]\n" + dupName + "\n" + dupId + "\n"),
      0);
  // Labels are taken before blanks are removed, so "Shelf Tag" and "ShelfTag" are two names. The
  // third entry repeats the first one's name and the fourth its ID; either is enough to be
  // dropped.
  EXPECT_EQ(Names(), "Shelf Tag|ShelfTag|");
  EXPECT_STREQ(g_CustomTapeList.pEntries[1].szId, Id("_62X1_____", 8).c_str());
}

// Which section a line leaves the reader in, whatever blanks stand before
// its first character, and with custom label entries on either side.
TEST_F(SettingsFilesTest, SectionLinesAfterLeadingBlanks) {
  const struct {
    const char* header;
    int16_t available;
  } cases[] = {
      {" \t[SelectionItem]", 1},
      {"\t[ Selection Item ]\t", 1},
      {"x[SelectionItem]", 0},
      {" #[SelectionItem]", 0},
      {"  ", 0},
  };
  for (const auto& c : cases) {
    ResetSettings();
    std::string entry = Id("_29X1_____", 3) + "/Box";
    // The label stands before and, indented, after the header, so it is found in both places but
    // listed once.
    ASSERT_EQ(LoadFunc(entry + "\n" + c.header + "\n  " + entry + "\nCollate={ON}\n"), 0);
    EXPECT_EQ(Row(kCollate).nAvailable[1], c.available) << c.header;
    EXPECT_EQ(Names(), "Box|") << c.header;
  }
}

// What a loaded function file left in the record and the list.
std::string LoadedState() {
  // Covers ranges, availability and custom labels, the things a function file sets; selected items
  // and current values are left out.
  std::string state;
  for (int i = 0; i < g_RcInfo.nCount; ++i) {
    const ParamDef& row = g_RcInfo.pParam[i];
    state += std::to_string(row.nMin) + "~" + std::to_string(row.nMax) + ":";
    for (int j = 0; j < row.nItemCount; ++j) state += std::to_string(row.nAvailable[j]);
    state += "\n";
  }
  for (int i = 0; i < g_CustomTapeList.nCount; ++i) {
    state += std::string(g_CustomTapeList.pEntries[i].szId) + "/" +
             g_CustomTapeList.pEntries[i].szName + "\n";
  }
  return state;
}

// A function file in memory is read in the pieces a file is read in: a line
// longer than a piece goes on as a line of its own, whatever it holds.
TEST_F(SettingsFilesTest, TextInMemoryLoadsAsTheFileDoes) {
  const std::string entry = Id("_29X1_____", 3) + "/Box";
  // "#" and 1022 fillers make 1023 bytes, a full piece, so "[SelectionItem]" begins the next one.
  // With 1021 fillers the line feed is the piece's last byte and nothing spills over. The first
  // text ends without a line feed, and the empty one never enters the loop.
  for (const std::string& text :
       {"[SelectionItem]\nCopies={\"1~500\"}\nHalftone={ERROR,DITHER}\n[CustomTape]\n" + entry,
        "#" + std::string(1022, 'x') + "[SelectionItem]\nCollate={OFF,ON}\n",
        "[SelectionItem]\nFeed={\"0~9\"}\n#" + std::string(1021, 'y') + "\n" + entry + "\n",
        std::string("\n\n"), std::string()}) {
    ResetSettings();
    ASSERT_EQ(LoadFunc(text), 0);
    const std::string fromFile = LoadedState();
    ResetSettings();
    LoadFuncText(text, &g_RcInfo, &g_CustomTapeList);
    EXPECT_EQ(LoadedState(), fromFile) << text.substr(0, 60);
  }
  // The long line's second piece opened the selection.
  ResetSettings();
  LoadFuncText("#" + std::string(1022, 'x') + "[SelectionItem]\nCollate={OFF,ON}\n", &g_RcInfo,
               &g_CustomTapeList);
  EXPECT_EQ(Row(kCollate).nAvailable[1], 1);
}

TEST_F(SettingsFilesTest, RcFileEntries) {
  ASSERT_EQ(LoadFunc("SvL_29X1_____031D0467E240/Box\n"), 0);
  ASSERT_EQ(ReadRc("# c\n\n[ my printer ]junk\n"
                   "Copies=0\nFeed=70000\nCollate=on\nHalftone=DITHER\nAutoCut=ON\n"
                   "Language=canada\nNoSuchKey=1\nMediaSize=SvL_29X1_____031D0467E240\n"
                   "Copies=5\n"),
            0);
  // Blanks are removed before the name is taken, and what follows the "]" is ignored.
  EXPECT_STREQ(g_RcInfo.szName, "myprinter");
  // The later of two lines for the same key wins.
  EXPECT_EQ(Row(kCopies).nValue, 5);
  // The value is kept in 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(Row(kFeed).nValue, 4464);
  // "on" is not "ON", so the row keeps its selection, as Language does for an unknown item.
  EXPECT_EQ(Row(kCollate).nSelected, 0);
  EXPECT_EQ(Row(kHalftone).nSelected, 2);
  EXPECT_EQ(Row(kAutoCut).nSelected, 1);
  EXPECT_EQ(Row(kLanguage).nSelected, 0);
  // Even with the label already in the list, reading just keeps the text and marks the row with
  // -1; matching it to a label comes later.
  EXPECT_EQ(Row(kMediaSize).nSelected, -1);
  EXPECT_STREQ(g_RcInfo.szMediaSize, "SvL_29X1_____031D0467E240");
}

TEST_F(SettingsFilesTest, RcFileHeaders) {
  // A null name is not compared. 31 characters is the longest name that fits with its terminator.
  // A text without settings needs no header, an unclosed "[" takes the rest of the line as the
  // name, and a second header fails but leaves the first name in place.
  struct Case {
    std::string text;
    int result;
    const char* name;
  } cases[] = {
      {"", 0, "model"},
      {"# only comments\n", 0, "model"},
      {"[" + std::string(31, 'p') + "]\n", 0, nullptr},
      {"[" + std::string(32, 'p') + "]\n", 5, "model"},
      {"[open\nCopies=2\n", 0, "open"},
      {"[\n", 5, "model"},
      {"[]\n", 5, "model"},
      {"Copies=2\n[p]\n", 5, "model"},
      {"[a]\n[b]\n", 5, "a"},
  };
  for (const Case& c : cases) {
    ResetSettings();
    // A known name beforehand shows whether a refused header left the record untouched.
    snprintf(g_RcInfo.szName, sizeof g_RcInfo.szName, "model");
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReadRc(c.text), c.result) << c.text;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.result == 5 ? "Error: invalid printer name at rc-file !!\n" : "") << c.text;
    if (c.name != nullptr) {
      EXPECT_STREQ(g_RcInfo.szName, c.name) << c.text;
    }
  }
}

TEST_F(SettingsFilesTest, LongMediaSizeValueIsAnUnknownValue) {
  ASSERT_EQ(ReadRc("[p]\nMediaSize=" + std::string(600, 'M') + "\n"), 0);
  EXPECT_EQ(Row(kMediaSize).nSelected, -1);
  // The kept text is cut to 511 characters rather than refused.
  EXPECT_EQ(std::string(g_RcInfo.szMediaSize), std::string(511, 'M'));
}

TEST_F(SettingsFilesTest, FormatRcTextWritesSixteenLinesInOrder) {
  snprintf(g_RcInfo.szName, sizeof g_RcInfo.szName, "lp");
  // Formatting does not hold a value to its row's range, so a negative number is written as it
  // stands.
  Row(kCopies).nValue = -2;
  Row(kHalftone).nSelected = 1;
  // AutoCut is changed to show that it does not reach the text.
  Row(kAutoCut).nSelected = 1;
  EXPECT_EQ(FormatRcText(&g_RcInfo, &g_CustomTapeList),
            "[lp]\nCopies=-2\nCollate=OFF\nCutLabel=0\nCutAtEnd=OFF\nTrimtape=OFF\n"
            "Compress=OFF\nVladst=OFF\nBrightness=0\nContrast=0\nHalftone=BINARY\n"
            "MirrorPrinting=OFF\nQuality=SPEED\nResolution=300\nFeed=0\nMediaSize=17x54\n");
  AddCustomTape(&g_CustomTapeList, "Box", "SvL_29X1_____031D0467E240");
  // A selected custom label takes precedence over the standard item, and its ID is written, not
  // its name.
  g_CustomTapeList.nSelected = 0;
  std::string text = FormatRcText(&g_RcInfo, &g_CustomTapeList);
  EXPECT_EQ(text.substr(text.rfind("MediaSize")), "MediaSize=SvL_29X1_____031D0467E240\n");
}

TEST_F(SettingsFilesTest, ReadingTheWrittenTextGivesItBack) {
  ASSERT_EQ(ReadRc("[p]\nCopies=7\nCollate=ON\nMediaSize=DT102x51\nBrightness=-3\n"), 0);
  std::string first = FormatRcText(&g_RcInfo, &g_CustomTapeList);
  // Without this reset the second reading could pass on values left from the first.
  ResetSettings();
  ASSERT_EQ(ReadRc(first), 0);
  EXPECT_EQ(FormatRcText(&g_RcInfo, &g_CustomTapeList), first);
}

// Each status 1 is followed by the line that says which file failed, in
// which operation, and why.
TEST_F(SettingsFilesTest, FilesThatCannotBeOpened) {
  // Messages show the last component of this path alone.
  SetProgramName("/usr/bin/svconflpr_vx810");
  testing::internal::CaptureStderr();
  EXPECT_EQ(LoadFuncFile("/nonexistent/func", &g_RcInfo, &g_CustomTapeList), 1);
  EXPECT_EQ(ReadRcFile("/nonexistent/rc", &g_RcInfo), 1);
  // Resolving the path fails at the missing directory, before any staging file is opened.
  EXPECT_EQ(WriteRcFile("/nonexistent/rc", &g_RcInfo, &g_CustomTapeList), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: /nonexistent/func :cannot open file !!\n"
            "svconflpr_vx810: /nonexistent/func: cannot open: No such file or directory\n"
            "Error: /nonexistent/rc :cannot open file !!\n"
            "svconflpr_vx810: /nonexistent/rc: cannot open: No such file or directory\n"
            "Error: /nonexistent/rc :cannot open file !!\n"
            "svconflpr_vx810: /nonexistent/rc: cannot open: No such file or directory\n");
}

TEST_F(SettingsFilesTest, ReadErrorIsReportedNotTakenAsEnd) {
  // Reading a directory fails with EISDIR after a successful open.
  TempDir dir("settingsfiles");
  const std::string path = dir.path() + "/rc";
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  SetProgramName("svconflpr_vx810");
  testing::internal::CaptureStderr();
  // ReadLine returns null at the end and on an error alike; the check of input.Failed() after the
  // loop is what turns this into status 1.
  EXPECT_EQ(ReadRcFile(path.c_str(), &g_RcInfo), 1);
  EXPECT_EQ(LoadFuncFile(path.c_str(), &g_RcInfo, &g_CustomTapeList), 1);
  const std::string lines = "Error: " + path + " :cannot open file !!\nsvconflpr_vx810: " + path +
                            ": cannot read: Is a directory\n";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), lines + lines);
}

TEST_F(SettingsFilesTest, WriteRcFileReplacesKeepingTheMode) {
  char dir[] = "/tmp/rcwrite-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/svrc";
  std::ofstream(path) << "[old]\n";
  // Set explicitly, since the mode the stream creates the file with depends on the umask.
  chmod(path.c_str(), 0600);
  snprintf(g_RcInfo.szName, sizeof g_RcInfo.szName, "new");
  // The old bytes differ from the new text, so the write goes through the staging file instead of
  // returning early.
  ASSERT_EQ(WriteRcFile(path.c_str(), &g_RcInfo, &g_CustomTapeList), 0);
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), FormatRcText(&g_RcInfo, &g_CustomTapeList));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Neither a backup nor the staging file may remain beside the result.
  EXPECT_NE(access((path + ".old").c_str(), F_OK), 0);
  EXPECT_NE(access((path + ".$$$").c_str(), F_OK), 0);
  std::system(("rm -rf " + std::string(dir)).c_str());
}

}  // namespace
