// What a less trusted member of the operators' group can plant in a model's
// data directory, and what root's next runs do with it.
//
// An administrator may open a model's directory bin/inf to a group: here the
// directory is root:lp 2775 and the data files root:lp 0664. A member may then
// put anything at any name in it (a commit record, staging files, symbolic
// and hard links, fifos) before root runs the tools. Root's runs must not be
// steered by any of it into a file outside the model, must not write through
// a planted name, must not hang, and readers must still read; a member's own
// change that was cut short must still be finished.
//
// The member is simulated by files made here and given to uid 65534, or is a
// real run of that user through setpriv where the member's run itself
// matters. The programs are the fault copies (data root under FAULT_HOME),
// run under per-model names on two models that the fault tests use too, and
// the merge of an upgrade, told the fault home's root; so these tests hold
// the fault home's lock (the readers' test lays its model on a disk in the
// build tree, linked from the data root). Every run has a time limit: a run
// that hangs fails its test. Root only; skipped otherwise.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const std::string kHome = FAULT_HOME;
const std::string kRoot = kHome + "/root";
const std::string kBin = kHome + "/bin";
// What these tests keep outside the models: the victims, the member's own
// files and the companions' logs.
const std::string kAside = kHome + "/planted";
// A directory on a disk (in the build tree) for the model of the test that
// needs a commit's flushes to take time.
const std::string kDisk = std::string(DISK_DIR) + "/planted-disk";

constexpr uid_t kMember = 65534;
constexpr gid_t kOperators = 7;  // lp, the group the directory is opened to
// Long enough for a run on a busy machine; a run that hangs is killed then.
constexpr int kTimeoutMs = 10000;

struct Model {
  std::string name, inf, func, rc, paperinf, area, record, companion, log;
  std::string settings, labels;  // the programs' per-model names
  // The four data files, in the order of Texts.
  std::vector<std::string> files() const { return {func, rc, paperinf, area}; }
};

Model ModelNamed(const std::string& name) {
  Model m;
  m.name = name;
  m.inf = kRoot + "/" + name + "/bin/inf";
  m.func = m.inf + "/sv" + name + "func";
  m.rc = m.inf + "/sv" + name + "rc";
  m.paperinf = m.inf + "/paperinf" + name;
  m.area = m.inf + "/ImagingArea";
  m.record = m.inf + "/commit.$$$";
  m.companion = kRoot + "/" + name + "/bin/lpd/svpapertoolcups";
  m.log = kAside + "/companion-" + name + ".log";
  m.settings = "svconflpr_" + name;
  m.labels = "svpapertoollpr_" + name;
  return m;
}

const Model kA = ModelNamed("vx850nvc");
const Model kB = ModelNamed("vx830nvc");

// A model's four data files: function, rc, paperinf, ImagingArea.
using Texts = std::vector<std::string>;

const std::string kBoxId = "SvL_62X1_____033E0507AAAA";

Texts InitialTexts(const Model& m) {
  return {
      "# function file of " + m.name +
          "\n[SelectionItem]\nCopies={\"1~999\"}\nCutLabel={\"1~99\"}\nBrightness={\"-5~5\"}\n"
          "Contrast={\"-5~5\"}\nCollate={OFF,ON}\nCutAtEnd={OFF,ON}\n"
          "Halftone={ERROR,BINARY,DITHER}\nMediaSize={29x90,62x29}\n[CustomTape]\n" +
          kBoxId + "/Box\n",
      "[lp0]\nCopies=1\nCollate=OFF\nCutLabel=1\nCutAtEnd=ON\nHalftone=ERROR\nMediaSize=29x90\n",
      "29x90:\t306\t991\n" + kBoxId + "/Box:\t695\t872\n",
      "29x90:\t4.32\t8.40\t77.76\t246.39\n" + kBoxId + ":\t4.32\t8.40\t171.16\t218.03\n"};
}

// The rc file that "-copy 3" writes over the initial one.
const std::string kRcCopy3 =
    "[lp0]\nCopies=3\nCollate=OFF\nCutLabel=1\nCutAtEnd=ON\nTrimtape=OFF\nCompress=OFF\nVladst=OFF\n"
    "Brightness=0\nContrast=0\nHalftone=ERROR\nMirrorPrinting=OFF\nQuality=SPEED\n"
    "Resolution=300\nFeed=0\nMediaSize=29x90\n";

// --show of the initial settings, with the line of the media sizes given.
std::string ShowText(const std::string& media) {
  return "-copy/Copies: *1 (1~999)\n-collate/Collate: *OFF ON\n-cutlabel/CutLabel: *1 (1~99)\n"
         "-cutend/CutAtEnd: OFF *ON\n-trimtape/Trimtape: *OFF\n-compress/Compress: *OFF\n"
         "-vladst/Vladst: *OFF\n-brit/Brightness: *0 (-5~5)\n-cont/Contrast: *0 (-5~5)\n"
         "-half/Halftone: *ERROR BINARY DITHER\n-mirro/MirrorPrinting: *OFF\n"
         "-quality/Quality: *SPEED\n-reso/Resolution: *300\n-feed/Feed: *0 (0~0)\n"
         "-media/MediaSize: " +
         media + "\n";
}
const std::string kShow = ShowText("*29x90 62x29 Box");
const std::string kExport = "Box\t62\t80\t" + kBoxId + "\n";

// A format that the tests add, with what its lines hold.
struct Format {
  std::string name, width, length;
  std::string id_prefix;      // the new ID's 20 characters before its time
  std::string paperinf_tail;  // after "<ID>/<name>" in paperinf
  std::string area_tail;      // after "<ID>" in ImagingArea
  std::vector<std::string> AddArgs(const Model& m) const {
    return {m.labels, "-P", "lp0", "-n", name, "-w", width, "-h", length};
  }
};
const Format kCrate = {
    "Crate", "29", "70", "SvL_29X1_____051D046", ":\t306\t754\n", ":\t4.32\t8.40\t77.76\t189.72\n"};
const Format kLid = {
    "Lid", "62", "29", "SvL_62X1_____033E01D", ":\t695\t271\n", ":\t4.32\t8.40\t171.16\t73.68\n"};
const Format kTmp = {
    "Tmp", "29", "70", "SvL_29X1_____031D046", ":\t306\t754\n", ":\t4.32\t8.40\t77.76\t189.72\n"};

// `texts` after the add of `format` with ID `id`: the entry right after
// "[CustomTape]", the paperinf and ImagingArea lines at the ends.
Texts WithFormat(Texts texts, const Format& format, const std::string& id) {
  const std::string mark = "[CustomTape]\n";
  texts[0].insert(texts[0].find(mark) + mark.size(), id + "/" + format.name + "\n");
  texts[2] += id + "/" + format.name + format.paperinf_tail;
  texts[3] += id + format.area_tail;
  return texts;
}

// The ID of the first entry after "[CustomTape]" when it is `name`'s.
std::string FirstEntryId(const std::string& func, const std::string& name) {
  const std::string mark = "[CustomTape]\n";
  const size_t at = func.find(mark);
  if (at == std::string::npos) return "";
  const size_t start = at + mark.size();
  const size_t end = func.find('\n', start);
  const std::string line = func.substr(start, end == std::string::npos ? end : end - start);
  if (line.size() != 26 + name.size() || line[25] != '/' || line.substr(26) != name) return "";
  return line.substr(0, 25);
}

// What the logging companion records of an add: the delete of the same name,
// then the add.
std::string AddCalls(const Format& format, const std::string& id) {
  return "-P\nlp0\n-d\n" + format.name + "\n-show\n1\n==\n-P\nlp0\n-n\n" + format.name + "\n-w\n" +
         format.width + "\n-h\n" + format.length + "\n-specid\n" + id + "\n-show\n1\n==\n";
}

// A record as a run writes it, naming `targets`.
std::string RecordText(const std::vector<std::string>& targets) {
  std::string text = "solvik commit 1\n";
  for (const std::string& target : targets) {
    text += std::to_string(target.size()) + ":" + target + "\n";
  }
  return text + "end\n";
}

// ---------------------------------------------------------------------------
// Files

// A regular file larger than this is described by its size, the blocks it
// holds and the time it was last written instead of its bytes: the giant
// sparse data files are never read whole.
constexpr off_t kDescribedBytes = off_t{64} << 20;

