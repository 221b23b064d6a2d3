/*
 * Exercises label formats from the single ID string up to whole data files, and the command line
 * that requests them. The formatting tests work in memory on requests built by Request. The
 * LabelFormatFiles tests write data files under a temporary root, run an add, a delete or a change
 * set there, and compare each file's bytes afterwards. A shell script stands in the companion's
 * place and appends its arguments to a log, so the calls made to the queue and their order can be
 * compared too. The PaperToolArgs tests parse argument vectors and hold the refusal messages
 * against the width and length tables.
 */
#include "labelformat.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "commandline.h"
#include "label_refusals.h"
#include "labelsize.h"
#include "model_names.h"
#include "models.h"
#include "transaction.h"

namespace {

// Builds a request as a parsed command line would leave it, but without the parser's refusals, so
// tests can also ask for sizes such as 0 by 0. The model is fixed to vx810 because the fixture
// creates its directories under that name.
LabelFormatRequest Request(const char* name, int64_t width, int64_t height) {
  LabelFormatRequest request;
  // Zeroing first leaves szTapeCode an empty string when FindTapeCode returns null below, and ends
  // the copied strings with a NUL.
  memset(&request, 0, sizeof request);
  strcpy(request.szModel, "vx810");
  strcpy(request.szPrinter, "lp0");
  // The name is cut to the size of szName instead of running past it; the other copies are of
  // short fixed strings or a tape code.
  snprintf(request.szName, sizeof request.szName, "%s", name);
  const char* code = FindTapeCode(name, width);
  if (code != nullptr) strcpy(request.szTapeCode, code);
  request.lWidth = width;
  request.lHeight = height;
  return request;
}

// Seconds ending in hexadecimal 7, microseconds ending in E240.
constexpr CreationTime kExampleTime{0x5F3A17, 0x1E240};

// The label tool's lookup on every name of the shared table
// (tests/model_names.cpp).
TEST(LabelFormatTables, ModelFromInvocationName) {
  for (const ProgramNameCase& c : kProgramNameCases) {
    const ModelInfo* pModel = FindLabelModel(c.name);
    // A name without a model gives a null pModel, so the directory is read only behind the check,
    // and null goes through ModelOrNone on both sides alike.
    EXPECT_EQ(ModelOrNone(pModel != nullptr ? pModel->pszDirectory : nullptr),
              ModelOrNone(c.label_model))
        << c.name;
  }
}

// The worked examples: the ID and both lines, byte for byte.
struct Example {
  const char* name;
  int64_t width, height;
  const char* id;
  const char* paperinf;
  const char* imaging_area;
};
// The first ID reads: "SvL", the ten characters "_29X1_____", then 10 (the name's 16 bytes), 1D
// (width 29), 046 (length 70), 7 from the seconds and E240 from the microseconds, 25 characters in
// all. The two lines repeat that ID, but only the paperinf line carries the name after it.
const Example kExamples[] = {
    {"New Label Format", 29, 70, "SvL_29X1_____101D0467E240",
     "SvL_29X1_____101D0467E240/New Label Format:\t306\t754\n",
     "SvL_29X1_____101D0467E240:\t4.32\t8.40\t77.76\t189.72\n"},
    {"New Label Format", 54, 100, "SvL_54X1_____10360647E240",
     "SvL_54X1_____10360647E240/New Label Format:\t590\t1108\n",
     "SvL_54X1_____10360647E240:\t5.76\t8.40\t147.08\t274.63\n"},
    {"DT90mmx120mm", 90, 120, "SvL_DT90X1___0C5A0787E240",
     "SvL_DT90X1___0C5A0787E240/DT90mmx120mm:\t1026\t1344\n",
     "SvL_DT90X1___0C5A0787E240:\t4.32\t8.40\t250.41\t331.24\n"},
    {"New Label Format", 103, 150, "SvL_103X1____10670967E240",
     "SvL_103X1____10670967E240/New Label Format:\t1200\t1698\n",
     "SvL_103X1____10670967E240:\t2.88\t8.40\t288.65\t416.15\n"},
};

TEST(LabelFormatLines, WorkedExamples) {
  for (const Example& e : kExamples) {
    LabelFormatRequest request = Request(e.name, e.width, e.height);
    char id[kIdFormatBufferSize];
    EXPECT_EQ(FormatCustomLabelId(id, FormatOfRequest(request), kExampleTime), 25);
    EXPECT_STREQ(id, e.id);
    char line[256];
    // ASSERT rather than EXPECT, because a failed format call leaves no line worth comparing
    // below.
    ASSERT_GT(FormatPaperinfLine(line, sizeof line, id, FormatOfRequest(request)), 0);
    EXPECT_STREQ(line, e.paperinf);
    ASSERT_GT(FormatImagingAreaLine(line, sizeof line, id, FormatOfRequest(request)), 0);
    EXPECT_STREQ(line, e.imaging_area);
    ASSERT_GT(FormatCustomLabelEntry(line, sizeof line, id, request.szName), 0);
    EXPECT_EQ(std::string(line), std::string(e.id) + "/" + e.name + "\n");
  }
}

TEST(LabelFormatLines, IdFields) {
  char id[kIdFormatBufferSize];
  // The length keeps its low 12 bits; the time its low 4 and 16 bits.
  LabelFormatRequest request = Request("Box", 62, 4096 + 0x2A);
  // 4096 + 0x2A is 0x102A, whose low 12 bits are 02A; seconds 0x12345 leave 5 and microseconds
  // 0xABCDEF leave CDEF. Lengths that lie 4096 apart therefore share their length digits.
  EXPECT_EQ(FormatCustomLabelId(id, FormatOfRequest(request), CreationTime{0x12345, 0xABCDEF}), 25);
  EXPECT_STREQ(id, "SvL_62X1_____033E02A5CDEF");
  // A name's byte length, not its characters; a 32-byte name gives 20.
  request = Request("\xC3\xA9tiquette", 12, 1);
  // The accented letter takes two bytes and "tiquette" eight, so the name length is 0A. Zero
  // seconds and microseconds still fill their five digits with zeros, which keeps the ID at its
  // fixed width.
  FormatCustomLabelId(id, FormatOfRequest(request), CreationTime{0, 0});
  EXPECT_STREQ(id, "SvL_12X1_____0A0C00100000");
  // Request copies the name, so the temporary string may end with this statement. Each numeric
  // field is at its largest here: 4095 is FFF, 15 is F and 0xFFFF is FFFF.
  request = Request(std::string(32, 'n').c_str(), 103, 4095);
  FormatCustomLabelId(id, FormatOfRequest(request), CreationTime{15, 0xFFFF});
  EXPECT_STREQ(id, "SvL_103X1____2067FFFFFFFF");
}

// An ID compared with those of a format: the first field that differs, in
// the order width, tape code, name length, length; and no ID at all.
TEST(LabelFormatLines, AnIdFitsAFormatOrSaysWhatDiffers) {
  // Box at 62 by 80 gives the digits 03, 3E and 050; "DT roll" at 102 by 51 gives 07, 66 and 033.
  // The IDs in the table vary these fields one or several at a time.
  const LabelFormatRequest box = Request("Box", 62, 80), dt = Request("DT roll", 102, 51);
  const struct {
    const char* id;
    // Some rows bind this reference to a request made in the row itself. Brace initialization of
    // an aggregate keeps such a temporary alive as long as the array; building the rows through a
    // constructor or a push_back would leave the reference dangling.
    const LabelFormatRequest& request;
    LabelIdFit fit;
  } cases[] = {
      {"SvL_62X1_____033E05012345", box, LabelIdFit::kFits},
      {"SvL_62X1_____033E050ABCDE", box, LabelIdFit::kFits},
      {"SvL_62X1_____033E05012345", Request("Box", 62, 4096 + 80), LabelIdFit::kFits},
      {"SvL_DT102____0766033FFFFF", dt, LabelIdFit::kFits},
      {"SvL_29X1_____031D05012345", box, LabelIdFit::kOtherWidth},
      {"SvL_62X1_____053D04612345", box, LabelIdFit::kOtherWidth},
      {"SvL_62X1_____033E05012345", Request("Box", 29, 80), LabelIdFit::kOtherWidth},
      {"SvL_102X1____0766033FFFFF", dt, LabelIdFit::kOtherTape},
      {"SvL_62X2_____033E05012345", box, LabelIdFit::kOtherTape},
      {"SvL_62X1_____043E05012345", box, LabelIdFit::kOtherNameLength},
      {"SvL_62X1_____033E05112345", box, LabelIdFit::kOtherLength},
      {"SvL_62X1_____053E05112345", box, LabelIdFit::kOtherNameLength},
      {"SvL_62X1_____033E050abcde", box, LabelIdFit::kNotAnId},
      {"SvL_62X1_____033e05012345", box, LabelIdFit::kNotAnId},
      {"SvL_62X1_____033E0501234", box, LabelIdFit::kNotAnId},
      {"SvL_62X1_____033E050123456", box, LabelIdFit::kNotAnId},
      {"Svl_62X1_____033E05012345", box, LabelIdFit::kNotAnId},
      {"?????????????????????????", box, LabelIdFit::kNotAnId},
      {"", box, LabelIdFit::kNotAnId},
  };
  // Rows with several differences pin the order. 053D046 against Box differs in name length, width
  // and length and reports the width; 053E051 differs in name length and length and reports the
  // name length. The last five digits come from the time and may be anything in upper-case
  // hexadecimal, while a lower-case digit makes the whole string no ID.
  for (const auto& c : cases) {
    EXPECT_EQ(FitLabelId(c.id, FormatOfRequest(c.request)), c.fit)
        << c.id << " for " << c.request.szName;
    // The yes-or-no form must agree with the detailed one on every row, so a change to one of them
    // has to be carried into the other.
    EXPECT_EQ(LabelIdFitsFormat(c.id, FormatOfRequest(c.request)), c.fit == LabelIdFit::kFits)
        << c.id;
  }
}

TEST(LabelFormatLines, TooSmallBufferIsRefused) {
  LabelFormatRequest request = Request("Box", 29, 70);
  // The shortened ID has 17 characters, so its entry needs 17 + 1 + 3 + 1 = 22 characters before
  // the NUL and cannot fit into 20 bytes.
  char line[20];
  EXPECT_EQ(FormatPaperinfLine(line, sizeof line, "SvL_29X1_____0...", FormatOfRequest(request)),
            -1);
  EXPECT_EQ(FormatCustomLabelEntry(line, sizeof line, "SvL_29X1_____0...", "Box"), -1);
  // "SvL/Box" and its line feed make 8 characters: the return value counts the line feed but not
  // the NUL.
  EXPECT_EQ(FormatCustomLabelEntry(line, sizeof line, "SvL", "Box"), 8);
}

class LabelFormatFiles : public ::testing::Test {
 protected:
  // Creates the directory tree of model vx810 and the companion, but none of the data files; each
  // test writes those it needs. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    root_ = temp_.path();
    ASSERT_FALSE(root_.empty());
    inf_ = root_ + "/vx810/bin/inf/";
    ASSERT_EQ(std::system(("mkdir -p '" + inf_ + "' '" + root_ + "/vx810/bin/lpd'").c_str()), 0);
    func_ = inf_ + "svvx810func";
    paperinf_ = inf_ + "paperinfvx810";
    rc_ = inf_ + "svvx810rc";
    area_ = inf_ + "ImagingArea";
    log_ = root_ + "/companion.log";
    // A companion that records its arguments and fails when told to.
    std::string script = root_ + "/vx810/bin/lpd/svpapertoolcups";
    // Each argument goes on a line of its own, so the log shows where one ends even when a name
    // holds blanks. The arguments are logged before the check for the file "fail", so a failing
    // call leaves its trace as well.
    WriteWholeFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                               log_ + "'\n[ -e '" + root_ + "/fail' ] && exit 1\nexit 0\n");
    // The script must be executable, or starting it would fail before anything is logged.
    chmod(script.c_str(), 0755);
  }

  // A run of the label tool on the request, under this test's data root.
  LabelRun RunOf(const LabelFormatRequest& request) const {
    // The invocation name ends in the model's name, and root_ leads to the test's own tree, so
    // SetUp must have filled root_ before this is called.
    return LabelRun{"svpapertoollpr_vx810", request, root_.c_str()};
  }

  TempDir temp_{"labelformat-test"};
  std::string root_, inf_, func_, paperinf_, rc_, area_, log_;
};

