// The label format tool run as an administrator runs it, under per-model
// names, against model files in the build tree's data root, with a companion
// script that records its arguments and fails when told to.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "label_refusals.h"
#include "test_support.h"

extern char** environ;

namespace {

const std::string kRoot = E2E_ROOT;
const std::string kInf = kRoot + "/vx810/bin/inf/";
const std::string kFunc = kInf + "svvx810func";
const std::string kPaperinf = kInf + "paperinfvx810";
const std::string kRc = kInf + "svvx810rc";
const std::string kArea = kInf + "ImagingArea";
const std::string kCompanion = kRoot + "/vx810/bin/lpd/svpapertoolcups";
const std::string kLog = kRoot + "/companion.log";
const std::string kTool = "svpapertoollpr_vx810";

const std::string kBoxId = "SvL_62X1_____033E0507AAAA";
const std::string kShelfId = "SvL_29X1_____051D0467E240";
// A comment line longer than a line buffer: it must come through whole.
const std::string kLongComment = "#" + std::string(2500, '-') + "\n";

const std::string kFuncText = "# function file\n[SelectionItem]\nCopies={\"1~999\"}\n" +
                              kLongComment + "[CustomTape]\n" + kBoxId + "/Box\n" + kShelfId +
                              "/Shelf\n";
// The last line has no line feed.
const std::string kPaperinfText =
    "29x90:\t306\t991\n" + kBoxId + "/Box:\t695\t872\n" + kShelfId + "/Shelf:\t306\t754";
const std::string kRcText = "[lp0]\nCopies=1\nMediaSize=" + kBoxId + "\nFeed=0\n";
const std::string kAreaText = "29x90:\t4.32\t8.40\t77.76\t246.39\n" + kBoxId +
                              ":\t4.32\t8.40\t171.16\t218.03\n" + kShelfId +
                              ":\t4.32\t8.40\t77.76\t189.72\n";

// The files after Box is deleted.
const std::string kFuncWithoutBox = "# function file\n[SelectionItem]\nCopies={\"1~999\"}\n" +
                                    kLongComment + "[CustomTape]\n" + kShelfId + "/Shelf\n";
const std::string kPaperinfWithoutBox = "29x90:\t306\t991\n" + kShelfId + "/Shelf:\t306\t754";
// What the companion's log holds when it was never run.
const std::string kNoCompanionCall = "<missing>";
const std::string kRcWithoutBox = "[lp0]\nCopies=1\nMediaSize=29x90\nFeed=0\n";
const std::string kAreaWithoutBox =
    "29x90:\t4.32\t8.40\t77.76\t246.39\n" + kShelfId + ":\t4.32\t8.40\t77.76\t189.72\n";

const std::vector<std::string> kDataFiles = {kFunc, kPaperinf, kRc, kArea};

// The line the companion refuses a queue with, when told to.
const char kRefusal[] =
    "svpapertoolcups: lp0 is a CUPS class; register the size on its member queues\n";

// The companion: appends each argument on a line of its own and "==" after
// the call, and for a sync or a check the lines it reads; exits 3 when the
// marker "fail" followed by its third argument exists (fail-d fails the
// delete, fail-n the add, fail-sync the sync, fail-check the check), and 2
// with kRefusal when the marker "refuse" followed by it does.
const std::string kCompanionScript =
    "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + kLog +
    "'; done\nprintf '==\\n' >> '" + kLog + "'\ncase \"$3\" in -sync|-check) cat >> '" + kLog +
    "';; esac\n[ -e '" + kRoot + "/refuse'\"$3\" ] && { printf '%s' '" + kRefusal +
    "' >&2; exit 2; }\n[ -e '" + kRoot + "/fail'\"$3\" ] && exit 3\nexit 0\n";

std::string DeleteCall(const std::string& name) {
  return "-P\nlp0\n-d\n" + name + "\n-show\n1\n==\n";
}

// The call that puts the queue back after a failure: the list of the
// model's formats, Box and Shelf, goes to the companion's standard input.
std::string PutBackCall() {
  return "-P\nlp0\n-sync\n2\n-show\n1\n==\n" + kBoxId + " 62 80 426F78\n" + kShelfId +
         " 29 70 5368656C66\n";
}

// The line that says the queue could not be put back.
const char kNotPutBack[] = "the CUPS queue lp0 may be out of step with the files: run --sync\n";

std::string AddCall(const std::string& name, const std::string& width, const std::string& height,
                    const std::string& id) {
  return "-P\nlp0\n-n\n" + name + "\n-w\n" + width + "\n-h\n" + height + "\n-specid\n" + id +
         "\n-show\n1\n==\n";
}

// The add example that a model's usage text shows: standard tape, or the DT
// tape for the models whose example is one.
enum class UsageExample { kStandard, kDtTape };

// The label tool's usage text under the name svpapertoollpr_<model>, byte for
// byte: only the two example command lines change with the model and the
// printer `display` they show.
std::string UsageText(const std::string& model, const std::string& display,
                      UsageExample example = UsageExample::kStandard) {
  const std::string program = "svpapertoollpr_" + model;
  const std::string add_example =
      example == UsageExample::kDtTape
          ? " 1. Add a new Label Format with \"New Label Format\" name and 90mm width and 120mm "
            "length:\n"
            "\t\"" +
                program + " -P " + display +
                " -n New(\"DT\" contain name means DT tape  ex.DT90mmx120mm)\\ Label\\ Format "
                "-w 90 -h 120\" [enter]\n"
          : " 1. Add a new Label Format with \"New Label Format\" name and 29mm width and 70mm "
            "length:\n"
            "\t\"" +
                program + " -P " + display + " -n New\\ Label\\ Format -w 29 -h 70\" [enter]\n";
  return "===========================\n"
         " LPRng Paper Size Tool (v 0.1)\tsvpapertoollpr 2024-2026\n"
         " Usage: svpapertoollpr_xxxx -P VX-xxxx Printer Name [-n add a Lable Format Name (<=32 "
         "bytes) -w Media Width(unit:mm) -h Media Height(unit:mm)]/[-d delete Lable Format Name]\n"
         " **Label width is  12mm,29mm,38mm,50mm,54mm,62mm,102mm,103mm and dtxxx is 90mm ,102mm\n"
         " For example:\n" +
         add_example +
         "\n"
         " 2. Remove the Label Format with \"New Label Format\" name:\n"
         "\t\"" +
         program + " -P " + display +
         " -d New\\ Label\\ Format\" [enter]\n"
         "\n"
         "===========================\n";
}

const std::string kUsageVx810 = UsageText("vx810", "VX-810");
const std::string kUsageVx210 = UsageText("vx210", "");
const std::string kUsageVx850nvc = UsageText("vx850nvc", "VX-850NVC", UsageExample::kDtTape);

class LabelToolE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDirectory(kRoot);
    WriteWholeFile(kFunc, kFuncText);
    WriteWholeFile(kPaperinf, kPaperinfText);
    WriteWholeFile(kRc, kRcText);
    WriteWholeFile(kArea, kAreaText);
    WriteWholeFile(kCompanion, kCompanionScript);
    chmod(kCompanion.c_str(), 0755);
  }

  static RunResult Run(const std::vector<std::string>& args, const std::string& name = kTool,
                       const RunOptions& options = {}) {
    std::vector<std::string> argv{name};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(PAPERTOOL_EXE, argv, options);
  }

  static std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> files;
    for (const std::string& path : kDataFiles) files[path] = ReadWholeFile(path);
    return files;
  }

  // No staging file is left beside any data file.
  static void ExpectNoStagingFiles() {
    for (const std::string& path : kDataFiles) {
      EXPECT_FALSE(PathExists(path + ".$$$")) << path;
    }
  }

  // The ID of the entry right after "[CustomTape]" in the function file.
  static std::string NewEntryId(const std::string& name) {
    const std::string func = ReadWholeFile(kFunc);
    const std::string section = "[CustomTape]\n";
    const size_t begin = func.find(section);
    if (begin == std::string::npos) return "<none>";
    const size_t line_begin = begin + section.size();
    const size_t line_end = func.find('\n', line_begin);
    if (line_end == std::string::npos) return "<none>";
    const std::string line = func.substr(line_begin, line_end - line_begin);
    if (line.compare(0, 3, "SvL") != 0 || line.size() < 26 || line[25] != '/' ||
        line.substr(26) != name) {
      return "<none>";
    }
    return line.substr(0, 25);
  }
};

TEST_F(LabelToolE2eTest, UsageForEachModel) {
  const struct {
    const char* model;
    const char* display;
    UsageExample example;
  } models[] = {
      {"vx210", "", UsageExample::kStandard},
      {"vx230", "", UsageExample::kStandard},
      {"vx270ts", "", UsageExample::kStandard},
      {"vx410", "VX-410", UsageExample::kStandard},
      {"vx430n", "VX-430N", UsageExample::kStandard},
      {"vx850nvc", "VX-850NVC", UsageExample::kDtTape},
      {"vx810", "VX-810", UsageExample::kStandard},
      {"vx830nvc", "VX-830NVC", UsageExample::kStandard},
  };
  for (const auto& m : models) {
    RunResult r = Run({}, std::string("svpapertoollpr_") + m.model);
    const std::string model = m.model;
    const std::string expected = UsageText(m.model, m.display, m.example);
    EXPECT_EQ(r.status, 0) << model;
    EXPECT_EQ(r.out, expected) << model;
    EXPECT_EQ(r.err, "") << model;
  }
}

TEST_F(LabelToolE2eTest, UsageTextByteForByte) {
  EXPECT_EQ(Run({}, "svpapertoollpr_vx810").out, kUsageVx810);
  EXPECT_EQ(Run({}, "svpapertoollpr_vx210").out, kUsageVx210);
  EXPECT_EQ(Run({}, "svpapertoollpr_vx850nvc").out, kUsageVx850nvc);
}

TEST_F(LabelToolE2eTest, NameWithoutModelIsInvalidWhateverTheArguments) {
  for (std::string name : {"svpapertoollpr", "/usr/bin/svpapertoollpr_vx", "x"}) {
    RunResult r = Run({"-P", "lp0", "-d", "Box"}, name);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, name + " is invalid.\n\n");
    EXPECT_EQ(r.err, "");
  }
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"--help"}, {"--version"}}) {
    RunResult r = Run(args, "svpapertoollpr");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "svpapertoollpr is invalid.\n\n");
  }
  EXPECT_FALSE(PathExists(kLog));
  EXPECT_EQ(ReadWholeFile(kFunc), kFuncText);
}

TEST_F(LabelToolE2eTest, ModelTokenAnywhereInThePathDecides) {
  RunResult r = Run({"-P", "lp0", "-d", "Box"}, "/srv/810/svpapertoollpr");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadWholeFile(kFunc), kFuncWithoutBox);
  // The first token of the table wins, wherever it stands.
  EXPECT_EQ(Run({}, "svpapertoollpr_vx810_vx210").out, kUsageVx210);
}

// Every refused command line of the shared table (tests/label_refusals.h):
// the usage text on standard output, one line on standard error that names
// the program by its base name and says what was refused, status 2, and no
// file or companion touched.
TEST_F(LabelToolE2eTest, RefusedCommandLinesSayWhyAndEndWithStatus2) {
  const auto before = Snapshot();
  for (const LabelRefusalCase& c : LabelRefusalCases()) {
    std::string shown;
    for (const std::string& a : c.args) shown += a.substr(0, 20) + " ";
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_EQ(r.out, kUsageVx810) << shown;
    EXPECT_EQ(r.err, "svpapertoollpr_vx810: " + c.message + "\n") << shown;
  }
  // Under a path the message names the program by its base name.
  RunResult r = Run({"-P", "lp0", "-x", "Box"}, "/srv/tools/svpapertoollpr_vx810");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "svpapertoollpr_vx810: unknown option -x\n");
  EXPECT_EQ(Snapshot(), before);
  EXPECT_FALSE(PathExists(kLog));
}

