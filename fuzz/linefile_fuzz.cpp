// Fuzz target: the label tool's line reader, FindCustomLabelId, one pass of
// a line rule, a pass by ID rules and the reading of a label format file,
// each against a plain model of its documented rules. Input: a rule byte, a
// length byte and that many bytes of a name (the text a rule looks for), then
// the data file's content.
#include <sys/stat.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fault_model.h"
#include "fuzz_support.h"
#include "labelfile.h"
#include "labelformat.h"
#include "labelgeometry.h"
#include "linepass.h"

namespace {

// One pass over the file at `path` into its staging file, committed, as the
// tool's passes run. Whether it went through.
bool PassOver(const std::string& path, const LinePass& pass, bool* changed) {
  LineInput input;
  StagedFile staged(path.c_str());
  return input.Open(path.c_str()) == 0 && staged.Open() == 0 &&
         RunLinePass(input, staged, pass, changed) == 0 && staged.Commit() == 0;
}

// The lines of a text, each with its line feed (the last may lack one).
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t feed = text.find('\n', at);
    const size_t end = feed == std::string::npos ? text.size() : feed + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

// A pass by the one ID rule `id`: a line whose text (up to a NUL byte) has
// its first "SvL" followed by the ID gets `action`.
std::string IdPassModel(const std::string& content, const std::string& id, LineAction action,
                        const std::string& text) {
  std::string out;
  for (const std::string& line : Lines(content)) {
    const std::string visible = line.substr(0, line.find('\0'));
    const size_t mark = visible.find("SvL");
    const bool hit = mark != std::string::npos && line.compare(mark, id.size(), id) == 0;
    if (!hit || action == LineAction::kCopy) {
      out += line;
    } else if (action == LineAction::kReplaceMatch) {
      out += line.substr(0, mark) + text + line.substr(mark + id.size());
    } else if (action == LineAction::kReplace) {
      out += text;
    }
  }
  return out;
}

// Whether `text` is a whole decimal number; its value, saturated, in *value.
bool Decimal(const std::string& text, int64_t* value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *value = 0;
  for (char c : text) *value = *value > INT64_MAX / 10 - 10 ? INT64_MAX : *value * 10 + (c - '0');
  return true;
}

// The label format file's rules, line by line, against ReadLabelFile.
void CheckLabelFile(const std::string& path, const std::string& content) {
  LabelFile file;
  FILE* in = fopen(path.c_str(), "r");
  FUZZ_CHECK(in != nullptr, path);
  const LabelFileRead read = ReadLabelFile(in, &file);
  fclose(in);
  // Text holds no NUL byte and no control character but tab, line feed and
  // carriage return.
  bool text = true;
  for (char c : content) {
    const unsigned char u = static_cast<unsigned char>(c);
    text = text && ((u >= 0x20 && u != 0x7F) || c == '\t' || c == '\n' || c == '\r');
  }
  FUZZ_CHECK(read == (text ? kLabelFileRead : kLabelFileNotText), "label file read");
  if (!text) return;
  std::vector<LabelFileLine> want;
  std::vector<int64_t> invalid;
  std::set<std::string> names;
  int64_t number = 0;
  for (std::string line : Lines(content)) {
    ++number;
    // Only the last line can lack its line feed: a file cut short.
    if (line.back() != '\n') {
      invalid.push_back(number);
      continue;
    }
    line.pop_back();
    // A carriage return before the line feed belongs to the line end.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find('\t') == std::string::npos) {
      // Without a tab, only a comment or a blank line is no invalid line.
      const bool comment_or_blank =
          (!line.empty() && line[0] == '#') || line.find_first_not_of(' ') == std::string::npos;
      if (!comment_or_blank) invalid.push_back(number);
      continue;
    }
    std::vector<std::string> fields;
    for (size_t at = 0;;) {
      const size_t tab = line.find('\t', at);
      fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    LabelFileLine format{};
    bool valid = fields.size() >= 3 && fields.size() <= 4 && !fields[0].empty() &&
                 fields[0].size() <= kLabelNameMax;
    for (size_t i = 0; valid && i < fields[0].size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(fields[0][i]);
      valid = c >= 0x20 && c != 0x7F;
    }
    valid = valid && Decimal(fields[1], &format.lWidth) && Decimal(fields[2], &format.lLength) &&
            FindTapeCode(fields[0].c_str(), format.lWidth) != nullptr &&
            format.lLength <= kLabelLengthMax && LeavesPrintableLength(format.lLength) &&
            (fields.size() == 3 || fields[3].size() == kLabelIdLength) &&
            names.insert(fields[0]).second;
    if (!valid) {
      invalid.push_back(number);
      continue;
    }
    format.lLine = number;
    memcpy(format.szName, fields[0].c_str(), fields[0].size() + 1);
    if (fields.size() == 4) memcpy(format.szId, fields[3].c_str(), kLabelIdLength + 1);
    want.push_back(format);
  }
  FUZZ_CHECK(file.lines.size() == want.size(), "formats " + std::to_string(file.lines.size()));
  for (size_t i = 0; i < want.size(); ++i) {
    const LabelFileLine& got = file.lines[i];
    FUZZ_CHECK(got.lLine == want[i].lLine && strcmp(got.szName, want[i].szName) == 0 &&
                   got.lWidth == want[i].lWidth && got.lLength == want[i].lLength &&
                   strcmp(got.szId, want[i].szId) == 0 &&
                   strcmp(got.pszTapeCode, FindTapeCode(got.szName, got.lWidth)) == 0,
               "format on line " + std::to_string(want[i].lLine));
  }
  FUZZ_CHECK(file.lInvalidLines == static_cast<int64_t>(invalid.size()), "invalid lines");
  FUZZ_CHECK(file.errors.size() == std::min(invalid.size(), kLabelFileErrorsKept), "kept");
  for (size_t i = 0; i < file.errors.size(); ++i) {
    FUZZ_CHECK(file.errors[i].lLine == invalid[i] && !file.errors[i].reason.empty() &&
                   file.errors[i].reason.find('\n') == std::string::npos,
               "invalid line " + std::to_string(invalid[i]));
  }
}

void CheckPieces(const std::string& path, const std::string& content) {
  LineInput input;
  FUZZ_CHECK(input.Open(path.c_str()) == 0, path);
  char piece[kLineBufferSize];
  std::string joined;
  int64_t n;
  while ((n = ReadFileLine(piece, input)) > 0) {
    FUZZ_CHECK(n <= kMaxLinePiece && piece[n] == '\0', "piece size");
    std::string text(piece, static_cast<size_t>(n));
    joined += text;
    // A piece ends with its line feed, fills the buffer, or ends the file.
    FUZZ_CHECK(text.find('\n') == std::string::npos || text.find('\n') == text.size() - 1,
               "feed inside");
    FUZZ_CHECK(text.back() == '\n' || n == kMaxLinePiece || joined.size() == content.size(),
               "short piece");
  }
  FUZZ_CHECK(n == 0 && joined == content, "pieces do not give the file back");

  LineInput again;
  FUZZ_CHECK(again.Open(path.c_str()) == 0, path);
  std::string longLine;
  const char* block = nullptr;
  joined.clear();
  while ((n = ReadLineBlock(again, longLine, &block)) > 0) {
    std::string text(block, static_cast<size_t>(n));
    joined += text;
    // A block holds whole lines: it ends with a line feed or ends the file.
    FUZZ_CHECK(text.back() == '\n' || joined.size() == content.size(), "a line cut short");
  }
  FUZZ_CHECK(n == 0 && joined == content, "blocks do not give the file back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int rule = data[0];
  const size_t name_size = std::min<size_t>(data[1] % 40, size - 2);
  std::string name(reinterpret_cast<const char*>(data) + 2, name_size);
  name = name.substr(0, name.find('\0'));
  const std::string content(reinterpret_cast<const char*>(data) + 2 + name_size,
                            size - 2 - name_size);
  const std::string path = fuzz::ScratchDir() + "/linefile";
  fuzz::PutFile(path, content);

  CheckPieces(path, content);
  CheckLabelFile(path, content);

  if (!name.empty()) {
    char id[kIdBufferSize] = "";
    const std::string want = fault::FindLabelId(content, name);
    const int found = FindCustomLabelId(path.c_str(), name.c_str(), id);
    FUZZ_CHECK(found == (want.empty() ? 0 : 1), "found " + std::to_string(found) + " for " + name);
    FUZZ_CHECK(want.empty() || want == id, want + " / " + id);
  }

  // One pass, as the add and delete passes use them.
  static const char kEntry[] = "SvL_29X1_____031D0467E240/New\n";
  static const char kTrailer[] = "SvL_29X1_____031D0467E240/New:\t306\t754\n";
  LineRule line_rule;
  line_rule.pszMatch = name.c_str();
  std::string expected;
  switch (rule % 4) {
    case 0:
      line_rule.action = LineAction::kDrop;
      expected = fault::DropLines(content, name);
      break;
    case 1:
      line_rule.action = LineAction::kReplace;
      line_rule.pszText = "MediaSize=29x90\n";
      expected = fault::ReplaceLines(content, name, "MediaSize=29x90\n");
      break;
    case 2:
      line_rule.action = LineAction::kCopyAndInsert;
      line_rule.pszText = kEntry;
      expected = fault::InsertAfterLines(content, name, kEntry);
      break;
    default:
      expected = content;
      break;
  }
  const bool trailer = (rule & 4) != 0;
  const bool by_id = (rule & 8) != 0;
  if (trailer) expected = fault::AppendLine(expected, kTrailer);
  struct stat before;
  FUZZ_CHECK(stat(path.c_str(), &before) == 0, path);
  if (by_id) {
    // The ID rules instead: the ID at the content's first mark, or the name.
    const size_t mark = content.find("SvL");
    const std::string id =
        mark != std::string::npos && content.size() - mark >= kLabelIdLength
            ? content.substr(mark, kLabelIdLength)
            : (name + std::string(kLabelIdLength, '0')).substr(0, kLabelIdLength);
    static const LineAction kActions[] = {LineAction::kDrop, LineAction::kReplace,
                                          LineAction::kReplaceMatch, LineAction::kCopy};
    const LineAction action = kActions[rule % 4];
    const char* text = action == LineAction::kReplace ? "MediaSize=29x90\n" : "SvL_NEW";
    LabelIdRules ids;
    ids.Add(id.c_str(), action, text);
    LinePass pass;
    pass.pIdRules = &ids;
    bool changed = false;
    FUZZ_CHECK(PassOver(path, pass, &changed), path);
    expected = IdPassModel(content, id, action, text);
    FUZZ_CHECK(fuzz::GetFile(path) == expected, "ID pass differs; rule " + std::to_string(rule));
    FUZZ_CHECK(changed == (expected != content) || action == LineAction::kReplaceMatch ||
                   action == LineAction::kReplace,
               "changed");
  } else {
    LinePass pass;
    pass.rules[0] = line_rule;
    pass.pszTrailer = trailer ? kTrailer : nullptr;
    bool changed = false;
    FUZZ_CHECK(PassOver(path, pass, &changed), path);
    FUZZ_CHECK(fuzz::GetFile(path) == expected,
               "pass result differs; rule " + std::to_string(rule));
  }
  FUZZ_CHECK(!fuzz::Exists(path + ".$$$"), "staging file left");
  // The replaced file keeps the mode of the one it replaced.
  struct stat st;
  FUZZ_CHECK(stat(path.c_str(), &st) == 0 && (st.st_mode & 07777) == (before.st_mode & 07777),
             "mode");
  return 0;
}