TEST_F(LabelFormatFiles, AddWritesTheWorkedExamplesByteForByte) {
  // One directory serves all four examples, so the three files are written afresh and the log is
  // removed on each turn; the companion appends, and an old log would mix with the new calls. No
  // rc file exists here, and the add must succeed without one.
  for (const Example& e : kExamples) {
    WriteWholeFile(func_, "[SelectionItem]\nCopies={\"1~999\"}\n[CustomTape]\n");
    WriteWholeFile(paperinf_, "29x90:\t306\t991\n");
    WriteWholeFile(area_, "29x90:\t4.32\t8.40\t77.76\t246.39\n");
    std::remove(log_.c_str());
    LabelFormatRequest request = Request(e.name, e.width, e.height);
    ASSERT_EQ(ReplaceLabelFormat(RunOf(request), kExampleTime), 0) << e.id;
    // The new entry comes directly after the [CustomTape] line, while the paperinf and ImagingArea
    // lines go to the end, after what was there.
    EXPECT_EQ(ReadWholeFile(func_),
              std::string("[SelectionItem]\nCopies={\"1~999\"}\n[CustomTape]\n") + e.id + "/" +
                  e.name + "\n");
    EXPECT_EQ(ReadWholeFile(paperinf_), std::string("29x90:\t306\t991\n") + e.paperinf);
    EXPECT_EQ(ReadWholeFile(area_),
              std::string("29x90:\t4.32\t8.40\t77.76\t246.39\n") + e.imaging_area);
    // The name is deleted from the queue first, as a replace does.
    EXPECT_EQ(ReadWholeFile(log_),
              "-P\nlp0\n-d\n" + std::string(e.name) + "\n-show\n1\n-P\nlp0\n-n\n" +
                  std::string(e.name) + "\n-w\n" + std::to_string(e.width) + "\n-h\n" +
                  std::to_string(e.height) + "\n-specid\n" + e.id + "\n-show\n1\n");
  }
}

