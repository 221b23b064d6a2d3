/*
 * Computes, purely on strings, what a run should leave: no file is opened here. PlanChange copies
 * the files of a scenario, edits the copy with the line helpers or takes a ready-made result, and
 * then marks the files whose bytes differ. RecordText turns those marks into the text of a commit
 * record. Expect calls PlanChange and combines its result with the way the run ended to give
 * status, output, error text and final files. Nothing is shared between calls, so equal arguments
 * give equal results, apart from the error texts, which come from strerror.
 */
#include "fault_model.h"

#include <cctype>
#include <cstring>
#include <string_view>

namespace fault {

const char* FileTitle(FileId file) {
  // Indexed by FileId, so the order must follow the enum; kFileCount is not a valid argument.
  static const char* const kTitles[] = {"function file", "paperinf", "rc file", "ImagingArea"};
  return kTitles[file];
}

namespace {

// The cast matters because isxdigit is undefined for negative values other than EOF, which a plain
// char above 127 can be.
bool IsHex(char c) { return isxdigit(static_cast<unsigned char>(c)) != 0; }

// Expects a character that passed IsHex. Setting bit 0x20 lowers a letter: 'B' becomes 'b', giving
// 1 + 10 = 11.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// Calls visit(begin, end) for each line of `text` (end past its line feed).
template <typename Visit>
void ForEachLine(const std::string& text, Visit visit) {
  size_t start = 0;
  // Empty text gets no visit, and a visited range is never empty: "a\nb" gives (0, 2) and (2, 3).
  while (start < text.size()) {
    size_t feed = text.find('\n', start);
    size_t end = feed == std::string::npos ? text.size() : feed + 1;
    visit(start, end);
    start = end;
  }
}

// The part of a line that string functions see: up to its first NUL byte.
std::string_view AsString(const std::string& text, size_t begin, size_t end) {
  // The view borrows from `text` and must not outlive it. Without a NUL, find gives npos and
  // substr keeps the whole line.
  std::string_view line(text.data() + begin, end - begin);
  return line.substr(0, line.find('\0'));
}

bool LineContains(const std::string& text, size_t begin, size_t end, const std::string& needle) {
  // An empty needle would be found in every line, so without this test DropLines with an empty ID
  // would delete the whole text.
  return !needle.empty() && AsString(text, begin, end).find(needle) != std::string_view::npos;
}

}  // namespace

std::string DropLines(const std::string& text, const std::string& id) {
  std::string out;
  out.reserve(text.size());
  ForEachLine(text, [&](size_t b, size_t e) {
    if (!LineContains(text, b, e, id)) out.append(text, b, e - b);
  });
  return out;
}

std::string ReplaceLines(const std::string& text, const std::string& id,
                         const std::string& replacement) {
  std::string out;
  out.reserve(text.size());
  ForEachLine(text, [&](size_t b, size_t e) {
    if (LineContains(text, b, e, id)) {
      // The matched line goes together with its line feed, so the replacement has to bring its
      // own.
      out += replacement;
    } else {
      out.append(text, b, e - b);
    }
  });
  return out;
}

// `text` with `id` replaced by `to` in each line that holds it.
std::string ReplaceInLines(const std::string& text, const std::string& id, const std::string& to) {
  std::string out;
  out.reserve(text.size());
  ForEachLine(text, [&](size_t b, size_t e) {
    std::string line = text.substr(b, e - b);
    // Searches the whole line, also past a NUL byte, and replaces just the first occurrence; the
    // rest of the line stays.
    const size_t at = line.find(id);
    if (at != std::string::npos) line.replace(at, id.size(), to);
    out += line;
  });
  return out;
}

std::string InsertAfterLines(const std::string& text, const std::string& mark,
                             const std::string& entry) {
  std::string out;
  out.reserve(text.size() + entry.size());
  ForEachLine(text, [&](size_t b, size_t e) {
    out.append(text, b, e - b);
    if (!LineContains(text, b, e, mark)) return;
    // A marked last line may lack its line feed; without this the entry would be glued to it. The
    // entry itself is added as it is, after every marked line.
    if (text[e - 1] != '\n') out += '\n';
    out += entry;
  });
  return out;
}

std::string AppendLine(const std::string& text, const std::string& line) {
  std::string out = text;
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out + line;
}

std::string FindLabelId(const std::string& text, const std::string& name) {
  std::string found;
  ForEachLine(text, [&](size_t b, size_t e) {
    // ForEachLine cannot be stopped early, so once an ID is found the remaining lines are passed
    // over and the first match wins.
    if (!found.empty()) return;
    std::string_view line = AsString(text, b, e);
    size_t at = line.find("SvL");
    if (at == std::string_view::npos) return;
    std::string_view token = line.substr(at);
    if (token.size() < 15 || !IsHex(token[13]) || !IsHex(token[14])) return;
    // Digits '0' and '5' give 0 * 16 + 5 = 5, so the token needs at least 26 + 5 = 31 characters
    // to hold a name such as "Shelf".
    size_t length = static_cast<size_t>(HexValue(token[13]) * 16 + HexValue(token[14]));
    // Must come before the substr below, which throws if the token is shorter than 26 characters.
    if (26 + length > token.size() || length != name.size()) return;
    if (token.substr(26, length) != name) return;
    found = std::string(token.substr(0, 25));
  });
  return found;
}

std::string DataPath(const std::string& root, const std::string& model, FileId file) {
  const std::string inf = root + "/" + model + "/bin/inf/";
  switch (file) {
    case kFunc:
      return inf + "sv" + model + "func";
    case kPaperinf:
      return inf + "paperinf" + model;
    case kRc:
      return inf + "sv" + model + "rc";
    default:
      // Serves kArea, but kFileCount would land here too, so callers must sort that value out
      // first, as Expect does.
      return inf + "ImagingArea";
  }
}

std::string DataDirectory(const std::string& root, const std::string& model) {
  return root + "/" + model + "/bin/inf";
}

int Change::staged_count() const {
  int count = 0;
  for (bool b : staged) count += b ? 1 : 0;
  return count;
}

Change PlanChange(const Scenario& s, const std::string& new_id) {
  Change c;
  c.after = s.before;
  Files& f = c.after;
  if (s.command == Command::kSettingsChange) {
    f[kRc] = s.rc_after;
  } else if (s.command == Command::kImport) {
    f = s.import_after;
    c.out = s.import_out;
  } else if (s.command == Command::kMerge) {
    f = s.merge_after;
  } else {
    // The old format: its entry in the function file, and its ID in
    // paperinf, which serves for paperinf, the rc file and ImagingArea. The
    // rc file's selections of it follow a replaced format to its new ID.
    const std::string entry_id = FindLabelId(f[kFunc], s.name);
    // Looked up only if the function file names the format; otherwise the other three files keep
    // their old lines even if paperinf knows the name.
    const std::string lines_id = !entry_id.empty() ? FindLabelId(f[kPaperinf], s.name) : "";
    if (!entry_id.empty()) f[kFunc] = DropLines(f[kFunc], entry_id);
    if (!lines_id.empty()) {
      f[kPaperinf] = DropLines(f[kPaperinf], lines_id);
      // An add swaps only the ID inside the line, while a delete replaces the whole line with a
      // fixed selection.
      f[kRc] = s.command == Command::kAdd ? ReplaceInLines(f[kRc], lines_id, new_id)
                                          : ReplaceLines(f[kRc], lines_id, "MediaSize=29x90\n");
      f[kArea] = DropLines(f[kArea], lines_id);
    }
    // Comes after the drops, so that they cannot remove the lines written here. Without a
    // "[CustomTape]" line the function file gets no entry, yet the other two still gain theirs.
    if (s.command == Command::kAdd) {
      f[kFunc] = InsertAfterLines(f[kFunc], "[CustomTape]", new_id + s.entry_tail);
      f[kPaperinf] = AppendLine(f[kPaperinf], new_id + s.paperinf_tail);
      // Hangs on the paperinf lookup alone: a format found just in the function file loses its
      // entry there and is still reported as not found.
      f[kArea] = AppendLine(f[kArea], new_id + s.area_tail);
    } else if (lines_id.empty()) {
      c.out = "Not found '" + s.name + "'\n";
    }
  }
  // Compares bytes after all edits, so a file rewritten with the same content does not count as
  // staged.
  for (size_t i = 0; i < kFileCount; ++i) c.staged[i] = f[i] != s.before[i];
  return c;
}

std::string RecordText(const Scenario& s, const Change& change) {
  std::string text = "solvik commit 2\n";
  for (size_t i = 0; i < kFileCount; ++i) {
    if (!change.staged[i]) continue;
    const std::string path = DataPath(s.root, s.model, FileId(i));
    const std::string name = path.substr(path.rfind('/') + 1);
    // The length counts the bare file name: for model "vx810" the function file gives
    // "11:svvx810func".
    text += std::to_string(name.size()) + ":" + name + "\n";
  }
  return text + "end\n";
}

Expectation Expect(const Scenario& s, const Fate& fate, const std::string& new_id) {
  const Change change = PlanChange(s, new_id);
  Expectation e;
  // A run without a fault counts as committed whatever `committed` says.
  e.is_new = fate.kind == Fate::kNone || fate.committed;
  e.files = e.is_new ? change.after : s.before;
  switch (fate.kind) {
    case Fate::kNone:
      e.out = change.out;
      break;
    case Fate::kKill:
      e.killed = true;
      // The shell's convention for death by signal: signal 9 gives 137.
      e.status = 128 + fate.signal;
      break;
    case Fate::kFail:
      e.failed_committed = fate.committed;
      if (s.command == Command::kMerge) {
        e.status = 1;
        e.err = "solvik-merge-data: " + s.model + ": merge failed: " + strerror(fate.error) + "\n";
      } else if (s.command == Command::kSettingsChange) {
        // kFileCount stands for the data directory here and must not reach DataPath.
        const std::string path = fate.message_file == kFileCount
                                     ? DataDirectory(s.root, s.model)
                                     : DataPath(s.root, s.model, fate.message_file);
        e.status = 1;
        e.err = "Error: " + path + " :cannot open file !!\n";
      } else {
        e.status = 255;
        e.out = std::string(strerror(fate.error)) + "\n";
      }
      if (s.command != Command::kMerge) {
        const char* program =
            s.command == Command::kSettingsChange ? "svconflpr_" : "svpapertoollpr_";
        // Only the fixed start and end of the line are given, because the path below the model
        // directory and the operation vary; ErrMatches compares just these two parts.
        e.failure_line_start = program + s.model + ": " + s.root + "/" + s.model + "/";
        e.failure_line_end = ": " + std::string(strerror(fate.error)) + "\n";
      }
      break;
  }
  return e;
}

}  // namespace fault