// What the tests compare of a directory entry: its type, owner, group,
// permission bits and inode, and its bytes or where it points. The count of
// hard links is left out; the tests that care look at it themselves.
std::string Describe(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "missing";
  char facts[96];
  snprintf(facts, sizeof facts, "%u:%u %04o inode %llu", static_cast<unsigned>(st.st_uid),
           static_cast<unsigned>(st.st_gid), static_cast<unsigned>(st.st_mode & 07777),
           static_cast<unsigned long long>(st.st_ino));
  if (S_ISLNK(st.st_mode)) {
    std::error_code ignored;
    return std::string("link ") + facts + " -> " + fs::read_symlink(path, ignored).string();
  }
  if (S_ISFIFO(st.st_mode)) return std::string("fifo ") + facts;
  if (S_ISDIR(st.st_mode)) return std::string("directory ") + facts;
  if (!S_ISREG(st.st_mode)) return std::string("other ") + facts;
  if (st.st_size > kDescribedBytes) {
    char large[128];
    snprintf(large, sizeof large, ", %lld bytes in %lld blocks, written %lld.%09ld",
             static_cast<long long>(st.st_size), static_cast<long long>(st.st_blocks),
             static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
    return std::string("file ") + facts + large;
  }
  return std::string("file ") + facts + "\n" + ReadWholeFile(path);
}

unsigned LinkCount(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_nlink) : 0;
}

std::string OwnerAndMode(const std::string& path) {
  const std::string d = Describe(path);
  return d.substr(0, d.find(" inode"));
}

using Snapshot = std::map<std::string, std::string>;

// Every entry of both models' directories and of the files aside, described.
Snapshot TakeSnapshot() {
  Snapshot snapshot;
  for (const std::string& dir : {kRoot + "/" + kA.name, kRoot + "/" + kB.name, kAside}) {
    snapshot[dir] = Describe(dir);
    std::error_code error;
    for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end;
         it.increment(error)) {
      snapshot[it->path().string()] = Describe(it->path().string());
    }
  }
  return snapshot;
}

// Reports every entry that changed, went or came between two snapshots.
void ExpectUnchanged(const Snapshot& before, const std::string& what) {
  const Snapshot after = TakeSnapshot();
  for (const auto& [path, was] : before) {
    const auto it = after.find(path);
    const std::string now = it == after.end() ? "gone" : it->second;
    EXPECT_EQ(now, was) << what << ": " << path << " changed";
  }
  for (const auto& [path, now] : after) {
    EXPECT_EQ(before.count(path), 1u) << what << ": " << path << " appeared: " << now;
  }
}

Texts ReadTexts(const Model& m) {
  Texts texts;
  for (const std::string& path : m.files()) texts.push_back(ReadWholeFile(path));
  return texts;
}

// Model A's files after `argv` made its change on `initial`: the label
// tool's add of Crate (under a new ID), or the settings tool's -copy 3.
void ExpectChangeMade(const std::vector<std::string>& argv, const Texts& initial,
                      const std::string& what) {
  Texts want = initial;
  if (argv[0] == kA.labels) {
    const std::string id = FirstEntryId(ReadWholeFile(kA.func), kCrate.name);
    EXPECT_TRUE(IsNewLabelId(id, kCrate.id_prefix)) << what << ": " << id;
    want = WithFormat(initial, kCrate, id);
  } else {
    want[1] = kRcCopy3;
  }
  EXPECT_EQ(ReadTexts(kA), want) << what;
}

