// Running the programs of a fault scenario and judging what they leave
// (fault_runs.h).
#include "fault_runs.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "fault_scenarios.h"
#include "stagedfile.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace fault {

namespace {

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

std::vector<std::string> WithName(const std::string& name, const std::vector<std::string>& args) {
  std::vector<std::string> argv{name};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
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

// The commit record as the next run reads it: the files it names when it is
// complete (header, "<length>:<name>" lines, end line), else none.
struct Record {
  bool present = false;
  bool complete = false;
  std::vector<std::string> names;  // entries of the model's directory

  bool Names(const std::string& path) const {
    return std::find(names.begin(), names.end(), path.substr(path.rfind('/') + 1)) != names.end();
  }
};

Record ReadRecord(const Scenario& s) {
  Record r;
  if (!PathExists(RecordPath(s))) return r;
  r.present = true;
  const std::string text = Slurp(RecordPath(s));
  const std::string header = "solvik commit 2\n", end = "end\n";
  if (text.size() < header.size() + end.size() || text.compare(0, header.size(), header) != 0 ||
      text.compare(text.size() - end.size(), end.size(), end) != 0) {
    return r;
  }
  size_t at = header.size();
  while (at < text.size() - end.size()) {
    const size_t colon = text.find(':', at);
    if (colon == std::string::npos) return r;
    const size_t length = strtoul(text.substr(at, colon - at).c_str(), nullptr, 10);
    if (colon + 1 + length >= text.size() || text[colon + 1 + length] != '\n') return r;
    r.names.push_back(text.substr(colon + 1, length));
    at = colon + 2 + length;
  }
  r.complete = true;
  return r;
}

// How a run differs from the expectation; "" when it matches.
std::string Mismatch(const Scenario& s, const Expectation& e, const RunResult& got,
                     const Files& view, const Disk& before) {
  std::string why;
  if (got.status != e.status) {
    why += "\n  status " + std::to_string(got.status) + ", want " + std::to_string(e.status);
  }
  // A failed label change puts the queue back; a fault that lasts may stop
  // that as well, and the run then says so in one more line.
  const bool not_put_back =
      s.command != Command::kSettingsChange && e.status == 255 &&
      got.out == e.out + "the CUPS queue lp0 may be out of step with the files: run --sync\n";
  if (got.out != e.out && !not_put_back) {
    why += "\n  stdout \"" + Shown(got.out) + "\", want \"" + Shown(e.out) + "\"";
  }
  if (!ErrMatches(e, got.err)) {
    why += "\n  stderr \"" + Shown(got.err) + "\", want \"" + Shown(e.err) + "\"";
    if (!e.failure_line_start.empty()) {
      why += " and a line \"" + Shown(e.failure_line_start) + "...: " + Shown(e.failure_line_end) +
             "\"";
    }
  }
  bool old = true, made = true;
  for (size_t f = 0; f < kFileCount; ++f) {
    old = old && view[f] == s.before[f];
    made = made && view[f] == e.files[f];
  }
  if (!made) {
    why += std::string("\n  the model is ") + (old ? "wholly old" : "neither old nor new") +
           ", want " + (e.is_new ? "new" : "old");
    for (size_t f = 0; f < kFileCount; ++f) {
      if (view[f] != e.files[f]) {
        why += "\n  " + std::string(FileTitle(FileId(f))) + ": " + Difference(e.files[f], view[f]);
      }
    }
  }
  // A file whose bytes stay is the same file; one that changed keeps its mode.
  const Files disk = ReadFiles(s);
  for (size_t f = 0; f < kFileCount; ++f) {
    const std::string title = FileTitle(FileId(f));
    if (disk[f] == before.files[f] && InodeOf(Path(s, FileId(f))) != before.inodes[f]) {
      why += "\n  " + title + " kept its bytes but was replaced (new inode)";
    }
    if (disk[f] != before.files[f] && FileMode(Path(s, FileId(f))) != s.modes[f]) {
      why += "\n  " + title + " has mode " + std::to_string(FileMode(Path(s, FileId(f)))) +
             ", want " + std::to_string(s.modes[f]) + " as before";
    }
  }
  if (!e.killed) {
    // Only a failure after the commit point leaves a record, and then only the
    // staging files it names that were not renamed yet.
    const Record record = ReadRecord(s);
    if (record.present && !(e.failed_committed && record.complete)) {
      why += "\n  a commit record was left";
    }
    for (size_t f = 0; f < kFileCount; ++f) {
      if (!PathExists(Staging(s, FileId(f)))) continue;
      const bool named = record.Names(Path(s, FileId(f)));
      if (!named || !e.failed_committed) {
        why += "\n  the staging file of the " + std::string(FileTitle(FileId(f))) + " was left";
      }
    }
  }
  return why;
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

}  // namespace

std::string ProgramName(const Scenario& s) {
  if (s.command == Command::kMerge) return "solvik-merge-data";
  return (s.command == Command::kSettingsChange ? "svconflpr_" : "svpapertoollpr_") + s.model;
}

std::string Path(const Scenario& s, FileId file) { return DataPath(kRoot, s.model, file); }

std::string Staging(const Scenario& s, FileId file) { return Path(s, file) + ".$$$"; }

std::string InfDir(const Scenario& s) { return DataDirectory(kRoot, s.model); }

std::string RecordPath(const Scenario& s) { return InfDir(s) + "/commit.$$$"; }

// Lays out the model's directories, programs and files as `files` say. The
// programs are copied once per model and test program.
void WriteFixture(const Scenario& s, const Files& files) {
  static std::set<std::string> installed;
  umask(022);
  if (installed.insert(s.model).second) {
    fs::create_directories(kHome);
    chmod(kHome.c_str(), 0755);
    fs::remove_all(kRoot + "/" + s.model);
    CopyExecutable(FaultProgram(SETTINGS_EXE), kBin + "/svconflpr_" + s.model);
    CopyExecutable(FaultProgram(PAPERTOOL_EXE), kBin + "/svpapertoollpr_" + s.model);
    CopyExecutable(FaultProgram(COMPANION_EXE), kRoot + "/" + s.model + "/bin/lpd/svpapertoolcups");
    CopyExecutable(FaultProgram(MERGE_EXE), kBin + "/solvik-merge-data");
  }
  fs::remove_all(InfDir(s));
  fs::create_directories(InfDir(s));
  for (size_t f = 0; f < kFileCount; ++f) {
    WriteWholeFile(Path(s, FileId(f)), files[f]);
    chmod(Path(s, FileId(f)).c_str(), s.modes[f]);
  }
  if (s.command == Command::kImport) WriteWholeFile(s.import_path, s.import_text);
  if (s.command == Command::kMerge) {
    // The merge keeps the shipped data as the next base when it succeeds:
    // every run starts from the old base again, and from no new base set
    // aside.
    const std::string share = kRoot + "/" + s.model + "/share/";
    fs::remove_all(share + "merge-base.pending");
    for (const char* sub : {"defaults", "merge-base"}) {
      fs::remove_all(share + sub);
      fs::create_directories(share + sub);
      const Files& texts = std::string(sub) == "defaults" ? s.shipped : s.base;
      for (size_t f = 0; f < kFileCount; ++f) {
        WriteWholeFile(share + sub + "/" + fs::path(Path(s, FileId(f))).filename().string(),
                       texts[f]);
      }
    }
  }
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

RunResult RunPlain(const Scenario& s, const std::vector<std::string>& args,
                   const RunOptions& options) {
  ++g_figures.runs;
  const std::string name = ProgramName(s);
  return RunProgram(kBin + "/" + name, WithName(name, args), options);
}

// Runs the scenario's program under strace with `options`, logging to `log`.
RunResult RunTraced(const Scenario& s, const std::vector<std::string>& options,
                    const std::string& log) {
  ++g_figures.runs;
  std::vector<std::string> argv = TracedEnv();
  argv.insert(argv.end(), {kStrace, "-qq", "-y", "-o", log});
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(ProgramName(s));
  argv.insert(argv.end(), s.args.begin(), s.args.end());
  return RunProgram("/usr/bin/env", argv);
}

// strace options that trace the calls of a change on the model's files only.
std::vector<std::string> FileFilter(const Scenario& s) {
  std::vector<std::string> options = {
      "-e", "signal=none", "-e", "trace=openat,write,fsync,close,renameat,fchmod,unlinkat",
      "-P", InfDir(s),     "-P", RecordPath(s)};
  for (size_t f = 0; f < kFileCount; ++f) {
    options.insert(options.end(), {"-P", Path(s, FileId(f)), "-P", Staging(s, FileId(f))});
  }
  return options;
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

// The model as the next run reads it: a complete record makes each staging
// file it names stand for its data file.
Files ModelView(const Scenario& s) {
  Files files = ReadFiles(s);
  const Record record = ReadRecord(s);
  if (!record.complete) return files;
  for (size_t f = 0; f < kFileCount; ++f) {
    const bool named = record.Names(Path(s, FileId(f)));
    if (named && PathExists(Staging(s, FileId(f)))) files[f] = Slurp(Staging(s, FileId(f)));
  }
  return files;
}

Disk ReadDisk(const Scenario& s) { return Disk{ReadFiles(s), Inodes(s)}; }

// Whether a run's standard error is the expected one: `err`, then the line
// that names the file a failure was about where one is expected.
bool ErrMatches(const Expectation& e, const std::string& err) {
  if (e.failure_line_start.empty()) return err == e.err;
  if (err.compare(0, e.err.size(), e.err) != 0) return false;
  const std::string line = err.substr(e.err.size());
  return line.size() >= e.failure_line_start.size() + e.failure_line_end.size() &&
         line.compare(0, e.failure_line_start.size(), e.failure_line_start) == 0 &&
         line.compare(line.size() - e.failure_line_end.size(), std::string::npos,
                      e.failure_line_end) == 0 &&
         line.find('\n') == line.size() - 1;
}

// Checks a run against the model's expectation for `fate`. Returns false
// (after reporting) when it does not match.
bool CheckRun(const Scenario& s, const Fate& fate, const RunResult& got, const Disk& before,
              const std::string& what) {
  const Files view = ModelView(s);
  const std::string new_id = NewId(s, view);
  const Expectation e = Expect(s, fate, new_id);
  const std::string why = Mismatch(s, e, got, view, before);
  if (!why.empty()) {
    ADD_FAILURE() << s.title << ", " << what << ":" << why << "\n  stderr: " << Shown(got.err);
    return false;
  }
  if (e.is_new && s.command == Command::kAdd && view[kFunc] != s.before[kFunc] &&
      !IsNewLabelId(new_id, s.id_prefix)) {
    ADD_FAILURE() << s.title << ", " << what << ": new ID " << new_id;
    return false;
  }
  return true;
}

// The next normal run finishes or throws away what a run left, then makes its
// own change: it must succeed, give the documented result from the model as
// it read it, and leave no staging file and no record.
void CheckNextRun(const Scenario& s, const std::string& what) {
  Scenario next = s;
  next.before = ModelView(s);
  // Many faults leave the same files: the next run from a state already
  // checked is not run again.
  static std::set<std::pair<std::string, size_t>> checked;
  std::string state = s.title + s.model + Slurp(RecordPath(s));
  for (size_t f = 0; f < kFileCount; ++f) {
    state += ReadWholeFile(Path(s, FileId(f))) + "|" + ReadWholeFile(Staging(s, FileId(f))) + "|";
  }
  if (!checked.insert({s.title + s.model, std::hash<std::string>()(state)}).second) return;
  next.args = s.next_args;
  // After a label change a label delete; the merge is followed by itself,
  // which finishes or repeats it and then has nothing left to change.
  if (s.command != Command::kSettingsChange && s.command != Command::kMerge) {
    next.command = Command::kDelete;
    next.name = "Shelf";
  }
  const Disk before = ReadDisk(next);
  RunResult r = RunPlain(next, next.args);
  CheckRun(next, Fate{}, r, before, what + ", then a normal run");
}

// The sizes of the files a fault-free run writes, in the order it writes
// them: each staged file, then the commit record of a change of several.
std::vector<size_t> WrittenSizes(const Scenario& s) {
  const Change change = PlanChange(s, std::string(25, 'X'));
  std::vector<size_t> sizes;
  for (size_t f = 0; f < kFileCount; ++f) {
    if (change.staged[f]) sizes.push_back(change.after[f].size());
  }
  if (change.staged_count() > 1) sizes.push_back(RecordText(s, change).size());
  return sizes;
}

size_t LargestWrite(const Scenario& s) {
  std::vector<size_t> sizes = WrittenSizes(s);
  return sizes.empty() ? 0 : *std::max_element(sizes.begin(), sizes.end());
}

void RunWithFileSizeLimit(const Scenario& s, size_t limit, bool kill) {
  WriteFixture(s, s.before);
  const Disk before = ReadDisk(s);
  RunOptions options;
  options.file_size_limit = static_cast<long long>(limit);
  options.ignore_sigxfsz = !kill;
  RunResult r = RunPlain(s, s.args, options);
  if (kill) {
    ++g_figures.kills;
  } else {
    ++g_figures.faults;
  }
  Fate fate;
  if (LargestWrite(s) > limit) {
    fate.kind = kill ? Fate::kKill : Fate::kFail;
    fate.signal = SIGXFSZ;
    fate.error = EFBIG;
  }
  const std::string what = std::string(kill ? "killed by SIGXFSZ" : "file size limit") + " at " +
                           std::to_string(limit) + " bytes";
  if (CheckRun(s, fate, r, before, what)) CheckNextRun(s, what);
}

// The file size limits the loops over offsets try, from 0 to the largest file
// written: every one, or the sample (see kExhaustive). Each file fails first at the
// limits between the end of the largest file written before it and its own
// end.
std::vector<size_t> OffsetsToTry(const Scenario& s) {
  const std::vector<size_t> ends = WrittenSizes(s);
  const size_t largest = LargestWrite(s);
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

}  // namespace fault
