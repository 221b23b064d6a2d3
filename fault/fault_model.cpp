#include "fault_model.h"

#include <cctype>
#include <csignal>
#include <cstring>
#include <string_view>

namespace fault {

const char* FileTitle(FileId file) {
  static const char* const kTitles[] = {"function file", "paperinf", "rc file", "ImagingArea"};
  return kTitles[file];
}

StepRef StepOf(Command command, int index) {
  if (command == Command::kSettingsChange) {
    static const StepRef kSettings[] = {
        {StepKind::kRead, kFunc}, {StepKind::kRead, kRc}, {StepKind::kPass, kRc}};
    return kSettings[index];
  }
  static const StepRef kLabel[] = {
      {StepKind::kSearch, kFunc},    {StepKind::kPass, kFunc}, {StepKind::kSearch, kPaperinf},
      {StepKind::kPass, kPaperinf},  {StepKind::kPass, kRc},   {StepKind::kPass, kArea},
      {StepKind::kPass, kFunc},      {StepKind::kPass, kPaperinf}, {StepKind::kPass, kArea}};
  return kLabel[index];
}

namespace {

bool IsHex(char c) { return isxdigit(static_cast<unsigned char>(c)) != 0; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// Calls visit(begin, end) for each line of `text` (end past its line feed).
template <typename Visit>
void ForEachLine(const std::string& text, Visit visit) {
  size_t start = 0;
  while (start < text.size()) {
    size_t feed = text.find('\n', start);
    size_t end = feed == std::string::npos ? text.size() : feed + 1;
    visit(start, end);
    start = end;
  }
}

// The part of a line that string functions see: up to its first NUL byte.
std::string_view AsString(const std::string& text, size_t begin, size_t end) {
  std::string_view line(text.data() + begin, end - begin);
  return line.substr(0, line.find('\0'));
}

bool LineContains(const std::string& text, size_t begin, size_t end, const std::string& needle) {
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
      out += replacement;
    } else {
      out.append(text, b, e - b);
    }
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
    if (!found.empty()) return;
    std::string_view line = AsString(text, b, e);
    size_t at = line.find("SvL");
    if (at == std::string_view::npos) return;
    std::string_view token = line.substr(at);
    if (token.size() < 15 || !IsHex(token[13]) || !IsHex(token[14])) return;
    size_t length = static_cast<size_t>(HexValue(token[13]) * 16 + HexValue(token[14]));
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
      return inf + "ImagingArea";
  }
}

namespace {

// Walks the documented control flow of one run.
class Run {
 public:
  Run(const Scenario& s, Oracle& oracle) : s_(s), oracle_(oracle) { e_.files = s.before; }

  enum Result { kGo, kFailed, kKilled };

  // Runs step `index`, whose pass would leave `content`.
  Result Step(int index, std::string content = "") {
    e_.steps.push_back(index);
    StepRef step = StepOf(s_.command, index);
    Fate fate = oracle_.StepFate(index, step, content);
    switch (fate.kind) {
      case FateKind::kOk:
        Apply(step, content, &e_);
        return kGo;
      case FateKind::kFail:
        error_ = fate.error;
        return kFailed;
      case FateKind::kFailAfterRename:
        Apply(step, content, &e_);
        error_ = fate.error;
        return kFailed;
      case FateKind::kKillAtRename: {
        Expectation renamed = e_;
        std::string copy = content;
        Apply(step, copy, &renamed);
        Kill(fate.signal, &renamed);
        extra_.push_back(renamed);
        Kill(fate.signal, &e_);
        return kKilled;
      }
      case FateKind::kKillAfterRename:
        Apply(step, content, &e_);
        Kill(fate.signal, &e_);
        return kKilled;
      case FateKind::kKill:
        Kill(fate.signal, &e_);
        return kKilled;
    }
    return kGo;
  }

  // The delete of s_.name: sets `result` to 0 (deleted), 1 (not found) or -1.
  Result Delete(int* result) {
    *result = -1;
    Result r = Step(0);
    if (r == kKilled) return r;
    std::string id = r == kFailed ? "" : FindLabelId(e_.files[kFunc], s_.name);
    if (id.empty()) {
      *result = 1;
      return kGo;
    }
    if ((r = Step(1, DropLines(e_.files[kFunc], id))) != kGo) return r;
    if ((r = Step(2)) == kKilled) return r;
    id = r == kFailed ? "" : FindLabelId(e_.files[kPaperinf], s_.name);
    if (id.empty()) {
      *result = 1;
      return kGo;
    }
    if ((r = Step(3, DropLines(e_.files[kPaperinf], id))) != kGo) return r;
    if ((r = Step(4, ReplaceLines(e_.files[kRc], id, "MediaSize=29x90\n"))) != kGo) return r;
    if ((r = Step(5, DropLines(e_.files[kArea], id))) != kGo) return r;
    *result = 0;
    return kGo;
  }

  std::vector<Expectation> Predict(const std::string& new_id) {
    switch (s_.command) {
      case Command::kSettingsChange:
        Settings();
        break;
      case Command::kDelete: {
        int result;
        Result r = Delete(&result);
        if (r == kKilled) break;
        if (result == -1) {
          ErrnoLine();
        } else if (result == 1) {
          e_.out = "Not found '" + s_.name + "'\n";
        }
        break;
      }
      case Command::kAdd: {
        int result;
        Result r = Delete(&result);
        if (r == kKilled) break;
        if (result == -1) {
          ErrnoLine();
          break;
        }
        if ((r = Step(6, InsertAfterLines(e_.files[kFunc], "[CustomTape]", new_id + s_.entry_tail))) !=
                kGo ||
            (r = Step(7, AppendLine(e_.files[kPaperinf], new_id + s_.paperinf_tail))) != kGo ||
            (r = Step(8, AppendLine(e_.files[kArea], new_id + s_.area_tail))) != kGo) {
          if (r == kFailed) ErrnoLine();
        }
        break;
      }
    }
    std::vector<Expectation> all;
    all.push_back(std::move(e_));
    for (Expectation& e : extra_) all.push_back(std::move(e));
    return all;
  }

 private:
  static void Apply(const StepRef& step, std::string& content, Expectation* e) {
    if (step.kind != StepKind::kPass) return;
    e->files[step.file] = std::move(content);
    e->replaced[step.file] = true;
  }

  static void Kill(int signal, Expectation* e) {
    e->killed = true;
    e->status = 128 + signal;
    e->out.clear();
    e->err.clear();
  }

  void ErrnoLine() {
    e_.status = 255;
    e_.out = std::string(strerror(error_)) + "\n";
  }

  void Settings() {
    Result r = Step(0);
    if (r == kFailed) return SettingsError(kFunc);
    if (r == kKilled) return;
    if ((r = Step(1)) == kFailed) return SettingsError(kRc);
    if (r == kKilled) return;
    if (Step(2, s_.rc_after) == kFailed) SettingsError(kRc);
  }

  void SettingsError(FileId file) {
    e_.status = 1;
    e_.err = "Error: " + DataPath(s_.root, s_.model, file) + " :cannot open file !!\n";
  }

  const Scenario& s_;
  Oracle& oracle_;
  Expectation e_;
  std::vector<Expectation> extra_;
  int error_ = 0;
};

}  // namespace

std::vector<Expectation> Predict(const Scenario& s, Oracle& oracle, const std::string& new_id) {
  return Run(s, oracle).Predict(new_id);
}

}  // namespace fault
