// The fault-injection driver's model of the eight rewrites: what each program
// does to a model's data files, step by step, and what a run must leave behind
// when one of those steps fails or the process dies in it.
//
// The steps of a run are numbered the same way for every label tool command:
//   0 search the function file    1 delete pass on the function file
//   2 search paperinf             3 delete pass on paperinf
//   4 delete pass on the rc file  5 delete pass on ImagingArea
//   6 add pass on the function file, 7 on paperinf, 8 on ImagingArea
// and for the settings tool: 0 read the function file, 1 read the rc file,
// 2 the rc pass. A run goes through a subsequence of them, as the documented
// control flow decides; an Oracle says how each step it reaches ends.
#ifndef SOLVIK_FAULT_FAULT_MODEL_H_
#define SOLVIK_FAULT_FAULT_MODEL_H_

#include <array>
#include <string>
#include <vector>

namespace fault {

enum FileId { kFunc = 0, kPaperinf, kRc, kArea, kFileCount };
using Files = std::array<std::string, kFileCount>;

const char* FileTitle(FileId file);

enum class Command { kSettingsChange, kDelete, kAdd };
enum class StepKind { kRead, kSearch, kPass };

struct StepRef {
  StepKind kind;
  FileId file;
};

// The step numbered `index` of a command (table above).
StepRef StepOf(Command command, int index);

// ---------------------------------------------------------------------------
// The label tool's line rules, applied to whole texts. A line is the bytes up
// to and including a line feed (the last one may lack it); a line contains a
// text when the text occurs in it before its first NUL byte.

std::string DropLines(const std::string& text, const std::string& id);
std::string ReplaceLines(const std::string& text, const std::string& id,
                         const std::string& replacement);
std::string InsertAfterLines(const std::string& text, const std::string& mark,
                             const std::string& entry);
std::string AppendLine(const std::string& text, const std::string& line);
// The custom label ID of the first line whose first "SvL" token names `name`
// (two hexadecimal length digits at 13, the name at 26), or "".
std::string FindLabelId(const std::string& text, const std::string& name);

// ---------------------------------------------------------------------------
// How one step ends.
enum class FateKind {
  kOk,
  kFail,              // a call failed before the rename: the file is kept
  kFailAfterRename,   // the directory flush failed: the new file is in place
  kKill,              // the process died before the rename
  kKillAtRename,      // it died entering the rename: either file may be there
  kKillAfterRename,   // it died after the rename
};

struct Fate {
  FateKind kind = FateKind::kOk;
  int error = 0;   // errno of a failure
  int signal = 0;  // signal of a kill
};

class Oracle {
 public:
  virtual ~Oracle() = default;
  // The fate of step `index`, which would leave `new_content` in its file.
  virtual Fate StepFate(int index, const StepRef& step, const std::string& new_content) = 0;
};

// Every step ends well.
class NoFaults : public Oracle {
 public:
  Fate StepFate(int, const StepRef&, const std::string&) override { return {}; }
};

// ---------------------------------------------------------------------------
// One command on one model's data files.
struct Scenario {
  std::string title;
  std::string root;   // data root the programs were built with
  std::string model;  // model directory, e.g. "vx810"
  Command command;
  std::vector<std::string> args;  // after the program name
  Files before;
  // Label tool: the format deleted or added, and the text after the new ID in
  // the three lines an add writes.
  std::string name;
  std::string id_prefix;   // the new ID but its five time digits
  std::string entry_tail, paperinf_tail, area_tail;
  // Settings tool: the rc file a successful run leaves.
  std::string rc_after;
  // The command that afterwards rewrites every file this one rewrites.
  std::vector<std::string> next_args;
  // Permission bits of the data files, which every replaced file keeps.
  std::array<unsigned, kFileCount> modes{0644, 0640, 0660, 0604};
};

// What a run must leave.
struct Expectation {
  int status = 0;
  std::string out;
  std::string err;
  Files files;
  std::array<bool, kFileCount> replaced{};  // a pass replaced the file
  bool killed = false;                      // staging files may be left
  std::vector<int> steps;                   // the steps the run reached
};

// The one or two (a kill at a rename) acceptable results of running `s` when
// `oracle` decides the steps. `new_id` is the ID the run gave a new format
// (any 25 characters when no file holds it).
std::vector<Expectation> Predict(const Scenario& s, Oracle& oracle, const std::string& new_id);

// The data file paths of a model under `root`.
std::string DataPath(const std::string& root, const std::string& model, FileId file);

}  // namespace fault

#endif  // SOLVIK_FAULT_FAULT_MODEL_H_
