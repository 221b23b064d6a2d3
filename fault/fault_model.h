// The fault-injection driver's model of the changes of a model's data files
// (the settings change, the label tool's delete, add, replace and import,
// and the merge with the shipped data that an upgrade makes):
// which files a change gives which bytes, and what a run must leave when a
// system call fails or the process dies.
//
// A change is one commit: the model holds wholly the files it had before
// ("old") or wholly the files the change makes ("new"), never a mix. What a
// run leaves is judged as the next run reads it: a complete commit record
// (commit.$$$ in the data directory) makes the staging files it names count
// as their data files, since the next run finishes their renames.
//
// A run fails before its commit point (old, the error reported), succeeds
// (new), or fails after it (new, the error reported). A kill before the
// commit point leaves old, after it new. The commit point of a change of
// several files is the write of its record; of a single file, its rename.
//
// What a label tool run changes depends on what its search for the old
// format sees: a function file whose search cannot open it does not name the
// format (an add then only adds, a delete finds nothing). A paperinf that
// cannot be opened fails the run.
#ifndef SOLVIK_FAULT_FAULT_MODEL_H_
#define SOLVIK_FAULT_FAULT_MODEL_H_

#include <array>
#include <string>
#include <vector>

namespace fault {

enum FileId { kFunc = 0, kPaperinf, kRc, kArea, kFileCount };
using Files = std::array<std::string, kFileCount>;

const char* FileTitle(FileId file);

enum class Command { kSettingsChange, kDelete, kAdd, kImport, kMerge };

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
  std::string id_prefix;  // the new ID but its five time digits
  std::string entry_tail, paperinf_tail, area_tail;
  // Settings tool: the rc file a successful run leaves.
  std::string rc_after;
  // Label tool import: the file it reads (written with the data files), and
  // the files and the summary line of a successful run; every format of the
  // file brings an ID it takes, so no time goes into them.
  std::string import_path, import_text;
  Files import_after;
  std::string import_out;
  // Merge: the shipped data and the base it merges against (share/defaults
  // and share/merge-base, written with the data files), and the files a
  // successful run leaves. Nothing conflicts, so it prints nothing, and the
  // same merge again changes nothing.
  Files shipped, base, merge_after;
  // The command that afterwards rewrites files this one rewrites.
  std::vector<std::string> next_args;
  // Permission bits of the data files, which every replaced file keeps.
  std::array<unsigned, kFileCount> modes{0644, 0640, 0660, 0604};
};

// The change a run makes when it commits.
struct Change {
  Files after;                            // the model once it is made
  std::array<bool, kFileCount> staged{};  // the files whose bytes it changes
  std::string out;                        // what a successful run prints
  int staged_count() const;
};

// The change of `s` from its files `s.before`; `new_id` is the ID the run gave
// a new format (any 25 characters when no file holds it).
Change PlanChange(const Scenario& s, const std::string& new_id);

// The commit record of a change of several files: the bytes the run writes
// to "<data directory>/commit.$$$".
std::string RecordText(const Scenario& s, const Change& change);

// How a fault ends a run.
struct Fate {
  enum Kind { kNone, kFail, kKill } kind = kNone;
  bool committed = false;  // it came after the commit point
  int error = 0;           // errno of a failure
  int signal = 0;          // signal of a kill
  // The file the settings tool's message names: a data file, or kFileCount
  // for the data directory (its recovery failed).
  FileId message_file = kRc;
};

// What a run must leave.
struct Expectation {
  int status = 0;
  std::string out;
  std::string err;
  // A tool that fails for a file adds one line after `err` that names it:
  // "<program>: <path>: [cannot <operation>: ]<error text>", its path one of
  // the model's. Its start (the program and the model's directory) and its
  // end (the error text); both empty when no such line comes.
  std::string failure_line_start;
  std::string failure_line_end;
  Files files;                    // the model as the next run reads it
  bool is_new = false;            // files are the change's (false: the files before)
  bool killed = false;            // staging files and a record may be left
  bool failed_committed = false;  // a record may be left, and no staging file
};

// The result of running `s` when `fate` ends it.
Expectation Expect(const Scenario& s, const Fate& fate, const std::string& new_id);

// The data file paths of a model under `root`.
std::string DataPath(const std::string& root, const std::string& model, FileId file);
std::string DataDirectory(const std::string& root, const std::string& model);

}  // namespace fault

#endif  // SOLVIK_FAULT_FAULT_MODEL_H_
