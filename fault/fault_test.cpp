// Fault injection for the changes of a model's data files: the settings
// change, the label tool's delete, add, replace and import, and the merge
// with the shipped data that an upgrade makes. Each is one commit, so
// after every fault and every kill the model must hold wholly its old files or
// wholly the new ones, byte for byte, as the next run reads them (fault_model.h);
// the files whose bytes stay keep their inode, the status and the messages
// are the documented ones, and the next normal run must succeed and leave no
// staging file and no commit record. A power cut is checked apart: every state
// of the disk that a cut during one run could leave, read by the next listing.
//
// The programs are copies built with a data root of their own under
// FAULT_HOME, which an unprivileged user can reach; each scenario works on a
// model directory of its own. SOLVIK_FAULT_PROGRAMS=<directory> takes
// svconflpr_fault, svpapertoollpr_fault, svpapertoolcups_double and
// solvik-merge-data (which is told the root) from that directory instead, to run the same checks
// against another build (one configured so that its fault data root is this build's FAULT_HOME);
// the power-cut test then counts how many states that build leaves mixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fault_model.h"
#include "fault_runs.h"
#include "fault_scenarios.h"
#include "stagedfile.h"
#include "strace_log.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace fault;

namespace {

class SmallScenarioTest : public ::testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(access(kStrace.c_str(), X_OK) == 0)
        << "strace is needed for the fault tests (Debian package strace): " << kStrace;
  }
};

// 1. Limits from 0 to the largest file written (all of them in the exhaustive
// sweep): each staging file and the record fail at offsets of their own.
TEST_P(SmallScenarioTest, DiskFullAtOffsets) {
  const Scenario& s = GetParam();
  ASSERT_GT(LargestWrite(s), 0u);
  for (size_t limit : OffsetsToTry(s)) RunWithFileSizeLimit(s, limit, false);
}

// 3. A file size kill at the same offsets: the process dies in the middle of
// a write.
TEST_P(SmallScenarioTest, FileSizeKillAtOffsets) {
  const Scenario& s = GetParam();
  ASSERT_GT(LargestWrite(s), 0u);
  for (size_t limit : OffsetsToTry(s)) RunWithFileSizeLimit(s, limit, true);
}

// ---------------------------------------------------------------------------
// System calls: the fault-free run's calls on the model's files, each with its
// role and with what a failure of it, or a kill entering it, leaves.

enum class Role {
  kOpenLock,
  kOpenRecordToRead,
  kUnlinkLeftRecord,
  kOpenData,
  kCloseData,
  kOpenStaging,
  kWriteStaging,
  kChmodStaging,
  kSyncStaging,
  kCloseStaging,
  kOpenDir,
  kSyncDir,
  kCloseDir,
  kOpenRecord,
  kWriteRecord,
  kSyncRecord,
  kCloseRecord,
  kRename,
  kUnlinkRecord
};

struct Call {
  std::string name;
  Role role;
  Fate fail;               // how a failure of it ends the run (kNone: it goes on)
  bool kill_made = false;  // a kill entering it leaves the change made
  std::string line;
};

struct Baseline {
  std::vector<Call> calls;            // in run order
  std::map<std::string, int> counts;  // calls per system call
};

bool IsWriteOpen(const TracedCall& c) {
  return c.args.find("O_WRONLY") != std::string::npos || c.args.find("O_RDWR") != std::string::npos;
}