// What --help prints after the usage text of the model's command.
std::string HelpBlock(const std::string& model) {
  const std::string command = "  svpapertoollpr_" + model + " -P <queue> ";
  return " Label format files and the CUPS queue:\n" + command +
         "--sync\n"
         "      make the queue's CUPS PPD hold exactly the model's label formats (after\n"
         "      re-creating the queue, upgrading its driver or restoring a backup)\n" +
         command +
         "--export\n"
         "      print the model's label formats, one a line\n" +
         command +
         "--import <file> [--dry-run] [--prune] [--json]\n"
         "      make every format of <file> (- for standard input) exist with its width\n"
         "      and length; --dry-run: only print what would change; --prune: also\n"
         "      delete the formats that <file> does not hold; --json: print each\n"
         "      change, the queue's counts and the summary as JSON lines\n"
         " A line of a label format file: name<TAB>width<TAB>length<TAB>ID, in mm, and\n"
         " a line feed, the last line's too; the ID may be left out; a line without a\n"
         " tab must be blank or a comment (start it with #).\n"
         " Options, file format, exit statuses and examples: see svpapertoollpr(8).\n";
}

// No arguments ask for the usage text alone, byte for byte as it always was;
// --help for the usage text with the long options after it; --version names
// the build and the data root it acts on. None of them touches a file.
TEST_F(LabelToolE2eTest, UsageHelpAndVersionAreNoRefusals) {
  const auto before = Snapshot();
  const struct {
    std::string name;
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {kTool, {}, kUsageVx810},
      {kTool, {"--help"}, kUsageVx810 + HelpBlock("vx810")},
      {"/srv/tools/svpapertoollpr_vx850nvc", {"--help"}, kUsageVx850nvc + HelpBlock("vx850nvc")},
      {"svpapertoollpr_vx210", {"--help"}, kUsageVx210 + HelpBlock("vx210")},
  };
  for (const auto& c : cases) {
    RunResult r = Run(c.args, c.name);
    EXPECT_EQ(r.status, 0) << c.name << " " << c.args.size();
    EXPECT_EQ(r.out, c.out) << c.name << " " << c.args.size();
    EXPECT_EQ(r.err, "") << c.name << " " << c.args.size();
  }
  RunResult r = Run({"--version"}, "/srv/tools/svpapertoollpr_vx810");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "svpapertoollpr_vx810 " SOLVIK_VERSION "\ndata root: " + kRoot + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Snapshot(), before);
  EXPECT_FALSE(PathExists(kLog));
}