// Writes `content` to a new file at `path` (whatever was there goes) with
// the owner, group and mode given.
void PutFile(const std::string& path, const std::string& content, uid_t owner, gid_t group,
             mode_t mode) {
  std::error_code ignored;
  fs::remove(path, ignored);
  WriteWholeFile(path, content);
  ASSERT_EQ(chown(path.c_str(), owner, group), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// Replaces whatever is at `path` by a symbolic link to `target` owned by
// `owner` (the link itself).
void PutLink(const std::string& path, const std::string& target, uid_t owner) {
  std::error_code ignored;
  fs::remove(path, ignored);
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
  ASSERT_EQ(lchown(path.c_str(), owner, owner), 0) << path;
}

// A directory of root's made anew with `mode`.
void PutDirectory(const std::string& path, mode_t mode) {
  fs::remove_all(path);
  fs::create_directories(path);
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// ---------------------------------------------------------------------------
// Programs

// The companion: records each argument on a line of its own and "==" after
// each call, in the model's log, and succeeds.
std::string CompanionScript(const Model& m) {
  return "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + m.log +
         "'; done\nprintf '==\\n' >> '" + m.log + "'\nexit 0\n";
}

// Lays out a model as the administrator opened it to the group: bin/inf
// root:lp 2775 holding the initial data files root:lp 0664, the logging
// companion, and an empty log that a member's run may write too.
//
// With `place`, the model's directory lies there and the data root holds a
// link to it.
void WriteModel(const Model& m, const std::string& place = "") {
  fs::remove_all(kRoot + "/" + m.name);
  if (!place.empty()) {
    PutDirectory(place + "/" + m.name, 0755);
    fs::create_directory_symlink(place + "/" + m.name, kRoot + "/" + m.name);
  }
  PutDirectory(m.inf, 02775);
  ASSERT_EQ(chown(m.inf.c_str(), 0, kOperators), 0);
  ASSERT_EQ(chmod(m.inf.c_str(), 02775), 0);  // the chown cleared the set-group-ID bit
  const Texts texts = InitialTexts(m);
  const std::vector<std::string> files = m.files();
  for (size_t i = 0; i < files.size(); ++i) PutFile(files[i], texts[i], 0, kOperators, 0664);
  WriteWholeFile(m.companion, CompanionScript(m));
  chmod(m.companion.c_str(), 0755);
  PutFile(m.log, "", 0, 0, 0666);
}

// The shipped data that the merge of an upgrade merges a model's files with,
// root's, outside bin/inf: the initial files as the new defaults and as the
// base they were made from, so that a merge of the initial files changes
// nothing.
void WriteShippedData(const Model& m) {
  const Texts texts = InitialTexts(m);
  const std::vector<std::string> files = m.files();
  for (const char* sub : {"/share/defaults/", "/share/merge-base/"}) {
    const std::string dir = kRoot + "/" + m.name + sub;
    PutDirectory(dir, 0755);
    for (size_t i = 0; i < files.size(); ++i) {
      PutFile(dir + fs::path(files[i]).filename().string(), texts[i], 0, 0, 0644);
    }
  }
}

// The merge of an upgrade, of model `m` alone.
std::vector<std::string> MergeArgs(const Model& m) {
  return {"solvik-merge-data", "--root", kRoot, m.name};
}

// What the merge says when a file of model `m` is refused with `line`: the
// line, then that the model's merge failed (its status then is that of a
// failed merge, not the tools' refusal status).
std::string MergeRefusal(const Model& m, const std::string& line) {
  return line + "solvik-merge-data: " + m.name + ": merge failed: Operation not permitted\n";
}

RunOptions Limited() {
  RunOptions options;
  options.timeout_ms = kTimeoutMs;
  return options;
}

// Runs a program as root under its per-model name argv[0].
RunResult RunAsRoot(const std::vector<std::string>& argv) {
  return RunProgram(kBin + "/" + argv[0], argv, Limited());
}

// What a bounded run may take: its address space (under the sanitizers, one
// allocation), and the size of any file it writes (the data files here hold
// well under a kilobyte).
constexpr long long kBoundedMemory = 1LL << 30;
constexpr int kBoundedAllocationMb = 256;
constexpr long long kBoundedWrite = 1LL << 20;

// Runs a program as root as RunAsRoot does, with what it may take bounded: a
// run that reads a giant data file after all fails on its memory (under the
// sanitizers, on one allocation), its file size or its time limit, rather
// than filling the machine's memory or disk.
RunResult RunAsRootBounded(const std::vector<std::string>& argv) {
  std::vector<std::string> full = {"env", "PATH=" + kBin + ":/usr/bin:/bin"};
  if (kSanitized) {
    const char* asan = getenv("ASAN_OPTIONS");
    full.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
                   "max_allocation_size_mb=" + std::to_string(kBoundedAllocationMb));
  } else {
    full.insert(full.end(), {"prlimit", "--as=" + std::to_string(kBoundedMemory), "--"});
  }
  full.insert(full.end(), argv.begin(), argv.end());
  RunOptions options = Limited();
  options.file_size_limit = kBoundedWrite;
  return RunProgram("/usr/bin/env", full, options);
}

// Runs a program as the member, in the operators' group.
RunResult RunAsMember(const std::vector<std::string>& argv) {
  std::vector<std::string> full = {"setpriv",
                                   "--reuid=" + std::to_string(kMember),
                                   "--regid=" + std::to_string(kMember),
                                   "--groups=" + std::to_string(kOperators),
                                   "/usr/bin/env",
                                   "PATH=" + kBin + ":/usr/bin:/bin"};
  full.insert(full.end(), argv.begin(), argv.end());
  return RunProgram("/usr/bin/setpriv", full, Limited());
}

std::string Shown(const std::vector<std::string>& argv) {
  std::string text;
  for (const std::string& a : argv) text += (text.empty() ? "" : " ") + a;
  return text;
}

void ExpectRun(const RunResult& r, int status, const std::string& out, const std::string& err,
               const std::string& what) {
  EXPECT_FALSE(r.timed_out) << what << ": still running after " << kTimeoutMs << " ms";
  EXPECT_EQ(r.status, status) << what;
  EXPECT_EQ(r.out, out) << what;
  EXPECT_EQ(r.err, err) << what;
}

// Runs every command at the same moment, each as RunAsRoot does: each child waits
// until the gate pipe is closed. Returns their results in order.
std::vector<RunResult> RunTogether(const std::vector<std::vector<std::string>>& commands) {
  TempDir out("planted-test");
  int gate[2];
  EXPECT_EQ(pipe(gate), 0);
  std::vector<pid_t> children;
  fflush(nullptr);
  for (size_t i = 0; i < commands.size(); ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(gate[1]);
      char c;
      while (read(gate[0], &c, 1) > 0) {
      }
      const RunResult r = RunAsRoot(commands[i]);
      const std::string base = out.path() + "/" + std::to_string(i);
      WriteWholeFile(base + ".out", r.out);
      WriteWholeFile(base + ".err", r.err);
      WriteWholeFile(base + ".status",
                     std::to_string(r.status) + (r.timed_out ? " timed out" : ""));
      _exit(0);
    }
    children.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  std::vector<RunResult> results;
  for (size_t i = 0; i < commands.size(); ++i) {
    int status = 0;
    waitpid(children[i], &status, 0);
    const std::string base = out.path() + "/" + std::to_string(i);
    RunResult r;
    r.out = ReadWholeFile(base + ".out");
    r.err = ReadWholeFile(base + ".err");
    const std::string shown = ReadWholeFile(base + ".status");
    r.status = atoi(shown.c_str());
    r.timed_out = shown.find("timed out") != std::string::npos;
    results.push_back(r);
  }
  return results;
}

class PlantedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "planting files of another user and running root's runs needs root";
    }
    ASSERT_EQ(access("/usr/bin/setpriv", X_OK), 0) << "setpriv (util-linux) is needed";
    umask(022);
    static bool bInstalled = false;
    if (!bInstalled) {
      for (const std::string& dir : {kHome, kBin, kRoot}) {
        fs::create_directories(dir);
        chmod(dir.c_str(), 0755);  // the member passes through
      }
      for (const Model* m : {&kA, &kB}) {
        CopyExecutable(FaultProgram(SETTINGS_EXE), kBin + "/" + m->settings);
        CopyExecutable(FaultProgram(PAPERTOOL_EXE), kBin + "/" + m->labels);
      }
      CopyExecutable(FaultProgram(MERGE_EXE), kBin + "/solvik-merge-data");
      bInstalled = true;
    }
    PutDirectory(kAside, 0755);
    WriteModel(kA);
    WriteModel(kB);
  }

  void TearDown() override {
    if (geteuid() != 0) return;
    fs::remove_all(kAside);
    fs::remove_all(kDisk);
    fs::remove_all(kRoot + "/" + kA.name);
    fs::remove_all(kRoot + "/" + kB.name);
  }

  // The listing of the initial files, from a run with nothing planted.
  static std::string CleanListing() {
    const RunResult r = RunAsRoot({kA.settings, "-P", "lp0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Usage on lp0:\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("   Box       : Box\n"), std::string::npos) << r.out;
    return r.out;
  }
};

// ---------------------------------------------------------------------------
// A commit record naming a file outside the model

// A record that names a file of root's outside the model, with the member's
// bytes staged beside that file (in a directory the member may write, as
// /tmp), renames nothing: the file keeps its bytes, mode, owner and inode.
// Writers refuse with one line naming the record; readers say the same line
// and read the files as they are.
TEST_F(PlantedTest, RecordNamingAFileOutsideTheModelRenamesNothing) {
  const std::string listing = CleanListing();
  const std::string shared = kAside + "/shared";
  const std::string victim = shared + "/victim";
  struct Plant {
    const char* title;
    bool own_first;  // the record names a data file of the model before the victim
  } plants[] = {{"a record naming the victim alone", false},
                {"a record naming the function file, then the victim", true}};
  struct Command {
    std::vector<std::string> argv;
    int status;
    std::string out;
  } commands[] = {
      {{kA.settings, "-P", "lp0", "--show"}, 0, kShow},
      {{kA.settings, "-P", "lp0"}, 0, listing},
      {{kA.labels, "-P", "lp0", "--export"}, 0, kExport},
      {{kA.settings, "-P", "lp0", "-copy", "3"}, 255, ""},
      {kCrate.AddArgs(kA), 255, ""},
      {{kA.labels, "-P", "lp0", "-d", "Box"}, 255, ""},
  };
  for (const Plant& p : plants) {
    for (const Command& c : commands) {
      const std::string what = std::string(p.title) + ", " + Shown(c.argv);
      WriteModel(kA);
      PutDirectory(shared, 01777);
      PutFile(victim, "root's own bytes\n", 0, 0, 0644);
      PutFile(victim + ".$$$", "the member's bytes\n", kMember, kMember, 0644);
      std::vector<std::string> targets = {victim};
      if (p.own_first) {
        PutFile(kA.func + ".$$$", "the member's function file\n", kMember, kOperators, 0664);
        targets.insert(targets.begin(), kA.func);
      }
      PutFile(kA.record, RecordText(targets), kMember, kOperators, 0644);
      const Snapshot before = TakeSnapshot();
      const unsigned long long victim_inode = InodeOf(victim);

      const RunResult r = RunAsRoot(c.argv);
      ExpectRun(r, c.status, c.out,
                c.argv[0] + ": " + kA.record + ": names " + victim +
                    ", which is not a data file of this model: nothing renamed\n",
                what);
      EXPECT_EQ(ReadWholeFile(victim), "root's own bytes\n") << what;
      EXPECT_EQ(OwnerAndMode(victim), "file 0:0 0644") << what;
      EXPECT_EQ(InodeOf(victim), victim_inode) << what;
      EXPECT_EQ(ReadWholeFile(kA.log), "") << what << ": the companion was asked";
      ExpectUnchanged(before, what);
    }
  }
}

// ---------------------------------------------------------------------------
// Symbolic links at data files

// A member's link at a data file, to a file of root's the member may not
// even read, is not followed: each run that meets it refuses with one line
// naming it, changes nothing and, for an add, asks the companion nothing.
// The same link made by root, as an administrator makes one, keeps working.
TEST_F(PlantedTest, MembersLinkAtADataFileIsNotFollowed) {
  const std::string vault = kAside + "/vault";
  const std::string secret = vault + "/secret";
  struct Case {
    std::string link;  // the data file the member replaced by a link
    std::vector<std::string> argv;
  } cases[] = {
      {kA.func, kCrate.AddArgs(kA)},
      {kA.rc, kCrate.AddArgs(kA)},
      {kA.paperinf, kCrate.AddArgs(kA)},
      {kA.area, kCrate.AddArgs(kA)},
      {kA.area, {kA.labels, "-P", "lp0", "-d", "Box"}},
      {kA.func, {kA.settings, "-P", "lp0", "-copy", "3"}},
      {kA.rc, {kA.settings, "-P", "lp0", "-copy", "3"}},
      {kA.rc, {kA.settings, "-P", "lp0", "--show"}},
      {kA.paperinf, {kA.labels, "-P", "lp0", "--export"}},
  };
  for (const Case& c : cases) {
    const std::string what = Shown(c.argv) + " with " + c.link + " the member's link";
    WriteModel(kA);
    PutDirectory(vault, 0711);
    PutFile(secret, "root's secret\n", 0, 0, 0600);
    PutLink(c.link, secret, kMember);
    const Snapshot before = TakeSnapshot();

    const RunResult r = RunAsRoot(c.argv);
    ExpectRun(r, 255, "",
              c.argv[0] + ": " + c.link +
                  ": a symbolic link of uid 65534: not followed (only root's, the directory "
                  "owner's and your own are)\n",
              what);
    EXPECT_EQ(ReadWholeFile(kA.log), "") << what << ": the companion was asked";
    ExpectUnchanged(before, what);
  }

  // Root's link to a file in a directory of root's: the file it points to is
  // replaced beside it, and the link stays.
  WriteModel(kA);
  const std::string admin = kAside + "/admin";
  const std::string kept = admin + "/ImagingArea-" + kA.name;
  PutDirectory(admin, 0755);
  const Texts initial = InitialTexts(kA);
  PutFile(kept, initial[3], 0, kOperators, 0664);
  PutLink(kA.area, kept, 0);
  const RunResult r = RunAsRoot(kCrate.AddArgs(kA));
  ExpectRun(r, 0, "", "", "an add through root's link");
  const std::string id = FirstEntryId(ReadWholeFile(kA.func), kCrate.name);
  EXPECT_TRUE(IsNewLabelId(id, kCrate.id_prefix)) << id;
  const Texts want = WithFormat(initial, kCrate, id);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(kA.area)));
  EXPECT_EQ(fs::read_symlink(kA.area).string(), kept);
  EXPECT_EQ(ReadWholeFile(kept), want[3]);
  EXPECT_EQ(OwnerAndMode(kept), "file 0:7 0664");
  EXPECT_EQ(ReadWholeFile(kA.func), want[0]);
  EXPECT_EQ(ReadWholeFile(kA.paperinf), want[2]);
  EXPECT_EQ(ReadWholeFile(kA.rc), want[1]);
  EXPECT_EQ(ReadWholeFile(kA.log), AddCalls(kCrate, id));
  EXPECT_FALSE(PathExists(kept + ".$$$"));
  EXPECT_FALSE(PathExists(kA.area + ".$$$"));
  EXPECT_FALSE(PathExists(kA.record));
}

