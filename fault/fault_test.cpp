// Fault injection for the eight rewrites of the two programs: the settings
// tool's rc writer and the label tool's seven passes. Every run is checked
// against the documented behaviour (fault_model.h): the files it must leave,
// byte for byte, with the inode of every file it must not have replaced, its
// exit status and its messages; then a normal run must succeed and leave no
// staging file.
//
// The programs are copies built with a data root of their own under
// FAULT_HOME, which an unprivileged user can reach; each scenario works on a
// model directory of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "test_support.h"
#include "fault_model.h"
#include "stagedfile.h"
#include "strace_log.h"

namespace fs = std::filesystem;
using namespace fault;

namespace {

const std::string kHome = FAULT_HOME;
const std::string kRoot = kHome + "/root";
const std::string kBin = kHome + "/bin";
const std::string kStrace = STRACE_EXE;

// The system calls a rewrite makes on its files, in which faults are injected.
const std::vector<std::string> kCalls = {"openat", "write", "fsync", "close", "rename", "fchmod"};

// How densely the loops over offsets and calls sweep, from the environment
// variable SOLVIK_FAULT_SWEEP:
//   sample (the default)  a fixed subset that keeps the edges: offsets 0 and
//                         1, the end of every pass (size-1, size, size+1) and
//                         the middle of each, evenly spaced offsets, the first,
//                         middle and last buffer boundary of a large file; for
//                         the system calls the first, middle and last call of
//                         each kind and the first and last call of each role
//                         (data file, staging file, directory), each error on
//                         some of them;
//   exhaustive            every offset, every call, every error.
// The assertions are the same in both; only the set of points differs.
enum class Sweep { kSample, kExhaustive };

Sweep SweepFromEnvironment() {
  const char* value = getenv("SOLVIK_FAULT_SWEEP");
  if (value == nullptr || *value == '\0' || strcmp(value, "sample") == 0) return Sweep::kSample;
  if (strcmp(value, "exhaustive") == 0) return Sweep::kExhaustive;
  fprintf(stderr, "SOLVIK_FAULT_SWEEP is \"%s\"; it must be \"sample\" or \"exhaustive\"\n", value);
  exit(2);
}
const Sweep kSweep = SweepFromEnvironment();
const bool kExhaustive = kSweep == Sweep::kExhaustive;

// Under the sanitizers every program run costs several times more: there the
// exhaustive sweep is thinned (every offset near a file's end and a fifth of
// the others, ENOSPC alone, every fourth buffer boundary); the plain build
// runs it whole.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif
const std::vector<int> kErrors = {ENOSPC, EIO, EROFS};
const std::vector<int> kSweptErrors =
    kSanitized ? std::vector<int>{ENOSPC} : kErrors;

// The large files are read, built and compared thousands of times: keep
// freed memory for reuse instead of mapping fresh pages for every copy.
const bool kMallocTuned = (mallopt(M_MMAP_THRESHOLD, 1 << 30), mallopt(M_TRIM_THRESHOLD, 1 << 30), true);

// Figures for the closing report, printed when the test program ends.
struct Figures {
  long runs = 0;
  long faults = 0;
  long kills = 0;
};
Figures g_figures;

// ---------------------------------------------------------------------------
// Fixtures

const std::string kBoxId = "SvL_62X1_____033E0507AAAA";
const std::string kShelfId = "SvL_29X1_____051D0467E240";

// Small data files, each larger than the one rewritten before it, so that a
// file size limit reaches every offset of every pass.
Files SmallFiles() {
  Files f;
  f[kFunc] = "# function file\n[SelectionItem]\nCopies={\"1~999\"}\nMediaSize={29x90,62x29}\n"
             "[CustomTape]\n" + kBoxId + "/Box\n" + kShelfId + "/Shelf\n";
  f[kPaperinf] = "# paper sizes in dots, " + std::string(40, '-') + "\n29x90:\t306\t991\n" +
                 kBoxId + "/Box:\t695\t872\n" + kShelfId + "/Shelf:\t306\t754";  // no final LF
  f[kRc] = "[lp0]\nCopies=1\nCollate=ON\nMediaSize=" + kBoxId + "\nFeed=0\n# kept by hand: " +
           std::string(150, '=') + "\n";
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
  std::string func = "[SelectionItem]\nCopies={\"1~999\"}\n" + long_line + "[CustomTape]\n" +
                     kBoxId + "/Box\n";
  std::string paperinf = "29x90:\t306\t991\n" + long_line + kBoxId + "/Box:\t695\t872\n";
  std::string area = long_line + kBoxId + ":\t4.32\t8.40\t171.16\t218.03\n";
  char id[32], name[8];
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

const char kRcAfter[] =
    "[lp0]\nCopies=2\nCollate=ON\nCutLabel=0\nCutAtEnd=OFF\nTrimtape=OFF\nCompress=OFF\n"
    "Vladst=OFF\nBrightness=0\nContrast=0\nHalftone=ERROR\nMirrorPrinting=OFF\nQuality=SPEED\n"
    "Resolution=300\nFeed=0\nMediaSize=62x29\n";

Scenario LabelScenario(const std::string& title, const std::string& model, Command command,
                       const std::vector<std::string>& args, const std::string& name, const Files& files) {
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

Scenario DeleteScenario(const std::string& model = "vx210", const Files& files = SmallFiles()) {
  return LabelScenario("label tool delete", model, Command::kDelete, {"-P", "lp0", "-d", "Box"}, "Box",
                       files);
}

Scenario AddScenario(const std::string& model = "vx410", const Files& files = SmallFiles()) {
  Scenario s = LabelScenario("label tool add", model, Command::kAdd,
                             {"-P", "lp0", "-n", "New", "-w", "29", "-h", "70"}, "New", files);
  s.id_prefix = "SvL_29X1_____031D046";
  s.entry_tail = "/New\n";
  s.paperinf_tail = "/New:\t306\t754\n";
  s.area_tail = ":\t4.32\t8.40\t77.76\t189.72\n";
  return s;
}

Scenario ReplaceScenario() {
  Scenario s = LabelScenario("label tool replace", "vx430n", Command::kAdd,
                             {"-P", "lp0", "-n", "Box", "-w", "62", "-h", "29"}, "Box", SmallFiles());
  s.id_prefix = "SvL_62X1_____033E01D";
  s.entry_tail = "/Box\n";
  s.paperinf_tail = "/Box:\t695\t271\n";
  s.area_tail = ":\t4.32\t8.40\t171.16\t73.68\n";
  return s;
}

// The four small scenarios cover the eight rewrites: the rc writer, the four
// delete passes (alone and before an add) and the three add passes.
std::vector<Scenario> SmallScenarios() {
  return {SettingsScenario(), DeleteScenario(), AddScenario(), ReplaceScenario()};
}

// ---------------------------------------------------------------------------
// Running the programs

std::string ProgramName(const Scenario& s) {
  return (s.command == Command::kSettingsChange ? "svconflpr_" : "svpapertoollpr_") + s.model;
}

std::string Path(const Scenario& s, FileId file) { return DataPath(kRoot, s.model, file); }
std::string Staging(const Scenario& s, FileId file) { return Path(s, file) + ".$$$"; }
std::string InfDir(const Scenario& s) { return kRoot + "/" + s.model + "/bin/inf"; }

void CopyExecutable(const std::string& from, const std::string& to) {
  fs::create_directories(fs::path(to).parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  chmod(to.c_str(), 0755);
}

// Lays out the model's directories, programs and files as `files` say. The
// programs are copied once per model and test program.
void WriteFixture(const Scenario& s, const Files& files) {
  static std::set<std::string> installed;
  umask(022);
  if (installed.insert(s.model).second) {
    fs::create_directories(kHome);
    chmod(kHome.c_str(), 0755);
    fs::remove_all(kRoot + "/" + s.model);
    CopyExecutable(SETTINGS_EXE, kBin + "/svconflpr_" + s.model);
    CopyExecutable(PAPERTOOL_EXE, kBin + "/svpapertoollpr_" + s.model);
    CopyExecutable(COMPANION_EXE, kRoot + "/" + s.model + "/bin/lpd/svpapertoolcups");
  }
  fs::remove_all(InfDir(s));
  for (size_t f = 0; f < kFileCount; ++f) {
    WriteWholeFile(Path(s, FileId(f)), files[f]);
    chmod(Path(s, FileId(f)).c_str(), s.modes[f]);
  }
}

// ReadWholeFile in one read: the large files are read thousands of times.
std::string Slurp(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0) return ReadWholeFile(path);
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = read(fd.get(), &text[done], text.size() - done);
    if (n <= 0) return ReadWholeFile(path);
    done += static_cast<size_t>(n);
  }
  return text;
}

Files ReadFiles(const Scenario& s) {
  Files files;
  for (size_t f = 0; f < kFileCount; ++f) files[f] = Slurp(Path(s, FileId(f)));
  return files;
}

std::array<unsigned long long, kFileCount> Inodes(const Scenario& s) {
  std::array<unsigned long long, kFileCount> inodes;
  for (size_t f = 0; f < kFileCount; ++f) inodes[f] = InodeOf(Path(s, FileId(f)));
  return inodes;
}

std::vector<std::string> WithName(const std::string& name, const std::vector<std::string>& args) {
  std::vector<std::string> argv{name};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

RunResult RunPlain(const Scenario& s, const std::vector<std::string>& args, const RunOptions& options = {}) {
  ++g_figures.runs;
  const std::string name = ProgramName(s);
  return RunProgram(kBin + "/" + name, WithName(name, args), options);
}

// The environment for a traced program: its name found on PATH, so that it
// sees exactly that name as argv[0]; no leak check, which cannot run under a
// tracer.
std::vector<std::string> TracedEnv() {
  const char* asan = getenv("ASAN_OPTIONS");
  return {"env", "PATH=" + kBin + ":/usr/bin:/bin",
          std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
              "detect_leaks=0"};
}

// Runs the scenario's program under strace with `options`, logging to `log`.
RunResult RunTraced(const Scenario& s, const std::vector<std::string>& options, const std::string& log) {
  ++g_figures.runs;
  std::vector<std::string> argv = TracedEnv();
  argv.insert(argv.end(), {kStrace, "-qq", "-y", "-o", log});
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(ProgramName(s));
  argv.insert(argv.end(), s.args.begin(), s.args.end());
  return RunProgram("/usr/bin/env", argv);
}

// strace options that trace the rewrite calls on the model's files only.
std::vector<std::string> FileFilter(const Scenario& s) {
  std::vector<std::string> options = {"-e", "signal=none", "-e", "trace=openat,write,fsync,close,rename,fchmod",
                                      "-P", InfDir(s)};
  for (size_t f = 0; f < kFileCount; ++f) {
    options.insert(options.end(), {"-P", Path(s, FileId(f)), "-P", Staging(s, FileId(f))});
  }
  return options;
}

std::string Shown(const std::string& text) {
  std::string out;
  for (char c : text.substr(0, 300)) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return text.size() > 300 ? out + "... (" + std::to_string(text.size()) + " bytes)" : out;
}

// Where two texts first differ, for messages.
std::string Difference(const std::string& want, const std::string& got) {
  size_t at = 0;
  while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
  return "sizes " + std::to_string(want.size()) + " / " + std::to_string(got.size()) +
         ", first difference at " + std::to_string(at) + ": want \"" +
         Shown(want.substr(at > 20 ? at - 20 : 0, 80)) + "\" got \"" +
         Shown(got.substr(at > 20 ? at - 20 : 0, 80)) + "\"";
}

// The ID a run gave the new format: the entry right after "[CustomTape]".
std::string NewId(const Scenario& s, const Files& files) {
  const std::string mark = "[CustomTape]\n";
  size_t at = files[kFunc].find(mark);
  if (s.command != Command::kAdd || at == std::string::npos) return std::string(25, '?');
  std::string id = files[kFunc].substr(at + mark.size(), 25);
  if (files[kFunc].compare(at + mark.size() + 25, s.entry_tail.size(), s.entry_tail) != 0) {
    return std::string(25, '?');
  }
  return id;
}

bool AnyStagingLeft(const Scenario& s) {
  for (size_t f = 0; f < kFileCount; ++f) {
    if (PathExists(Staging(s, FileId(f)))) return true;
  }
  return false;
}

// How a run differs from one expectation; "" when it matches.
std::string Mismatch(const Scenario& s, const Expectation& e, const RunResult& got, const Files& files,
                     const std::array<unsigned long long, kFileCount>& inodes_before) {
  std::string why;
  if (got.status != e.status) {
    why += "\n  status " + std::to_string(got.status) + ", want " + std::to_string(e.status);
  }
  if (got.out != e.out) why += "\n  stdout \"" + Shown(got.out) + "\", want \"" + Shown(e.out) + "\"";
  if (got.err != e.err) why += "\n  stderr \"" + Shown(got.err) + "\", want \"" + Shown(e.err) + "\"";
  for (size_t f = 0; f < kFileCount; ++f) {
    const std::string title = FileTitle(FileId(f));
    if (files[f] != e.files[f]) why += "\n  " + title + ": " + Difference(e.files[f], files[f]);
    if (!e.replaced[f] && InodeOf(Path(s, FileId(f))) != inodes_before[f]) {
      why += "\n  " + title + " was replaced (new inode) but must be the same file";
    }
    if (e.replaced[f] && FileMode(Path(s, FileId(f))) != s.modes[f]) {
      why += "\n  " + title + " has mode " + std::to_string(FileMode(Path(s, FileId(f)))) + ", want " +
             std::to_string(s.modes[f]) + " as before";
    }
  }
  if (!e.killed && AnyStagingLeft(s)) why += "\n  a staging file was left";
  return why;
}

// Checks a run against the model's acceptable results. Returns false (after
// reporting) when it matches none.
bool CheckRun(const Scenario& s, Oracle& oracle, const RunResult& got,
              const std::array<unsigned long long, kFileCount>& inodes_before, const std::string& what) {
  Files files = ReadFiles(s);
  const std::string new_id = NewId(s, files);
  std::vector<Expectation> expected = Predict(s, oracle, new_id);
  std::string first;
  for (const Expectation& e : expected) {
    std::string why = Mismatch(s, e, got, files, inodes_before);
    if (why.empty()) {
      bool added = std::find(e.steps.begin(), e.steps.end(), 6) != e.steps.end() &&
                   e.files[kFunc] != s.before[kFunc] && new_id[0] != '?';
      if (added && !IsNewLabelId(new_id, s.id_prefix)) {
        ADD_FAILURE() << s.title << ", " << what << ": new ID " << new_id;
        return false;
      }
      return true;
    }
    if (first.empty()) first = why;
  }
  ADD_FAILURE() << s.title << ", " << what << ":" << first << "\n  stderr: " << Shown(got.err);
  return false;
}

// The next normal run rewrites every file again: it must succeed, give the
// documented result and leave no staging file, also where a killed run left
// one.
void CheckNextRun(const Scenario& s, const std::string& what) {
  Scenario next = s;
  next.before = ReadFiles(s);
  // Many faults leave the same files: the next run from a state already
  // checked is not run again.
  static std::set<std::pair<std::string, size_t>> checked;
  std::string state = s.title + s.model;
  for (size_t f = 0; f < kFileCount; ++f) {
    state += next.before[f] + (PathExists(Staging(s, FileId(f))) ? "+" : "-");
  }
  if (!checked.insert({s.title + s.model, std::hash<std::string>()(state)}).second) return;
  next.args = s.next_args;
  if (s.command != Command::kSettingsChange) {
    next.command = Command::kDelete;
    next.name = "Shelf";
  }
  auto inodes = Inodes(next);
  RunResult r = RunPlain(next, next.args);
  NoFaults ok;
  CheckRun(next, ok, r, inodes, what + ", then a normal run");
}

// The files each pass of a fault-free run leaves, in order.
class Recorder : public Oracle {
 public:
  Fate StepFate(int index, const StepRef& step, const std::string& content) override {
    if (step.kind == StepKind::kPass) passes.push_back({index, step.file, content});
    return {};
  }
  struct Pass {
    int index;
    FileId file;
    std::string content;
  };
  std::vector<Pass> passes;
};

// ---------------------------------------------------------------------------
// A full disk: RLIMIT_FSIZE at N bytes.

class FileSizeLimit : public Oracle {
 public:
  FileSizeLimit(size_t limit, bool kill) : limit_(limit), kill_(kill) {}
  Fate StepFate(int, const StepRef& step, const std::string& content) override {
    if (step.kind != StepKind::kPass || content.size() <= limit_) return {};
    return kill_ ? Fate{FateKind::kKill, 0, SIGXFSZ} : Fate{FateKind::kFail, EFBIG, 0};
  }

 private:
  size_t limit_;
  bool kill_;
};

void RunWithFileSizeLimit(const Scenario& s, size_t limit, bool kill) {
  WriteFixture(s, s.before);
  auto inodes = Inodes(s);
  RunOptions options;
  options.file_size_limit = static_cast<long long>(limit);
  options.ignore_sigxfsz = !kill;
  RunResult r = RunPlain(s, s.args, options);
  if (kill) ++g_figures.kills; else ++g_figures.faults;
  FileSizeLimit oracle(limit, kill);
  const std::string what = std::string(kill ? "killed by SIGXFSZ" : "file size limit") + " at " +
                           std::to_string(limit) + " bytes";
  if (CheckRun(s, oracle, r, inodes, what)) CheckNextRun(s, what);
}

// The sizes of the files the passes of a fault-free run leave, in order.
std::vector<size_t> PassSizes(const Scenario& s) {
  Recorder recorder;
  Predict(s, recorder, std::string(25, 'X'));
  std::vector<size_t> sizes;
  for (const auto& pass : recorder.passes) sizes.push_back(pass.content.size());
  return sizes;
}

size_t LargestPass(const Scenario& s) {
  std::vector<size_t> sizes = PassSizes(s);
  return sizes.empty() ? 0 : *std::max_element(sizes.begin(), sizes.end());
}

// Whether the exhaustive sweep takes `limit`: always in the plain build; in
// the sanitized one every fifth offset and those next to a new file's end.
bool ThinnedUnderSanitizers(const std::vector<size_t>& ends, size_t limit) {
  if (!kSanitized || limit % 5 == 0) return true;
  for (size_t end : ends) {
    if (limit + 2 >= end && limit <= end + 1) return true;
  }
  return false;
}

// The file size limits the loops over offsets try, from 0 to the largest new
// file: every one, or the sample (see Sweep). Every pass fails first at the
// limits between the end of the largest file before it and its own end (the
// fixture's files grow in pass order).
std::vector<size_t> OffsetsToTry(const Scenario& s) {
  const std::vector<size_t> ends = PassSizes(s);
  const size_t largest = LargestPass(s);
  std::vector<size_t> limits;
  if (kExhaustive) {
    for (size_t limit = 0; limit <= largest; ++limit) {
      if (ThinnedUnderSanitizers(ends, limit)) limits.push_back(limit);
    }
    return limits;
  }
  std::set<size_t> sample = {0, 1};
  size_t reached = 0;
  for (size_t end : ends) {
    for (size_t limit : {end - 1, end, end + 1}) {
      if (end > 0) sample.insert(limit);
    }
    if (end > reached) sample.insert(reached + (end - reached) / 2);
    reached = std::max(reached, end);
  }
  constexpr size_t kEvenlySpaced = 16;
  for (size_t i = 1; i < kEvenlySpaced; ++i) sample.insert(largest * i / kEvenlySpaced);
  for (size_t limit : sample) {
    if (limit <= largest) limits.push_back(limit);
  }
  return limits;
}

class SmallScenarioTest : public ::testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(access(kStrace.c_str(), X_OK) == 0)
        << "strace is needed for the fault tests (Debian package strace): " << kStrace;
  }
};

}  // namespace