TEST_F(LabelFormatFiles, AddStopsWhenTheCompanionFails) {
  WriteWholeFile(func_, "[CustomTape]\n");
  WriteWholeFile(paperinf_, "p\n");
  WriteWholeFile(area_, "a\n");
  // The mere presence of this file makes every companion call exit with 1.
  WriteWholeFile(root_ + "/fail", "");
  // -2 is kLabelCompanionFailed, not the -4 for a changed queue, because the very first call
  // fails. The files are replaced only after the companion has succeeded, so all three keep their
  // bytes.
  EXPECT_EQ(ReplaceLabelFormat(RunOf(Request("Box", 29, 70)), kExampleTime), -2);
  EXPECT_EQ(ReadWholeFile(func_), "[CustomTape]\n");
  EXPECT_EQ(ReadWholeFile(paperinf_), "p\n");
  EXPECT_EQ(ReadWholeFile(area_), "a\n");
}

TEST_F(LabelFormatFiles, DeleteRemovesEveryLineOfTheIdAndResetsTheRcFile) {
  const std::string id = "SvL_29X1_____031D0467E240";
  const std::string other = "SvL_62X1_____033E0507AAAA";
  // The "#" line carries the ID without being an entry. It goes too, because lines are matched by
  // the first ID in them, wherever it stands.
  WriteWholeFile(func_, "[CustomTape]\n" + other + "/Big\n" + id + "/Box\n#" + id + " note\n");
  WriteWholeFile(paperinf_,
                 "29x90:\t306\t991\n" + id + "/Box:\t306\t754\n" + other + "/Big:\t695\t872\n");
  WriteWholeFile(rc_, "[lp0]\nCopies=1\nMediaSize=" + id + "\n");
  WriteWholeFile(area_, id + ":\t4.32\t8.40\t77.76\t189.72\n" + other + ":\t1\t2\t3\t4\n");
  // Width and height stay 0 because a delete finds its format by name alone; the companion's log
  // below shows no size either.
  EXPECT_EQ(DeleteLabelFormat(RunOf(Request("Box", 0, 0))), 0);
  EXPECT_EQ(ReadWholeFile(func_), "[CustomTape]\n" + other + "/Big\n");
  EXPECT_EQ(ReadWholeFile(paperinf_), "29x90:\t306\t991\n" + other + "/Big:\t695\t872\n");
  // The selection is changed in place to the default size 29x90; the rest of the rc file stays,
  // unlike the other files, which lose whole lines.
  EXPECT_EQ(ReadWholeFile(rc_), "[lp0]\nCopies=1\nMediaSize=29x90\n");
  EXPECT_EQ(ReadWholeFile(area_), other + ":\t1\t2\t3\t4\n");
  EXPECT_EQ(ReadWholeFile(log_), "-P\nlp0\n-d\nBox\n-show\n1\n");
}