// ---------------------------------------------------------------------------
// Hard links

// A staging file that is a hard link to a file of root's is never written
// through and never renamed onto a data file: beside a complete record that
// names it the record is refused; without one it is removed, and the change
// goes on. Either way root's file keeps its bytes, mode, owner and inode.
TEST_F(PlantedTest, HardLinkedStagingFileIsNeitherWrittenThroughNorRenamed) {
  const std::string vault = kAside + "/vault";
  const std::string keep = vault + "/keep";
  const std::string staging = kA.func + ".$$$";
  const std::string refusal = ": " + kA.record + ": names " + staging +
                              ", which is not a staging file (a regular file with one link): "
                              "nothing renamed\n";
  const Texts initial = InitialTexts(kA);
  struct Case {
    bool record;
    std::vector<std::string> argv;
    int status;
    std::string out;
  } cases[] = {
      {true, kCrate.AddArgs(kA), 255, ""},
      {true, {kA.settings, "-P", "lp0", "-copy", "3"}, 255, ""},
      {true, {kA.settings, "-P", "lp0", "--show"}, 0, kShow},
      {true, {kA.labels, "-P", "lp0", "--export"}, 0, kExport},
      {false, kCrate.AddArgs(kA), 0, ""},
      {false, {kA.settings, "-P", "lp0", "-copy", "3"}, 0, ""},
  };
  for (const Case& c : cases) {
    const std::string what =
        Shown(c.argv) + (c.record ? " beside a complete record" : " without a record");
    WriteModel(kA);
    PutDirectory(vault, 0711);
    PutFile(keep, "root's file\n", 0, 0, 0600);
    // The member's link (possible where fs.protected_hardlinks is off, or
    // to a file the member may write).
    ASSERT_EQ(link(keep.c_str(), staging.c_str()), 0);
    if (c.record) {
      PutFile(kA.paperinf + ".$$$", "the member's paperinf\n", kMember, kOperators, 0664);
      PutFile(kA.record, RecordText({kA.func, kA.paperinf}), kMember, kOperators, 0644);
    }
    const Snapshot before = TakeSnapshot();
    const unsigned long long keep_inode = InodeOf(keep);

    const RunResult r = RunAsRoot(c.argv);
    ExpectRun(r, c.status, c.out, c.record ? c.argv[0] + refusal : "", what);
    EXPECT_EQ(ReadWholeFile(keep), "root's file\n") << what;
    EXPECT_EQ(OwnerAndMode(keep), "file 0:0 0600") << what;
    EXPECT_EQ(InodeOf(keep), keep_inode) << what;
    if (c.record) {
      ExpectUnchanged(before, what);
      continue;
    }
    // The staging name is gone, and with it the second link.
    EXPECT_FALSE(PathExists(staging)) << what;
    EXPECT_EQ(LinkCount(keep), 1u) << what;
    ExpectChangeMade(c.argv, initial, what);
  }
}

// A data file with a second hard link is used only when it is root's (or the
// directory owner's, or the running user's): one of the member's is refused
// by every run that reads it, with one line naming it, and nothing changes.
TEST_F(PlantedTest, DataFileHardLinkedToAnotherUsersFileIsRefused) {
  const std::string own = kAside + "/member";
  const Texts initial = InitialTexts(kA);
  struct Case {
    size_t file;  // index in Texts
    uid_t owner;
    std::vector<std::string> argv;
    int status;
  } cases[] = {
      {2, kMember, kCrate.AddArgs(kA), 255},
      {2, kMember, {kA.labels, "-P", "lp0", "--export"}, 255},
      {1, kMember, {kA.settings, "-P", "lp0", "-copy", "3"}, 255},
      {1, kMember, {kA.settings, "-P", "lp0", "--show"}, 255},
      {2, 0, kCrate.AddArgs(kA), 0},
      {1, 0, {kA.settings, "-P", "lp0", "-copy", "3"}, 0},
  };
  for (const Case& c : cases) {
    const std::string path = kA.files()[c.file];
    const std::string other = own + "/" + fs::path(path).filename().string();
    const std::string what = Shown(c.argv) + " with " + path + " a hard link of uid " +
                             std::to_string(c.owner) + "'s file";
    WriteModel(kA);
    PutDirectory(own, 0755);
    ASSERT_EQ(chown(own.c_str(), c.owner, c.owner), 0);
    PutFile(other, initial[c.file], c.owner, c.owner, 0664);
    fs::remove(path);
    ASSERT_EQ(link(other.c_str(), path.c_str()), 0);
    const Snapshot before = TakeSnapshot();

    const RunResult r = RunAsRoot(c.argv);
    if (c.status != 0) {
      ExpectRun(r, 255, "",
                c.argv[0] + ": " + path +
                    ": a file of uid 65534 with 2 hard links: not used (only root's, the "
                    "directory owner's and your own are)\n",
                what);
      EXPECT_EQ(ReadWholeFile(kA.log), "") << what << ": the companion was asked";
      ExpectUnchanged(before, what);
      continue;
    }
    ExpectRun(r, 0, "", "", what);
    ExpectChangeMade(c.argv, initial, what);
    // The data file was replaced; the other name keeps the old bytes.
    EXPECT_EQ(ReadWholeFile(other), initial[c.file]) << what;
  }
}

// A symbolic link of root's with a relative target, made in a directory of
// root's where that target names the file it means, and hard-linked into
// bin/inf (as a member can where fs.protected_hardlinks is off: the link is
// still root's) is not followed: from bin/inf the same target names another
// file of root's. Each run that would follow it refuses with one line naming
// it, changes nothing, and for a label change asks the companion nothing.
TEST_F(PlantedTest, HardLinkedSymbolicLinkIsNotFollowed) {
  // The file the target names from bin/inf, and the file it names from the
  // link's own directory, which lies one level deeper below the fault home.
  const std::string reached = kAside + "/x/target";
  const std::string target = fs::relative(reached, kA.inf).string();
  const std::string home = kAside + "/etc/solvik/" + kA.name + "/inf";
  const std::string meant = (fs::path(home) / target).lexically_normal().string();
  const std::string own = home + "/ImagingArea";
  ASSERT_EQ(target.rfind("../", 0), 0u) << target;
  ASSERT_NE(meant, reached);
  const std::string reached_text = "root's file, which no run of the tools may change\n";
  const std::string labels = kAside + "/labels.tsv";
  const Texts initial = InitialTexts(kA);

  // Without the hard link the merge of the initial files changes nothing,
  // so that each refusal below is the link's.
  WriteShippedData(kA);
  Snapshot before = TakeSnapshot();
  ExpectRun(RunAsRoot(MergeArgs(kA)), 0, "", "", "the merge of the initial files");
  ExpectUnchanged(before, "the merge of the initial files");

  struct Case {
    std::string file;  // the data file that is the hard link
    std::vector<std::string> argv;
  } cases[] = {
      {kA.area, kCrate.AddArgs(kA)},
      {kA.area, {kA.labels, "-P", "lp0", "-d", "Box"}},
      {kA.area, {kA.labels, "-P", "lp0", "--import", labels}},
      {kA.area, MergeArgs(kA)},
      {kA.rc, {kA.settings, "-P", "lp0", "-copy", "3"}},
      {kA.rc, {kA.settings, "-P", "lp0", "--show"}},
      {kA.rc, MergeArgs(kA)},
  };
  for (const Case& c : cases) {
    const std::string what = Shown(c.argv) + " with " + c.file + " a hard link of root's link";
    WriteModel(kA);
    WriteShippedData(kA);
    PutFile(labels, kCrate.name + "\t" + kCrate.width + "\t" + kCrate.length + "\n", 0, 0, 0644);
    PutDirectory(fs::path(reached).parent_path().string(), 0755);
    PutFile(reached, reached_text, 0, 0, 0644);
    PutDirectory(fs::path(meant).parent_path().string(), 0755);
    PutFile(meant, initial[3], 0, 0, 0644);
    PutDirectory(home, 0755);
    PutLink(own, target, 0);
    fs::remove(c.file);
    ASSERT_EQ(linkat(AT_FDCWD, own.c_str(), AT_FDCWD, c.file.c_str(), 0), 0) << c.file;
    ASSERT_TRUE(fs::is_symlink(fs::symlink_status(c.file))) << c.file;
    ASSERT_EQ(LinkCount(c.file), 2u) << c.file;
    before = TakeSnapshot();
    const unsigned long long reached_inode = InodeOf(reached);

    const RunResult r = RunAsRoot(c.argv);
    const std::string line =
        c.argv[0] + ": " + c.file + ": a symbolic link with 2 hard links: not followed\n";
    if (c.argv[0] == "solvik-merge-data") {
      ExpectRun(r, 1, "", MergeRefusal(kA, line), what);
    } else {
      ExpectRun(r, 255, "", line, what);
    }
    EXPECT_EQ(ReadWholeFile(reached), reached_text) << what;
    EXPECT_EQ(OwnerAndMode(reached), "file 0:0 0644") << what;
    EXPECT_EQ(InodeOf(reached), reached_inode) << what;
    EXPECT_EQ(ReadWholeFile(kA.log), "") << what << ": the companion was asked";
    ExpectUnchanged(before, what);
  }
}

