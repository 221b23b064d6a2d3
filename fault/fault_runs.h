// Running a fault scenario's program, plainly or under strace, and judging
// what it leaves: the model as the next run reads it, checked against what
// fault_model.h expects for the fault that ended the run, and the next normal
// run after it. Also the file size limits under which the loops over offsets
// run a scenario.
#ifndef SOLVIK_FAULT_FAULT_RUNS_H_
#define SOLVIK_FAULT_FAULT_RUNS_H_

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "fault_model.h"
#include "test_support.h"

namespace fault {

// ---------------------------------------------------------------------------
// The scenario's program and files

// The name the program runs under: it chooses the model.
std::string ProgramName(const Scenario& s);

// A data file of the model in the fault root, its staging file, the data
// directory and the commit record there.
std::string Path(const Scenario& s, FileId file);
std::string Staging(const Scenario& s, FileId file);
std::string InfDir(const Scenario& s);
std::string RecordPath(const Scenario& s);

// Lays out the model's directories, programs and files as `files` say, with
// the scenario's modes; an import's file and a merge's shipped data and base
// too. The programs are copied once per model and test program.
void WriteFixture(const Scenario& s, const Files& files);

// ---------------------------------------------------------------------------
// Running it

// Runs the program under its name with `args`, counted in the figures.
RunResult RunPlain(const Scenario& s, const std::vector<std::string>& args,
                   const RunOptions& options = {});

// Runs the scenario's program under strace with `options`, logging to `log`.
RunResult RunTraced(const Scenario& s, const std::vector<std::string>& options,
                    const std::string& log);

// strace options that trace the calls of a change on the model's files only.
std::vector<std::string> FileFilter(const Scenario& s);

// ---------------------------------------------------------------------------
// What it left

// The data files as they are on disk, and their inodes.
Files ReadFiles(const Scenario& s);
std::array<unsigned long long, kFileCount> Inodes(const Scenario& s);

// The data files on disk, with their inodes, before a run.
struct Disk {
  Files files;
  std::array<unsigned long long, kFileCount> inodes;
};
Disk ReadDisk(const Scenario& s);

// The ID a run gave the new format: the entry right after "[CustomTape]", or
// 25 question marks when that is no entry of the format added.
std::string NewId(const Scenario& s, const Files& files);

// Whether a staging file of a data file is there.
bool AnyStagingLeft(const Scenario& s);

// The model as the next run reads it: a complete commit record makes each
// staging file it names stand for its data file.
Files ModelView(const Scenario& s);

// ---------------------------------------------------------------------------
// Judging it

// Whether a run's standard error is the expected one: `err`, then the line
// that names the file a failure was about where one is expected.
bool ErrMatches(const Expectation& e, const std::string& err);

// Checks a run against the model's expectation for `fate`: status, output,
// the model as the next run reads it, inodes of files whose bytes stay, modes
// of files that changed, and what a run that was not killed may leave.
// Returns false (after reporting a failure named by `what`) when it does not
// match.
bool CheckRun(const Scenario& s, const Fate& fate, const RunResult& got, const Disk& before,
              const std::string& what);

// The next normal run finishes or throws away what a run left, then makes its
// own change: it must succeed, give the documented result from the model as
// it read it, and leave no staging file and no record. A state already
// checked is not run again.
void CheckNextRun(const Scenario& s, const std::string& what);

// ---------------------------------------------------------------------------
// A full disk: RLIMIT_FSIZE at N bytes. Every file is written before the
// commit point, so a limit below any of them fails (or kills) the run before
// it and the model stays old.

// The sizes of the files a fault-free run writes, in the order it writes
// them: each staged file, then the commit record of a change of several.
std::vector<size_t> WrittenSizes(const Scenario& s);
size_t LargestWrite(const Scenario& s);

// Runs the scenario from its files under a file size limit of `limit` bytes,
// SIGXFSZ ignored (the write fails with EFBIG) or, with `kill`, killing it,
// and checks the run and the next one.
void RunWithFileSizeLimit(const Scenario& s, size_t limit, bool kill);

// The file size limits the loops over offsets try, from 0 to the largest file
// written: every one, or the sample (see kExhaustive). Each file fails first
// at the limits between the end of the largest file written before it and its
// own end.
std::vector<size_t> OffsetsToTry(const Scenario& s);

}  // namespace fault

#endif  // SOLVIK_FAULT_FAULT_RUNS_H_