TEST_F(LabelFormatFiles, DeleteUsesTheIdFoundInPaperinfForTheLaterFiles) {
  const std::string first = "SvL_29X1_____031D0467E240";
  const std::string second = "SvL_29X1_____031D0468E241";
  // Two formats share a name, and the two files list them in opposite order. The function file's
  // first match is the first ID and paperinf's is the second, so the function file loses one
  // format and the three other files lose the other.
  WriteWholeFile(func_, first + "/Box\n" + second + "/Box\n");
  WriteWholeFile(paperinf_, second + "/Box:\t1\t2\n" + first + "/Box:\t1\t2\n");
  WriteWholeFile(rc_, "MediaSize=" + first + "\nMediaSize=" + second + "\n");
  WriteWholeFile(area_, first + ":\n" + second + ":\n");
  EXPECT_EQ(DeleteLabelFormat(RunOf(Request("Box", 0, 0))), 0);
  EXPECT_EQ(ReadWholeFile(func_), second + "/Box\n");
  EXPECT_EQ(ReadWholeFile(paperinf_), first + "/Box:\t1\t2\n");
  // Only the selection of paperinf's ID is reset. The ID dropped from the function file keeps its
  // selection here.
  EXPECT_EQ(ReadWholeFile(rc_), "MediaSize=" + first + "\nMediaSize=29x90\n");
  EXPECT_EQ(ReadWholeFile(area_), first + ":\n");
}