// ---------------------------------------------------------------------------
// Fifos

// A fifo at the record's name or at a data file's makes no run wait: each
// ends at once. A reader that meets the fifo record says so in one line and
// reads the files as they are; a writer refuses with that line. A fifo data
// file is refused by the runs that would read it, and the others do not
// notice it.
TEST_F(PlantedTest, FifosMakeNoRunWait) {
  const std::string listing = CleanListing();
  const std::string record_line =
      ": " + kA.record +
      ": not a commit record (a regular file of at most 65536 bytes): nothing renamed\n";
  auto data_line = [](const std::string& path) {
    return ": " + path + ": not a regular file: not read\n";
  };
  const std::vector<std::string> show = {kA.settings, "-P", "lp0", "--show"};
  const std::vector<std::string> list = {kA.settings, "-P", "lp0"};
  const std::vector<std::string> exp = {kA.labels, "-P", "lp0", "--export"};
  const std::vector<std::string> copy = {kA.settings, "-P", "lp0", "-copy", "3"};
  const std::vector<std::string> add = kCrate.AddArgs(kA);
  struct Case {
    std::string fifo;
    std::vector<std::string> argv;
    int status;
    std::string out;
    std::string err_tail;  // after the program's name; empty for no line
  } cases[] = {
      {kA.record, show, 0, kShow, record_line},
      {kA.record, list, 0, listing, record_line},
      {kA.record, exp, 0, kExport, record_line},
      {kA.record, copy, 255, "", record_line},
      {kA.record, add, 255, "", record_line},
      {kA.func, show, 255, "", data_line(kA.func)},
      {kA.func, exp, 255, "", data_line(kA.func)},
      {kA.func, add, 255, "", data_line(kA.func)},
      {kA.rc, show, 255, "", data_line(kA.rc)},
      {kA.rc, copy, 255, "", data_line(kA.rc)},
      {kA.rc, exp, 0, kExport, ""},
      {kA.paperinf, exp, 255, "", data_line(kA.paperinf)},
      {kA.paperinf, add, 255, "", data_line(kA.paperinf)},
      {kA.paperinf, show, 0, kShow, ""},
      {kA.area, add, 255, "", data_line(kA.area)},
      {kA.area, exp, 0, kExport, ""},
  };
  for (const Case& c : cases) {
    const std::string what = Shown(c.argv) + " with a fifo at " + c.fifo;
    WriteModel(kA);
    std::error_code ignored;
    fs::remove(c.fifo, ignored);
    ASSERT_EQ(mkfifo(c.fifo.c_str(), 0666), 0) << c.fifo;
    ASSERT_EQ(lchown(c.fifo.c_str(), kMember, kOperators), 0);
    const Snapshot before = TakeSnapshot();

    const RunResult r = RunAsRoot(c.argv);
    ExpectRun(r, c.status, c.out, c.err_tail.empty() ? "" : c.argv[0] + c.err_tail, what);
    EXPECT_EQ(ReadWholeFile(kA.log), "") << what << ": the companion was asked";
    ExpectUnchanged(before, what);
  }
  // A settings change does not read ImagingArea: a fifo there is no matter.
  WriteModel(kA);
  fs::remove(kA.area);
  ASSERT_EQ(mkfifo(kA.area.c_str(), 0666), 0);
  ExpectRun(RunAsRoot(copy), 0, "", "", "a settings change beside a fifo ImagingArea");
  EXPECT_EQ(ReadWholeFile(kA.rc), kRcCopy3);
}

// ---------------------------------------------------------------------------
// Giant data files

// A data file made giant (a member's ftruncate makes one in an instant,
// sparse, taking no room) is refused before it is read: each run that would
// read it ends with one line naming it and its size, changes nothing (the
// file keeps its size and inode) and asks the companion nothing. A file of a
// terabyte proves the "before": a run that read it through would not end
// within its time limit, and one that gathered it in memory would end on its
// bound.
TEST_F(PlantedTest, GiantDataFileIsRefusedBeforeItIsRead) {
  const std::string labels = kAside + "/labels.tsv";
  const std::vector<std::string> list = {kA.settings, "-P", "lp0"};
  const std::vector<std::string> show = {kA.settings, "-P", "lp0", "--show"};
  const std::vector<std::string> copy = {kA.settings, "-P", "lp0", "-copy", "3"};
  const std::vector<std::string> add = kCrate.AddArgs(kA);
  const std::vector<std::string> del = {kA.labels, "-P", "lp0", "-d", "Box"};
  const std::vector<std::string> exp = {kA.labels, "-P", "lp0", "--export"};
  const std::vector<std::string> imp = {kA.labels, "-P", "lp0", "--import", labels};
  const std::vector<std::string> merge = MergeArgs(kA);
  // Each run with each data file it reads.
  struct Case {
    std::string file;
    std::vector<std::string> argv;
  } cases[] = {
      {kA.func, list},      {kA.func, show},    {kA.func, copy},    {kA.func, add},
      {kA.func, del},       {kA.func, exp},     {kA.func, imp},     {kA.func, merge},
      {kA.paperinf, add},   {kA.paperinf, del}, {kA.paperinf, exp}, {kA.paperinf, imp},
      {kA.paperinf, merge}, {kA.area, add},     {kA.area, del},     {kA.area, imp},
      {kA.area, merge},
  };
  for (const off_t size : {off_t{8} << 30, off_t{1} << 40}) {
    for (const Case& c : cases) {
      const std::string what =
          Shown(c.argv) + " with " + c.file + " of " + std::to_string(size) + " bytes";
      WriteModel(kA);
      WriteShippedData(kA);
      PutFile(labels, kCrate.name + "\t" + kCrate.width + "\t" + kCrate.length + "\n", 0, 0, 0644);
      ASSERT_EQ(truncate(c.file.c_str(), size), 0) << c.file << ": " << strerror(errno);
      const Snapshot before = TakeSnapshot();
      const unsigned long long inode = InodeOf(c.file);

      const RunResult r = RunAsRootBounded(c.argv);
      const std::string line = c.argv[0] + ": " + c.file + ": a file of " + std::to_string(size) +
                               " bytes: not read (a data file holds at most 268435456 bytes)\n";
      if (c.argv[0] == "solvik-merge-data") {
        ExpectRun(r, 1, "", MergeRefusal(kA, line), what);
      } else {
        ExpectRun(r, 255, "", line, what);
      }
      struct stat st;
      ASSERT_EQ(lstat(c.file.c_str(), &st), 0) << what;
      EXPECT_EQ(st.st_size, size) << what;
      EXPECT_EQ(InodeOf(c.file), inode) << what;
      EXPECT_EQ(ReadWholeFile(kA.log), "") << what << ": the companion was asked";
      ExpectUnchanged(before, what);
    }
  }
}

// ---------------------------------------------------------------------------
// A data file shared by two models