namespace fault {
// gtest shows a scenario by its title.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.title << " (" << s.model << ")"; }
}  // namespace fault

namespace {

std::string ScenarioName(const ::testing::TestParamInfo<Scenario>& info) {
  std::string name = info.param.title;
  for (char& c : name) {
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// 1. Limits from 0 to the largest new file (all of them in the exhaustive
// sweep): each pass fails at offsets of its file, in the exhaustive sweep at
// every one (the fixture's files grow in pass order).
TEST_P(SmallScenarioTest, DiskFullAtOffsets) {
  const Scenario& s = GetParam();
  ASSERT_GT(LargestPass(s), 0u);
  for (size_t limit : OffsetsToTry(s)) RunWithFileSizeLimit(s, limit, false);
}

// 3. A file size kill at the same offsets: the process dies in the middle of
// a write.
TEST_P(SmallScenarioTest, FileSizeKillAtOffsets) {
  const Scenario& s = GetParam();
  ASSERT_GT(LargestPass(s), 0u);
  for (size_t limit : OffsetsToTry(s)) RunWithFileSizeLimit(s, limit, true);
}

// ---------------------------------------------------------------------------
// System calls: the fault-free run's calls on the model's files, each mapped
// to the step it belongs to and its role there.

enum class Role {
  kOpenData, kCloseData, kOpenStaging, kWriteStaging, kChmodStaging, kSyncStaging,
  kCloseStaging, kRename, kOpenDir, kSyncDir, kCloseDir, kOpenLock
};

// A failure of these changes nothing: the program rightly ignores a failed
// close of a file it only read or of the directory it flushed or locked, and
// a run that cannot open the directory to lock it goes on without the lock.
bool Harmless(Role role) {
  return role == Role::kCloseData || role == Role::kCloseDir || role == Role::kOpenLock;
}
bool AfterRename(Role role) { return role == Role::kOpenDir || role == Role::kSyncDir; }

struct Call {
  std::string name;
  Role role;
  std::string line;
};

struct Baseline {
  std::vector<int> steps;                 // the steps, in run order
  std::vector<std::vector<Call>> calls;   // the calls of each of them
  std::map<std::string, int> counts;      // calls per system call
};

bool IsWriteOpen(const TracedCall& c) {
  return c.args.find("O_WRONLY") != std::string::npos || c.args.find("O_RDWR") != std::string::npos;
}

// Classifies a call of the filtered log; false for a call that no rewrite
// makes.
bool Classify(const Scenario& s, const TracedCall& c, FileId* file, Role* role) {
  const std::string dir = InfDir(s);
  for (size_t f = 0; f < kFileCount; ++f) {
    *file = FileId(f);
    const std::string data = Path(s, *file), staging = Staging(s, *file);
    if (c.name == "openat" && !c.strings.empty()) {
      if (c.strings[0] == data && !IsWriteOpen(c)) return *role = Role::kOpenData, true;
      if (c.strings[0] == staging && IsWriteOpen(c)) return *role = Role::kOpenStaging, true;
    }
    if (c.name == "rename" && c.strings.size() == 2 && c.strings[0] == staging && c.strings[1] == data) {
      return *role = Role::kRename, true;
    }
    if (c.fd_path == data && c.name == "close") return *role = Role::kCloseData, true;
    if (c.fd_path == staging) {
      if (c.name == "write") return *role = Role::kWriteStaging, true;
      if (c.name == "fchmod") return *role = Role::kChmodStaging, true;
      if (c.name == "fsync") return *role = Role::kSyncStaging, true;
      if (c.name == "close") return *role = Role::kCloseStaging, true;
    }
  }
  if (c.name == "openat" && !c.strings.empty() && c.strings[0] == dir) return *role = Role::kOpenDir, true;
  if (c.fd_path == dir && c.name == "fsync") return *role = Role::kSyncDir, true;
  if (c.fd_path == dir && c.name == "close") return *role = Role::kCloseDir, true;
  return false;
}

// Whether call `c` (file, role) starts step `step` of the scenario.
bool StartsStep(const Scenario& s, int step, FileId file, Role role) {
  StepRef ref = StepOf(s.command, step);
  if (ref.file != file) return false;
  if (s.command == Command::kSettingsChange && ref.kind == StepKind::kPass) return role == Role::kOpenStaging;
  return role == Role::kOpenData;
}

std::string TempLog(const std::string& tag) { return kHome + "/" + tag + ".log"; }

// Runs the scenario once without faults under strace and maps its calls onto
// the documented steps; any call out of place fails the test.
Baseline TakeBaseline(const Scenario& s) {
  Baseline b;
  WriteFixture(s, s.before);
  auto inodes = Inodes(s);
  const std::string log = TempLog("baseline");
  RunResult r = RunTraced(s, FileFilter(s), log);
  NoFaults ok;
  EXPECT_TRUE(CheckRun(s, ok, r, inodes, "fault-free run under strace"));
  b.steps = Predict(s, ok, std::string(25, 'X'))[0].steps;
  size_t started = 0;      // steps begun so far; calls belong to the last one
  std::vector<Call> lock;  // the model's lock, taken before the first step
  for (const TracedCall& c : ParseStraceLog(ReadWholeFile(log))) {
    FileId file;
    Role role;
    if (!Classify(s, c, &file, &role)) {
      ADD_FAILURE() << s.title << ": a call no rewrite makes: " << c.line;
      continue;
    }
    if (started == 0 && role == Role::kOpenDir && lock.empty()) {
      lock.push_back({c.name, Role::kOpenLock, c.line});
      ++b.counts[c.name];
      continue;
    }
    if (started < b.steps.size() && StartsStep(s, b.steps[started], file, role)) {
      // Its calls count with the first step's: a fault in them shows there.
      b.calls.emplace_back(started == 0 ? lock : std::vector<Call>());
      ++started;
    } else if (started == 0 || (StepOf(s.command, b.steps[started - 1]).file != file &&
                                role != Role::kOpenDir && role != Role::kSyncDir && role != Role::kCloseDir)) {
      ADD_FAILURE() << s.title << ": a call out of the documented order: " << c.line;
      continue;
    }
    b.calls[started - 1].push_back({c.name, role, c.line});
    ++b.counts[c.name];
  }
  EXPECT_EQ(started, b.steps.size()) << s.title << ": steps missing from the log";
  EXPECT_EQ(lock.size(), 1u) << s.title << ": the model's directory was not opened for its lock first";
  return b;
}

// A fault injected by strace into the n-th call of one system call (counted
// on the model's files), or into it and every later one.
class Injection : public Oracle {
 public:
  Injection(const Baseline& b, std::string call, int n, bool from_on, int error)
      : b_(b), call_(std::move(call)), n_(n), from_on_(from_on), error_(error) {}

  Fate StepFate(int index, const StepRef&, const std::string&) override {
    // Once the run leaves the fault-free run's order (a failed search), the
    // baseline's counts no longer apply: only a fault on every later call
    // still reaches the steps that follow.
    size_t at = 0;
    if (!diverged_ && next_ < b_.steps.size() && b_.steps[next_] == index) {
      at = next_++;
    } else {
      diverged_ = true;
      auto it = std::find(b_.steps.begin(), b_.steps.end(), index);
      if (it == b_.steps.end() || !from_on_) return {};
      at = static_cast<size_t>(it - b_.steps.begin());
    }
    if (error_ == EINTR) return {};  // an interrupted call is made again
    for (const Call& c : b_.calls[at]) {
      if (c.name != call_) continue;
      bool injected = diverged_ || (from_on_ ? ++count_ >= n_ : ++count_ == n_);
      if (!injected || Harmless(c.role)) continue;
      return {AfterRename(c.role) ? FateKind::kFailAfterRename : FateKind::kFail, error_, 0};
    }
    return {};
  }

 private:
  const Baseline& b_;
  std::string call_;
  int n_;
  bool from_on_;
  int error_;
  size_t next_ = 0;
  int count_ = 0;
  bool diverged_ = false;
};

// SIGKILL delivered when the process enters the n-th call.
class KillAtCall : public Oracle {
 public:
  KillAtCall(const Baseline& b, std::string call, int n) : b_(b), call_(std::move(call)), n_(n) {}

  Fate StepFate(int, const StepRef& step, const std::string&) override {
    const std::vector<Call>& calls = b_.calls[next_++];
    int rename = -1;
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].role == Role::kRename) rename = static_cast<int>(i);
    }
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].name != call_ || ++count_ != n_) continue;
      if (step.kind != StepKind::kPass || rename < 0 || static_cast<int>(i) < rename) {
        return {FateKind::kKill, 0, SIGKILL};
      }
      return {static_cast<int>(i) == rename ? FateKind::kKillAtRename : FateKind::kKillAfterRename, 0,
              SIGKILL};
    }
    return {};
  }

 private:
  const Baseline& b_;
  std::string call_;
  int n_;
  size_t next_ = 0;
  int count_ = 0;
};