// A change set stages only the files it changes, and the first call about an
// ID decides what becomes of it: a format dropped and then re-IDed is dropped.
TEST_F(LabelFormatFiles, AChangeSetStagesOnlyTheFilesItChanges) {
  const std::string id = "SvL_29X1_____031D0467E240";
  const std::string other = "SvL_62X1_____033E0507AAAA";
  const std::string func = "[CustomTape]\n" + id + "/Box\n" + other + "/Big\n";
  const std::string paperinf = id + "/Box:\t306\t754\n" + other + "/Big:\t695\t872\n";
  const std::string rc = "[lp0]\nMediaSize=" + id + "\n";
  const std::string area = id + ":\t1\t2\t3\t4\n" + other + ":\t5\t6\t7\t8\n";
  const struct {
    const char* what;
    // Plain function pointers suffice because the lambdas capture nothing. They receive the change
    // set, the ID the files hold and the ID a re-ID would give.
    void (*fill)(LabelChangeSet*, const std::string&, const std::string&);
    // The number of files that should be staged. DropFormat reaches three, since it leaves the rc
    // file's selection alone; that is why the rc content is the old one in that row.
    size_t staged;
    // The full content expected of each file, also of those that must not change, so a change that
    // lands in the wrong file shows up.
    std::string func, paperinf, rc, area;
  } cases[] = {
      {"the entry alone",
       [](LabelChangeSet* c, const std::string& i, const std::string&) { c->DropEntry(i.c_str()); },
       1, "[CustomTape]\n" + other + "/Big\n", paperinf, rc, area},
      {"the selection alone",
       [](LabelChangeSet* c, const std::string& i, const std::string&) {
         c->ResetSelection(i.c_str());
       },
       1, func, paperinf, "[lp0]\nMediaSize=29x90\n", area},
      {"dropped, then re-IDed: dropped",
       [](LabelChangeSet* c, const std::string& i, const std::string& o) {
         c->DropFormat(i.c_str());
         c->ReIdFormat(i.c_str(), o.c_str());
       },
       3, "[CustomTape]\n" + other + "/Big\n", other + "/Big:\t695\t872\n", rc,
       other + ":\t5\t6\t7\t8\n"},
      {"an ID no line has: nothing staged",
       [](LabelChangeSet* c, const std::string&, const std::string&) {
         c->DropFormat("SvL_12X1_____011C0287FFFF");
       },
       0, func, paperinf, rc, area},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteWholeFile(func_, func);
    WriteWholeFile(paperinf_, paperinf);
    WriteWholeFile(rc_, rc);
    WriteWholeFile(area_, area);
    LabelChangeSet change;
    c.fill(&change, id, "SvL_29X1_____031D0467E999");
    FileTransaction transaction(inf_.c_str());
    ASSERT_EQ(change.Stage(root_.c_str(), "vx810", &transaction), kLabelDone);
    // Checked before the commit, because a file staged with unchanged bytes would look right
    // afterwards.
    EXPECT_EQ(transaction.size(), c.staged);
    // The last row commits a transaction with nothing staged, and that must succeed as well.
    ASSERT_EQ(transaction.Commit(), 0);
    EXPECT_EQ(ReadWholeFile(func_), c.func);
    EXPECT_EQ(ReadWholeFile(paperinf_), c.paperinf);
    EXPECT_EQ(ReadWholeFile(rc_), c.rc);
    EXPECT_EQ(ReadWholeFile(area_), c.area);
  }
}

// Builds long runs of equal lines that push the wanted line far into the file. 9000 lines of 30
// bytes make 270,000 bytes, several times the 70,000 blanks that one row below names as longer
// than the read buffer.
std::string ManyLines(const std::string& line, int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += line;
  return lines;
}