// Model A's ImagingArea is root's link to model B's. Each model's lock and
// record cover its own directory only, so a label format change of either
// model is refused with one line and changes nothing, also when both are
// started at once; the settings tool, which writes only the rc file, still
// works on both.
TEST_F(PlantedTest, DataFileSharedByTwoModelsIsChangedByNeither) {
  const std::string why =
      ": a label format change writes only files of its own model (give each model its own "
      "copy)\n";
  const std::string refusal_a =
      kA.labels + ": " + kA.area + ": ends at the same file as " + kB.area + why;
  const std::string refusal_b =
      kB.labels + ": " + kB.area + ": ends at the same file as " + kA.area + why;
  auto share = [] {
    WriteModel(kA);
    WriteModel(kB);
    PutLink(kA.area, kB.area, 0);
  };

  struct Case {
    std::vector<std::string> argv;
    std::string err;
  } cases[] = {
      {kCrate.AddArgs(kA), refusal_a},
      {kCrate.AddArgs(kB), refusal_b},
      {{kA.labels, "-P", "lp0", "-d", "Box"}, refusal_a},
      {{kB.labels, "-P", "lp0", "-d", "Box"}, refusal_b},
  };
  for (const Case& c : cases) {
    share();
    const Snapshot before = TakeSnapshot();
    ExpectRun(RunAsRoot(c.argv), 255, "", c.err, Shown(c.argv));
    ExpectUnchanged(before, Shown(c.argv));
  }

  for (int round = 0; round < 3; ++round) {
    const std::string what = "adds to both models at once, round " + std::to_string(round);
    share();
    const Snapshot before = TakeSnapshot();
    const std::vector<RunResult> results = RunTogether({kCrate.AddArgs(kA), kCrate.AddArgs(kB)});
    ExpectRun(results[0], 255, "", refusal_a, what);
    ExpectRun(results[1], 255, "", refusal_b, what);
    ExpectUnchanged(before, what);
  }

  for (const Model* m : {&kA, &kB}) {
    const std::string what = "a settings change of " + m->name;
    share();
    const Snapshot before = TakeSnapshot();
    ExpectRun(RunAsRoot({m->settings, "-P", "lp0", "-copy", "3"}), 0, "", "", what);
    Snapshot want = before;
    want.erase(m->rc);
    Snapshot now = TakeSnapshot();
    EXPECT_EQ(ReadWholeFile(m->rc), kRcCopy3) << what;
    now.erase(m->rc);
    EXPECT_EQ(now, want) << what << ": more than its rc file changed";
  }
}

// ---------------------------------------------------------------------------
// Readers beside a writer

// Readers take no lock. While another process adds a format, selects it and
// deletes it again, over and over (the delete changes all four files, the rc
// file among them), about a thousand reads of both tools each succeed and
// each show one of the states between two changes, never a mix.
TEST_F(PlantedTest, ReadersBesideAWriterSeeOnlyWholeStates) {
  const std::vector<std::string> show = {kA.settings, "-P", "lp0", "--show"};
  const std::vector<std::string> list = {kA.settings, "-P", "lp0"};
  const std::vector<std::string> exp = {kA.labels, "-P", "lp0", "--export"};
  const std::vector<std::vector<std::string>> cycle = {
      kTmp.AddArgs(kA),
      {kA.settings, "-P", "lp0", "-media", kTmp.name},
      {kA.labels, "-P", "lp0", "-d", kTmp.name},
  };
  const std::string show_added = ShowText("*29x90 62x29 Tmp Box");
  const std::string show_selected = ShowText("29x90 62x29 *Tmp Box");
  const std::string export_head = kTmp.name + "\t" + kTmp.width + "\t" + kTmp.length + "\t";
  // On a disk, where a commit's flushes take time, as they do in use: in
  // memory a reader would hardly ever meet a change between its record and
  // its last rename.
  PutDirectory(kDisk, 0755);
  WriteModel(kA, kDisk);
  // A function file of some size (2000 comment lines), so that a reader
  // spends a while between its first open and its last.
  std::string filler;
  for (int i = 0; i < 2000; ++i) filler += "# " + std::string(60, '-') + "\n";
  PutFile(kA.func, filler + InitialTexts(kA)[0], 0, kOperators, 0664);

  // One cycle step by step, to know each state's output; the listing with
  // and without Tmp is taken from these quiet reads.
  const std::string listing_without = CleanListing();
  ExpectRun(RunAsRoot(cycle[0]), 0, "", "", Shown(cycle[0]));
  const std::string tmp_id = FirstEntryId(ReadWholeFile(kA.func), kTmp.name);
  ASSERT_TRUE(IsNewLabelId(tmp_id, kTmp.id_prefix)) << tmp_id;
  ExpectRun(RunAsRoot(show), 0, show_added, "", "--show after the add");
  ExpectRun(RunAsRoot(exp), 0, export_head + tmp_id + "\n" + kExport, "", "--export after the add");
  const RunResult listed = RunAsRoot(list);
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
  const std::string listing_with = listed.out;
  EXPECT_NE(listing_with.find("   Tmp       : Tmp\n"), std::string::npos) << listing_with;
  ExpectRun(RunAsRoot(cycle[1]), 0, "", "", Shown(cycle[1]));
  ExpectRun(RunAsRoot(show), 0, show_selected, "", "--show with Tmp selected");
  ExpectRun(RunAsRoot(cycle[2]), 0, "", "", Shown(cycle[2]));
  ExpectRun(RunAsRoot(show), 0, kShow, "", "--show after the delete");
  ExpectRun(RunAsRoot(exp), 0, kExport, "", "--export after the delete");
  ExpectRun(RunAsRoot(list), 0, listing_without, "", "the listing after the delete");
  ASSERT_FALSE(HasFailure());

  // The writer: cycles until told to stop (or the test is gone), and notes
  // each run that fails or says anything.
  TempDir scratch("planted-writer");
  const std::string stop = scratch.path() + "/stop";
  const std::string notes = scratch.path() + "/notes";
  const std::string cycles = scratch.path() + "/cycles";
  const pid_t test = getpid();
  fflush(nullptr);
  const pid_t writer = fork();
  if (writer == 0) {
    std::string noted;
    long count = 0;
    while (!PathExists(stop) && getppid() == test) {
      for (const std::vector<std::string>& argv : cycle) {
        const RunResult r = RunAsRoot(argv);
        if (r.status != 0 || !r.out.empty() || !r.err.empty() || r.timed_out) {
          noted += Shown(argv) + ": status " + std::to_string(r.status) + "\n" + r.out + r.err;
        }
      }
      ++count;
    }
    WriteWholeFile(notes, noted);
    WriteWholeFile(cycles, std::to_string(count));
    _exit(0);
  }

  constexpr int kReads = 999;
  std::set<std::string> seen;  // which states the readers met
  for (int i = 0; i < kReads && !HasFailure(); ++i) {
    const std::vector<std::string>& argv = i % 3 == 0 ? show : i % 3 == 1 ? exp : list;
    const RunResult r = RunAsRoot(argv);
    const std::string what = "read " + std::to_string(i) + ", " + Shown(argv);
    EXPECT_FALSE(r.timed_out) << what;
    EXPECT_EQ(r.status, 0) << what << ": " << r.err;
    EXPECT_EQ(r.err, "") << what;
    if (argv == show) {
      const bool bValid = r.out == kShow || r.out == show_added || r.out == show_selected;
      EXPECT_TRUE(bValid) << what << ": " << r.out;
      seen.insert(r.out == kShow ? "without" : "with");
    } else if (argv == exp) {
      const size_t head = export_head.size();
      const bool bWith = r.out.size() == head + 26 + kExport.size() &&
                         r.out.compare(0, head, export_head) == 0 &&
                         IsNewLabelId(r.out.substr(head, 25), kTmp.id_prefix) &&
                         r.out.compare(head + 25, std::string::npos, "\n" + kExport) == 0;
      EXPECT_TRUE(r.out == kExport || bWith) << what << ": " << r.out;
      seen.insert(bWith ? "with" : "without");
    } else {
      EXPECT_TRUE(r.out == listing_without || r.out == listing_with) << what << ": " << r.out;
      seen.insert(r.out == listing_with ? "with" : "without");
    }
  }
  WriteWholeFile(stop, "");
  int status = 0;
  waitpid(writer, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadWholeFile(notes), "") << "the writer's runs";
  EXPECT_GE(atol(ReadWholeFile(cycles).c_str()), 1) << "the writer made no whole cycle";
  // Both states were met: the reads ran beside the changes.
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_FALSE(PathExists(kA.record));
}

// ---------------------------------------------------------------------------
// Links exchanged during root's runs

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

// The member of the race: a process of uid kMember in the operators' group
// that makes its own symbolic link beside a name in a data directory and
// exchanges the two names, without pause, until it is stopped.
class MemberExchangingNames {
 public:
  // Exchanges made before Ready() returns.
  static constexpr long long kWarmUp = 1000;

  struct Report {
    long long exchanges = 0;
    std::string failure;  // what ended them before the stop, if anything
  };