TEST_F(LabelToolE2eTest, AddRecordsTheFormatInEveryFile) {
  // Each file keeps the mode the administrator gave it.
  std::map<std::string, unsigned> modes_before = {{kFunc, 0640}, {kPaperinf, 0604}, {kArea, 0660}};
  for (const auto& entry : modes_before) ASSERT_EQ(chmod(entry.first.c_str(), entry.second), 0);
  RunResult r = Run({"-P", "lp0", "-n", "Shelf Tag", "-w", "62", "-h", "29"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  const std::string id = NewEntryId("Shelf Tag");
  ASSERT_TRUE(IsNewLabelId(id, "SvL_62X1_____093E01D")) << id;
  EXPECT_EQ(ReadWholeFile(kFunc), "# function file\n[SelectionItem]\nCopies={\"1~999\"}\n" +
                                      kLongComment + "[CustomTape]\n" + id + "/Shelf Tag\n" +
                                      kBoxId + "/Box\n" + kShelfId + "/Shelf\n");
  // The old last line had no line feed: the new line starts a line of its own.
  EXPECT_EQ(ReadWholeFile(kPaperinf), kPaperinfText + "\n" + id + "/Shelf Tag:\t695\t271\n");
  EXPECT_EQ(ReadWholeFile(kArea), kAreaText + id + ":\t4.32\t8.40\t171.16\t73.68\n");
  EXPECT_EQ(ReadWholeFile(kRc), kRcText);
  EXPECT_EQ(ReadWholeFile(kLog), DeleteCall("Shelf Tag") + AddCall("Shelf Tag", "62", "29", id));
  for (const std::string& path : {kFunc, kPaperinf, kArea}) {
    EXPECT_EQ(FileMode(path), modes_before[path]);
  }
  ExpectNoStagingFiles();
}

TEST_F(LabelToolE2eTest, AddChoosesTheTapeCodeByNameAndWidth) {
  const struct {
    std::vector<std::string> args;
    const char* name;
    const char* id_prefix;  // the ID before the five digits of the time
  } cases[] = {
      {{"-P", "lp0", "-n", "DT-label", "-w", "90", "-h", "120"},
       "DT-label",
       "SvL_DT90X1___085A078"},
      {{"-P", "lp0", "-n", "dt wide", "-w", "102", "-h", "51"}, "dt wide", "SvL_DT102____0766033"},
      {{"-P", "lp0", "-n", "wide", "-w", "102", "-h", "51"}, "wide", "SvL_102X1____0466033"},
      {{"-Printer", "lp0", "-name", "mm", "-width", "29mm", "-height", "4096"},
       "mm",
       "SvL_29X1_____021D000"},
      {{"-P", "lp0", "-n", "Old", "-n", "New", "-w", "12", "-h", "9"},
       "New",
       "SvL_12X1_____030C009"},
      {{"-P", "lp0", "-n", "Short", "-w", "29", "-h", "7"}, "Short", "SvL_29X1_____051D007"},
      {{"-P", "lp0", "-n", std::string(32, 'n'), "-w", "103", "-h", "150"},
       "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn",
       "SvL_103X1____2067096"},
  };
  for (const auto& c : cases) {
    SetUp();
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    std::string id = NewEntryId(c.name);
    EXPECT_TRUE(IsNewLabelId(id, c.id_prefix)) << c.name << ": " << id;
  }
}

TEST_F(LabelToolE2eTest, NameIsPassedToTheCompanionAsOneArgument) {
  const std::string name = "a;b $(x) 'q' \"*\"";
  RunResult r = Run({"-P", "lp0", "-n", name, "-w", "29", "-h", "70"});
  EXPECT_EQ(r.status, 0);
  std::string id = NewEntryId(name);
  EXPECT_EQ(ReadWholeFile(kLog), DeleteCall(name) + AddCall(name, "29", "70", id));
}

TEST_F(LabelToolE2eTest, AddReplacesAFormatOfTheSameName) {
  RunResult r = Run({"-P", "lp0", "-n", "Box", "-w", "29", "-h", "70"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  const std::string id = NewEntryId("Box");
  ASSERT_TRUE(IsNewLabelId(id, "SvL_29X1_____031D046")) << id;
  EXPECT_EQ(ReadWholeFile(kFunc), "# function file\n[SelectionItem]\nCopies={\"1~999\"}\n" +
                                      kLongComment + "[CustomTape]\n" + id + "/Box\n" + kShelfId +
                                      "/Shelf\n");
  EXPECT_EQ(ReadWholeFile(kPaperinf), kPaperinfWithoutBox + "\n" + id + "/Box:\t306\t754\n");
  // The rc file's selection follows Box to its new ID.
  EXPECT_EQ(ReadWholeFile(kRc), "[lp0]\nCopies=1\nMediaSize=" + id + "\nFeed=0\n");
  EXPECT_EQ(ReadWholeFile(kArea), kAreaWithoutBox + id + ":\t4.32\t8.40\t77.76\t189.72\n");
  EXPECT_EQ(ReadWholeFile(kLog), DeleteCall("Box") + AddCall("Box", "29", "70", id));
}

// Adding the format the files hold already, at the same width and length,
// changes no file: not a byte, not an inode, not a time stamp. It keeps its
// ID and every selection of it, and the companion is only asked to add it
// under that ID (which uploads nothing where the queue holds it). At another
// length it is replaced, and the rc file's selection follows it.
TEST_F(LabelToolE2eTest, AddingTheFormatThatIsThereChangesNothing) {
  struct FileState {
    std::string bytes;
    ino_t inode;
    struct timespec mtime;
  };
  auto state = [](const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return FileState{ReadWholeFile(path), st.st_ino, st.st_mtim};
  };
  std::map<std::string, FileState> before;
  for (const std::string& path : kDataFiles) before[path] = state(path);
  RunResult r = Run({"-P", "lp0", "-n", "Box", "-w", "62", "-h", "80"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  for (const std::string& path : kDataFiles) {
    const FileState after = state(path);
    EXPECT_EQ(after.bytes, before[path].bytes) << path;
    EXPECT_EQ(after.inode, before[path].inode) << path;
    EXPECT_EQ(after.mtime.tv_sec, before[path].mtime.tv_sec) << path;
    EXPECT_EQ(after.mtime.tv_nsec, before[path].mtime.tv_nsec) << path;
  }
  EXPECT_EQ(ReadWholeFile(kLog), AddCall("Box", "62", "80", kBoxId));

  std::filesystem::remove(kLog);
  r = Run({"-P", "lp0", "-n", "Box", "-w", "62", "-h", "90"});
  EXPECT_EQ(r.status, 0);
  const std::string id = NewEntryId("Box");
  ASSERT_TRUE(IsNewLabelId(id, "SvL_62X1_____033E05A")) << id;
  EXPECT_EQ(ReadWholeFile(kRc), "[lp0]\nCopies=1\nMediaSize=" + id + "\nFeed=0\n");
  EXPECT_EQ(ReadWholeFile(kLog), DeleteCall("Box") + AddCall("Box", "62", "90", id));
}

// A format's lines are found by their own ID: a name that happens to be
// another format's ID does not make its lines that format's.
TEST_F(LabelToolE2eTest, AnIdInANameIsNotTakenForTheLinesId) {
  ASSERT_EQ(Run({"-P", "lp0", "-n", "Alpha", "-w", "29", "-h", "70"}).status, 0);
  const std::string alpha = NewEntryId("Alpha");
  ASSERT_EQ(alpha.size(), 25u) << alpha;
  ASSERT_EQ(Run({"-P", "lp0", "-n", alpha, "-w", "62", "-h", "29"}).status, 0);
  const std::string named = NewEntryId(alpha);
  ASSERT_EQ(named.size(), 25u) << named;
  const auto before = Snapshot();
  // The lines of the format named by Alpha's ID, as they are now.
  auto lines_of = [](const std::string& text, const std::string& id) {
    std::string lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (line.compare(0, id.size(), id) == 0) lines += line + "\n";
    }
    return lines;
  };
  RunResult r = Run({"-P", "lp0", "-d", "Alpha"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  for (const std::string& path : {kFunc, kPaperinf, kArea}) {
    const std::string kept = lines_of(before.at(path), named);
    EXPECT_NE(kept, "") << path;
    EXPECT_EQ(lines_of(ReadWholeFile(path), named), kept) << path;
    EXPECT_EQ(lines_of(ReadWholeFile(path), alpha), "") << path;
  }
}

TEST_F(LabelToolE2eTest, DeleteRemovesTheFormatEverywhere) {
  std::map<std::string, unsigned> modes_before = {
      {kFunc, 0600}, {kPaperinf, 0640}, {kRc, 0666}, {kArea, 0644}};
  for (const auto& entry : modes_before) ASSERT_EQ(chmod(entry.first.c_str(), entry.second), 0);
  unsigned long long rc_inode = InodeOf(kRc);
  RunResult r = Run({"-P", "lp0", "-d", "Box"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadWholeFile(kFunc), kFuncWithoutBox);
  EXPECT_EQ(ReadWholeFile(kPaperinf), kPaperinfWithoutBox);
  EXPECT_EQ(ReadWholeFile(kRc), kRcWithoutBox);
  EXPECT_EQ(ReadWholeFile(kArea), kAreaWithoutBox);
  EXPECT_EQ(ReadWholeFile(kLog), DeleteCall("Box"));
  for (const std::string& path : kDataFiles) EXPECT_EQ(FileMode(path), modes_before[path]) << path;
  EXPECT_NE(InodeOf(kRc), rc_inode);
  ExpectNoStagingFiles();

  // The last entry goes; the section line stays. An rc file that does not
  // mention the format is rewritten unchanged.
  r = Run({"-P", "lp0", "-d", "Shelf"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadWholeFile(kFunc), "# function file\n[SelectionItem]\nCopies={\"1~999\"}\n" +
                                      kLongComment + "[CustomTape]\n");
  EXPECT_EQ(ReadWholeFile(kPaperinf), "29x90:\t306\t991\n");
  EXPECT_EQ(ReadWholeFile(kRc), kRcWithoutBox);
  EXPECT_EQ(ReadWholeFile(kArea), "29x90:\t4.32\t8.40\t77.76\t246.39\n");
}

TEST_F(LabelToolE2eTest, DeleteOfAnUnknownNameReportsNotFound) {
  for (std::string name : {"Nope", "box", "Box ", "Shel"}) {
    SetUp();
    RunResult r = Run({"-P", "lp0", "-d", name});
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(r.out, "Not found '" + name + "'\n") << name;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadWholeFile(kFunc), kFuncText);
    EXPECT_EQ(ReadWholeFile(kPaperinf), kPaperinfText);
    EXPECT_EQ(ReadWholeFile(kRc), kRcText);
    EXPECT_EQ(ReadWholeFile(kArea), kAreaText);
    EXPECT_EQ(ReadWholeFile(kLog), DeleteCall(name));  // the companion is still asked
  }
}

// Where a delete stops and what it prints. It changes every file or none; an
// entry without its paperinf line is still taken out of the function file.
// The line on standard error that names the data file a run failed on: one
// removed cannot be opened, one whose staging path is a directory cannot be
// staged. Empty for neither.
std::string FailedFileLine(const std::string& removed, const std::string& blocked) {
  if (!removed.empty())
    return kTool + ": " + removed + ": cannot open: No such file or directory\n";
  if (!blocked.empty()) return kTool + ": " + blocked + ".$$$: cannot create: Is a directory\n";
  return "";
}

TEST_F(LabelToolE2eTest, DeleteChangesEveryFileOrNone) {
  enum Changed { kNone = 0, kF = 1, kP = 2, kR = 4, kA = 8 };
  const std::map<std::string, std::string> after = {{kFunc, kFuncWithoutBox},
                                                    {kPaperinf, kPaperinfWithoutBox},
                                                    {kRc, kRcWithoutBox},
                                                    {kArea, kAreaWithoutBox}};
  const std::map<std::string, int> bit = {{kFunc, kF}, {kPaperinf, kP}, {kRc, kR}, {kArea, kA}};
  const struct {
    const char* what;
    std::string remove;    // data file removed before the run
    std::string blocked;   // data file whose staging path is a directory
    std::string replaced;  // data file replaced by "unrelated\n"
    bool companion_fails;
    std::string out;
    int status;
    int changed;
    bool asked;  // the companion was asked to delete: every file was read and staged
  } cases[] = {
      {"companion fails", "", "", "", true, "", 255, kNone, true},
      // A data file that cannot be read or staged ends the run before the
      // queue is asked anything: it needs no putting back.
      {"no function file", kFunc, "", "", false, "No such file or directory\n", 255, kNone, false},
      {"function staging", "", kFunc, "", false, "Is a directory\n", 255, kNone, false},
      {"no paperinf", kPaperinf, "", "", false, "No such file or directory\n", 255, kNone, false},
      {"paperinf without Box", "", "", kPaperinf, false, "Not found 'Box'\n", 0, kF, true},
      {"paperinf staging", "", kPaperinf, "", false, "Is a directory\n", 255, kNone, false},
      {"no rc file", kRc, "", "", false, "No such file or directory\n", 255, kNone, false},
      {"rc staging", "", kRc, "", false, "Is a directory\n", 255, kNone, false},
      {"no ImagingArea", kArea, "", "", false, "No such file or directory\n", 255, kNone, false},
      {"ImagingArea staging", "", kArea, "", false, "Is a directory\n", 255, kNone, false},
      {"nothing fails", "", "", "", false, "", 0, kF | kP | kR | kA, true},
  };
  for (const auto& c : cases) {
    SetUp();
    if (!c.remove.empty()) std::filesystem::remove(c.remove);
    if (!c.blocked.empty()) std::filesystem::create_directory(c.blocked + ".$$$");
    if (!c.replaced.empty()) WriteWholeFile(c.replaced, "unrelated\n");
    if (c.companion_fails) WriteWholeFile(kRoot + "/fail-d", "");
    const auto before = Snapshot();
    RunResult r = Run({"-P", "lp0", "-d", "Box"});
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, FailedFileLine(c.remove, c.blocked)) << c.what;
    for (const std::string& path : kDataFiles) {
      bool changed = (c.changed & bit.at(path)) != 0;
      EXPECT_EQ(ReadWholeFile(path), changed ? after.at(path) : before.at(path))
          << c.what << ": " << path;
      if (path != c.blocked) {
        EXPECT_FALSE(PathExists(path + ".$$$")) << c.what << ": " << path;
      }
    }
    EXPECT_EQ(ReadWholeFile(kLog), c.asked ? DeleteCall("Box") : kNoCompanionCall) << c.what;
  }
}

// Where an add stops: the status is 255, a data file that failed is named by
// its errno line (a failed companion prints nothing), and no file changes. A
// data file that cannot be changed is found before the companion is asked to
// add the format.
TEST_F(LabelToolE2eTest, AddFailureEndsWith255AndTheErrnoLineOfAFailedFile) {
  enum Changed { kNone = 0, kF = 1, kP = 2 };
  const struct {
    const char* what;
    std::string remove;
    std::string marker;
    std::string blocked;
    int changed;
    bool add_called;
    std::string out;
    bool put_back;  // the queue is put back after the companion's delete
  } cases[] = {
      {"companion fails the add", "", "fail-n", "", kNone, true, "", true},
      {"companion fails the delete before it", "", "fail-d", "", kNone, false, "", false},
      {"no companion", kCompanion, "", "", kNone, false, "", false},
      // The files are read and staged before the queue is asked anything.
      {"no function file", kFunc, "", "", kNone, false, "No such file or directory\n", false},
      {"function staging", "", "", kFunc, kNone, false, "Is a directory\n", false},
      {"no paperinf", kPaperinf, "", "", kNone, false, "No such file or directory\n", false},
      {"no ImagingArea", kArea, "", "", kNone, false, "No such file or directory\n", false},
  };
  for (const auto& c : cases) {
    SetUp();
    if (!c.remove.empty()) std::filesystem::remove(c.remove);
    if (!c.marker.empty()) WriteWholeFile(kRoot + "/" + c.marker, "");
    if (!c.blocked.empty()) std::filesystem::create_directory(c.blocked + ".$$$");
    const auto before = Snapshot();
    RunResult r = Run({"-P", "lp0", "-n", "New", "-w", "29", "-h", "70"});
    EXPECT_EQ(r.status, 255) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    // A companion that fails says why itself; this one says nothing.
    EXPECT_EQ(r.err, c.remove == kCompanion ? "" : FailedFileLine(c.remove, c.blocked)) << c.what;
    const std::string id = NewEntryId("New");
    EXPECT_EQ(ReadWholeFile(kFunc), (c.changed & kF)
                                        ? "# function file\n[SelectionItem]\nCopies={\"1~999\"}\n" +
                                              kLongComment + "[CustomTape]\n" + id + "/New\n" +
                                              kBoxId + "/Box\n" + kShelfId + "/Shelf\n"
                                        : before.at(kFunc))
        << c.what;
    EXPECT_EQ(ReadWholeFile(kPaperinf), (c.changed & kP)
                                            ? kPaperinfText + "\n" + id + "/New:\t306\t754\n"
                                            : before.at(kPaperinf))
        << c.what;
    EXPECT_EQ(ReadWholeFile(kRc), before.at(kRc)) << c.what;
    EXPECT_EQ(ReadWholeFile(kArea), before.at(kArea)) << c.what;
    std::string log = ReadWholeFile(kLog);
    EXPECT_EQ(log.find("-specid") != std::string::npos, c.add_called) << c.what << ": " << log;
    EXPECT_EQ(log.find(PutBackCall()) != std::string::npos, c.put_back) << c.what << ": " << log;
  }
}

TEST_F(LabelToolE2eTest, FailedRemovalBeforeAnAddPrintsTheErrnoLine) {
  std::filesystem::remove(kRc);
  RunResult r = Run({"-P", "lp0", "-n", "Box", "-w", "29", "-h", "70"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "No such file or directory\n");
  EXPECT_EQ(r.err, FailedFileLine(kRc, ""));
  EXPECT_EQ(ReadWholeFile(kFunc), kFuncText);
  EXPECT_EQ(ReadWholeFile(kPaperinf), kPaperinfText);
  EXPECT_EQ(ReadWholeFile(kArea), kAreaText);
  // The rc file is staged before the queue is asked anything.
  EXPECT_EQ(ReadWholeFile(kLog), kNoCompanionCall);
}

// A full disk part way through a pass: the data file keeps its bytes and its
// inode, no staging file is left, and the run fails.
TEST_F(LabelToolE2eTest, FullDiskDuringAPassKeepsTheDataFile) {
  RunOptions full;
  full.file_size_limit = 1000;  // room for the companion's log, not for the function file
  ASSERT_GT(kFuncText.size(), 1000u);

  const unsigned long long inode = InodeOf(kFunc);
  RunResult r = Run({"-P", "lp0", "-d", "Box"}, kTool, full);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "File too large\n");
  EXPECT_EQ(ReadWholeFile(kFunc), kFuncText);
  EXPECT_EQ(InodeOf(kFunc), inode);
  ExpectNoStagingFiles();

  r = Run({"-P", "lp0", "-n", "New", "-w", "29", "-h", "70"}, kTool, full);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "File too large\n");
  EXPECT_EQ(ReadWholeFile(kFunc), kFuncText);
  EXPECT_EQ(InodeOf(kFunc), inode);
  EXPECT_EQ(ReadWholeFile(kPaperinf), kPaperinfText);
  ExpectNoStagingFiles();
}

// The stand-in companion shipped with the tool lets formats be added and
// deleted.
TEST_F(LabelToolE2eTest, WorksWithTheStandInCompanion) {
  std::filesystem::copy_file(COMPANION_EXE, kCompanion,
                             std::filesystem::copy_options::overwrite_existing);
  RunResult r = Run({"-P", "lp0", "-n", "Shelf Tag", "-w", "62", "-h", "29"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_NE(NewEntryId("Shelf Tag"), "<none>");
  r = Run({"-P", "lp0", "-d", "Shelf Tag"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadWholeFile(kFunc), kFuncText);
  EXPECT_EQ(ReadWholeFile(kPaperinf), kPaperinfText + "\n");
  EXPECT_EQ(ReadWholeFile(kArea), kAreaText);
}

// The lines "<from>\n" to "<to>\n".
std::string Numbers(int from, int to) {
  std::string text;
  for (int n = from; n <= to; ++n) text += std::to_string(n) + "\n";
  return text;
}

// The companion's standard error reaches the run's, in order, except a line
// the run has already passed on, from the delete before an add or from the
// add itself; a last line without a line feed comes through as it is. Its
// exit status counts as before; its standard output is the label tool's to
// read (what the queue's PPD changed), and none of it reaches the run's.
TEST_F(LabelToolE2eTest, CompanionLinesReachStandardErrorOncePerRun) {
  const struct {
    const char* what;
    std::string on_delete;  // shell commands of the delete run
    std::string on_add;     // shell commands of the add run
    int status;
    std::string err;
  } cases[] = {
      {"repeats left out", "printf 'no scheduler for lp0\nother\nno scheduler for lp0\n' >&2",
       "printf 'other\nno scheduler for lp0 \nnew\n\n\nno scheduler for lp0\ntail' >&2", 0,
       "no scheduler for lp0\nother\nno scheduler for lp0 \nnew\n\ntail"},
      // More than a pipe holds, from each run.
      {"large output", "seq 1 30000 >&2", "seq 29991 60000 >&2", 0, Numbers(1, 60000)},
      // Too long to hold back: passed on as it comes, both times.
      {"long line said twice", "",
       "for i in 1 2; do yes x | head -n 70000 | tr -d '\\n' >&2; echo >&2; done", 0,
       std::string(70000, 'x') + "\n" + std::string(70000, 'x') + "\n"},
      {"nothing said", "", "", 0, ""},
      {"failed add", "echo busy >&2", "echo busy >&2; echo 'gave up' >&2; exit 2", 255,
       "busy\ngave up\n"},
  };
  for (const auto& c : cases) {
    SetUp();
    WriteWholeFile(kCompanion, "#!/bin/sh\nprintf '%s\\n' \"$3\"\nif [ \"$3\" = -d ]; then :\n" +
                                   c.on_delete + "\nelif [ \"$3\" = -n ]; then :\n" + c.on_add +
                                   "\nfi\nexit 0\n");
    const auto before = Snapshot();
    RunResult r = Run({"-P", "lp0", "-n", "New", "-w", "29", "-h", "70"});
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_TRUE(r.err == c.err) << c.what << ": " << r.err.size() << " bytes on standard error\n"
                                << r.err.substr(0, 300);
    if (c.status == 0) {
      EXPECT_NE(NewEntryId("New"), "<none>") << c.what;
    } else {
      EXPECT_EQ(Snapshot(), before) << c.what;
    }
  }
}

// Runs the tool with standard output on /dev/null and standard error on
// err_fd, or closed when err_fd is -1. Returns the exit status, or 128 plus
// the number of the signal that ended it.
int RunWithStandardError(const std::vector<std::string>& args, int err_fd) {
  std::vector<std::string> arguments{kTool};
  arguments.insert(arguments.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (err_fd < 0) {
    posix_spawn_file_actions_addclose(&actions, 2);
  } else {
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  }
  // SIGPIPE as a shell would leave it, whatever the test runner did with it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  const int error = posix_spawn(&pid, PAPERTOOL_EXE, &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Standard error that takes nothing: the companion's lines are lost, and the
// add goes on as the companion's exit status says.
TEST_F(LabelToolE2eTest, AddGoesOnWhenStandardErrorTakesNothing) {
  // The logging companion, saying one line twice before it exits 0.
  const std::string talking = kCompanionScript.substr(0, kCompanionScript.rfind("exit 0\n")) +
                              "printf 'notice\\n' >&2\nprintf 'notice\\n' >&2\nexit 0\n";
  const struct {
    const char* what;
    bool closed;
    const char* path;  // else a pipe whose reader is gone
  } cases[] = {
      {"/dev/full", false, "/dev/full"},
      {"closed", true, nullptr},
      {"a pipe nobody reads", false, nullptr},
  };
  for (const auto& c : cases) {
    SetUp();
    WriteWholeFile(kCompanion, talking);
    int err_fd = -1;
    if (c.path != nullptr) {
      err_fd = open(c.path, O_WRONLY | O_CLOEXEC);
      ASSERT_GE(err_fd, 0) << c.what;
    } else if (!c.closed) {
      int ends[2];
      ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
      close(ends[0]);
      err_fd = ends[1];
    }
    const int status =
        RunWithStandardError({"-P", "lp0", "-n", "New", "-w", "29", "-h", "70"}, err_fd);
    if (err_fd >= 0) close(err_fd);
    EXPECT_EQ(status, 0) << c.what;
    const std::string id = NewEntryId("New");
    EXPECT_NE(id, "<none>") << c.what;
    EXPECT_EQ(ReadWholeFile(kLog), DeleteCall("New") + AddCall("New", "29", "70", id)) << c.what;
  }
}

#ifdef SETTINGS_EXE
// Last: the settings tool lists a format the label format tool added, accepts
// it as a media size, and falls back to 29x90 once it is deleted.
TEST_F(LabelToolE2eTest, RoundTripWithTheSettingsTool) {
  const std::string func =
      "[SelectionItem]\nCopies={\"1~999\"}\nMediaSize={29x90,62x29,62x100}\n[CustomTape]\n";
  const std::string rc =
      "[lp0]\nCopies=1\nCollate=OFF\nCutLabel=1\nCutAtEnd=ON\nTrimtape=OFF\n"
      "Compress=OFF\nVladst=OFF\nBrightness=0\nContrast=0\nHalftone=ERROR\n"
      "MirrorPrinting=OFF\nQuality=SPEED\nResolution=300\nFeed=0\nMediaSize=62x29\n";
  WriteWholeFile(kFunc, func);
  WriteWholeFile(kRc, rc);
  auto settings = [](const std::vector<std::string>& args) {
    std::vector<std::string> argv{"svconflpr_vx810"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(SETTINGS_EXE, argv);
  };
  const std::string listed = "   Shelf Tag : Shelf Tag\n -rcfile \n";

  RunResult r = Run({"-P", "lp0", "-n", "Shelf Tag", "-w", "62", "-h", "29"});
  ASSERT_EQ(r.status, 0);
  const std::string id = NewEntryId("Shelf Tag");

  r = settings({"-P", "lp0"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(listed), std::string::npos) << r.out;

  r = settings({"-P", "lp0", "-media", "Shelf Tag"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string expected_rc = rc;
  expected_rc.replace(expected_rc.find("MediaSize=62x29"), 15, "MediaSize=" + id);
  EXPECT_EQ(ReadWholeFile(kRc), expected_rc);

  r = Run({"-P", "lp0", "-d", "Shelf Tag"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  expected_rc.replace(expected_rc.find("MediaSize="), 10 + id.size(), "MediaSize=29x90");
  EXPECT_EQ(ReadWholeFile(kRc), expected_rc);
  EXPECT_EQ(ReadWholeFile(kFunc), func);

  r = settings({"-P", "lp0"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("Shelf Tag"), std::string::npos);
  r = settings({"-P", "lp0", "-media", "Shelf Tag"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(ReadWholeFile(kRc), expected_rc);
}
#endif

// Data files that are symbolic links (into a shared directory, say) stay
// links: an add and a delete change the files they point to, staged there.
TEST_F(LabelToolE2eTest, LinkedDataFilesStayLinksAndTheirTargetsChange) {
  const std::string shared = kRoot + "/shared/";
  std::map<std::string, std::string> target_of;
  for (const std::string& path : kDataFiles) {
    const std::string target = shared + std::filesystem::path(path).filename().string();
    WriteWholeFile(target, ReadWholeFile(path));
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(unlink(path.c_str()), 0);
    // Relative, as an administrator would link a directory tree.
    ASSERT_EQ(
        symlink(("../../../shared/" + std::filesystem::path(path).filename().string()).c_str(),
                path.c_str()),
        0);
    target_of[path] = target;
  }
  RunResult r = Run({"-P", "lp0", "-d", "Box"});
  EXPECT_EQ(r.status, 0) << r.out;
  r = Run({"-P", "lp0", "-n", "Crate", "-w", "62", "-h", "29"});
  EXPECT_EQ(r.status, 0) << r.out;
  for (const std::string& path : kDataFiles) {
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << path << " is no longer a link";
    EXPECT_EQ(FileMode(target_of[path]), 0640u) << target_of[path];
    EXPECT_FALSE(PathExists(target_of[path] + ".$$$"));
  }
  EXPECT_EQ(ReadWholeFile(target_of[kRc]), kRcWithoutBox);
  const std::string func = ReadWholeFile(target_of[kFunc]);
  EXPECT_EQ(func.find("/Box\n"), std::string::npos) << func;
  EXPECT_NE(func.find("/Crate\n"), std::string::npos) << func;
  EXPECT_NE(ReadWholeFile(target_of[kPaperinf]).find("/Crate:\t695\t271\n"), std::string::npos);
  EXPECT_EQ(ReadWholeFile(target_of[kArea]).find(kBoxId), std::string::npos);
  ExpectNoStagingFiles();
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// --import

const std::string kImportFile = kRoot + "/formats.txt";
const std::string kFuncHead = kFuncText.substr(0, kFuncText.find("[CustomTape]\n") + 13);
const std::string kExported = "Box\t62\t80\t" + kBoxId + "\nShelf\t29\t70\t" + kShelfId + "\n";

// One size the companion is handed: "<ID> <width> <length> <name in hex>".
std::string SyncLine(const std::string& id, const std::string& name, int width, int length) {
  std::string line = id + " " + std::to_string(width) + " " + std::to_string(length) + " ";
  for (char c : name) {
    static const char kDigits[] = "0123456789ABCDEF";
    const unsigned char u = static_cast<unsigned char>(c);
    line += kDigits[u >> 4];
    line += kDigits[u & 15];
  }
  return line + "\n";
}

// What the logging companion records of a sync: its arguments, then the
// sizes it read.
std::string SyncCall(const std::vector<std::string>& lines, const std::string& list = "-sync") {
  std::string call = "-P\nlp0\n" + list + "\n" + std::to_string(lines.size()) + "\n-show\n1\n==\n";
  for (const std::string& line : lines) call += line;
  return call;
}

// The same of a check, which a dry run asks for.
std::string CheckCall(const std::vector<std::string>& lines) { return SyncCall(lines, "-check"); }

// A logged sync or check with the ID of every size as "<ID>", and the list's
// option as "<list>": what a dry run and the real run hand over alike, when
// the real run makes new IDs.
std::string WithoutIdsAndList(const std::string& call) {
  std::string out;
  size_t at = 0;
  bool sizes = false;
  int line = 0;
  while (at < call.size()) {
    const size_t feed = call.find('\n', at);
    std::string text = call.substr(at, feed - at);
    if (sizes && text.find(' ') != std::string::npos) text = "<ID>" + text.substr(text.find(' '));
    if (line == 2 && (text == "-sync" || text == "-check")) text = "<list>";
    sizes = sizes || text == "==";
    out += text + "\n";
    ++line;
    at = feed == std::string::npos ? call.size() : feed + 1;
  }
  return out;
}

// The ID of the function file entry of `name`, or "<none>".
std::string EntryIdOf(const std::string& func, const std::string& name) {
  const size_t at = func.find("/" + name + "\n");
  if (at == std::string::npos || at < 25) return "<none>";
  return func.substr(at - 25, 25);
}

// What tells whether a file was rewritten: its inode and its change time.
struct Stamp {
  unsigned long long inode = 0;
  long long seconds = 0;
  long nanoseconds = 0;
  bool operator==(const Stamp& other) const {
    return inode == other.inode && seconds == other.seconds && nanoseconds == other.nanoseconds;
  }
};

std::map<std::string, Stamp> Stamps(const std::vector<std::string>& paths) {
  std::map<std::string, Stamp> stamps;
  for (const std::string& path : paths) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
      stamps[path] = Stamp{st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    }
  }
  return stamps;
}

class ImportE2eTest : public LabelToolE2eTest {
 protected:
  // The sync call that hands the companion the formats the model's files
  // hold, in their order, as --export lists them.
  static std::string SyncOfFiles(const std::string& name = kTool) {
    const RunResult exported = Run({"-P", "lp0", "--export"}, name);
    EXPECT_EQ(exported.status, 0) << exported.err;
    std::vector<std::string> lines;
    std::istringstream in(exported.out);
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> fields;
      std::istringstream split(line);
      for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
      if (fields.size() != 4) return "<unexpected export line " + line + ">";
      lines.push_back(SyncLine(fields[3], fields[0], std::stoi(fields[1]), std::stoi(fields[2])));
    }
    return SyncCall(lines);
  }

  // Imports `content` with `options` after it, through a file.
  static RunResult Import(const std::string& content, const std::vector<std::string>& options = {},
                          const std::string& name = kTool) {
    WriteWholeFile(kImportFile, content);
    std::vector<std::string> args{"-P", "lp0", "--import", kImportFile};
    args.insert(args.end(), options.begin(), options.end());
    return Run(args, name);
  }

  // The files, their stamps and the companion's log stay as they are.
  struct Untouched {
    std::map<std::string, std::string> files = Snapshot();
    std::map<std::string, Stamp> stamps = Stamps(kDataFiles);
    std::string log = ReadWholeFile(kLog);
    void Check(const std::string& what) const {
      CheckFiles(what);
      EXPECT_EQ(ReadWholeFile(kLog), log) << what << ": the companion ran";
    }
    // The files and their stamps, and one more call of the companion: the
    // import that changes no file still hands the queue the model's formats.
    void CheckSynced(const std::string& what, const std::string& name = kTool) const {
      CheckFiles(what);
      EXPECT_EQ(ReadWholeFile(kLog), (log == kNoCompanionCall ? "" : log) + SyncOfFiles(name))
          << what;
    }
    // The files and their stamps only: a dry run asks the companion.
    void CheckFiles(const std::string& what) const {
      EXPECT_EQ(Snapshot(), files) << what;
      EXPECT_TRUE(Stamps(kDataFiles) == stamps) << what << ": a data file was rewritten";
      ExpectNoStagingFiles();
    }
  };
};

// New names are added after the section line in the file's order, a new
// size replaces a format as an add does (its rc selection falls back), and
// the queue is handed the whole new list once; a dry run says the same,
// asks the queue about the same list and changes nothing; the same import
// again changes nothing.
TEST_F(ImportE2eTest, AddsAndReplacesInOneChange) {
  const std::string content = "# formats\nCrate\t62\t29\nBox\t29\t70\n\nShelf\t29\t70\n";
  Untouched before;
  RunResult r = Import(content, {"--dry-run"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "add Crate\nreplace Box\nlp0: 1 added, 1 replaced, 0 deleted, 1 unchanged\n");
  EXPECT_EQ(r.err, "");
  before.CheckFiles("dry run");
  const std::string checked = ReadWholeFile(kLog);
  EXPECT_EQ(checked.substr(0, checked.find("==\n")), "-P\nlp0\n-check\n3\n-show\n1\n");
  std::filesystem::remove(kLog);

  r = Import(content);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "lp0: 1 added, 1 replaced, 0 deleted, 1 unchanged\n");
  EXPECT_EQ(r.err, "");
  const std::string func = ReadWholeFile(kFunc);
  const std::string crate = EntryIdOf(func, "Crate"), box = EntryIdOf(func, "Box");
  EXPECT_TRUE(IsNewLabelId(crate, "SvL_62X1_____053E01D")) << crate;
  EXPECT_TRUE(IsNewLabelId(box, "SvL_29X1_____031D046")) << box;
  EXPECT_EQ(func, kFuncHead + crate + "/Crate\n" + box + "/Box\n" + kShelfId + "/Shelf\n");
  EXPECT_EQ(ReadWholeFile(kPaperinf),
            kPaperinfWithoutBox + "\n" + crate + "/Crate:\t695\t271\n" + box + "/Box:\t306\t754\n");
  // The rc file's selection follows Box to its new ID.
  EXPECT_EQ(ReadWholeFile(kRc), "[lp0]\nCopies=1\nMediaSize=" + box + "\nFeed=0\n");
  EXPECT_EQ(ReadWholeFile(kArea), kAreaWithoutBox + crate + ":\t4.32\t8.40\t171.16\t73.68\n" + box +
                                      ":\t4.32\t8.40\t77.76\t189.72\n");
  EXPECT_EQ(ReadWholeFile(kLog),
            SyncCall({SyncLine(crate, "Crate", 62, 29), SyncLine(box, "Box", 29, 70),
                      SyncLine(kShelfId, "Shelf", 29, 70)}));
  // The dry run asked about the list the import handed over, its new IDs
  // made at another time.
  EXPECT_EQ(WithoutIdsAndList(checked), WithoutIdsAndList(ReadWholeFile(kLog)));
  EXPECT_NE(checked.find(SyncLine(kShelfId, "Shelf", 29, 70)), std::string::npos) << checked;
  ExpectNoStagingFiles();

  Untouched after;
  r = Import(content);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "lp0: 0 added, 0 replaced, 0 deleted, 3 unchanged\n");
  after.CheckSynced("the same import again");
}

// --prune deletes what the file does not name, as a delete does; a data file
// it does not change keeps its inode.
TEST_F(ImportE2eTest, PruneDeletesTheFormatsTheFileDoesNotName) {
  Untouched before;
  RunResult r = Import("Shelf\t29\t70\n", {"--prune", "--dry-run"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "delete Box\nlp0: 0 added, 0 replaced, 1 deleted, 1 unchanged\n");
  before.CheckFiles("dry run");
  EXPECT_EQ(ReadWholeFile(kLog), CheckCall({SyncLine(kShelfId, "Shelf", 29, 70)}));
  std::filesystem::remove(kLog);

  r = Import("Shelf\t29\t70\n", {"--prune"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "lp0: 0 added, 0 replaced, 1 deleted, 1 unchanged\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadWholeFile(kFunc), kFuncWithoutBox);
  EXPECT_EQ(ReadWholeFile(kPaperinf), kPaperinfWithoutBox);
  EXPECT_EQ(ReadWholeFile(kRc), kRcWithoutBox);
  EXPECT_EQ(ReadWholeFile(kArea), kAreaWithoutBox);
  EXPECT_EQ(ReadWholeFile(kLog), SyncCall({SyncLine(kShelfId, "Shelf", 29, 70)}));

  std::filesystem::remove(kLog);
  const unsigned long long rc_inode = InodeOf(kRc);
  r = Import("# nothing\n", {"--prune"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "lp0: 0 added, 0 replaced, 1 deleted, 0 unchanged\n");
  EXPECT_EQ(ReadWholeFile(kFunc), kFuncHead);
  EXPECT_EQ(ReadWholeFile(kPaperinf), "29x90:\t306\t991\n");
  EXPECT_EQ(ReadWholeFile(kArea), "29x90:\t4.32\t8.40\t77.76\t246.39\n");
  EXPECT_EQ(ReadWholeFile(kRc), kRcWithoutBox);
  EXPECT_EQ(InodeOf(kRc), rc_inode);
  EXPECT_EQ(ReadWholeFile(kLog), SyncCall({}));
  ExpectNoStagingFiles();
}

// A format takes the file's ID when the ID is free and fits it (tape code,
// name length, width, the length's low 12 bits, upper-case time digits); a
// replaced format may keep its own. Otherwise it gets a new ID, and a line
// before the summary names it and says why the file's ID could not be kept;
// a dry run prints the same line after its own.
TEST_F(ImportE2eTest, AFormatTakesTheFilesIdWhenItIsFreeAndFits) {
  const std::string given = "SvL_29X1_____031D046ABCDE";
  const struct {
    const char* what;
    std::string content;
    std::string name;
    std::string id;     // the ID it must get, or a 20-character prefix of a new one
    std::string why;    // why it gets a new ID although its line gives one
    std::string verbs;  // the dry run's lines
    std::string out;
  } cases[] = {
      {"added with its ID", "New\t29\t70\t" + given, "New", given, "", "add New\n",
       "1 added, 0 replaced"},
      {"another width", "Wrong\t29\t70\tSvL_62X1_____053E046ABCDE", "Wrong", "SvL_29X1_____051D046",
       "the file's ID is for 62 mm", "add Wrong\n", "1 added, 0 replaced"},
      {"another tape", "DT wide\t102\t51\tSvL_102X1____0766033ABCDE", "DT wide",
       "SvL_DT102____0766033", "the file's ID is for another tape", "add DT wide\n",
       "1 added, 0 replaced"},
      {"another name length", "News\t29\t70\t" + given, "News", "SvL_29X1_____041D046",
       "the file's ID is for a name of 3 bytes", "add News\n", "1 added, 0 replaced"},
      {"another name length, of one byte", "Abc\t29\t70\tSvL_29X1_____011D046ABCDE", "Abc",
       "SvL_29X1_____031D046", "the file's ID is for a name of 1 byte", "add Abc\n",
       "1 added, 0 replaced"},
      {"another length", "New\t29\t71\t" + given, "New", "SvL_29X1_____031D047",
       "the file's ID is for another length", "add New\n", "1 added, 0 replaced"},
      {"lower-case time digits", "New\t29\t70\tSvL_29X1_____031D046abcde", "New",
       "SvL_29X1_____031D046", "the file's ID is not a label ID", "add New\n",
       "1 added, 0 replaced"},
      {"no ID at all", "New\t29\t70\t" + std::string(25, '?'), "New", "SvL_29X1_____031D046",
       "the file's ID is not a label ID", "add New\n", "1 added, 0 replaced"},
      {"the ID of another format", "Other\t29\t70\t" + kShelfId, "Other", "SvL_29X1_____051D046",
       "the file's ID is taken by Shelf", "add Other\n", "1 added, 0 replaced"},
      {"the ID of a line before", "New\t29\t70\t" + given + "\nOld\t29\t70\t" + given, "Old",
       "SvL_29X1_____031D046", "the file's ID is taken by New", "add New\nadd Old\n",
       "2 added, 0 replaced"},
      {"a line without an ID", "Crate\t62\t29", "Crate", "SvL_62X1_____053E01D", "", "add Crate\n",
       "1 added, 0 replaced"},
      {"replaced under its ID", "Box\t29\t70\t" + given, "Box", given, "", "replace Box\n",
       "0 added, 1 replaced"},
      {"replaced, keeping its own", "Box\t62\t4176\t" + kBoxId, "Box", kBoxId, "", "replace Box\n",
       "0 added, 1 replaced"},
      {"replaced, its own ID for another length", "Box\t62\t81\t" + kBoxId, "Box",
       "SvL_62X1_____033E051", "the file's ID is for another length", "replace Box\n",
       "0 added, 1 replaced"},
  };
  for (const auto& c : cases) {
    SetUp();
    const std::string summary = "lp0: " + c.out + ", 0 deleted, 0 unchanged\n";
    const std::string lead = c.name + ": new ID ";
    // The new ID of a line naming it, or "<none>".
    auto named_id = [&](const std::string& out) {
      const size_t at = out.find(lead);
      return at == std::string::npos ? "<none>" : out.substr(at + lead.size(), 25);
    };
    auto notice = [&](const std::string& id) {
      return c.why.empty() ? "" : lead + id + " (" + c.why + ")\n";
    };

    Untouched before;
    RunResult r = Import(c.content + "\n", {"--dry-run"});
    EXPECT_EQ(r.status, 0) << c.what;
    const std::string planned = named_id(r.out);
    if (!c.why.empty()) {
      EXPECT_TRUE(IsNewLabelId(planned, c.id)) << c.what << ": " << planned;
    }
    EXPECT_EQ(r.out, c.verbs + notice(planned) + summary) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    before.CheckFiles(c.what);  // the queue was asked whether it would take them

    r = Import(c.content + "\n");
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    const std::string id = EntryIdOf(ReadWholeFile(kFunc), c.name);
    if (c.id.size() == 25) {
      EXPECT_EQ(id, c.id) << c.what;
    } else {
      EXPECT_TRUE(IsNewLabelId(id, c.id) && id != given && id != kShelfId) << c.what << ": " << id;
    }
    EXPECT_EQ(r.out, notice(id) + summary) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_NE(ReadWholeFile(kPaperinf).find(id + "/" + c.name + ":\t"), std::string::npos)
        << c.what;
  }
  // Two new formats made in one run never share an ID.
  SetUp();
  std::string content;
  for (int i = 0; i < 40; ++i) content += "N" + std::to_string(10 + i) + "\t29\t70\n";
  ASSERT_EQ(Import(content).status, 0);
  std::set<std::string> ids;
  for (int i = 0; i < 40; ++i)
    ids.insert(EntryIdOf(ReadWholeFile(kFunc), "N" + std::to_string(10 + i)));
  EXPECT_EQ(ids.size(), 40u);
  EXPECT_EQ(ids.count("<none>"), 0u);
}

// --json prints each change, then the summary, as one JSON object a line, in
// a dry run and in the import itself; the names come out as their bytes,
// with quotes and backslashes escaped.
TEST_F(ImportE2eTest, JsonLinesSayEachChangeAndTheSummary) {
  const std::string crate = "Crate \"A\\B\" \xC3\xA4";
  const std::string wide = "SvL_62X1_____053E046ABCDE";
  const std::string content = crate + "\t62\t29\nBox\t29\t70\nNew\t29\t70\t" + wide + "\n";
  const auto expected = [&](const std::string& crate_id, const std::string& box_id,
                            const std::string& new_id, bool dry_run) {
    return "{\"type\":\"change\",\"action\":\"add\",\"name\":\"Crate \\\"A\\\\B\\\" \xC3\xA4\","
           "\"width\":62,\"length\":29,\"id\":\"" +
           crate_id +
           "\"}\n"
           "{\"type\":\"change\",\"action\":\"replace\",\"name\":\"Box\",\"width\":29,"
           "\"length\":70,\"id\":\"" +
           box_id + "\",\"old_id\":\"" + kBoxId +
           "\"}\n"
           "{\"type\":\"change\",\"action\":\"add\",\"name\":\"New\",\"width\":29,"
           "\"length\":70,\"id\":\"" +
           new_id + "\",\"file_id\":\"" + wide +
           "\",\"new_id_reason\":\"the file's ID is for 62 mm\"}\n"
           "{\"type\":\"change\",\"action\":\"delete\",\"name\":\"Shelf\",\"width\":29,"
           "\"length\":70,\"id\":\"" +
           kShelfId +
           "\"}\n"
           "{\"type\":\"summary\",\"queue\":\"lp0\",\"dry_run\":" +
           (dry_run ? "true" : "false") +
           ",\"added\":2,\"replaced\":1,\"deleted\":1,\"unchanged\":0}\n";
  };
  // The IDs a run printed, in its order.
  const auto ids_of = [](const std::string& out) {
    std::vector<std::string> ids;
    const std::string key = "\"id\":\"";
    for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
      ids.push_back(out.substr(at + key.size(), 25));
    }
    return ids;
  };

  Untouched before;
  RunResult r = Import(content, {"--prune", "--dry-run", "--json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::vector<std::string> planned = ids_of(r.out);
  ASSERT_EQ(planned.size(), 4u) << r.out;
  EXPECT_TRUE(IsNewLabelId(planned[0], "SvL_62X1_____0E3E01D")) << planned[0];
  EXPECT_EQ(r.out, expected(planned[0], planned[1], planned[2], true));
  before.CheckFiles("dry run");

  r = Import(content, {"--json", "--prune"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::string func = ReadWholeFile(kFunc);
  EXPECT_EQ(r.out, expected(EntryIdOf(func, crate), EntryIdOf(func, "Box"), EntryIdOf(func, "New"),
                            false));

  r = Import(content, {"--json", "--prune"});
  EXPECT_EQ(r.out,
            "{\"type\":\"summary\",\"queue\":\"lp0\",\"dry_run\":false,\"added\":0,"
            "\"replaced\":0,\"deleted\":0,\"unchanged\":3}\n");
  // Only with --import.
  r = Run({"-P", "lp0", "--sync", "--json"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "svpapertoollpr_vx810: --dry-run, --prune and --json go with --import\n");
}

// The same size under another ID that it may take: the format takes it in
// every file, and the rc file's selection follows; an ID it may not take
// leaves the model as it is, the companion not run.
TEST_F(ImportE2eTest, ANewIdForTheSameSizeIsTakenEverywhereAndTheRcSelectionFollows) {
  const std::string moved = "SvL_62X1_____033E05012345";
  RunResult r = Import("Box\t62\t80\t" + moved + "\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "lp0: 0 added, 1 replaced, 0 deleted, 0 unchanged\n");
  auto with_moved = [&](std::string text) {
    for (size_t at; (at = text.find(kBoxId)) != std::string::npos;) text.replace(at, 25, moved);
    return text;
  };
  EXPECT_EQ(ReadWholeFile(kFunc), with_moved(kFuncText));
  EXPECT_EQ(ReadWholeFile(kPaperinf), with_moved(kPaperinfText));
  EXPECT_EQ(ReadWholeFile(kRc), with_moved(kRcText));
  EXPECT_EQ(ReadWholeFile(kArea), with_moved(kAreaText));
  EXPECT_EQ(ReadWholeFile(kLog),
            SyncCall({SyncLine(moved, "Box", 62, 80), SyncLine(kShelfId, "Shelf", 29, 70)}));

  // Bin holds an ID that would fit Box.
  SetUp();
  const std::string bin = "SvL_62X1_____033E05099999";
  WriteWholeFile(kFunc, kFuncText + bin + "/Bin\n");
  WriteWholeFile(kPaperinf, kPaperinfText + "\n" + bin + "/Bin:\t695\t872\n");
  for (const std::string& content : std::vector<std::string>{
           "Box\t62\t80\t" + bin, "Box\t62\t80\t" + kShelfId,
           "Box\t62\t80\tSvL_62X1_____033E050abcde", "Box\t62\t80\t" + kBoxId, "Box\t62\t80"}) {
    Untouched before;
    r = Import(content + "\n");
    EXPECT_EQ(r.status, 0) << content;
    EXPECT_EQ(r.out, "lp0: 0 added, 0 replaced, 0 deleted, 1 unchanged\n") << content;
    EXPECT_EQ(r.err, "") << content;
    before.CheckSynced(content);
  }
}

// The whole file is planned at once: an ID that the import frees (a format
// replaced, pruned or moved to another ID) goes to the line that asks for it,
// wherever that line stands. So the same import again changes nothing: no
// format, no data file (bytes, inode, modification time), no queue.
TEST_F(ImportE2eTest, TheSameImportAgainChangesNothing) {
  // Box is replaced and gives its ID up; Bin, three bytes and 62 by 80 mm as
  // Box was, asks for it on a later line.
  const std::string content = "Box\t62\t29\nBin\t62\t80\t" + kBoxId + "\n";
  RunResult r = Import(content);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "lp0: 1 added, 1 replaced, 0 deleted, 0 unchanged\n");
  EXPECT_EQ(r.err, "");
  const std::string box = EntryIdOf(ReadWholeFile(kFunc), "Box");
  EXPECT_TRUE(IsNewLabelId(box, "SvL_62X1_____033E01D")) << box;
  EXPECT_EQ(ReadWholeFile(kFunc),
            kFuncHead + box + "/Box\n" + kBoxId + "/Bin\n" + kShelfId + "/Shelf\n");
  EXPECT_EQ(ReadWholeFile(kPaperinf),
            kPaperinfWithoutBox + "\n" + box + "/Box:\t695\t271\n" + kBoxId + "/Bin:\t695\t872\n");
  // The rc file's selection follows Box to its new ID; it does not move to
  // Bin, which took Box's old one.
  EXPECT_EQ(ReadWholeFile(kRc), "[lp0]\nCopies=1\nMediaSize=" + box + "\nFeed=0\n");
  EXPECT_EQ(ReadWholeFile(kArea), kAreaWithoutBox + box + ":\t4.32\t8.40\t171.16\t73.68\n" +
                                      kBoxId + ":\t4.32\t8.40\t171.16\t218.03\n");
  EXPECT_EQ(ReadWholeFile(kLog),
            SyncCall({SyncLine(box, "Box", 62, 29), SyncLine(kBoxId, "Bin", 62, 80),
                      SyncLine(kShelfId, "Shelf", 29, 70)}));
  {
    Untouched after;
    r = Import(content);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "lp0: 0 added, 0 replaced, 0 deleted, 2 unchanged\n");
    EXPECT_EQ(r.err, "");
    after.CheckSynced("the same import again");
  }

  const std::string moved = "SvL_29X1_____051D046FFFFF";  // a free ID for Shelf
  const struct {
    const char* what;
    std::string content;
    std::vector<std::string> options;
    std::string out;    // of the first import
    std::string name;   // the format that asks for an ID the import frees
    std::string id;     // that ID
    int64_t unchanged;  // of the second import
  } cases[] = {
      {"freed by a replace, asked for before",
       "Bin\t62\t80\t" + kBoxId + "\nBox\t62\t29\n",
       {},
       "1 added, 1 replaced, 0 deleted, 0 unchanged",
       "Bin",
       kBoxId,
       2},
      {"freed by a prune",
       "Box\t62\t80\nRacks\t29\t70\t" + kShelfId + "\n",
       {"--prune"},
       "1 added, 0 replaced, 1 deleted, 1 unchanged",
       "Racks",
       kShelfId,
       2},
      {"freed by a move to another ID",
       "Sheet\t29\t70\t" + kShelfId + "\nShelf\t29\t70\t" + moved + "\n",
       {},
       "1 added, 1 replaced, 0 deleted, 0 unchanged",
       "Sheet",
       kShelfId,
       2},
  };
  for (const auto& c : cases) {
    SetUp();
    r = Import(c.content, c.options);
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.out, "lp0: " + c.out + "\n") << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(EntryIdOf(ReadWholeFile(kFunc), c.name), c.id) << c.what;
    Untouched after;
    r = Import(c.content, c.options);
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.out, "lp0: 0 added, 0 replaced, 0 deleted, " + std::to_string(c.unchanged) +
                         " unchanged\n")
        << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    after.CheckSynced(c.what);
  }
}

// An export imported into the model changes nothing; imported into a second
// model without formats it gives the same function file, the same export and
// the same IDs, so that an rc file copied over selects the same format.
TEST_F(ImportE2eTest, AnExportImportsAsItWasHereAndIntoAnotherModel) {
  const struct {
    std::string name;
    const char* width;
    const char* length;
  } formats[] = {
      {"two  blanks ", "29", "70"},    {"a:b/c", "62", "29"},
      {"Étiquette ü", "38", "4096"},   {std::string(26, 'x') + "äöü", "12", "9"},  // 32 bytes
      {"DT roll", "90", "120"},        {"wide dt", "102", "51"},
      {"#1 Sale", "103", "182096572"},
  };
  for (const auto& f : formats) {
    ASSERT_EQ(Run({"-P", "lp0", "-n", f.name, "-w", f.width, "-h", f.length}).status, 0) << f.name;
  }
  const std::string selected = EntryIdOf(ReadWholeFile(kFunc), "Étiquette ü");
  WriteWholeFile(kRc, "[lp0]\nCopies=1\nMediaSize=" + selected + "\nFeed=0\n");
  const RunResult exported = Run({"-P", "lp0", "--export"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  ASSERT_NE(exported.out.find("Étiquette ü\t38\t4096\t" + selected + "\n"), std::string::npos)
      << exported.out;

  Untouched before;
  RunResult r = Import(exported.out);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "lp0: 0 added, 0 replaced, 0 deleted, 9 unchanged\n");
  EXPECT_EQ(r.err, "");
  before.CheckSynced("the export imported here");

  // A second model: the same files without formats.
  const std::string inf = kRoot + "/vx410/bin/inf/";
  const std::string func = inf + "svvx410func", rc = inf + "svvx410rc";
  WriteWholeFile(func, kFuncHead);
  WriteWholeFile(inf + "paperinfvx410", "29x90:\t306\t991\n");
  WriteWholeFile(rc, kRcWithoutBox);
  WriteWholeFile(inf + "ImagingArea", "29x90:\t4.32\t8.40\t77.76\t246.39\n");
  WriteWholeFile(kRoot + "/vx410/bin/lpd/svpapertoolcups", kCompanionScript);
  chmod((kRoot + "/vx410/bin/lpd/svpapertoolcups").c_str(), 0755);
  r = Import(exported.out, {}, "svpapertoollpr_vx410");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "lp0: 9 added, 0 replaced, 0 deleted, 0 unchanged\n");
  EXPECT_EQ(ReadWholeFile(func), ReadWholeFile(kFunc));
  EXPECT_EQ(Run({"-P", "lp0", "--export"}, "svpapertoollpr_vx410").out, exported.out);
  std::filesystem::remove(kLog);
  const auto stamps = Stamps({func, inf + "paperinfvx410", rc, inf + "ImagingArea"});
  r = Import(exported.out, {}, "svpapertoollpr_vx410");
  EXPECT_EQ(r.out, "lp0: 0 added, 0 replaced, 0 deleted, 9 unchanged\n");
  EXPECT_TRUE(Stamps({func, inf + "paperinfvx410", rc, inf + "ImagingArea"}) == stamps);
  EXPECT_EQ(ReadWholeFile(kLog), SyncOfFiles("svpapertoollpr_vx410"));

#ifdef SETTINGS_EXE
  std::filesystem::copy_file(kRc, rc, std::filesystem::copy_options::overwrite_existing);
  auto show = [](const std::string& model) {
    return RunProgram(SETTINGS_EXE, {"svconflpr_" + model, "-P", "lp0", "--show"});
  };
  const RunResult here = show("vx810"), there = show("vx410");
  EXPECT_EQ(there.status, 0) << there.err;
  EXPECT_EQ(there.out, here.out);
  EXPECT_NE(there.out.find("*\"Étiquette ü\""), std::string::npos) << there.out;
#endif
}

// An entry of the function file without its paperinf line is no format with
// a size, but its name is taken: the file's format of that name replaces it,
// and --prune takes it out when the file does not name it.
TEST_F(ImportE2eTest, AnEntryWithoutASizeIsReplacedOrPruned) {
  const std::string ghost = "SvL_29X1_____051D0461234A";
  WriteWholeFile(kFunc, kFuncText + ghost + "/Ghost\n");
  WriteWholeFile(kArea, kAreaText + ghost + ":\t4.32\t8.40\t77.76\t189.72\n");
  RunResult r = Import(kExported + "Ghost\t29\t70\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "lp0: 0 added, 1 replaced, 0 deleted, 2 unchanged\n");
  const std::string id = EntryIdOf(ReadWholeFile(kFunc), "Ghost");
  EXPECT_TRUE(IsNewLabelId(id, "SvL_29X1_____051D046") && id != ghost) << id;
  EXPECT_EQ(ReadWholeFile(kFunc),
            kFuncHead + id + "/Ghost\n" + kBoxId + "/Box\n" + kShelfId + "/Shelf\n");
  EXPECT_EQ(ReadWholeFile(kArea), kAreaText + id + ":\t4.32\t8.40\t77.76\t189.72\n");

  SetUp();
  WriteWholeFile(kFunc, kFuncText + ghost + "/Ghost\n");
  r = Import(kExported, {"--prune", "--dry-run"});
  EXPECT_EQ(r.out, "delete Ghost\nlp0: 0 added, 0 replaced, 1 deleted, 2 unchanged\n");
  EXPECT_EQ(ReadWholeFile(kLog),
            CheckCall({SyncLine(kBoxId, "Box", 62, 80), SyncLine(kShelfId, "Shelf", 29, 70)}));
  std::filesystem::remove(kLog);
  r = Import(kExported, {"--prune"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "lp0: 0 added, 0 replaced, 1 deleted, 2 unchanged\n");
  EXPECT_EQ(ReadWholeFile(kFunc), kFuncText);
  EXPECT_EQ(ReadWholeFile(kLog),
            SyncCall({SyncLine(kBoxId, "Box", 62, 80), SyncLine(kShelfId, "Shelf", 29, 70)}));
}

// A file that cannot be read, or has invalid lines, ends with status 2 and
// changes nothing: each invalid line is named, up to 20 of them, then how
// many more.
TEST_F(ImportE2eTest, AnInvalidFileChangesNothingAndNamesItsLines) {
  std::string content = "# header\nBox\t63\t70\nok\t29\t70\nok\t29\t71\n";
  std::string err = kImportFile + ":2: width 63: not a label width (12 29 38 50 54 62 102 103)\n" +
                    kImportFile + ":4: name ok: also on line 3\n";
  for (int i = 5; i < 28; ++i) {
    content += "short" + std::to_string(i) + "\t29\t6\n";
    if (i < 23) {
      err += kImportFile + ":" + std::to_string(i) +
             ": length 6: too short, leaves no printable length (at least 7 mm)\n";
    }
  }
  err += kImportFile + ": 5 more invalid lines\n";
  Untouched before;
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{}, {"--dry-run"}, {"--prune"}}) {
    RunResult r = Import(content, options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
  }
  RunResult r = Import("Box\t29\t7O\n");
  EXPECT_EQ(
      r.err,
      kImportFile + ":1: length 7O: not a label length (a whole number of millimetres above 0)\n");
  before.Check("invalid files");

  const struct {
    std::string path;
    std::string name;
    std::string err;
  } unreadable[] = {
      {kRoot + "/missing", kTool, kTool + ": " + kRoot + "/missing: No such file or directory\n"},
      {kRoot, "/srv/tools/" + kTool, kTool + ": " + kRoot + ": Is a directory\n"},
  };
  for (const auto& c : unreadable) {
    r = Run({"-P", "lp0", "--import", c.path}, c.name);
    EXPECT_EQ(r.status, 2) << c.path;
    EXPECT_EQ(r.out, "") << c.path;
    EXPECT_EQ(r.err, c.err) << c.path;
  }
  before.Check("unreadable files");
}

// A file cut short, its last line without a line feed, is refused as an
// invalid line even where that line would be a format; a file that is no text
// (a program, a NUL byte, a control character) is no label format file at
// all. Neither changes anything, however it is imported; a file of no formats
// is still an empty list.
TEST_F(ImportE2eTest, AFileCutShortOrNotTextChangesNothing) {
  const std::string cut = ": no line feed at the end: cut short?\n";
  std::string program(3000, '\0');
  {
    const std::string exe = ReadWholeFile(PAPERTOOL_EXE);
    ASSERT_GT(exe.size(), program.size());
    program = exe.substr(0, program.size());
  }
  const std::string not_text = kTool + ": " + kImportFile + ": not a label format file\n";
  const struct {
    const char* what;
    std::string content;
    std::string err;
  } cases[] = {
      {"cut in a length", "Box\t62\t8", kImportFile + ":1" + cut},
      {"cut in the second format", "Box\t62\t80\t" + kBoxId + "\nShelf\t29\t7",
       kImportFile + ":2" + cut},
      {"cut in an ID", "Crate\t62\t29\nBox\t62\t80\tSvL_62X1_____033E0507AAA",
       kImportFile + ":2" + cut},
      {"cut in a comment", "# formats\nCrate\t62\t29\n# mo", kImportFile + ":3" + cut},
      {"cut after a bad line", "Box\t63\t80\nShelf\t29",
       kImportFile + ":1: width 63: not a label width (12 29 38 50 54 62 102 103)\n" + kImportFile +
           ":2" + cut},
      {"a program", program, not_text},
      {"a NUL byte", kExported + "# a" + std::string(1, '\0') + "\n", not_text},
      {"a NUL byte in a cut line", kExported + "Crate\t62\t2" + std::string(1, '\0'), not_text},
      {"an escape", "# \x1b[1mformats\x1b[0m\n" + kExported, not_text},
  };
  Untouched before;
  for (const auto& c : cases) {
    for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
             {}, {"--prune"}, {"--dry-run"}, {"--prune", "--dry-run"}}) {
      const RunResult r = Import(c.content, options);
      EXPECT_EQ(r.status, 2) << c.what;
      EXPECT_EQ(r.out, "") << c.what;
      EXPECT_EQ(r.err, c.err) << c.what;
    }
  }
  // Standard input is named "-".
  WriteWholeFile(kImportFile, program);
  RunResult r = RunProgram(
      "/bin/bash", {"bash", "-c", "exec -a \"$0\" \"$1\" -P lp0 --import - --prune < \"$2\"", kTool,
                    PAPERTOOL_EXE, kImportFile});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kTool + ": -: not a label format file\n");
  before.Check("cut and binary files");

  for (const std::string& content : {std::string(), std::string("# only a comment\n\n")}) {
    r = Import(content, {"--prune", "--dry-run"});
    EXPECT_EQ(r.status, 0) << content;
    EXPECT_EQ(r.out, "delete Box\ndelete Shelf\nlp0: 0 added, 0 replaced, 2 deleted, 0 unchanged\n")
        << content;
    EXPECT_EQ(r.err, "") << content;
  }
}

// "-" is standard input.
TEST_F(ImportE2eTest, ADashReadsStandardInput) {
  WriteWholeFile(kImportFile, "Crate\t62\t29\n" + kExported);
  RunResult r =
      RunProgram("/bin/bash", {"bash", "-c", "exec -a \"$0\" \"$1\" -P lp0 --import - < \"$2\"",
                               kTool, PAPERTOOL_EXE, kImportFile});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "lp0: 1 added, 0 replaced, 0 deleted, 2 unchanged\n");
  EXPECT_NE(EntryIdOf(ReadWholeFile(kFunc), "Crate"), "<none>");
  // Standard input is empty here.
  r = Run({"-P", "lp0", "--import", "-", "--prune"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "lp0: 0 added, 0 replaced, 3 deleted, 0 unchanged\n");
  EXPECT_EQ(ReadWholeFile(kFunc), kFuncHead);
}

// Where an import stops: nothing is committed, no staging file stays, and a
// data file that cannot be read or staged is found before the companion is
// asked; a companion that fails has said why itself.
TEST_F(ImportE2eTest, AFailedImportChangesNothing) {
  const struct {
    const char* what;
    std::string remove;
    std::string blocked;
    std::string marker;
    const char* out;
    bool companion_ran;
  } cases[] = {
      {"companion fails", "", "", "fail-sync", "", true},
      {"no companion", kCompanion, "", "", "No such file or directory\n", false},
      {"no paperinf", kPaperinf, "", "", "No such file or directory\n", false},
      {"no rc file", kRc, "", "", "No such file or directory\n", false},
      {"function staging", "", kFunc, "", "Is a directory\n", false},
      {"rc staging", "", kRc, "", "Is a directory\n", false},
      {"ImagingArea staging", "", kArea, "", "Is a directory\n", false},
  };
  for (const auto& c : cases) {
    SetUp();
    if (!c.remove.empty()) std::filesystem::remove(c.remove);
    if (!c.blocked.empty()) std::filesystem::create_directory(c.blocked + ".$$$");
    if (!c.marker.empty()) WriteWholeFile(kRoot + "/" + c.marker, "");
    const auto before = Snapshot();
    RunResult r = Import("Crate\t62\t29\nBox\t29\t70\n");
    EXPECT_EQ(r.status, 255) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(Snapshot(), before) << c.what;
    for (const std::string& path : kDataFiles) {
      if (path != c.blocked) {
        EXPECT_FALSE(PathExists(path + ".$$$")) << c.what << ": " << path;
      }
    }
    EXPECT_EQ(PathExists(kLog), c.companion_ran) << c.what;
  }
  // The stand-in companion takes the list.
  SetUp();
  std::filesystem::copy_file(COMPANION_EXE, kCompanion,
                             std::filesystem::copy_options::overwrite_existing);
  RunResult r = Import("Crate\t62\t29\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "lp0: 1 added, 0 replaced, 0 deleted, 0 unchanged\n");
  EXPECT_NE(EntryIdOf(ReadWholeFile(kFunc), "Crate"), "<none>");
}

// A model takes labels up to its widest continuous tape: the add and the
// import refuse wider ones (status 2, one line each, nothing changed, the
// queue not asked); a function file that lists no continuous tape takes any
// width of the tape table, as before.
TEST_F(LabelToolE2eTest, WidthsTheModelHasNoTapeForAreRefused) {
  std::string narrow = kFuncText;
  narrow.insert(narrow.find("[CustomTape]"), "MediaSize = {29x90, 12X1, 29X1, 12Dia}\n");
  WriteWholeFile(kFunc, narrow);
  const auto before = Snapshot();
  RunResult r = Run({"-P", "lp0", "-n", "Wide", "-w", "62", "-h", "80"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "svpapertoollpr_vx810: -w 62: vx810 takes labels up to 29 mm wide\n");
  WriteWholeFile(kImportFile, "Narrow\t29\t70\nWide\t62\t80\nWider\t102\t80\n");
  r = Run({"-P", "lp0", "--import", kImportFile});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kImportFile + ":2: 62 mm: vx810 takes labels up to 29 mm wide\n" + kImportFile +
                       ":3: 102 mm: vx810 takes labels up to 29 mm wide\n");
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(ReadWholeFile(kLog), kNoCompanionCall);

  r = Run({"-P", "lp0", "-n", "Narrow", "-w", "29", "-h", "80"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  WriteWholeFile(kFunc, kFuncText);  // no continuous tape listed
  r = Run({"-P", "lp0", "-n", "Wide", "-w", "62", "-h", "80"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// A dry run asks the companion, with the check list, whether the queue
// would take the list the import would hand it, and ends as the import
// would: a queue that refuses, a companion that fails and one that cannot be
// started give the import's lines and status, and nothing changes. A file
// that changes nothing asks the companion nothing, as the import does not.
TEST_F(ImportE2eTest, ADryRunEndsAsTheImportWould) {
  const std::string crate = "SvL_62X1_____053E01D00001";
  const std::string content = "Crate\t62\t29\t" + crate + "\nShelf\t29\t70\n";
  const struct {
    const char* what;
    std::string marker;  // "refuse" or "fail", for the list the run sends
    bool remove_companion;
    int status;
    std::string out;  // of the dry run, and of the import where it fails
    std::string err;
  } cases[] = {
      {"the queue takes it", "", false, 0,
       "add Crate\nlp0: 1 added, 0 replaced, 0 deleted, 1 unchanged\n", ""},
      {"the queue refuses", "refuse", false, 255, "", kRefusal},
      {"the companion fails", "fail", false, 255, "", ""},
      {"no companion", "", true, 255, "No such file or directory\n",
       kTool + ": " + kCompanion + ": cannot run: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    if (c.remove_companion) std::filesystem::remove(kCompanion);
    if (!c.marker.empty()) WriteWholeFile(kRoot + "/" + c.marker + "-check", "");
    Untouched before;
    RunResult dry = Import(content, {"--dry-run"});
    EXPECT_EQ(dry.status, c.status);
    EXPECT_EQ(dry.out, c.out);
    EXPECT_EQ(dry.err, c.err);
    before.CheckFiles("dry run");
    if (!c.remove_companion) {
      EXPECT_EQ(ReadWholeFile(kLog),
                CheckCall({SyncLine(crate, "Crate", 62, 29), SyncLine(kBoxId, "Box", 62, 80),
                           SyncLine(kShelfId, "Shelf", 29, 70)}));
    }
    if (c.status == 0) continue;
    // The import itself, refused or failed alike.
    if (!c.marker.empty()) WriteWholeFile(kRoot + "/" + c.marker + "-sync", "");
    RunResult real = Import(content);
    EXPECT_EQ(real.status, dry.status);
    EXPECT_EQ(real.out, dry.out);
    EXPECT_EQ(real.err, dry.err);
    before.CheckFiles("import");
  }
  // An import that changes no file asks the queue all the same, and its dry
  // run ends as it would.
  SetUp();
  WriteWholeFile(kRoot + "/refuse-check", "");
  WriteWholeFile(kRoot + "/refuse-sync", "");
  Untouched before;
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"--dry-run"}, {}}) {
    RunResult r = Import(kExported, options);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kRefusal);
  }
  before.CheckFiles("a refusing queue");
  EXPECT_EQ(ReadWholeFile(kLog),
            CheckCall({SyncLine(kBoxId, "Box", 62, 80), SyncLine(kShelfId, "Shelf", 29, 70)}) +
                SyncOfFiles());
}

// A line without a tab that is neither blank nor a comment is invalid: a
// file whose tabs became blanks, or a file of another kind, is refused whole
// instead of reading as a list without those formats, which --prune would
// delete.
TEST_F(ImportE2eTest, ALineWithoutATabRefusesTheFileWhole) {
  const std::string no_tab = ": no tab: a format line is name<TAB>width<TAB>length[<TAB>ID]\n";
  const struct {
    const char* what;
    std::string content;
    std::string err;
  } cases[] = {
      {"tabs became blanks", "Box 62 80\nShelf 29 70\n",
       kImportFile + ":1" + no_tab + kImportFile + ":2" + no_tab},
      {"a file of another kind", "root:x:0:0:root:/root:/bin/bash\n# not a comment here\n",
       kImportFile + ":1" + no_tab},
      {"one such line among formats", kExported + "# a comment\n\n  \nCrate 62 29\r\n",
       kImportFile + ":6" + no_tab},
  };
  Untouched before;
  for (const auto& c : cases) {
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{}, {"--prune"}, {"--dry-run"}}) {
      const RunResult r = Import(c.content, options);
      EXPECT_EQ(r.status, 2) << c.what;
      EXPECT_EQ(r.out, "") << c.what;
      EXPECT_EQ(r.err, c.err) << c.what;
    }
  }
  before.Check("lines without a tab");
}

// A file with CR LF line ends leaves the files that its copy with LF ends
// leaves, and imports again without a change.
TEST_F(ImportE2eTest, ACrLfFileImportsAsItsLfCopy) {
  const std::string crate = "SvL_62X1_____053E01D00001";
  const std::string lf =
      "# formats\nCrate\t62\t29\t" + crate + "\nShelf\t29\t70\t" + kShelfId + "\n\n";
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::map<std::string, std::string> files[2];
  std::string out[2];
  for (int i = 0; i < 2; ++i) {
    SetUp();
    const RunResult r = Import(i == 0 ? lf : crlf, {"--prune"});
    EXPECT_EQ(r.status, 0) << i;
    EXPECT_EQ(r.err, "") << i;
    out[i] = r.out;
    files[i] = Snapshot();
  }
  EXPECT_EQ(out[0], "lp0: 1 added, 0 replaced, 1 deleted, 1 unchanged\n");
  EXPECT_EQ(out[1], out[0]);
  EXPECT_EQ(files[1], files[0]);
  EXPECT_EQ(EntryIdOf(ReadWholeFile(kFunc), "Crate"), crate);
  Untouched after;
  const RunResult r = Import(crlf, {"--prune"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "lp0: 0 added, 0 replaced, 0 deleted, 2 unchanged\n");
  after.CheckSynced("the CR LF file again");
}

// A new format may not take the name of a standard media size, which the
// settings tool's -media would select instead; a format stored under such a
// name already is still replaced, imported and deleted as before.
TEST_F(ImportE2eTest, ANewFormatMayNotTakeAMediaSizeName) {
  const std::string refused = ": the name of a standard media size (-media ";
  Untouched before;
  for (const std::string& name : {std::string("62x29"), std::string("DT102x51")}) {
    const std::string width = name == "62x29" ? "62" : "102";
    RunResult r = Run({"-P", "lp0", "-n", name, "-w", width, "-h", "29"});
    EXPECT_EQ(r.status, 2) << name;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_EQ(r.err, kTool + ": -n " + name + refused + name + " selects that size)\n") << name;
    r = Import("Crate\t62\t29\n" + name + "\t" + width + "\t29\n", {"--dry-run"});
    EXPECT_EQ(r.status, 2) << name;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_EQ(r.err, kImportFile + ":2: name " + name + refused + name + " selects that size)\n")
        << name;
  }
  before.Check("refused names");
  // Shelf stored as 29x90, a size of the table.
  auto rename = [](std::string text) {
    for (size_t at; (at = text.find("/Shelf")) != std::string::npos;) text.replace(at, 6, "/29x90");
    return text;
  };
  WriteWholeFile(kFunc, rename(kFuncText));
  WriteWholeFile(kPaperinf, rename(kPaperinfText));
  RunResult r = Import("29x90\t29\t70\t" + kShelfId + "\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "lp0: 0 added, 0 replaced, 0 deleted, 1 unchanged\n");
  r = Run({"-P", "lp0", "-n", "29x90", "-w", "29", "-h", "80"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(IsNewLabelId(EntryIdOf(ReadWholeFile(kFunc), "29x90"), "SvL_29X1_____051D050"));
  r = Run({"-P", "lp0", "-d", "29x90"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadWholeFile(kFunc).find("/29x90"), std::string::npos);
}

// A width or length that holds more than its number is read as strtol reads
// it, and the run says how; one that holds its number alone, and one that a
// delete does not use, are read without a word.
TEST_F(LabelToolE2eTest, AValueReadShortIsSaid) {
  const struct {
    std::string width, length;
    std::string id_prefix;  // of the format added
    std::string err;
  } cases[] = {
      {"62.0", "30.9", "SvL_62X1_____033E01E",
       kTool + ": -w 62.0: read as 62 mm\n" + kTool + ": -h 30.9: read as 30 mm\n"},
      {"62", "40mm", "SvL_62X1_____033E028", kTool + ": -h 40mm: read as 40 mm\n"},
      {" +29", "070", "SvL_29X1_____031D046", kTool + ": -w  +29: read as 29 mm\n"},
      {"62", "40", "SvL_62X1_____033E028", ""},
  };
  for (const auto& c : cases) {
    SetUp();
    const RunResult r = Run({"-P", "lp0", "-n", "New", "-w", c.width, "-h", c.length});
    EXPECT_EQ(r.status, 0) << c.width << " " << c.length;
    EXPECT_EQ(r.out, "") << c.width << " " << c.length;
    EXPECT_EQ(r.err, c.err) << c.width << " " << c.length;
    EXPECT_TRUE(IsNewLabelId(NewEntryId("New"), c.id_prefix)) << NewEntryId("New");
  }
  SetUp();
  const RunResult r = Run({"-P", "lp0", "-d", "Box", "-h", "30.9"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadWholeFile(kFunc), kFuncWithoutBox);
}

}  // namespace