// FindCustomLabelId on one file content: the result and the ID it copies.
TEST_F(LabelFormatFiles, FindCustomLabelId) {
  const std::string id = "SvL_29X1_____031D0467E240";
  const struct {
    const char* what;
    // A std::string rather than a C string, because one row holds a NUL inside its content; that
    // row passes its size of 32 bytes so the part after the NUL is kept.
    std::string content;
    const char* name;
    int result;
    // The length digits in the ID decide how many bytes after the separator are the name. With 02
    // before "Box" the name is "Bo", so searching for "Bo" finds the line and searching for "Box"
    // does not.
    std::string found;
  } cases[] = {
      {"function file entry", "[CustomTape]\n" + id + "/Box\n", "Box", 1, id},
      {"paperinf line", id + "/Box:\t306\t754\n", "Box", 1, id},
      {"entry without a line feed", id + "/Box", "Box", 1, id},
      {"entry after a carriage return line end", id + "/Box\r\n", "Box", 1, id},
      {"any character between ID and name", id + "#Box\n", "Box", 1, id},
      {"first of two entries", id + "/Box\nSvL_29X1_____031D0468E241/Box\n", "Box", 1, id},
      {"lower-case length digits", "SvL_29X1_____0a1D0467E240/Label\tName\n", "Label\tName", 1,
       "SvL_29X1_____0a1D0467E240"},
      {"name differs in case", id + "/Box\n", "box", 0, ""},
      {"name with a trailing blank", id + "/Box\n", "Box ", 0, ""},
      {"name is a prefix", "SvL_29X1_____021D0467E240/Box\n", "Bo", 1, "SvL_29X1_____021D0467E240"},
      {"length shorter than the name", "SvL_29X1_____021D0467E240/Box\n", "Box", 0, ""},
      {"length not hexadecimal", "SvL_29X1_____0G1D0467E240/Box\n", "Box", 0, ""},
      {"length reaching past the line", "SvL_29X1_____051D0467E240/Box", "Box", 0, ""},
      {"length reaching past a NUL", std::string("SvL_29X1_____041D0467E240/Box\0z\n", 32), "Box",
       0, ""},
      {"token too short", "SvL_29\n", "Box", 0, ""},
      {"only the first SvL of a line counts", "xSvL " + id + "/Box\n", "Box", 0, ""},
      {"no token", "[CustomTape]\nBox\n", "Box", 0, ""},
      {"empty file", "", "Box", 0, ""},
      {"token beyond the first line piece", std::string(1500, ' ') + id + "/Box\n", "Box", 1, id},
      {"token in a line longer than the read buffer", std::string(70000, ' ') + id + "/Box\n",
       "Box", 1, id},
      {"after many lines that hold the name but no token",
       ManyLines("# Box\n", 9000) + id + "/Box\n", "Box", 1, id},
      {"after many other entries",
       ManyLines("SvL_29X1_____031D0467E241/Bo_\n", 9000) + id + "/Box\n", "Box", 1, id},
  };
  for (const auto& c : cases) {
    WriteWholeFile(func_, c.content);
    char found[kIdBufferSize] = "";
    EXPECT_EQ(FindCustomLabelId(func_.c_str(), c.name, found), c.result) << c.what;
    // The ID is compared only after a match; the other results promise nothing about the buffer.
    if (c.result == 1) {
      EXPECT_EQ(std::string(found), c.found) << c.what;
    }
  }
  char found[kIdBufferSize];
  // Cleared so that the value checked below comes from this call and not from an earlier one.
  errno = 0;
  EXPECT_EQ(FindCustomLabelId((inf_ + "missing").c_str(), "Box", found), -1);  // not "not found"
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  // A directory can be opened for reading and fails only at the read, so this covers the other of
  // the two failures behind kLabelIdReadFailed.
  EXPECT_EQ(FindCustomLabelId(inf_.c_str(), "Box", found), -1);  // a directory: read fails
  EXPECT_EQ(errno, EISDIR);
}