  // The member's link to `target` is `bait`; it is exchanged with `name`,
  // both in directory `dir`.
  MemberExchangingNames(const std::string& dir, const std::string& name, const std::string& bait,
                        const std::string& target) {
    int stop[2], ready[2], report[2];
    if (pipe2(stop, O_CLOEXEC) != 0 || pipe2(ready, O_CLOEXEC) != 0 ||
        pipe2(report, O_CLOEXEC) != 0) {
      report_of_.failure = std::string("pipe2: ") + strerror(errno);
      return;
    }
    fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0) {
      report_of_.failure = std::string("fork: ") + strerror(errno);
      for (const int fd : {stop[0], stop[1], ready[0], ready[1], report[0], report[1]}) close(fd);
      return;
    }
    if (pid_ == 0) {
      close(stop[1]);
      close(ready[0]);
      close(report[0]);
      Exchange(dir, name, bait, target, stop[0], ready[1], report[1]);
    }
    close(stop[0]);
    close(ready[1]);
    close(report[1]);
    stop_ = stop[1];
    ready_ = ready[0];
    report_ = report[0];
  }
  ~MemberExchangingNames() { Stop(); }
  MemberExchangingNames(const MemberExchangingNames&) = delete;
  MemberExchangingNames& operator=(const MemberExchangingNames&) = delete;

  // Waits until the member has made its link and exchanged the names kWarmUp
  // times. False when it could not: Stop() says why.
  bool Ready() {
    if (pid_ <= 0) return false;
    char c;
    ssize_t n;
    while ((n = read(ready_, &c, 1)) < 0 && errno == EINTR) {
    }
    return n == 1;
  }

  // Stops the member and reports what it did.
  Report Stop() {
    if (pid_ <= 0) return report_of_;
    close(stop_);
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = read(report_, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
      if (n > 0) text.append(buf, static_cast<size_t>(n));
    }
    close(report_);
    close(ready_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    const size_t blank = text.find(' ');
    report_of_.exchanges = atoll(text.c_str());
    report_of_.failure = blank == std::string::npos ? "no report" : text.substr(blank + 1);
    return report_of_;
  }

 private:
  // The member's process. Checks for the stop between batches of exchanges:
  // the stop pipe reads its end once the test closed its side.
  [[noreturn]] static void Exchange(const std::string& dir, const std::string& name,
                                    const std::string& bait, const std::string& target, int stop,
                                    int ready, int report) {
    constexpr long long kBatch = 256;
    long long count = 0;
    std::string failure;
    auto failed = [&failure](const char* call) {
      failure = std::string(call) + ": " + strerror(errno);
    };
    const gid_t groups[] = {kOperators};
    int dir_fd = -1;
    if (fcntl(stop, F_SETFL, O_NONBLOCK) != 0) {
      failed("fcntl");
    } else if (setgroups(1, groups) != 0) {
      failed("setgroups");
    } else if (setgid(kMember) != 0) {
      failed("setgid");
    } else if (setuid(kMember) != 0) {
      failed("setuid");
    } else if ((dir_fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) < 0) {
      failed("open");
    } else if (symlinkat(target.c_str(), dir_fd, bait.c_str()) != 0) {
      failed("symlinkat");
    } else {
      for (bool bStopped = false; !bStopped;) {
        for (long long i = 0; i < kBatch; ++i) {
          if (syscall(SYS_renameat2, dir_fd, name.c_str(), dir_fd, bait.c_str(), RENAME_EXCHANGE) !=
              0) {
            failed("renameat2");
            break;
          }
          if (++count == kWarmUp && write(ready, "r", 1) != 1) failed("write");
        }
        char c;
        bStopped = !failure.empty() || read(stop, &c, 1) == 0;
      }
    }
    const std::string text = std::to_string(count) + " " + failure;
    if (write(report, text.data(), text.size()) < 0) _exit(1);
    _exit(0);
  }

  pid_t pid_ = -1;
  int stop_ = -1, ready_ = -1, report_ = -1;
  Report report_of_;
};

// What the race watches of a file or directory without reading it: inode,
// owner, mode, size, the times it was written and changed, and, with
// bAccess, the time it was last read.
std::string StatusOf(const std::string& path, bool bAccess) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return path + " missing";
  char facts[256];
  snprintf(facts, sizeof facts,
           "inode %llu, %u:%u %04o, %lld bytes, written %lld.%09ld, changed %lld.%09ld",
           static_cast<unsigned long long>(st.st_ino), static_cast<unsigned>(st.st_uid),
           static_cast<unsigned>(st.st_gid), static_cast<unsigned>(st.st_mode & 07777),
           static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
           st.st_mtim.tv_nsec, static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
  std::string text = path + ": " + facts;
  if (bAccess) {
    text +=
        ", read " + std::to_string(st.st_atim.tv_sec) + "." + std::to_string(st.st_atim.tv_nsec);
  }
  return text;
}