std::string ErrorName(int error) {
  switch (error) {
    case ENOSPC: return "ENOSPC";
    case EIO: return "EIO";
    case EROFS: return "EROFS";
    case EINTR: return "EINTR";
  }
  return std::to_string(error);
}

void RunInjection(const Scenario& s, const Baseline& b, const std::string& call, int n, bool from_on, int error) {
  WriteFixture(s, s.before);
  auto inodes = Inodes(s);
  std::vector<std::string> options = FileFilter(s);
  const std::string when = std::to_string(n) + (from_on ? "+" : "");
  options.insert(options.end(), {"-e", "inject=" + call + ":error=" + ErrorName(error) + ":when=" + when});
  const std::string log = TempLog("inject");
  RunResult r = RunTraced(s, options, log);
  ++g_figures.faults;
  const std::string what = ErrorName(error) + " on " + call + " call " + when;
  if (ReadWholeFile(log).find("(INJECTED)") == std::string::npos) {
    ADD_FAILURE() << s.title << ", " << what << ": the fault was not injected";
    return;
  }
  Injection oracle(b, call, n, from_on, error);
  if (CheckRun(s, oracle, r, inodes, what)) CheckNextRun(s, what);
}

// The occurrences (counted from 1 per system call) of `call` at which the
// loops inject: every one, or the sample: the first, the middle and the last,
// and the first and last of each role the call plays.
std::vector<int> CallsToTry(const Baseline& b, const std::string& call) {
  const auto counted = b.counts.find(call);
  const int count = counted == b.counts.end() ? 0 : counted->second;
  std::vector<int> points;
  if (kExhaustive) {
    for (int n = 1; n <= count; ++n) points.push_back(n);
    return points;
  }
  if (count == 0) return points;
  std::set<int> sample = {1, (count + 1) / 2, count};
  std::map<Role, std::pair<int, int>> roles;  // first and last occurrence
  int n = 0;
  for (const std::vector<Call>& step : b.calls) {
    for (const Call& c : step) {
      if (c.name != call) continue;
      ++n;
      auto it = roles.emplace(c.role, std::make_pair(n, n)).first;
      it->second.second = n;
    }
  }
  for (const auto& role : roles) sample.insert({role.second.first, role.second.second});
  return {sample.begin(), sample.end()};
}

