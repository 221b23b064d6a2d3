// What the fault tests work on: where the fault home and its programs lie,
// how densely the loops over offsets and calls sweep, the figures of the
// closing report, and the scenarios, each one command of a tool on a model's
// data files (fault_model.h says what each must leave).
#ifndef SOLVIK_FAULT_FAULT_SCENARIOS_H_
#define SOLVIK_FAULT_FAULT_SCENARIOS_H_

#include <gtest/gtest.h>

#include <iosfwd>
#include <string>
#include <vector>

#include "fault_model.h"

namespace fault {

// The fault home, which an unprivileged user can reach: the data root the
// fault copies of the programs were built with, and the directory of the
// copies that the scenarios run.
extern const std::string kHome;
extern const std::string kRoot;
extern const std::string kBin;
extern const std::string kStrace;  // the strace program

// The system calls a change makes on its files, in which faults are injected.
extern const std::vector<std::string> kCalls;

// How densely the loops over offsets and calls sweep, from the environment
// variable SOLVIK_FAULT_SWEEP:
//   sample (the default)  a fixed subset that keeps the edges: offsets 0 and
//                         1, the end of every pass (size-1, size, size+1) and
//                         the middle of each, evenly spaced offsets, the first,
//                         middle and last buffer boundary of a large file; for
//                         the system calls the first, middle and last call of
//                         each kind and the first and last call of each role
//                         (data file, staging file, directory, commit
//                         record), each error on some of them;
//   exhaustive            every offset, every call, every error.
// The assertions are the same in both; only the set of points differs. Any
// other value ends the test program with status 2.
extern const bool kExhaustive;

// The errors injected. Under the sanitizers every program run costs several
// times more: there the exhaustive sweep is thinned (every offset near a
// file's end and a fifth of the others, ENOSPC alone, every fourth buffer
// boundary); the plain build runs it whole.
extern const std::vector<int> kErrors;
extern const std::vector<int> kSweptErrors;  // what the exhaustive sweep injects

// Figures for the closing report, printed when the test program ends.
struct Figures {
  long runs = 0;
  long faults = 0;
  long kills = 0;
  long power_cut_states = 0;
};
extern Figures g_figures;

// Small data files, each larger than the one rewritten before it, so that a
// file size limit reaches every offset of every pass. They hold the formats
// Box and Shelf, and the rc file selects Box.
Files SmallFiles();

// A function file of several megabytes (many formats) and lines longer than
// every buffer of the programs in all files.
Files LargeFiles();

// The settings tool's change of copies and media on vx810.
Scenario SettingsScenario();
// The label tool's delete of Box.
Scenario DeleteScenario(const std::string& model = "vx210", const Files& files = SmallFiles());
// The label tool's add of a new format, New.
Scenario AddScenario(const std::string& model = "vx410", const Files& files = SmallFiles());

// The small scenarios cover the ten rewrites: the rc writer, the four
// delete passes (alone and before an add), the three add passes, the
// import's passes by ID rules and the merge. They are the three above, a
// replace of Box, an import that changes every file and the merge of an
// upgrade, each on a model of its own.
std::vector<Scenario> SmallScenarios();

// gtest shows a scenario by its title and model, and names a test of one by
// its title.
void PrintTo(const Scenario& s, std::ostream* os);
std::string ScenarioName(const ::testing::TestParamInfo<Scenario>& info);

}  // namespace fault

#endif  // SOLVIK_FAULT_FAULT_SCENARIOS_H_