// The role of a call of the filtered log; false for a call that no change
// makes. `dir_opens` tells how often the directory was opened before: the run
// opens it once as the handle it reaches the model's files through, and once
// more through that handle for its lock; a run that cannot open it for
// either goes on without the lock. `renamed` tells whether a rename came
// before.
bool Classify(const Scenario& s, const TracedCall& c, int dir_opens, bool renamed, FileId* file,
              Role* role) {
  const std::string dir = InfDir(s), record = RecordPath(s);
  *file = kFileCount;
  const std::string opened = c.name == "openat" && !c.strings.empty() ? c.strings[0] : "";
  if (opened == record) {
    return *role = IsWriteOpen(c) ? Role::kOpenRecord : Role::kOpenRecordToRead, true;
  }
  if (IsUnlink(c) && !c.strings.empty() && c.strings[0] == record) {
    return *role = renamed ? Role::kUnlinkRecord : Role::kUnlinkLeftRecord, true;
  }
  if (c.fd_path == record) {
    if (c.name == "write") return *role = Role::kWriteRecord, true;
    if (c.name == "fsync") return *role = Role::kSyncRecord, true;
    if (c.name == "close") return *role = Role::kCloseRecord, true;
  }
  if (opened == dir) return *role = dir_opens < 2 ? Role::kOpenLock : Role::kOpenDir, true;
  if (c.fd_path == dir && c.name == "fsync") return *role = Role::kSyncDir, true;
  if (c.fd_path == dir && c.name == "close") return *role = Role::kCloseDir, true;
  for (size_t f = 0; f < kFileCount; ++f) {
    *file = FileId(f);
    const std::string data = Path(s, *file), staging = Staging(s, *file);
    if (opened == data && !IsWriteOpen(c)) return *role = Role::kOpenData, true;
    if (opened == staging && IsWriteOpen(c)) return *role = Role::kOpenStaging, true;
    if (IsRename(c) && c.strings.size() == 2 && c.strings[0] == staging && c.strings[1] == data) {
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
  return false;
}

// Scenarios of different models run side by side (each model's tests are
// one ctest queue): what a test keeps outside its model is named after it.
std::string TempLog(const Scenario& s, const std::string& tag) {
  return kHome + "/" + s.model + "-" + tag + ".log";
}

// Runs the scenario once without faults under strace, gives each call its
// role and works out what a failure of it and a kill entering it leave (see
// fault_model.h). Any call out of place fails the test.
Baseline TakeBaseline(const Scenario& s) {
  Baseline b;
  WriteFixture(s, s.before);
  const Disk before = ReadDisk(s);
  const std::string log = TempLog(s, "baseline");
  RunResult r = RunTraced(s, FileFilter(s), log);
  EXPECT_TRUE(CheckRun(s, Fate{}, r, before, "fault-free run under strace"));
  const Change change = PlanChange(s, NewId(s, ReadFiles(s)));
  const bool several = change.staged_count() > 1;
  const bool label = s.command != Command::kSettingsChange;
  // The label tool's search opens the function file once and, when it names
  // the format, paperinf once; the passes open each file again.
  std::array<int, kFileCount> data_opens{};
  int dir_opens = 0;
  bool renamed = false, committed = false;
  for (const TracedCall& c : ParseStraceLog(ReadWholeFile(log))) {
    FileId file;
    Role role = Role::kOpenLock;
    if (!Classify(s, c, dir_opens, renamed, &file, &role)) {
      ADD_FAILURE() << s.title << ": a call no change makes: " << c.line;
      continue;
    }
    if (role == Role::kOpenLock) ++dir_opens;
    Call call{c.name, role, Fate{}, committed, c.line};
    Fate fail;
    fail.kind = Fate::kFail;
    fail.committed = committed && renamed;
    fail.message_file = kRc;
    switch (role) {
      // The program rightly ignores a failed close of a file it only read or
      // of the directory it flushed, and a run that cannot open the directory
      // to lock it goes on without the lock.
      case Role::kOpenLock:
      case Role::kCloseData:
      case Role::kCloseDir:
        fail = Fate{};
        break;
      case Role::kOpenRecordToRead:
      case Role::kUnlinkLeftRecord:
        fail.message_file = kFileCount;  // the recovery before the first read failed
        break;
      case Role::kOpenData: {
        const int n = ++data_opens[file];
        if (!label) {
          // The settings tool reads the function file and the rc file, then
          // reads the rc file again to see whether its bytes would change:
          // that last read failing only means the file is written.
          if (file == kRc && n == 2) fail = Fate{};
          fail.message_file = file;
        }
        break;
      }
      case Role::kRename:
        // The first rename failing leaves nothing renamed; from the second on
        // the record finishes the change.
        fail.committed = renamed;
        renamed = true;
        break;
      default:
        break;
    }
    call.fail = fail;
    if ((several && role == Role::kWriteRecord) || (!several && role == Role::kRename)) {
      committed = true;
    }
    b.calls.push_back(call);
    ++b.counts[c.name];
  }
  EXPECT_TRUE(!b.calls.empty() && b.calls[0].role == Role::kOpenLock)
      << s.title << ": the model's directory was not opened for its lock first";
  EXPECT_TRUE(committed) << s.title << ": no commit point in the log";
  return b;
}

// The calls of one system call, in order.
std::vector<const Call*> CallsNamed(const Baseline& b, const std::string& name) {
  std::vector<const Call*> calls;
  for (const Call& c : b.calls) {
    if (c.name == name) calls.push_back(&c);
  }
  return calls;
}

bool GoesOn(const Fate& fate) { return fate.kind == Fate::kNone; }

// The fate of a run in which the n-th call of `name` fails with `error`, or
// it and every later one.
Fate InjectionFate(const Baseline& b, const std::string& name, int n, bool from_on, int error) {
  if (error == EINTR) return Fate{};  // an interrupted call is made again
  const std::vector<const Call*> calls = CallsNamed(b, name);
  for (size_t i = static_cast<size_t>(n - 1); i < calls.size(); ++i) {
    Fate fate = calls[i]->fail;
    fate.error = error;
    if (!from_on) return fate;
    if (GoesOn(fate)) continue;  // a harmless failure: the next call fails too
    return fate;
  }
  return Fate{};
}

std::string ErrorName(int error) {
  switch (error) {
    case ENOSPC:
      return "ENOSPC";
    case EIO:
      return "EIO";
    case EROFS:
      return "EROFS";
    case EINTR:
      return "EINTR";
  }
  return std::to_string(error);
}

void RunInjection(const Scenario& s, const Baseline& b, const std::string& call, int n,
                  bool from_on, int error) {
  WriteFixture(s, s.before);
  const Disk before = ReadDisk(s);
  std::vector<std::string> options = FileFilter(s);
  const std::string when = std::to_string(n) + (from_on ? "+" : "");
  options.insert(options.end(),
                 {"-e", "inject=" + call + ":error=" + ErrorName(error) + ":when=" + when});
  const std::string log = TempLog(s, "inject");
  RunResult r = RunTraced(s, options, log);
  ++g_figures.faults;
  const std::string what = ErrorName(error) + " on " + call + " call " + when;
  if (ReadWholeFile(log).find("(INJECTED)") == std::string::npos) {
    ADD_FAILURE() << s.title << ", " << what << ": the fault was not injected";
    return;
  }
  if (CheckRun(s, InjectionFate(b, call, n, from_on, error), r, before, what)) {
    CheckNextRun(s, what);
  }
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
  for (const Call* c : CallsNamed(b, call)) {
    ++n;
    auto it = roles.emplace(c->role, std::make_pair(n, n)).first;
    it->second.second = n;
  }
  for (const auto& role : roles) sample.insert({role.second.first, role.second.second});
  return {sample.begin(), sample.end()};
}

// 2. Calls fail once and from then on, with each error; an EINTR is retried.
// The exhaustive sweep takes every call with every error; the sample takes
// its calls in turn with one error each, so that every error occurs. unlink
// gets no EINTR: it is no error unlink reports.
TEST_P(SmallScenarioTest, SystemCallErrors) {
  const Scenario& s = GetParam();
  Baseline b = TakeBaseline(s);
  ASSERT_FALSE(HasFailure());
  size_t turn = 0;
  std::set<int> errors_tried;
  std::set<Role> roles_tried;
  for (const std::string& call : kCalls) {
    // A settings change replaces one file: no record, nothing to unlink.
    if (call == "unlinkat" && s.command == Command::kSettingsChange) continue;
    ASSERT_GT(b.counts[call], 0) << call;
    for (int n : CallsToTry(b, call)) {
      roles_tried.insert(CallsNamed(b, call)[static_cast<size_t>(n - 1)]->role);
      std::vector<int> errors = kSweptErrors;
      if (!kExhaustive) errors = {kErrors[turn++ % kErrors.size()]};
      for (int error : errors) {
        errors_tried.insert(error);
        RunInjection(s, b, call, n, false, error);
        RunInjection(s, b, call, n, true, error);
      }
      if (call != "unlinkat") RunInjection(s, b, call, n, false, EINTR);
    }
  }
  if (!kSanitized || !kExhaustive) {
    EXPECT_EQ(errors_tried, std::set<int>(kErrors.begin(), kErrors.end()))
        << "every error injected";
  }
  std::set<Role> roles;
  for (const Call& c : b.calls) roles.insert(c.role);
  EXPECT_EQ(roles_tried, roles) << s.title << ": every role has a fault";
}

// 3. SIGKILL entering calls (every one in the exhaustive sweep): the model is
// old before the commit point and new after it, a listing reads it so, and the
// next run finishes or throws away what the killed one left.
TEST_P(SmallScenarioTest, KillAtCalls) {
  const Scenario& s = GetParam();
  Baseline b = TakeBaseline(s);
  ASSERT_FALSE(HasFailure());
  Scenario listing = s;
  listing.command = Command::kSettingsChange;
  for (const std::string& call : kCalls) {
    for (int n : CallsToTry(b, call)) {
      WriteFixture(s, s.before);
      const Disk before = ReadDisk(s);
      std::vector<std::string> options = FileFilter(s);
      options.insert(options.end(),
                     {"-e", "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(n)});
      RunResult r = RunTraced(s, options, TempLog(s, "kill"));
      ++g_figures.kills;
      const std::string what = "SIGKILL at " + call + " call " + std::to_string(n);
      Fate fate;
      fate.kind = Fate::kKill;
      fate.signal = SIGKILL;
      fate.committed = CallsNamed(b, call)[static_cast<size_t>(n - 1)]->kill_made;
      if (!CheckRun(s, fate, r, before, what)) continue;
      // A listing reads the same model; as root, with the lock free, it
      // finishes a recorded change and removes its record.
      const Files view = ModelView(s);
      RunResult list = RunPlain(listing, {"-P", "lp0"});
      EXPECT_EQ(list.status, 0) << s.title << ", " << what << ": " << list.err;
      EXPECT_EQ(list.err, "") << s.title << ", " << what;
      EXPECT_EQ(ModelView(s), view) << s.title << ", " << what << ": the listing changed the model";
      EXPECT_FALSE(PathExists(RecordPath(s)))
          << s.title << ", " << what << ": the listing left the record";
      CheckNextRun(s, what);
    }
  }
}

// ---------------------------------------------------------------------------
// 4. Ordering, from a log of every process of the command. A data file's path
// changes only through one rename of its staging file, after that file was
// completely written, given the mode the data file had, flushed and closed;
// it is never opened for writing, truncated, removed or renamed away. A change
// of several files then flushes the directory (the staging files' names),
// writes its record, flushes and closes it and flushes the directory again,
// all before the first rename; after the last rename the directory is flushed,
// and only then the record removed. A single file has no record; the
// directory is flushed after its rename.

void CheckOrdering(const Scenario& s) {
  WriteFixture(s, s.before);
  const std::string dir = kHome + "/ordering-" + s.model;
  fs::remove_all(dir);
  fs::create_directories(dir);
  RunResult r = RunTraced(
      s,
      {"-f", "-ff", "-s", "0", "-e", "signal=none", "-e",
       "trace=%file,%desc,fsync,fdatasync,sync_file_range,copy_file_range,sendfile,splice"},
      dir + "/trace");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const Change change = PlanChange(s, NewId(s, ReadFiles(s)));
  const bool several = change.staged_count() > 1;
  const std::string record = RecordPath(s), inf = InfDir(s);

  std::map<std::string, FileId> data;
  for (size_t f = 0; f < kFileCount; ++f) data[Path(s, FileId(f))] = FileId(f);
  auto staged = [&](const std::string& path) -> const std::string* {
    for (const auto& entry : data) {
      if (path == entry.first + ".$$$") return &entry.first;
    }
    return nullptr;
  };
  std::map<std::string, std::vector<long long>> written;  // bytes of each rename's staging file
  int committing = 0;                                     // processes that renamed
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string pid_log = entry.path().filename().string();
    struct Staging {
      bool open = false;
      long long bytes = 0;
      int last_write = -1, chmod = -1, sync = -1, close = -1;
    };
    std::map<std::string, Staging> staging;
    int last_staging_close = -1, first_rename = -1, last_rename = -1;
    int record_open = -1, record_write = -1, record_sync = -1, record_close = -1,
        record_unlink = -1;
    long long record_bytes = 0;
    std::vector<int> dir_syncs;
    int i = 0;
    for (const TracedCall& c : ParseStraceLog(ReadWholeFile(entry.path().string()))) {
      ++i;
      auto bad = [&](const std::string& why) {
        ADD_FAILURE() << s.title << " (" << pid_log << "): " << why << ": " << c.line;
      };
      const bool is_open = c.name == "openat" || c.name == "open" || c.name == "creat";
      const bool is_write = c.name == "write" || c.name == "pwrite64" || c.name == "writev" ||
                            c.name == "pwritev" || c.name == "pwritev2";
      if (is_open && !c.strings.empty()) {
        const std::string& path = c.strings[0];
        if (data.count(path) &&
            (IsWriteOpen(c) || c.args.find("O_TRUNC") != std::string::npos ||
             c.args.find("O_CREAT") != std::string::npos ||
             c.args.find("O_APPEND") != std::string::npos || c.name == "creat")) {
          bad("a data file opened for writing");
        }
        if (const std::string* d = staged(path)) {
          if (c.args.find("O_CREAT") == std::string::npos ||
              c.args.find("O_EXCL") == std::string::npos ||
              c.args.find("O_NOFOLLOW") == std::string::npos) {
            bad("a staging file opened without creating it anew, or following a link");
          }
          if (c.ret >= 0) staging[*d] = Staging{true};
        }
        if (path == record && IsWriteOpen(c) && c.ret >= 0) {
          if (c.args.find("O_CREAT") == std::string::npos ||
              c.args.find("O_EXCL") == std::string::npos ||
              c.args.find("O_NOFOLLOW") == std::string::npos) {
            bad("the commit record opened without creating it anew, or following a link");
          }
          if (first_rename >= 0) bad("the commit record written after a rename");
          record_open = i;
        }
        continue;
      }
      if (data.count(c.fd_path) &&
          (is_write || c.name == "ftruncate" || c.name == "fallocate" || c.name == "fchmod")) {
        bad("a data file changed in place");
      }
      if (c.fd_path == record) {
        if (is_write) {
          if (c.ret > 0) record_bytes += c.ret;
          record_write = i;
        } else if (c.name == "fsync" || c.name == "fdatasync") {
          record_sync = i;
        } else if (c.name == "close") {
          record_close = i;
        }
      }
      if (const std::string* d = staged(c.fd_path)) {
        Staging& st = staging[*d];
        if (is_write) {
          if (st.chmod >= 0 || st.sync >= 0 || st.close >= 0) {
            bad("a staging file written after its flush");
          }
          if (c.ret > 0) st.bytes += c.ret;
          st.last_write = i;
        } else if (c.name == "fchmod") {
          char mode[16];
          snprintf(mode, sizeof mode, "0%o", s.modes[data[*d]]);
          if (c.args.find(mode) == std::string::npos) {
            bad(std::string("a staging file set to a mode other than ") + mode);
          }
          st.chmod = i;
        } else if (c.name == "fsync" || c.name == "fdatasync") {
          st.sync = i;
        } else if (c.name == "close") {
          st.close = i;
          last_staging_close = i;
        }
      }
      if (c.fd_path == inf && c.name == "fsync" && c.ret == 0) dir_syncs.push_back(i);
      if (c.name == "rename" || c.name == "renameat" || c.name == "renameat2") {
        if (c.strings.size() != 2) continue;
        if (data.count(c.strings[0])) bad("a data file renamed away");
        if (c.strings[0] == record || c.strings[1] == record) bad("the commit record renamed");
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
        written[target].push_back(st.bytes);
        staging.erase(target);
        if (first_rename < 0) first_rename = i;
        last_rename = i;
        continue;
      }
      if (c.name == "unlink" || c.name == "unlinkat") {
        if (!c.strings.empty() && c.strings[0] == record && c.ret == 0) record_unlink = i;
      }
      if (c.name == "unlink" || c.name == "unlinkat" || c.name == "truncate" || c.name == "chmod" ||
          c.name == "fchmodat" || c.name == "link" || c.name == "linkat" || c.name == "rmdir" ||
          c.name == "mknodat" || c.name == "mknod") {
        for (const std::string& path : c.strings) {
          if (data.count(path)) bad("a data file removed, truncated or changed in place");
        }
      }
    }
    if (first_rename < 0) {
      EXPECT_LT(record_open, 0) << s.title << " (" << pid_log
                                << "): a record written by a process that renamed nothing";
      continue;
    }
    ++committing;
    // A directory flush in (after, before), exclusive.
    auto flushed_between = [&](int after, int before) {
      return std::any_of(dir_syncs.begin(), dir_syncs.end(),
                         [&](int d) { return after < d && d < before; });
    };
    const std::string where = s.title + " (" + pid_log + "): ";
    EXPECT_LT(last_staging_close, first_rename)
        << where << "a rename before every staging file was complete";
    EXPECT_TRUE(flushed_between(last_rename, 1 << 30))
        << where << "the directory was not flushed after the last rename";
    if (several) {
      ASSERT_GE(record_open, 0) << where << "a change of several files without a commit record";
      EXPECT_TRUE(flushed_between(last_staging_close, record_open))
          << where << "the staging files' names were not flushed before the record";
      EXPECT_TRUE(record_open < record_write && record_write < record_sync &&
                  record_sync < record_close)
          << where << "the record was not written, flushed and closed in that order";
      EXPECT_EQ(record_bytes, static_cast<long long>(RecordText(s, change).size()))
          << where << "bytes of the record";
      EXPECT_TRUE(flushed_between(record_close, first_rename))
          << where << "the record's name was not flushed before the first rename";
      EXPECT_GT(record_unlink, last_rename)
          << where << "the record was not removed after the renames";
      EXPECT_TRUE(flushed_between(last_rename, record_unlink))
          << where << "the record was removed before the renames were flushed";
    } else {
      EXPECT_LT(record_open, 0) << where << "a commit record for a single file";
    }
  }
  EXPECT_EQ(committing, 1) << s.title << ": processes that renamed data files";
  // One rename per changed file, each of the complete new file.
  for (size_t f = 0; f < kFileCount; ++f) {
    std::vector<long long> want;
    if (change.staged[f]) want.push_back(static_cast<long long>(change.after[f].size()));
    EXPECT_EQ(written[Path(s, FileId(f))], want)
        << s.title << ": bytes written before each rename of the " << FileTitle(FileId(f));
  }
}

TEST_P(SmallScenarioTest, OrderingOfEveryRewrite) { CheckOrdering(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Rewrites, SmallScenarioTest, ::testing::ValuesIn(SmallScenarios()),
                         ScenarioName);

// ---------------------------------------------------------------------------
// Files of several megabytes: the buffer boundaries +-1 (every one in the
// exhaustive sweep; the first, middle and last of each file in the sample)
// and random offsets of each file under a file size limit, and the ordering of
// their change.

// The scenarios carry their large files only once a test runs: ctest lists
// the tests before every run, and building the files takes longer than that.
std::vector<Scenario> LargeScenarios() {
  return {DeleteScenario("vx850nvc", {}), AddScenario("vx830nvc", {})};
}

class LargeScenarioTest : public ::testing::TestWithParam<Scenario> {
 protected:
  static Scenario WithLargeFiles(Scenario s) {
    s.before = LargeFiles();
    return s;
  }
};

TEST_P(LargeScenarioTest, DiskFullAtBufferBoundaries) {
  const Scenario s = WithLargeFiles(GetParam());
  const std::vector<size_t> sizes = WrittenSizes(s);
  std::set<size_t> limits;
  std::mt19937 random(6);
  size_t reached = 0;  // a file fails first only at limits from here on
  ASSERT_GT(sizes[0], 3u << 20) << "the function file is several megabytes";
  for (size_t size : sizes) {
    if (size <= reached) continue;
    // Every boundary, every fourth under the sanitizers; the sample takes the
    // first, the middle and the last one that this file reaches first.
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

TEST_P(LargeScenarioTest, OrderingOfEveryRewrite) { CheckOrdering(WithLargeFiles(GetParam())); }

INSTANTIATE_TEST_SUITE_P(LargeFiles, LargeScenarioTest, ::testing::ValuesIn(LargeScenarios()),
                         ScenarioName);

// ---------------------------------------------------------------------------
// 6. Power cuts. One run of each change is traced with every byte it writes
// to the model's directory; from the trace, every state of the disk that a
// power cut after any of its calls could leave is built, laid out in the
// model's directory, and read by the next listing (which, as root and with
// the lock free, finishes a recorded change). The model must then be wholly
// old or wholly new, and the listing show that model.
//
// What a cut keeps: a file's bytes up to its last fsync, and of the writes
// after it any leading number of them (none, some, all); the directory's
// changes (creates, renames, unlinks) up to its last fsync, and of those after
// it any subset, in their order. A rename that is kept moves the file its
// source named when it was made, whether or not that name was kept.

struct PowerOp {
  enum Kind { kCreate, kTruncate, kWrite, kSyncFile, kSyncDir, kRename, kUnlink } kind;
  int inode = -1;
  std::string name, to;  // a directory change's names
  std::string bytes;     // of a write
  std::string line;
};

bool IsDirectoryChange(const PowerOp& op) {
  return op.kind == PowerOp::kCreate || op.kind == PowerOp::kRename || op.kind == PowerOp::kUnlink;
}

// The file system operations of a traced run on the model's directory.
// `names` holds the files there before the run (path -> inode); new files get
// the next inode numbers.
std::vector<PowerOp> PowerOps(const Scenario& s, const std::vector<TracedCall>& calls,
                              std::map<std::string, int> names) {
  std::vector<PowerOp> ops;
  std::map<long long, int> fds;  // descriptor -> inode, -2 for the directory
  int next_inode = static_cast<int>(names.size());
  auto fd_of = [](const TracedCall& c) { return strtoll(c.args.c_str(), nullptr, 10); };
  for (const TracedCall& c : calls) {
    if (c.ret < 0) continue;
    PowerOp op;
    op.line = c.line;
    if (c.name == "openat" && !c.strings.empty()) {
      const std::string& path = c.strings[0];
      if (path == InfDir(s)) {
        fds[c.ret] = -2;
        continue;
      }
      const bool create = c.args.find("O_CREAT") != std::string::npos;
      if (create && !names.count(path)) {
        names[path] = next_inode++;
        op.kind = PowerOp::kCreate;
        op.name = path;
        op.inode = names[path];
        ops.push_back(op);
      } else if (names.count(path) && c.args.find("O_TRUNC") != std::string::npos) {
        op.kind = PowerOp::kTruncate;
        op.inode = names[path];
        ops.push_back(op);
      }
      if (names.count(path)) fds[c.ret] = names[path];
    } else if (c.name == "write" && fds.count(fd_of(c)) && fds[fd_of(c)] >= 0 &&
               !c.strings.empty()) {
      op.kind = PowerOp::kWrite;
      op.inode = fds[fd_of(c)];
      op.bytes = c.strings[0].substr(0, static_cast<size_t>(c.ret));
      ops.push_back(op);
    } else if ((c.name == "fsync" || c.name == "fdatasync") && fds.count(fd_of(c))) {
      op.kind = fds[fd_of(c)] == -2 ? PowerOp::kSyncDir : PowerOp::kSyncFile;
      op.inode = fds[fd_of(c)];
      ops.push_back(op);
    } else if (c.name == "close") {
      fds.erase(fd_of(c));
    } else if (IsRename(c) && c.strings.size() == 2 && names.count(c.strings[0])) {
      op.kind = PowerOp::kRename;
      op.name = c.strings[0];
      op.to = c.strings[1];
      op.inode = names[op.name];
      names[op.to] = op.inode;
      names.erase(op.name);
      ops.push_back(op);
    } else if (IsUnlink(c) && !c.strings.empty() && names.count(c.strings[0])) {
      op.kind = PowerOp::kUnlink;
      op.name = c.strings[0];
      op.inode = names[op.name];
      names.erase(op.name);
      ops.push_back(op);
    }
  }
  return ops;
}

using DiskState = std::map<std::string, std::string>;  // path -> bytes

// Every state a power cut right after ops[0, count) may leave. `contents`
// holds the bytes of the files there before the run, by inode.
void CutStates(const std::vector<PowerOp>& ops, size_t count,
               const std::map<std::string, int>& initial, const std::vector<std::string>& contents,
               std::set<DiskState>* states) {
  std::map<std::string, int> durable = initial;          // the directory as of its last fsync
  std::vector<const PowerOp*> pending;                   // its changes since
  std::map<int, std::string> flushed;                    // bytes as of each file's last fsync
  std::map<int, std::vector<const PowerOp*>> unflushed;  // its writes and truncations since
  for (size_t i = 0; i < contents.size(); ++i) flushed[static_cast<int>(i)] = contents[i];
  auto apply_name = [](std::map<std::string, int>& names, const PowerOp& op) {
    if (op.kind == PowerOp::kCreate) names[op.name] = op.inode;
    if (op.kind == PowerOp::kRename) {
      names[op.to] = op.inode;
      auto it = names.find(op.name);
      if (it != names.end() && it->second == op.inode) names.erase(it);
    }
    if (op.kind == PowerOp::kUnlink) {
      auto it = names.find(op.name);
      if (it != names.end() && it->second == op.inode) names.erase(it);
    }
  };
  for (size_t i = 0; i < count; ++i) {
    const PowerOp& op = ops[i];
    if (IsDirectoryChange(op)) pending.push_back(&op);
    if (op.kind == PowerOp::kCreate) flushed[op.inode] = "";
    if (op.kind == PowerOp::kWrite || op.kind == PowerOp::kTruncate) {
      unflushed[op.inode].push_back(&op);
    }
    if (op.kind == PowerOp::kSyncDir) {
      for (const PowerOp* p : pending) apply_name(durable, *p);
      pending.clear();
    }
    if (op.kind == PowerOp::kSyncFile) {
      for (const PowerOp* p : unflushed[op.inode]) {
        flushed[op.inode] = p->kind == PowerOp::kTruncate ? "" : flushed[op.inode] + p->bytes;
      }
      unflushed[op.inode].clear();
    }
  }
  // The bytes of a file with its first `kept` unflushed writes.
  auto bytes_of = [&](int inode, size_t kept) {
    std::string bytes = flushed[inode];
    const std::vector<const PowerOp*>& writes = unflushed[inode];
    for (size_t w = 0; w < kept && w < writes.size(); ++w) {
      bytes = writes[w]->kind == PowerOp::kTruncate ? "" : bytes + writes[w]->bytes;
    }
    return bytes;
  };
  EXPECT_LT(pending.size(), 16u)
      << "too many directory changes between two flushes to try every subset";
  for (unsigned long mask = 0; mask < (1ul << pending.size()); ++mask) {
    std::map<std::string, int> names = durable;
    for (size_t p = 0; p < pending.size(); ++p) {
      if (mask & (1ul << p)) apply_name(names, *pending[p]);
    }
    // Each file with unflushed writes keeps any leading number of them.
    std::vector<int> open_inodes;
    for (const auto& name : names) {
      if (!unflushed[name.second].empty() &&
          std::find(open_inodes.begin(), open_inodes.end(), name.second) == open_inodes.end()) {
        open_inodes.push_back(name.second);
      }
    }
    std::vector<size_t> kept(open_inodes.size(), 0);
    for (;;) {
      DiskState state;
      for (const auto& name : names) {
        const auto at = std::find(open_inodes.begin(), open_inodes.end(), name.second);
        state[name.first] = bytes_of(
            name.second,
            at == open_inodes.end() ? 0 : kept[static_cast<size_t>(at - open_inodes.begin())]);
      }
      states->insert(state);
      size_t k = 0;
      while (k < kept.size() && ++kept[k] > unflushed[open_inodes[k]].size()) kept[k++] = 0;
      if (k == kept.size()) break;
    }
  }
}

// Lays out a state in the model's directory, keeping the data files' modes.
void LayOut(const Scenario& s, const DiskState& state) {
  fs::remove_all(InfDir(s));
  fs::create_directories(InfDir(s));
  for (const auto& file : state) WriteWholeFile(file.first, file.second);
  for (size_t f = 0; f < kFileCount; ++f) chmod(Path(s, FileId(f)).c_str(), s.modes[f]);
}

TEST_P(SmallScenarioTest, PowerCutStates) {
  const Scenario& s = GetParam();
  Scenario listing = s;
  listing.command = Command::kSettingsChange;
  WriteFixture(s, s.before);
  const RunResult old_listing = RunPlain(listing, {"-P", "lp0"});
  ASSERT_EQ(old_listing.status, 0) << old_listing.err;

  // The run, with its bytes.
  std::vector<std::string> options = {"-xx",
                                      "-s",
                                      "16777216",
                                      "-e",
                                      "signal=none",
                                      "-e",
                                      "trace=openat,write,fsync,fdatasync,close,renameat,unlinkat",
                                      "-P",
                                      InfDir(s),
                                      "-P",
                                      RecordPath(s)};
  for (size_t f = 0; f < kFileCount; ++f) {
    options.insert(options.end(), {"-P", Path(s, FileId(f)), "-P", Staging(s, FileId(f))});
  }
  const std::string log = TempLog(s, "power");
  RunResult r = RunTraced(s, options, log);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const Files after = ReadFiles(s);
  ASSERT_NE(after, s.before) << s.title << ": the run changed nothing";
  const RunResult new_listing = RunPlain(listing, {"-P", "lp0"});
  ASSERT_EQ(new_listing.status, 0) << new_listing.err;

  std::map<std::string, int> initial;
  std::vector<std::string> contents;
  for (size_t f = 0; f < kFileCount; ++f) {
    initial[Path(s, FileId(f))] = static_cast<int>(f);
    contents.push_back(s.before[f]);
  }
  const std::vector<PowerOp> ops = PowerOps(s, ParseStraceLog(ReadWholeFile(log)), initial);
  // The trace replays to what the run left; a record holds what it must.
  std::set<DiskState> states;
  std::set<DiskState> whole;
  CutStates(ops, ops.size(), initial, contents, &whole);
  DiskState left;
  for (size_t f = 0; f < kFileCount; ++f) left[Path(s, FileId(f))] = after[f];
  ASSERT_TRUE(whole.count(left)) << s.title
                                 << ": the trace does not replay to the files the run left";
  std::map<int, std::string> written;
  for (const PowerOp& op : ops) {
    if (op.kind == PowerOp::kWrite) written[op.inode] += op.bytes;
    if (op.kind == PowerOp::kCreate && op.name == RecordPath(s)) written[op.inode];
  }
  for (const PowerOp& op : ops) {
    if (op.kind == PowerOp::kCreate && op.name == RecordPath(s)) {
      EXPECT_EQ(written[op.inode], RecordText(s, PlanChange(s, NewId(s, after))))
          << s.title << ": the commit record";
    }
  }

  for (size_t count = 0; count <= ops.size(); ++count) {
    CutStates(ops, count, initial, contents, &states);
  }
  size_t mixed = 0, checked = 0, olds = 0, news = 0;
  for (const DiskState& state : states) {
    LayOut(s, state);
    RunResult list = RunPlain(listing, {"-P", "lp0"});
    ++checked;
    ++g_figures.power_cut_states;
    const Files files = ReadFiles(s);
    const bool old = files == s.before, made = files == after;
    std::string names;
    for (const auto& file : state) {
      names += " " + fs::path(file.first).filename().string() + "(" +
               std::to_string(file.second.size()) + ")";
    }
    if (!old && !made) {
      if (++mixed <= 5) {
        std::string which;
        for (size_t f = 0; f < kFileCount; ++f) {
          which += std::string(" ") + FileTitle(FileId(f)) +
                   (files[f] == s.before[f] ? " old"
                    : files[f] == after[f]  ? " new"
                                            : " neither");
        }
        ADD_FAILURE() << s.title << ": a power cut leaves a mix:" << which
                      << "\n  the disk held:" << names;
      }
      continue;
    }
    ++(old ? olds : news);
    EXPECT_EQ(list.status, 0) << s.title << ", disk" << names << ": " << list.err;
    EXPECT_EQ(list.out, old ? old_listing.out : new_listing.out) << s.title << ", disk" << names;
    EXPECT_FALSE(PathExists(RecordPath(s)))
        << s.title << ", disk" << names << ": the listing left the record";
  }
  printf("power cut, %s: %zu calls traced, %zu states checked: %zu old, %zu new, %zu a mix\n",
         s.title.c_str(), ops.size(), checked, olds, news, mixed);
  EXPECT_EQ(mixed, 0u) << s.title << ": states that a power cut leaves neither old nor new";
  // The cut before the first call leaves the old model, after the last the new.
  EXPECT_GT(olds, 0u) << s.title;
  EXPECT_GT(news, 0u) << s.title;
}

// ---------------------------------------------------------------------------
// 5. A hostile environment, for an unprivileged user: the program must end
// with the documented status and message and keep the originals.

// A failure with `error` before the commit point; the settings tool names
// `file` in its message.
Fate FailsWith(int error, FileId file = kRc) {
  Fate fate;
  fate.kind = Fate::kFail;
  fate.error = error;
  fate.message_file = file;
  return fate;
}

// The environment cases' model, which no scenario uses.
const char kEnvironmentModel[] = "vx270ts";

struct EnvironmentCase {
  std::string title;
  Scenario scenario;
  unsigned dir_mode;                 // of the inf directory
  std::map<FileId, unsigned> modes;  // of data files (others 0666)
  bool remove_dir = false;
  FileId staging_dir = kFileCount;  // a file whose staging path is a directory
  bool dev_full = false;            // standard output on /dev/full
  Fate fate;
};

std::vector<EnvironmentCase> EnvironmentCases() {
  std::vector<EnvironmentCase> cases;
  cases.reserve(64);  // add() hands out pointers into it
  auto add = [&](std::string title, Scenario s, unsigned dir_mode) {
    s.model = kEnvironmentModel;
    cases.push_back(
        EnvironmentCase{std::move(title), s, dir_mode, {}, false, kFileCount, false, {}});
    return &cases.back();
  };
  Scenario settings = SettingsScenario(), del = DeleteScenario(), added = AddScenario();
  for (const Scenario& s : {settings, del, added}) {
    EnvironmentCase* c = add(s.title + ", read-only directory", s, 0555);
    c->fate = FailsWith(EACCES);
    c = add(s.title + ", missing directory", s, 0755);
    c->remove_dir = true;
    // Neither tool can read its function file.
    c->fate = s.command == Command::kSettingsChange ? FailsWith(ENOENT, kFunc) : FailsWith(ENOENT);
    c = add(s.title + ", stdout on /dev/full", s, 0777);
    c->dev_full = true;
    c = add(s.title + ", stdout on /dev/full, read-only directory", s, 0555);
    c->dev_full = true;
    c->fate = FailsWith(EACCES);
  }
  for (size_t f = 0; f < kFileCount; ++f) {
    for (const Scenario& s : {settings, del, added}) {
      if (s.command == Command::kSettingsChange && f != kRc) continue;
      if (s.command == Command::kAdd && f == kRc) continue;
      EnvironmentCase* c = add(s.title + ", read-only " + FileTitle(FileId(f)), s, 0777);
      c->modes[FileId(f)] = 0444;
      c->fate = FailsWith(EACCES);
      c = add(
          s.title + ", directory at the staging path of the " + std::string(FileTitle(FileId(f))),
          s, 0777);
      c->staging_dir = FileId(f);
      c->fate = FailsWith(EISDIR);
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

// Each small scenario's tests are a ctest queue of their own, beside the other
// scenarios', the large files' and the environment cases' (fault/CMakeLists.txt):
// no two of them may share a model.
TEST(FaultModels, EachQueueHasModelsOfItsOwn) {
  std::map<std::string, std::string> queues;  // model -> queue
  auto take = [&queues](const std::string& model, const std::string& queue) {
    const auto taken = queues.emplace(model, queue);
    EXPECT_TRUE(taken.second || taken.first->second == queue)
        << model << " serves " << taken.first->second << " and " << queue;
  };
  for (const Scenario& s : SmallScenarios()) take(s.model, s.title);
  for (const Scenario& s : LargeScenarios()) take(s.model, "large files");
  take(kEnvironmentModel, "environment cases");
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
    const Disk before = ReadDisk(s);
    std::vector<std::string> argv = {"setpriv",       "--reuid=65534",
                                     "--regid=65534", "--clear-groups",
                                     "/usr/bin/env",  "PATH=" + kBin + ":/usr/bin:/bin",
                                     ProgramName(s)};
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
      EXPECT_EQ(Inodes(s), before.inodes) << c.title;
      EXPECT_FALSE(AnyStagingLeft(s)) << c.title;
      EXPECT_FALSE(PathExists(RecordPath(s))) << c.title;
      continue;
    }
    if (c.dev_full) r.out = "";
    // What the staging directory is, it stays; it is no staging file left.
    if (c.staging_dir != kFileCount) fs::remove(Staging(s, c.staging_dir));
    if (c.dev_full) {
      // The run goes as the model says; only its output is lost.
      const Expectation e = Expect(s, c.fate, NewId(s, ReadFiles(s)));
      EXPECT_EQ(r.status, e.status) << c.title;
      EXPECT_TRUE(ErrMatches(e, r.err)) << c.title << ": " << r.err;
      EXPECT_EQ(ReadFiles(s), e.files) << c.title;
      EXPECT_FALSE(AnyStagingLeft(s)) << c.title;
      EXPECT_FALSE(PathExists(RecordPath(s))) << c.title;
      continue;
    }
    CheckRun(s, c.fate, r, before, c.title);
  }
}

// The figures of the run, printed when the test program ends.
class FiguresPrinter : public ::testing::Environment {
 public:
  void TearDown() override {
    printf(
        "fault figures (%s sweep): %ld program runs, %ld faults injected, %ld kill points tried, "
        "%ld power-cut states checked\n",
        kExhaustive ? "exhaustive" : "sample", g_figures.runs, g_figures.faults, g_figures.kills,
        g_figures.power_cut_states);
  }
};
::testing::Environment* const kFiguresPrinter =
    ::testing::AddGlobalTestEnvironment(new FiguresPrinter);

}  // namespace