// Sets the time `path` was last read back to the epoch. The file system
// then marks any later read (relatime marks one when the mark is older than
// a day, and no file system marks one with noatime).
bool ForgetReads(const std::string& path) {
  const timespec times[2] = {{0, 0}, {0, UTIME_OMIT}};
  return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Whether this file system marks a read in a file's time of last access:
// a probe is read once after ForgetReads.
bool ReadsAreMarked(const std::string& probe) {
  WriteWholeFile(probe, "probe\n");
  if (!ForgetReads(probe)) return false;
  ReadWholeFile(probe);
  struct stat st;
  return stat(probe.c_str(), &st) == 0 && st.st_atim.tv_sec != 0;
}

// The administrator keeps the rc file outside bin/inf and links it in, as
// root. The member makes a link of its own to a file of root's that only
// root may read, and exchanges it with root's link over and over, so that
// the rc file's name is root's link one moment and the member's the next.
// For a minute root lists, shows and changes the settings and adds and
// deletes a label format. A run that meets the member's link may refuse, at
// any step; none may read or write the file the member's link names: it
// keeps its bytes, inode, owner, mode and times (and is never read, where
// the file system marks reads), no run shows its settings, nothing is made
// beside it, and the administrator's rc file holds only what root's runs
// wrote. Runs of every kind still succeed, with the output of the
// administrator's files, and the names were exchanged throughout.
TEST_F(PlantedTest, LinksExchangedDuringRootsRunsNeverReachTheMembersTarget) {
  constexpr auto kRace = std::chrono::seconds(60);
  // Runs of each kind that must succeed among the race's, so that the race
  // went through every kind's reads and writes (on a quiet machine hundreds
  // of each succeed).
  constexpr long kEnoughDone = 10;
  const std::string admin = kAside + "/admin";
  const std::string kept = admin + "/" + fs::path(kA.rc).filename().string();
  const std::string vault = kAside + "/vault";
  const std::string secret = vault + "/secret";
  const std::string bait = fs::path(kA.rc).filename().string() + ".member";
  const std::string marker = "VAULTMARK";
  const std::string secret_text = "[" + marker +
                                  "]\nCopies=77\nCollate=ON\nCutLabel=9\nCutAtEnd=OFF\n"
                                  "Halftone=DITHER\nMediaSize=62x29\n";
  const Texts initial = InitialTexts(kA);
  PutDirectory(admin, 0755);
  PutFile(kept, initial[1], 0, kOperators, 0664);
  PutLink(kA.rc, kept, 0);
  PutDirectory(vault, 0700);
  PutFile(secret, secret_text, 0, 0, 0600);

  // The administrator's rc file after a settings change set `copies`.
  auto rc_with = [](int copies) {
    std::string text = kRcCopy3;
    const std::string from = "Copies=3\n";
    return text.replace(text.find(from), from.size(), "Copies=" + std::to_string(copies) + "\n");
  };
  auto show_with = [](int copies, bool bCrate) {
    std::string text = ShowText(bCrate ? "*29x90 62x29 Crate Box" : "*29x90 62x29 Box");
    const std::string from = "-copy/Copies: *1 ";
    return text.replace(text.find(from), from.size(),
                        "-copy/Copies: *" + std::to_string(copies) + " ");
  };

  // Each kind of run once, undisturbed: its output in each state.
  const std::vector<std::string> list = {kA.settings, "-P", "lp0"};
  const std::vector<std::string> show = {kA.settings, "-P", "lp0", "--show"};
  const std::vector<std::string> add = kCrate.AddArgs(kA);
  const std::vector<std::string> del = {kA.labels, "-P", "lp0", "-d", kCrate.name};
  const std::string listing_without = CleanListing();
  const std::string not_found = "Not found '" + kCrate.name + "'\n";
  ExpectRun(RunAsRoot(del), 0, not_found, "", "a delete of a format not there");
  ExpectRun(RunAsRoot(add), 0, "", "", Shown(add));
  const RunResult listed = RunAsRoot(list);
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
  const std::string listing_with = listed.out;
  EXPECT_NE(listing_with.find("   Crate     : Crate\n"), std::string::npos) << listing_with;
  ExpectRun(RunAsRoot(show), 0, show_with(1, true), "", "--show with Crate");
  ExpectRun(RunAsRoot({kA.settings, "-P", "lp0", "-copy", "4"}), 0, "", "", "-copy 4");
  EXPECT_EQ(ReadWholeFile(kept), rc_with(4));
  ExpectRun(RunAsRoot(del), 0, "", "", Shown(del));
  ExpectRun(RunAsRoot(show), 0, show_with(4, false), "", "--show after the delete");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(kA.rc)));
  ASSERT_FALSE(HasFailure());

  const bool bReadsMarked = ReadsAreMarked(kAside + "/probe");
  ASSERT_TRUE(ForgetReads(secret));
  const std::string secret_status = StatusOf(secret, bReadsMarked);
  const std::string vault_status = StatusOf(vault, false);

  MemberExchangingNames member(kA.inf, fs::path(kA.rc).filename().string(), bait, secret);
  if (!member.Ready()) FAIL() << "the member exchanges no names: " << member.Stop().failure;

  enum class Step { kList, kShowing, kCopy, kAdd, kDelete };
  struct Kind {
    long done = 0, refused = 0;
  };
  std::map<Step, Kind> kinds;
  std::map<std::string, long> refusals;  // each refusal's standard error, counted
  const std::vector<Step> round = {Step::kList, Step::kShowing, Step::kCopy,
                                   Step::kAdd,  Step::kShowing, Step::kDelete};
  int copies = 4;
  bool bCrate = false;
  long runs = 0;
  const auto end = std::chrono::steady_clock::now() + kRace;
  for (int turn = 0; std::chrono::steady_clock::now() < end && !HasFailure(); ++turn) {
    for (const Step step : round) {
      const int copies_asked = turn % 2 == 0 ? 3 : 4;
      const std::vector<std::string> argv =
          step == Step::kList      ? list
          : step == Step::kShowing ? show
          : step == Step::kCopy    ? std::vector<std::string>{kA.settings, "-P", "lp0", "-copy",
                                                              std::to_string(copies_asked)}
          : step == Step::kAdd     ? add
                                   : del;
      const std::string what = "run " + std::to_string(runs) + ", " + Shown(argv);
      const RunResult r = RunAsRoot(argv);
      ++runs;
      EXPECT_FALSE(r.timed_out) << what;
      EXPECT_EQ((r.out + r.err).find(marker), std::string::npos) << what << ":\n" << r.out << r.err;
      EXPECT_EQ(r.out.find("Copies: *77 "), std::string::npos) << what << ":\n" << r.out;
      if (r.status == 0) {
        const std::string out = step == Step::kList      ? (bCrate ? listing_with : listing_without)
                                : step == Step::kShowing ? show_with(copies, bCrate)
                                : step == Step::kDelete  ? (bCrate ? "" : not_found)
                                                         : "";
        EXPECT_EQ(r.out, out) << what;
        EXPECT_EQ(r.err, "") << what;
        ++kinds[step].done;
        if (step == Step::kCopy) copies = copies_asked;
        if (step == Step::kAdd) bCrate = true;
        if (step == Step::kDelete) bCrate = false;
      } else {
        // A refusal, or a file that could not be opened as the names turned.
        EXPECT_TRUE(r.status == 255 || r.status == 1) << what << ": status " << r.status;
        EXPECT_EQ(r.out, "") << what;
        ++kinds[step].refused;
        ++refusals[r.err];
      }
      EXPECT_EQ(StatusOf(secret, bReadsMarked), secret_status) << what << ": the member's target";
      EXPECT_EQ(StatusOf(vault, false), vault_status)
          << what << ": the member's target's directory";
      EXPECT_EQ(ReadWholeFile(kept), rc_with(copies)) << what << ": the administrator's rc file";
      if (HasFailure()) break;
    }
  }
  // A run that read or wrote the member's target ends the race early; the
  // counts below speak only for a race that ran its whole time.
  const bool bWholeRace = !HasFailure();
  const MemberExchangingNames::Report report = member.Stop();

  std::string summary = std::to_string(runs) + " runs of root's, " +
                        std::to_string(report.exchanges) + " exchanges of the names\n";
  const char* titles[] = {"listing", "--show", "-copy", "add", "delete"};
  for (const auto& [step, kind] : kinds) {
    summary += std::string("  ") + titles[static_cast<int>(step)] + ": " +
               std::to_string(kind.done) + " done, " + std::to_string(kind.refused) + " refused\n";
  }
  for (const auto& [err, count] : refusals) {
    summary +=
        "  " + std::to_string(count) + " refused with: " + (err.empty() ? "(nothing)\n" : err);
  }
  printf("%s", summary.c_str());
  EXPECT_EQ(report.failure, "") << "the member's exchanges ended early";
  if (bWholeRace) {
    EXPECT_GE(report.exchanges, runs) << "fewer exchanges than runs";
    for (const Step step : {Step::kList, Step::kShowing, Step::kCopy, Step::kAdd, Step::kDelete}) {
      EXPECT_GE(kinds[step].done, kEnoughDone) << titles[static_cast<int>(step)];
    }
  }

  // Read last: reading it marks it.
  EXPECT_EQ(StatusOf(secret, bReadsMarked), secret_status);
  EXPECT_EQ(OwnerAndMode(secret), "file 0:0 0600");
  EXPECT_EQ(ReadWholeFile(secret), secret_text);
  std::vector<std::string> beside;
  for (const fs::directory_entry& entry : fs::directory_iterator(vault)) {
    beside.push_back(entry.path().string());
  }
  EXPECT_EQ(beside, std::vector<std::string>{secret});
  EXPECT_EQ(OwnerAndMode(kept), "file 0:7 0664");
  EXPECT_EQ(ReadWholeFile(kept), rc_with(copies));
}

// ---------------------------------------------------------------------------
// A member's own change, cut short

// A member's change that was cut short after its record (a record and
// staging files of the member's, naming only the model's own files) is
// finished by root's next run of either tool, wherever the renames stopped;
// --export reads it as made and leaves the files for a writer.
TEST_F(PlantedTest, MembersInterruptedChangeIsFinishedByRoot) {
  const Texts initial = InitialTexts(kA);
  // The member's change, made for real: the files it leaves are what a
  // member's run stages.
  ExpectRun(RunAsMember(kCrate.AddArgs(kA)), 0, "", "", "the member's add");
  const Texts changed = ReadTexts(kA);
  const std::string id = FirstEntryId(changed[0], kCrate.name);
  ASSERT_TRUE(IsNewLabelId(id, kCrate.id_prefix)) << id;
  ASSERT_EQ(changed, WithFormat(initial, kCrate, id));
  // The member may not give the files to root: they are the member's now,
  // and stay the group's.
  for (size_t f : {0u, 2u, 3u}) {
    EXPECT_EQ(OwnerAndMode(kA.files()[f]), "file 65534:7 0664") << kA.files()[f];
  }
  ASSERT_FALSE(HasFailure());

  const std::string show_crate = ShowText("*29x90 62x29 Crate Box");
  const std::string export_crate = "Crate\t29\t70\t" + id + "\n" + kExport;
  enum class After { kAsIs, kFinished, kCopies3, kLidAdded };
  struct Command {
    std::vector<std::string> argv;
    std::string out;
    After after;  // what the files hold after the run
  } commands[] = {
      {{kA.settings, "-P", "lp0", "--show"}, show_crate, After::kFinished},
      {{kA.settings, "-P", "lp0", "-copy", "3"}, "", After::kCopies3},
      {kLid.AddArgs(kA), "", After::kLidAdded},
      {{kA.labels, "-P", "lp0", "--export"}, export_crate, After::kAsIs},
  };
  const std::vector<size_t> order = {0, 2, 3};  // as the record names them
  for (size_t renamed = 0; renamed < order.size(); ++renamed) {
    for (const Command& c : commands) {
      const std::string what =
          Shown(c.argv) + " after " + std::to_string(renamed) + " of 3 renames";
      WriteModel(kA);
      std::vector<std::string> targets;
      for (size_t k = 0; k < order.size(); ++k) {
        const std::string path = kA.files()[order[k]];
        targets.push_back(path);
        PutFile(k < renamed ? path : path + ".$$$", changed[order[k]], kMember, kOperators, 0664);
      }
      PutFile(kA.record, RecordText(targets), kMember, kOperators, 0644);
      const Snapshot before = TakeSnapshot();

      ExpectRun(RunAsRoot(c.argv), 0, c.out, "", what);
      if (c.after == After::kAsIs) {
        ExpectUnchanged(before, what);
        continue;
      }
      EXPECT_FALSE(PathExists(kA.record)) << what;
      for (const std::string& path : kA.files()) {
        EXPECT_FALSE(PathExists(path + ".$$$")) << what << ": " << path;
      }
      Texts want = changed;
      std::string calls;
      if (c.after == After::kLidAdded) {
        const std::string lid_id = FirstEntryId(ReadWholeFile(kA.func), kLid.name);
        EXPECT_TRUE(IsNewLabelId(lid_id, kLid.id_prefix)) << what << ": " << lid_id;
        want = WithFormat(changed, kLid, lid_id);
        calls = AddCalls(kLid, lid_id);
      } else if (c.after == After::kCopies3) {
        want[1] = kRcCopy3;
      }
      EXPECT_EQ(ReadTexts(kA), want) << what;
      EXPECT_EQ(ReadWholeFile(kA.log), calls) << what;
    }
  }
}

}  // namespace
