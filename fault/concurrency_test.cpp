// Administrators at work at once: many runs of both programs on one model,
// started together, must each succeed and together leave exactly what they
// would leave one after the other. And a run that meets the model's lock held
// waits, says so after about a second, and otherwise says nothing.
//
// The programs are the fault copies (data root under FAULT_HOME), run on a
// model of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const std::string kHome = FAULT_HOME;
const std::string kRoot = kHome + "/root";
const std::string kBin = kHome + "/bin";
const std::string kModel = "vx270ts";
const std::string kInf = kRoot + "/" + kModel + "/bin/inf";
const std::string kFunc = kInf + "/svvx270tsfunc";
const std::string kPaperinf = kInf + "/paperinfvx270ts";
const std::string kRc = kInf + "/svvx270tsrc";
const std::string kArea = kInf + "/ImagingArea";
const std::string kSettings = "svconflpr_vx270ts";
const std::string kPaperTool = "svpapertoollpr_vx270ts";

const std::string kFuncHead =
    "# function file\n[SelectionItem]\nCopies={\"1~999\"}\nCutLabel={\"1~99\"}\nBrightness={\"-5~5\"}\n"
    "Contrast={\"-5~5\"}\nCollate={OFF,ON}\nCutAtEnd={OFF,ON}\nTrimtape={OFF,ON}\nCompress={OFF,ON}\n"
    "Halftone={ERROR,BINARY,DITHER}\nMediaSize={29x90,62x29}\n[CustomTape]\n";

// Formats that exist before: the first four are deleted, the others kept.
struct Existing {
  std::string name, id;
};
const std::vector<Existing> kExisting = {
    {"Del0", "SvL_62X1_____043E0507AAA0"},  {"Del1", "SvL_62X1_____043E0507AAA1"},
    {"Del2", "SvL_62X1_____043E0507AAA2"},  {"Del3", "SvL_62X1_____043E0507AAA3"},
    {"Keep0", "SvL_62X1_____053E0507AAB0"}, {"Keep1", "SvL_62X1_____053E0507AAB1"},
};
constexpr size_t kDeleted = 4;

std::string RcText(const std::map<std::string, std::string>& values, const std::string& media) {
  const char* keys[] = {"Copies",         "Collate", "CutLabel",   "CutAtEnd", "Trimtape",
                        "Compress",       "Vladst",  "Brightness", "Contrast", "Halftone",
                        "MirrorPrinting", "Quality", "Resolution", "Feed"};
  std::string text = "[lp0]\n";
  for (const char* key : keys) text += std::string(key) + "=" + values.at(key) + "\n";
  return text + "MediaSize=" + media + "\n";
}

const std::map<std::string, std::string> kRcBefore = {
    {"Copies", "1"},       {"Collate", "OFF"},    {"CutLabel", "1"},         {"CutAtEnd", "ON"},
    {"Trimtape", "OFF"},   {"Compress", "OFF"},   {"Vladst", "OFF"},         {"Brightness", "0"},
    {"Contrast", "0"},     {"Halftone", "ERROR"}, {"MirrorPrinting", "OFF"}, {"Quality", "SPEED"},
    {"Resolution", "300"}, {"Feed", "0"}};

// The eight settings changes, one option each, and the rc line each sets.
struct Change {
  std::string option, value, key;
};
const std::vector<Change> kChanges = {
    {"-copy", "7", "Copies"},        {"-collate", "ON", "Collate"},
    {"-cutlabel", "5", "CutLabel"},  {"-cutend", "OFF", "CutAtEnd"},
    {"-trimtape", "ON", "Trimtape"}, {"-compress", "ON", "Compress"},
    {"-brit", "3", "Brightness"},    {"-half", "BINARY", "Halftone"},
};

// The eight adds: names of different lengths, so that no two IDs can be equal.
std::vector<std::string> AddedNames() {
  std::vector<std::string> names;
  for (size_t i = 1; i <= 8; ++i) names.push_back("N" + std::string(i, 'a'));
  return names;
}
const std::string kAddedPaperinfTail = ":\t306\t754\n";
const std::string kAddedAreaTail = ":\t4.32\t8.40\t77.76\t189.72\n";

