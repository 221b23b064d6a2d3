// The fault tests' scenarios and the settings they share (fault_scenarios.h).
#include "fault_scenarios.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <ostream>

#include "test_support.h"

namespace fault {

const std::string kHome = FAULT_HOME;
const std::string kRoot = kHome + "/root";
const std::string kBin = kHome + "/bin";
const std::string kStrace = STRACE_EXE;

const std::vector<std::string> kCalls = {"openat",   "write",  "fsync",   "close",
                                         "renameat", "fchmod", "unlinkat"};

namespace {

enum class Sweep { kSample, kExhaustive };

Sweep SweepFromEnvironment() {
  const char* value = getenv("SOLVIK_FAULT_SWEEP");
  if (value == nullptr || *value == '\0' || strcmp(value, "sample") == 0) return Sweep::kSample;
  if (strcmp(value, "exhaustive") == 0) return Sweep::kExhaustive;
  fprintf(stderr, "SOLVIK_FAULT_SWEEP is \"%s\"; it must be \"sample\" or \"exhaustive\"\n", value);
  exit(2);
}

// The large files are read, built and compared thousands of times: keep
// freed memory for reuse instead of mapping fresh pages for every copy.
const bool kMallocTuned =
    (mallopt(M_MMAP_THRESHOLD, 1 << 30), mallopt(M_TRIM_THRESHOLD, 1 << 30), true);

}  // namespace

const bool kExhaustive = SweepFromEnvironment() == Sweep::kExhaustive;

const std::vector<int> kErrors = {ENOSPC, EIO, EROFS};
const std::vector<int> kSweptErrors = kSanitized ? std::vector<int>{ENOSPC} : kErrors;

Figures g_figures;

namespace {

const std::string kBoxId = "SvL_62X1_____033E0507AAAA";
const std::string kShelfId = "SvL_29X1_____051D0467E240";

}  // namespace

// Small data files, each larger than the one rewritten before it, so that a
// file size limit reaches every offset of every pass.
Files SmallFiles() {
  Files f;
  f[kFunc] =
      "# function file\n[SelectionItem]\nCopies={\"1~999\"}\nMediaSize={29x90,62x29}\n"
      "[CustomTape]\n" +
      kBoxId + "/Box\n" + kShelfId + "/Shelf\n";
  f[kPaperinf] = "# paper sizes in dots, " + std::string(40, '-') + "\n29x90:\t306\t991\n" +
                 kBoxId + "/Box:\t695\t872\n" + kShelfId + "/Shelf:\t306\t754";  // no final LF
  f[kRc] = "[lp0]\nCopies=1\nCollate=ON\nMediaSize=" + kBoxId +
           "\nFeed=0\n# kept by hand: " + std::string(150, '=') + "\n";
  f[kArea] = "# imageable areas in points " + std::string(120, '.') +
             "\n29x90:\t4.32\t8.40\t77.76\t246.39\n" + kBoxId + ":\t4.32\t8.40\t171.16\t218.03\n" +
             kShelfId + ":\t4.32\t8.40\t77.76\t189.72\n";
  return f;
}

// A function file of several megabytes (many formats) and lines longer than
// every buffer of the programs in all files.
Files LargeFiles() {
  Files f;
  const std::string long_line = "#" + std::string(200000, 'L') + "\n";
  std::string func =
      "[SelectionItem]\nCopies={\"1~999\"}\n" + long_line + "[CustomTape]\n" + kBoxId + "/Box\n";
  std::string paperinf = "29x90:\t306\t991\n" + long_line + kBoxId + "/Box:\t695\t872\n";
  std::string area = long_line + kBoxId + ":\t4.32\t8.40\t171.16\t218.03\n";
  char id[32], name[16];
  for (int i = 0; i < 95000; ++i) {
    snprintf(id, sizeof id, "SvL_29X1_____061D046%01X%04X", i % 16, i & 0xFFFF);
    snprintf(name, sizeof name, "L%05d", i);
    func += std::string(id) + "/" + name + "\n";
    if (i % 50 == 0) {
      paperinf += std::string(id) + "/" + name + ":\t306\t754\n";
      area += std::string(id) + ":\t4.32\t8.40\t77.76\t189.72\n";
    }
  }
  f[kFunc] = func + kShelfId + "/Shelf\n";
  f[kPaperinf] = paperinf + kShelfId + "/Shelf:\t306\t754\n" + long_line;
  f[kRc] = "[lp0]\nCopies=1\nMediaSize=" + kBoxId + "\n";
  f[kArea] = area + kShelfId + ":\t4.32\t8.40\t77.76\t189.72\n" + long_line;
  return f;
}

namespace {

const char kRcAfter[] =
    "[lp0]\nCopies=2\nCollate=ON\nCutLabel=0\nCutAtEnd=OFF\nTrimtape=OFF\nCompress=OFF\n"
    "Vladst=OFF\nBrightness=0\nContrast=0\nHalftone=ERROR\nMirrorPrinting=OFF\nQuality=SPEED\n"
    "Resolution=300\nFeed=0\nMediaSize=62x29\n";

Scenario LabelScenario(const std::string& title, const std::string& model, Command command,
                       const std::vector<std::string>& args, const std::string& name,
                       const Files& files) {
  Scenario s;
  s.title = title;
  s.root = kRoot;
  s.model = model;
  s.command = command;
  s.args = args;
  s.before = files;
  s.name = name;
  s.next_args = {"-P", "lp0", "-d", "Shelf"};
  return s;
}

}  // namespace

Scenario SettingsScenario() {
  Scenario s;
  s.title = "settings tool rc rewrite";
  s.root = kRoot;
  s.model = "vx810";
  s.command = Command::kSettingsChange;
  s.args = {"-P", "lp0", "-copy", "2", "-media", "62x29"};
  s.before = SmallFiles();
  s.rc_after = kRcAfter;
  s.next_args = s.args;
  return s;
}

Scenario DeleteScenario(const std::string& model, const Files& files) {
  return LabelScenario("label tool delete", model, Command::kDelete, {"-P", "lp0", "-d", "Box"},
                       "Box", files);
}

Scenario AddScenario(const std::string& model, const Files& files) {
  Scenario s = LabelScenario("label tool add", model, Command::kAdd,
                             {"-P", "lp0", "-n", "New", "-w", "29", "-h", "70"}, "New", files);
  s.id_prefix = "SvL_29X1_____031D046";
  s.entry_tail = "/New\n";
  s.paperinf_tail = "/New:\t306\t754\n";
  s.area_tail = ":\t4.32\t8.40\t77.76\t189.72\n";
  return s;
}

namespace {

Scenario ReplaceScenario() {
  Scenario s =
      LabelScenario("label tool replace", "vx430n", Command::kAdd,
                    {"-P", "lp0", "-n", "Box", "-w", "62", "-h", "29"}, "Box", SmallFiles());
  s.id_prefix = "SvL_62X1_____033E01D";
  s.entry_tail = "/Box\n";
  s.paperinf_tail = "/Box:\t695\t271\n";
  s.area_tail = ":\t4.32\t8.40\t171.16\t73.68\n";
  return s;
}

// An import that changes every file in one run: Box takes the file's ID
// (its rc selection follows), Crate comes, and Shelf, which the file does not
// name, goes.
Scenario ImportScenario() {
  const std::string box = "SvL_62X1_____033E05054321", crate = "SvL_62X1_____053E01D12345";
  Scenario s = LabelScenario("label tool import", "vx230", Command::kImport, {}, "", SmallFiles());
  s.import_path = kHome + "/import-vx230.txt";
  s.import_text = "# formats\nCrate\t62\t29\t" + crate + "\nBox\t62\t80\t" + box + "\n";
  s.args = {"-P", "lp0", "--import", s.import_path, "--prune"};
  auto moved = [&](std::string text) {
    for (size_t at; (at = text.find(kBoxId)) != std::string::npos;) text.replace(at, 25, box);
    return text;
  };
  Files& f = s.import_after;
  f = SmallFiles();
  f[kFunc] =
      InsertAfterLines(DropLines(moved(f[kFunc]), kShelfId), "[CustomTape]", crate + "/Crate\n");
  f[kPaperinf] =
      AppendLine(DropLines(moved(f[kPaperinf]), kShelfId), crate + "/Crate:\t695\t271\n");
  f[kRc] = moved(f[kRc]);
  f[kArea] =
      AppendLine(DropLines(moved(f[kArea]), kShelfId), crate + ":\t4.32\t8.40\t171.16\t73.68\n");
  s.import_out = "lp0: 1 added, 1 replaced, 1 deleted, 0 unchanged\n";
  return s;
}

// The merge of an upgrade: the package brings a new media size with its
// paperinf and ImagingArea lines, a wider range, a corrected paperinf line
// and a new rc default; the administrator's settings, custom labels and rc
// comment stay. Each file is larger than the one staged before it, and no
// shipped file is larger than the largest file staged, so that a file size
// limit that lets the change through lets the kept base through too.
Scenario MergeScenario() {
  Scenario s;
  s.title = "upgrade merge";
  s.root = kRoot;
  s.model = "ry4400xs";  // no other fault test's
  s.command = Command::kMerge;
  s.args = {"--root", kRoot, s.model};
  s.next_args = s.args;
  Files& b = s.base;
  b[kFunc] =
      "# functions\n[SelectionItem]\nCopies={\"1~999\"}\nFeed={\"0~35\"}\n"
      "MediaSize={29x90,62x29}\n[CustomTape]\n";
  b[kPaperinf] = "# paper sizes in dots, " + std::string(60, '-') + "\n29x90:\t306\t991\n" +
                 "62x29:\t695\t271\n";
  b[kRc] = "[lp0]\nCopies=1\nCollate=ON\nFeed=3\nMediaSize=29x90\n";
  b[kArea] = "# imageable areas in points " + std::string(200, '.') +
             "\n29x90:\t4.32\t8.40\t77.76\t246.39\n62x29:\t4.32\t8.40\t171.16\t73.68\n";
  Files& n = s.shipped;
  n = b;
  n[kFunc] =
      "# functions\n[SelectionItem]\nCopies={\"1~999\"}\nFeed={\"0~50\"}\n"
      "MediaSize={29x90,62x29,102x51}\n[CustomTape]\n";
  n[kPaperinf] = "# paper sizes in dots, " + std::string(60, '-') + "\n29x90:\t306\t990\n" +
                 "62x29:\t695\t271\n102x51:\t1164\t530\n";
  n[kRc] = "[lp0]\nCopies=1\nCollate=ON\nFeed=4\nMediaSize=29x90\n";
  n[kArea] = b[kArea] + "102x51:\t4.32\t8.40\t284.38\t135.95\n";
  const std::string entries = kBoxId + "/Box\n" + kShelfId + "/Shelf\n";
  const std::string sizes = kBoxId + "/Box:\t695\t872\n" + kShelfId + "/Shelf:\t306\t754\n";
  const std::string areas =
      kBoxId + ":\t4.32\t8.40\t171.16\t218.03\n" + kShelfId + ":\t4.32\t8.40\t77.76\t189.72\n";
  const std::string rc = "[lp0]\nCopies=2\nCollate=ON\nFeed=%\nMediaSize=" + kBoxId +
                         "\n# kept by hand: " + std::string(120, '=') + "\n";
  auto feed = [&rc](const char* value) {
    return rc.substr(0, rc.find('%')) + value + rc.substr(rc.find('%') + 1);
  };
  s.before = {b[kFunc] + entries, b[kPaperinf] + sizes, feed("3"), b[kArea] + areas};
  s.merge_after = {n[kFunc] + entries, n[kPaperinf] + sizes, feed("4"), n[kArea] + areas};
  return s;
}

// The small scenarios cover the ten rewrites: the rc writer, the four

}  // namespace

std::vector<Scenario> SmallScenarios() {
  return {SettingsScenario(), DeleteScenario(), AddScenario(),
          ReplaceScenario(),  ImportScenario(), MergeScenario()};
}

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.title << " (" << s.model << ")"; }

std::string ScenarioName(const ::testing::TestParamInfo<Scenario>& info) {
  std::string name = info.param.title;
  for (char& c : name) {
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

}  // namespace fault