// 2. Calls fail once and from then on, with each error; an EINTR is retried.
// The exhaustive sweep takes every call with every error; the sample takes
// its calls in turn with one error each, so that every error occurs.
TEST_P(SmallScenarioTest, SystemCallErrors) {
  const Scenario& s = GetParam();
  Baseline b = TakeBaseline(s);
  ASSERT_FALSE(HasFailure());
  size_t turn = 0;
  std::set<int> errors_tried;
  for (const std::string& call : kCalls) {
    ASSERT_GT(b.counts[call], 0) << call;
    for (int n : CallsToTry(b, call)) {
      std::vector<int> errors = kSweptErrors;
      if (!kExhaustive) errors = {kErrors[turn++ % kErrors.size()]};
      for (int error : errors) {
        errors_tried.insert(error);
        RunInjection(s, b, call, n, false, error);
        RunInjection(s, b, call, n, true, error);
      }
      RunInjection(s, b, call, n, false, EINTR);
    }
  }
  if (!kSanitized || !kExhaustive) {
    EXPECT_EQ(errors_tried, std::set<int>(kErrors.begin(), kErrors.end())) << "every error injected";
  }
}

// 3. SIGKILL at calls (every one in the exhaustive sweep): each data file is
// its complete old or new version, all files together a state between two
// passes, and they parse.
TEST_P(SmallScenarioTest, KillAtCalls) {
  const Scenario& s = GetParam();
  Baseline b = TakeBaseline(s);
  ASSERT_FALSE(HasFailure());
  Scenario listing = s;
  listing.command = Command::kSettingsChange;
  for (const std::string& call : kCalls) {
    for (int n : CallsToTry(b, call)) {
      WriteFixture(s, s.before);
      auto inodes = Inodes(s);
      std::vector<std::string> options = FileFilter(s);
      options.insert(options.end(), {"-e", "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(n)});
      RunResult r = RunTraced(s, options, TempLog("kill"));
      ++g_figures.kills;
      const std::string what = "SIGKILL at " + call + " call " + std::to_string(n);
      KillAtCall oracle(b, call, n);
      if (!CheckRun(s, oracle, r, inodes, what)) continue;
      // The function file and the rc file still parse.
      RunResult list = RunPlain(listing, {"-P", "lp0"});
      EXPECT_EQ(list.status, 0) << s.title << ", " << what << ": " << list.err;
      CheckNextRun(s, what);
    }
  }
}

// ---------------------------------------------------------------------------
// 4. Ordering, from a log of every process of the command: a data file's path
// changes only through one rename of its staging file, after that file was
// completely written, given the mode the data file had, flushed and closed; it
// is never opened for writing, truncated, removed or renamed away; the
// directory is flushed after each rename.

void CheckOrdering(const Scenario& s) {
  WriteFixture(s, s.before);
  const std::string dir = kHome + "/ordering";
  fs::remove_all(dir);
  fs::create_directories(dir);
  RunResult r = RunTraced(
      s, {"-f", "-ff", "-s", "0", "-e", "signal=none", "-e",
          "trace=%file,%desc,fsync,fdatasync,sync_file_range,copy_file_range,sendfile,splice"},
      dir + "/trace");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  Recorder recorder;
  Predict(s, recorder, NewId(s, ReadFiles(s)));

  std::map<std::string, FileId> data;
  for (size_t f = 0; f < kFileCount; ++f) data[Path(s, FileId(f))] = FileId(f);
  auto staged = [&](const std::string& path) -> const std::string* {
    for (const auto& entry : data) {
      if (path == entry.first + ".$$$") return &entry.first;
    }
    return nullptr;
  };
  std::map<std::string, std::vector<long long>> written;  // bytes of each rename's staging file
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string pid_log = entry.path().filename().string();
    struct Staging {
      bool open = false;
      long long bytes = 0;
      int last_write = -1, chmod = -1, sync = -1, close = -1;
    };
    std::map<std::string, Staging> staging;
    bool dir_flush_due = false;
    int i = 0;
    for (const TracedCall& c : ParseStraceLog(ReadWholeFile(entry.path().string()))) {
      ++i;
      auto bad = [&](const std::string& why) { ADD_FAILURE() << s.title << " (" << pid_log << "): " << why << ": " << c.line; };
      const bool is_open = c.name == "openat" || c.name == "open" || c.name == "creat";
      const bool is_write = c.name == "write" || c.name == "pwrite64" || c.name == "writev" ||
                            c.name == "pwritev" || c.name == "pwritev2";
      if (is_open && !c.strings.empty()) {
        const std::string& path = c.strings[0];
        if (data.count(path) && (IsWriteOpen(c) || c.args.find("O_TRUNC") != std::string::npos ||
                                 c.args.find("O_CREAT") != std::string::npos ||
                                 c.args.find("O_APPEND") != std::string::npos || c.name == "creat")) {
          bad("a data file opened for writing");
        }
        if (const std::string* d = staged(path)) {
          if (c.args.find("O_TRUNC") == std::string::npos || c.args.find("O_NOFOLLOW") == std::string::npos) {
            bad("a staging file opened without emptying it or following a link");
          }
          if (c.ret >= 0) staging[*d] = Staging{true};
        }
        continue;
      }
      if (data.count(c.fd_path) &&
          (is_write || c.name == "ftruncate" || c.name == "fallocate" || c.name == "fchmod")) {
        bad("a data file changed in place");
      }
      if (const std::string* d = staged(c.fd_path)) {
        Staging& st = staging[*d];
        if (is_write) {
          if (st.chmod >= 0 || st.sync >= 0 || st.close >= 0) bad("a staging file written after its flush");
          if (c.ret > 0) st.bytes += c.ret;
          st.last_write = i;
        } else if (c.name == "fchmod") {
          char mode[16];
          snprintf(mode, sizeof mode, "0%o", s.modes[data[*d]]);
          if (c.args.find(mode) == std::string::npos) bad(std::string("a staging file set to a mode other than ") + mode);
          st.chmod = i;
        } else if (c.name == "fsync" || c.name == "fdatasync") {
          st.sync = i;
        } else if (c.name == "close") {
          st.close = i;
        }
      }
      if (c.fd_path == InfDir(s) && c.name == "fsync" && c.ret == 0) dir_flush_due = false;
      if (c.name == "rename" || c.name == "renameat" || c.name == "renameat2") {
        if (c.strings.size() != 2) continue;
        if (data.count(c.strings[0])) bad("a data file renamed away");
        if (!data.count(c.strings[1])) continue;
        const std::string& target = c.strings[1];
        if (c.strings[0] != target + ".$$$") {
          bad("a data file replaced by something else than its staging file");
          continue;
        }
        Staging st = staging[target];
        if (!st.open || !(st.last_write < st.chmod && st.chmod < st.sync && st.sync < st.close)) {
          bad("a staging file renamed before it was written, given its mode, flushed and closed, in that order");
        }
        if (dir_flush_due) bad("the directory was not flushed after the rename before");
        written[target].push_back(st.bytes);
        staging.erase(target);
        dir_flush_due = true;
        continue;
      }
      if (c.name == "unlink" || c.name == "unlinkat" || c.name == "truncate" || c.name == "chmod" ||
          c.name == "fchmodat" || c.name == "link" || c.name == "linkat" || c.name == "rmdir" ||
          c.name == "mknodat" || c.name == "mknod") {
        for (const std::string& path : c.strings) {
          if (data.count(path)) bad("a data file removed, truncated or changed in place");
        }
      }
    }
    EXPECT_FALSE(dir_flush_due) << s.title << " (" << pid_log << "): the directory was not flushed after the last rename";
  }
  // One rename per pass, each of the complete new file.
  std::map<std::string, std::vector<long long>> want;
  for (const auto& pass : recorder.passes) {
    want[Path(s, pass.file)].push_back(static_cast<long long>(pass.content.size()));
  }
  for (size_t f = 0; f < kFileCount; ++f) {
    EXPECT_EQ(written[Path(s, FileId(f))], want[Path(s, FileId(f))])
        << s.title << ": bytes written before each rename of the " << FileTitle(FileId(f));
  }
}

TEST_P(SmallScenarioTest, OrderingOfEveryRewrite) { CheckOrdering(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Rewrites, SmallScenarioTest, ::testing::ValuesIn(SmallScenarios()), ScenarioName);

// ---------------------------------------------------------------------------
// Files of several megabytes: the buffer boundaries +-1 (every one in the
// exhaustive sweep; the first, middle and last of each pass in the sample) and
// random offsets of each pass under a file size limit, and the ordering of
// their rewrites.

class LargeScenarioTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(LargeScenarioTest, DiskFullAtBufferBoundaries) {
  const Scenario& s = GetParam();
  Recorder recorder;
  Predict(s, recorder, std::string(25, 'X'));
  std::set<size_t> limits;
  std::mt19937 random(6);
  size_t reached = 0;  // a pass fails first only at limits from here on
  ASSERT_GT(recorder.passes[0].content.size(), 3u << 20) << "the function file is several megabytes";
  for (const auto& pass : recorder.passes) {
    const size_t size = pass.content.size();
    if (size <= reached) continue;
    // Every boundary, every fourth under the sanitizers; the sample takes the
    // first, the middle and the last one that this pass reaches first.
    const size_t step = kSanitized ? 4 * 65536 : 65536;
    std::vector<size_t> boundaries;
    for (size_t boundary = 65536; boundary <= size + 1; boundary += 65536) {
      if (boundary + 1 >= reached) boundaries.push_back(boundary);
    }
    if (!kExhaustive && boundaries.size() > 3) {
      boundaries = {boundaries.front(), boundaries[boundaries.size() / 2], boundaries.back()};
    }
    for (size_t boundary : boundaries) {
      if (kExhaustive && (boundary - 65536) % step != 0) continue;
      for (size_t limit : {boundary - 1, boundary, boundary + 1}) {
        if (limit >= reached && limit <= size) limits.insert(limit);
      }
    }
    limits.insert(reached);
    limits.insert(size - 1);
    const int random_offsets = kExhaustive ? 8 : 2;
    for (int i = 0; i < random_offsets; ++i) limits.insert(reached + random() % (size - reached));
    reached = size;
  }
  limits.insert(reached);  // room for everything
  for (size_t limit : limits) RunWithFileSizeLimit(s, limit, false);
}

TEST_P(LargeScenarioTest, OrderingOfEveryRewrite) { CheckOrdering(GetParam()); }

INSTANTIATE_TEST_SUITE_P(LargeFiles, LargeScenarioTest,
                         ::testing::Values(DeleteScenario("vx850nvc", LargeFiles()),
                                           AddScenario("vx830nvc", LargeFiles())),
                         ScenarioName);

// ---------------------------------------------------------------------------
// 5. A hostile environment, for an unprivileged user: the program must end
// with the documented status and message and keep the originals.

// Opening a file for reading fails with read_error; a pass on a file fails
// with its write error.
class FileErrors : public Oracle {
 public:
  std::map<FileId, int> read_error, write_error;
  Fate StepFate(int, const StepRef& step, const std::string&) override {
    if (read_error.count(step.file)) return {FateKind::kFail, read_error[step.file], 0};
    if (step.kind == StepKind::kPass && write_error.count(step.file)) {
      return {FateKind::kFail, write_error[step.file], 0};
    }
    return {};
  }
};

struct EnvironmentCase {
  std::string title;
  Scenario scenario;
  unsigned dir_mode;                  // of the inf directory
  std::map<FileId, unsigned> modes;   // of data files (others 0666)
  bool remove_dir = false;
  FileId staging_dir = kFileCount;    // a file whose staging path is a directory
  bool dev_full = false;              // standard output on /dev/full
  FileErrors oracle;
};

std::vector<EnvironmentCase> EnvironmentCases() {
  std::vector<EnvironmentCase> cases;
  cases.reserve(64);  // add() hands out pointers into it
  auto add = [&](std::string title, Scenario s, unsigned dir_mode) {
    s.model = "vx230";
    cases.push_back(EnvironmentCase{std::move(title), s, dir_mode, {}, false, kFileCount, false, {}});
    return &cases.back();
  };
  Scenario settings = SettingsScenario(), del = DeleteScenario(), added = AddScenario();
  for (const Scenario& s : {settings, del, added}) {
    EnvironmentCase* c = add(s.title + ", read-only directory", s, 0555);
    for (size_t f = 0; f < kFileCount; ++f) c->oracle.write_error[FileId(f)] = EACCES;
    c = add(s.title + ", missing directory", s, 0755);
    c->remove_dir = true;
    for (size_t f = 0; f < kFileCount; ++f) c->oracle.read_error[FileId(f)] = ENOENT;
    c = add(s.title + ", stdout on /dev/full", s, 0777);
    c->dev_full = true;
    c = add(s.title + ", stdout on /dev/full, read-only directory", s, 0555);
    c->dev_full = true;
    for (size_t f = 0; f < kFileCount; ++f) c->oracle.write_error[FileId(f)] = EACCES;
  }
  for (size_t f = 0; f < kFileCount; ++f) {
    for (const Scenario& s : {settings, del, added}) {
      if (s.command == Command::kSettingsChange && f != kRc) continue;
      if (s.command == Command::kAdd && f == kRc) continue;
      EnvironmentCase* c = add(s.title + ", read-only " + FileTitle(FileId(f)), s, 0777);
      c->modes[FileId(f)] = 0444;
      c->oracle.write_error[FileId(f)] = EACCES;
      c = add(s.title + ", directory at the staging path of the " + std::string(FileTitle(FileId(f))), s, 0777);
      c->staging_dir = FileId(f);
      c->oracle.write_error[FileId(f)] = EISDIR;
    }
  }
  Scenario listing = settings;
  listing.args = {"-P", "lp0"};
  add("settings listing, stdout on /dev/full", listing, 0777)->dev_full = true;
  Scenario usage = del;
  usage.args = {"-P", "lp0"};
  EnvironmentCase* c = add("label tool refusal, stdout on /dev/full", usage, 0777);
  c->dev_full = true;
  Scenario missing = del;
  missing.args = {"-P", "lp0", "-d", "Nothing"};
  missing.name = "Nothing";
  add("label tool delete of an unknown name, stdout on /dev/full", missing, 0777)->dev_full = true;
  return cases;
}

TEST(FaultEnvironment, UnprivilegedUser) {
  if (geteuid() != 0) GTEST_SKIP() << "switching to an unprivileged user needs root";
  ASSERT_EQ(access("/usr/bin/setpriv", X_OK), 0) << "setpriv (util-linux) is needed";
  for (EnvironmentCase& c : EnvironmentCases()) {
    Scenario& s = c.scenario;
    for (size_t f = 0; f < kFileCount; ++f) {
      s.modes[f] = c.modes.count(FileId(f)) ? c.modes[FileId(f)] : 0666u;
    }
    WriteFixture(s, s.before);
    const std::string dir = InfDir(s);
    if (c.staging_dir != kFileCount) fs::create_directory(Staging(s, c.staging_dir));
    if (c.remove_dir) {
      fs::remove_all(dir);
      for (std::string& text : s.before) text = "<missing>";
    } else {
      chmod(dir.c_str(), c.dir_mode);
    }
    auto inodes = Inodes(s);
    std::vector<std::string> argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                     "/usr/bin/env", "PATH=" + kBin + ":/usr/bin:/bin", ProgramName(s)};
    argv.insert(argv.end(), s.args.begin(), s.args.end());
    RunOptions options;
    if (c.dev_full) options.stdout_path = "/dev/full";
    ++g_figures.runs;
    ++g_figures.faults;
    RunResult r = RunProgram("/usr/bin/setpriv", argv, options);
    if (s.args.size() == 2) {
      // The listing and the refused label command line change nothing; the
      // refusal ends with status 2 and says why on standard error.
      const bool bRefused = s.command != Command::kSettingsChange;
      EXPECT_EQ(r.status, bRefused ? 2 : 0) << c.title;
      EXPECT_EQ(r.err, bRefused ? ProgramName(s) + ": -n or -d is needed\n" : "") << c.title;
      EXPECT_EQ(ReadFiles(s), s.before) << c.title;
      EXPECT_EQ(Inodes(s), inodes) << c.title;
      EXPECT_FALSE(AnyStagingLeft(s)) << c.title;
      continue;
    }
    if (c.dev_full) r.out = "";
    // What the staging directory is, it stays; it is no staging file left.
    if (c.staging_dir != kFileCount) fs::remove(Staging(s, c.staging_dir));
    Oracle& oracle = c.oracle;
    if (c.dev_full) {
      // The run goes as the model says; only its output is lost.
      std::vector<Expectation> e = Predict(s, oracle, NewId(s, ReadFiles(s)));
      EXPECT_EQ(r.status, e[0].status) << c.title;
      EXPECT_EQ(r.err, e[0].err) << c.title;
      EXPECT_EQ(ReadFiles(s), e[0].files) << c.title;
      EXPECT_FALSE(AnyStagingLeft(s)) << c.title;
      continue;
    }
    CheckRun(s, oracle, r, inodes, c.title);
  }
}

// The figures of the run, printed when the test program ends.
class FiguresPrinter : public ::testing::Environment {
 public:
  void TearDown() override {
    printf("fault figures (%s sweep): %ld program runs, %ld faults injected, %ld kill points tried\n",
           kExhaustive ? "exhaustive" : "sample", g_figures.runs,
           g_figures.faults, g_figures.kills);
  }
};
::testing::Environment* const kFiguresPrinter = ::testing::AddGlobalTestEnvironment(new FiguresPrinter);

}  // namespace