void CopyExecutable(const std::string& from, const std::string& to) {
  fs::create_directories(fs::path(to).parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  chmod(to.c_str(), 0755);
}

void WriteModel() {
  fs::remove_all(kRoot + "/" + kModel);
  CopyExecutable(SETTINGS_EXE, kBin + "/" + kSettings);
  CopyExecutable(PAPERTOOL_EXE, kBin + "/" + kPaperTool);
  CopyExecutable(COMPANION_EXE, kRoot + "/" + kModel + "/bin/lpd/svpapertoolcups");
  std::string func = kFuncHead, paperinf = "29x90:\t306\t991\n",
              area = "29x90:\t4.32\t8.40\t77.76\t246.39\n";
  for (const Existing& e : kExisting) {
    func += e.id + "/" + e.name + "\n";
    paperinf += e.id + "/" + e.name + ":\t695\t872\n";
    area += e.id + ":\t4.32\t8.40\t171.16\t218.03\n";
  }
  WriteWholeFile(kFunc, func);
  WriteWholeFile(kPaperinf, paperinf);
  WriteWholeFile(kArea, area);
  // The settings in use name the first deleted format.
  WriteWholeFile(kRc, RcText(kRcBefore, kExisting[0].id));
}

struct Started {
  pid_t pid;
  std::string what, out_path, err_path;
};

// Starts every command at the same moment: each child waits until the gate
// pipe is closed, then execs. Output goes to files under `dir`.
std::vector<Started> StartTogether(const std::vector<std::vector<std::string>>& commands,
                                   const std::string& dir) {
  int gate[2];
  EXPECT_EQ(pipe(gate), 0);
  std::vector<Started> started;
  fflush(nullptr);
  for (size_t i = 0; i < commands.size(); ++i) {
    Started s{-1, "", dir + "/out" + std::to_string(i), dir + "/err" + std::to_string(i)};
    for (const std::string& a : commands[i]) s.what += a + " ";
    s.pid = fork();
    if (s.pid == 0) {
      close(gate[1]);
      char c;
      while (read(gate[0], &c, 1) > 0) {
      }
      int out = open(s.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open(s.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int in = open("/dev/null", O_RDONLY);
      if (out < 0 || err < 0 || in < 0) _exit(120);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      std::vector<char*> argv;
      for (const std::string& a : commands[i]) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv((kBin + "/" + commands[i][0]).c_str(), argv.data());
      _exit(121);
    }
    started.push_back(s);
  }
  close(gate[0]);
  close(gate[1]);
  return started;
}

// The lines of `text`, each with its line feed.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

TEST(Concurrency, AddsDeletesAndSettingsAtOnceLoseNothing) {
  const std::vector<std::string> names = AddedNames();
  std::vector<std::vector<std::string>> commands;
  for (const std::string& name : names) {
    commands.push_back({kPaperTool, "-P", "lp0", "-n", name, "-w", "29", "-h", "70"});
  }
  for (size_t i = 0; i < kDeleted; ++i) {
    commands.push_back({kPaperTool, "-P", "lp0", "-d", kExisting[i].name});
  }
  for (const Change& c : kChanges) commands.push_back({kSettings, "-P", "lp0", c.option, c.value});

  std::map<std::string, std::string> rc_after = kRcBefore;
  for (const Change& c : kChanges) rc_after[c.key] = c.value;
  // Deleting the format in use sets the default media size.
  const std::string want_rc = RcText(rc_after, "29x90");
  std::string want_func_rest, want_paperinf_head = "29x90:\t306\t991\n",
                              want_area_head = "29x90:\t4.32\t8.40\t77.76\t246.39\n";
  for (size_t i = kDeleted; i < kExisting.size(); ++i) {
    const Existing& e = kExisting[i];
    want_func_rest += e.id + "/" + e.name + "\n";
    want_paperinf_head += e.id + "/" + e.name + ":\t695\t872\n";
    want_area_head += e.id + ":\t4.32\t8.40\t171.16\t218.03\n";
  }
  const std::string notice =
      kSettings + ": waiting for another change of " + kModel + " to finish\n";
  const std::string notice_label =
      kPaperTool + ": waiting for another change of " + kModel + " to finish\n";

  TempDir out("concurrency-test");
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    WriteModel();
    for (const Started& s : StartTogether(commands, out.path())) {
      int status = 0;
      waitpid(s.pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << s.what << ": status " << status;
      EXPECT_EQ(ReadWholeFile(s.out_path), "") << s.what;
      const std::string err = ReadWholeFile(s.err_path);
      EXPECT_TRUE(err.empty() || err == notice || err == notice_label) << s.what << ": " << err;
    }

    EXPECT_EQ(ReadWholeFile(kRc), want_rc);
    // The function file: its head, the eight new entries right after
    // "[CustomTape]" (the latest first), then the kept formats.
    const std::string func = ReadWholeFile(kFunc);
    ASSERT_EQ(func.compare(0, kFuncHead.size(), kFuncHead), 0) << func;
    std::vector<std::string> entries = Lines(func.substr(kFuncHead.size()));
    ASSERT_EQ(entries.size(), names.size() + kExisting.size() - kDeleted) << func;
    std::string rest;
    for (size_t i = names.size(); i < entries.size(); ++i) rest += entries[i];
    EXPECT_EQ(rest, want_func_rest);
    std::vector<std::string> order_func;  // IDs of the adds, in the order they ran
    std::map<std::string, std::string> id_of;
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string& line = entries[names.size() - 1 - i];
      ASSERT_GT(line.size(), 27u) << line;
      ASSERT_EQ(line[25], '/') << line;
      const std::string id = line.substr(0, 25), name = line.substr(26, line.size() - 27);
      char prefix[32];
      snprintf(prefix, sizeof prefix, "SvL_29X1_____%02zX1D046", name.size());
      EXPECT_EQ(id.compare(0, 20, prefix), 0) << line;
      EXPECT_TRUE(id_of.emplace(name, id).second) << "added twice: " << name;
      order_func.push_back(id);
    }
    for (const std::string& name : names) EXPECT_EQ(id_of.count(name), 1u) << name << " missing";
    // paperinf and ImagingArea: the kept lines, then the adds' lines in the
    // order the adds ran, the same order as in the function file.
    std::string want_paperinf = want_paperinf_head, want_area = want_area_head;
    for (const std::string& id : order_func) {
      std::string name;
      for (const auto& entry : id_of) {
        if (entry.second == id) name = entry.first;
      }
      want_paperinf += id + "/" + name + kAddedPaperinfTail;
      want_area += id + kAddedAreaTail;
    }
    EXPECT_EQ(ReadWholeFile(kPaperinf), want_paperinf);
    EXPECT_EQ(ReadWholeFile(kArea), want_area);
    for (const auto& entry : fs::directory_iterator(kInf)) {
      EXPECT_NE(entry.path().extension(), ".$$$") << "a staging file was left: " << entry.path();
    }
    if (HasFailure()) break;
  }
}

// Holds the model's lock from another process for `hold_ms`.
class OtherChange {
 public:
  explicit OtherChange(int hold_ms) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      int fd = open(kInf.c_str(), O_RDONLY | O_DIRECTORY);
      char ok = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      (void)!write(ready[1], &ok, 1);
      usleep(static_cast<useconds_t>(hold_ms) * 1000);
      _exit(0);
    }
    close(ready[1]);
    char ok = 'n';
    EXPECT_EQ(read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');
    close(ready[0]);
  }
  ~OtherChange() {
    int status;
    waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_;
};

long long ElapsedMs(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// Both programs wait for a change under way, say so once after about a
// second, then do their work; with the lock free, or for a listing, they say
// nothing and do not wait.
TEST(Concurrency, WaitingForAnotherChangeIsAnnouncedOnce) {
  struct Case {
    std::vector<std::string> argv;
    int hold_ms;  // 0: the lock is free
    std::string err;
  } cases[] = {
      {{kSettings, "-P", "lp0", "-copy", "3"}, 0, ""},
      {{kSettings, "-P", "lp0", "-copy", "3"},
       1800,
       kSettings + ": waiting for another change of " + kModel + " to finish\n"},
      {{kSettings, "-P", "lp0", "-copy", "3"}, 300, ""},
      {{kSettings, "-P", "lp0"}, 1800, ""},  // a listing takes no lock
      {{kPaperTool, "-P", "lp0", "-d", "Keep0"}, 0, ""},
      {{kPaperTool, "-P", "lp0", "-n", "Box", "-w", "29", "-h", "70"},
       1800,
       kPaperTool + ": waiting for another change of " + kModel + " to finish\n"},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& a : c.argv) what += a + " ";
    SCOPED_TRACE(what + "with the lock held for " + std::to_string(c.hold_ms) + " ms");
    WriteModel();
    const std::string rc = ReadWholeFile(kRc), func = ReadWholeFile(kFunc);
    std::unique_ptr<OtherChange> other;
    if (c.hold_ms > 0) other = std::make_unique<OtherChange>(c.hold_ms);
    const auto start = std::chrono::steady_clock::now();
    RunResult r = RunProgram(kBin + "/" + c.argv[0], c.argv);
    const long long took = ElapsedMs(start);
    other.reset();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, c.err);
    const bool bChanges = c.argv.size() > 3;
    if (bChanges && c.hold_ms > 0) {
      EXPECT_GE(took, c.hold_ms - 100) << "ran while the lock was held";
    }
    if (!bChanges || c.hold_ms == 0) {
      EXPECT_LT(took, 1000) << "waited for nothing";
    }
    // The run did its work once the lock was free.
    if (c.argv[0] == kSettings && bChanges) {
      EXPECT_NE(ReadWholeFile(kRc), rc);
    }
    if (c.argv[0] == kPaperTool) {
      EXPECT_NE(ReadWholeFile(kFunc), func);
    }
  }
}

}  // namespace