// The command line, option by option: accepted requests and refusals.
TEST(PaperToolArgs, AcceptedCommandLines) {
  // The rows also fix the lenient side of the parser: options in any order, "-Pxyz" taken as -P,
  // "29mm" and " +102" read as numbers, and the last of a repeated option winning. A delete stores
  // a given -h but needs neither size nor tape code.
  const struct {
    std::vector<const char*> args;
    PaperToolCommand command;
    const char* printer;
    const char* name;
    const char* tape_code;
    int64_t width, height;
  } cases[] = {
      {{"-P", "lp0", "-n", "Box", "-w", "29", "-h", "70"},
       PaperToolCommand::kAdd,
       "lp0",
       "Box",
       "_29X1_____",
       29,
       70},
      {{"-h", "70", "-w", "29mm", "-n", "Box", "-P", "lp0"},
       PaperToolCommand::kAdd,
       "lp0",
       "Box",
       "_29X1_____",
       29,
       70},
      {{"-Pxyz", "lp0", "-d", "Box"}, PaperToolCommand::kDelete, "lp0", "Box", "", 0, 0},
      {{"-P", "lp0", "-n", "DT-label", "-w", "90", "-h", "120"},
       PaperToolCommand::kAdd,
       "lp0",
       "DT-label",
       "_DT90X1___",
       90,
       120},
      {{"-P", "lp0", "-n", "dt", "-w", "102", "-h", "7"},
       PaperToolCommand::kAdd,
       "lp0",
       "dt",
       "_DT102____",
       102,
       7},
      {{"-P", "lp0", "-n", "Box", "-w", " +102", "-h", "182096572"},
       PaperToolCommand::kAdd,
       "lp0",
       "Box",
       "_102X1____",
       102,
       182096572},
      {{"-P", "lp0", "-n", "Old", "-n", "New", "-w", "62", "-h", "29"},
       PaperToolCommand::kAdd,
       "lp0",
       "New",
       "_62X1_____",
       62,
       29},
      {{"-P", "a", "-P", "lp1", "-d", "Box", "-h", "7"},
       PaperToolCommand::kDelete,
       "lp1",
       "Box",
       "",
       0,
       7},
      {{"-P", "lp0", "-n", "\xC3\xA9t\xC3\xA9", "-w", "12", "-h", "9"},
       PaperToolCommand::kAdd,
       "lp0",
       "\xC3\xA9t\xC3\xA9",
       "_12X1_____",
       12,
       9},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv{"svpapertoollpr_vx810"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    LabelFormatRequest request;
    // Cleared so that fields the command line does not set compare as an empty string or 0, as the
    // delete rows expect.
    memset(&request, 0, sizeof request);
    const PaperToolArgs parsed =
        ParsePaperToolArgs(static_cast<int>(argv.size()), argv.data(), &request);
    EXPECT_EQ(parsed.command, c.command) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(parsed.refusal, PaperToolRefusal::kNone) << c.args[0] << " " << c.args[1];
    EXPECT_STREQ(request.szPrinter, c.printer);
    EXPECT_STREQ(request.szName, c.name);
    EXPECT_STREQ(request.szTapeCode, c.tape_code);
    EXPECT_EQ(request.lWidth, c.width);
    EXPECT_EQ(request.lHeight, c.height);
  }
}

// Each refused command line of the shared table (tests/label_refusals.h)
// with its reason and the argument the reason names (0: the command line as
// a whole).
TEST(PaperToolArgs, RefusedCommandLines) {
  const std::string name32(32, 'n');
  const std::string printer1023(1023, 'p');
  for (const LabelRefusalCase& c : LabelRefusalCases()) {
    std::vector<const char*> argv{"svpapertoollpr_vx810"};
    // The pointers lead into the strings of the table row, which stays in place for the whole turn
    // of the loop.
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    LabelFormatRequest request;
    memset(&request, 0, sizeof request);
    std::string shown;
    // Arguments are cut to 40 characters in the failure text, since overlong ones would drown it.
    for (const std::string& a : c.args) shown += a.substr(0, 40) + " ";
    const PaperToolArgs parsed =
        ParsePaperToolArgs(static_cast<int>(argv.size()), argv.data(), &request);
    EXPECT_EQ(parsed.command, PaperToolCommand::kRefused) << shown;
    EXPECT_EQ(parsed.refusal, c.refusal) << shown;
    EXPECT_EQ(parsed.nOption, c.option) << shown;
  }
  // The limits themselves are accepted.
  std::vector<const char*> argv{"svpapertoollpr_vx810",
                                "-P",
                                printer1023.c_str(),
                                "-n",
                                name32.c_str(),
                                "-w",
                                "29",
                                "-h",
                                "182096572"};
  LabelFormatRequest request;
  memset(&request, 0, sizeof request);
  EXPECT_EQ(ParsePaperToolArgs(static_cast<int>(argv.size()), argv.data(), &request).command,
            PaperToolCommand::kAdd);
  // The values are compared in full, so a limit that was accepted but cut short on copying would
  // fail here.
  EXPECT_EQ(std::string(request.szPrinter), printer1023);
  EXPECT_EQ(std::string(request.szName), name32);
  // The lower limit: 7 is accepted here, and 6 is refused in the test of the refusal messages.
  argv = {"svpapertoollpr_vx810", "-P", "lp0", "-n", "Box", "-w", "29", "-h", "7"};
  memset(&request, 0, sizeof request);
  EXPECT_EQ(ParsePaperToolArgs(static_cast<int>(argv.size()), argv.data(), &request).command,
            PaperToolCommand::kAdd);
  EXPECT_EQ(request.lHeight, 7);
}

TEST(PaperToolArgs, UsageAndVersionAreAskedFor) {
  // --help and --version count only with two dashes, and --help only as the sole argument;
  // anything else beside it makes the line a refusal.
  const struct {
    std::vector<const char*> args;
    PaperToolCommand command;
  } cases[] = {
      {{}, PaperToolCommand::kUsage},
      {{"--help"}, PaperToolCommand::kHelp},
      {{"--version"}, PaperToolCommand::kVersion},
      {{"--help", "x"}, PaperToolCommand::kRefused},
      {{"-help"}, PaperToolCommand::kRefused},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv{"svpapertoollpr_vx810"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    LabelFormatRequest request;
    memset(&request, 0, sizeof request);
    const PaperToolArgs parsed =
        ParsePaperToolArgs(static_cast<int>(argv.size()), argv.data(), &request);
    EXPECT_EQ(parsed.command, c.command) << argv.size();
  }
}

// The message of a refusal names exactly what the tables refuse: the widths
// it lists are those the width table takes, the longest length the one whose
// dots still fit, the shortest the first that leaves a printable length.
TEST(PaperToolArgs, RefusalMessagesAgreeWithTheTables) {
  // Parses the arguments and returns the refusal's text. Parser and message get the same argc and
  // argv, because the refusal names an argument by its position.
  auto message_of = [](std::vector<const char*> args) {
    std::vector<const char*> argv{"svpapertoollpr_vx810"};
    argv.insert(argv.end(), args.begin(), args.end());
    LabelFormatRequest request;
    memset(&request, 0, sizeof request);
    const int argc = static_cast<int>(argv.size());
    return RefusalMessage(ParsePaperToolArgs(argc, argv.data(), &request), argc, argv.data());
  };
  // Collects each run of digits in a text. Signs are skipped, so a negative number would come out
  // positive.
  auto numbers_in = [](const std::string& text) {
    std::vector<int64_t> numbers;
    // The loop header has no step: each branch moves i itself, past the whole run of digits or by
    // one character.
    for (size_t i = 0; i < text.size();) {
      if (isdigit(static_cast<unsigned char>(text[i]))) {
        size_t end = text.find_first_not_of("0123456789", i);
        numbers.push_back(std::stoll(text.substr(i, end - i)));
        // A run that reaches the end of the text gives npos, which has to become the text's size
        // for the loop to end.
        i = end == std::string::npos ? text.size() : end;
      } else {
        ++i;
      }
    }
    return numbers;
  };
  // The width "x" is no number, so the refusal lists the widths that would do. The name picks the
  // list: "Box" the standard tapes, "DT" the DT tapes.
  const std::string standard = message_of({"-P", "lp0", "-n", "Box", "-w", "x", "-h", "9"});
  const std::string dt = message_of({"-P", "lp0", "-n", "DT", "-w", "x", "-h", "9"});
  // Only the text from the first colon on is read, so digits before the list do not count. Without
  // a colon substr throws and the test fails.
  std::vector<int64_t> listed_standard = numbers_in(standard.substr(standard.find(':')));
  std::vector<int64_t> listed_dt = numbers_in(dt.substr(dt.find(':')));
  std::vector<int64_t> table_standard, table_dt;
  // Negative widths and 0 are tried as well. The loop collects in rising order, so the message
  // must list its widths in rising order and each one once.
  for (int64_t w = -5; w < 1000; ++w) {
    if (FindTapeCode("Box", w) != nullptr) table_standard.push_back(w);
    if (FindTapeCode("DT", w) != nullptr) table_dt.push_back(w);
  }
  EXPECT_EQ(listed_standard, table_standard) << standard;
  EXPECT_EQ(listed_dt, table_dt) << dt;

  const std::string too_long =
      message_of({"-P", "lp0", "-n", "Box", "-w", "29", "-h", "182096573"});
  std::vector<int64_t> numbers = numbers_in(too_long);
  // The message must hold exactly two numbers, and the second is the limit; the checks below index
  // it, hence the ASSERT.
  ASSERT_EQ(numbers.size(), 2u) << too_long;
  EXPECT_TRUE(LengthDotsFit(numbers[1])) << too_long;
  // Testing the limit and its neighbour shows that the message names the exact edge, not just some
  // length that fits.
  EXPECT_FALSE(LengthDotsFit(numbers[1] + 1)) << too_long;

  // The shortest length it names is the first that leaves a printable length.
  const std::string too_short = message_of({"-P", "lp0", "-n", "Box", "-w", "29", "-h", "6"});
  numbers = numbers_in(too_short);
  ASSERT_EQ(numbers.size(), 2u) << too_short;
  EXPECT_TRUE(LeavesPrintableLength(numbers[1])) << too_short;
  EXPECT_FALSE(LeavesPrintableLength(numbers[1] - 1)) << too_short;
  EXPECT_EQ(numbers[1], ShortestLabelLength()) << too_short;
}

// Refused option and value appear as given, control characters as "?", and a
// command line without an option to blame gets a fixed text: the messages of
// the shared table (tests/label_refusals.h).
TEST(PaperToolArgs, RefusalMessageShowsWhatWasGiven) {
  for (const LabelRefusalCase& c : LabelRefusalCases()) {
    std::vector<const char*> argv{"svpapertoollpr_vx810"};
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    LabelFormatRequest request;
    memset(&request, 0, sizeof request);
    const int argc = static_cast<int>(argv.size());
    const PaperToolArgs parsed = ParsePaperToolArgs(argc, argv.data(), &request);
    // The whole text is compared, so a change of wording has to be made in the shared table too.
    EXPECT_EQ(RefusalMessage(parsed, argc, argv.data()), c.message) << c.message;
  }
}

}  // namespace
