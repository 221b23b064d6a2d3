// Fuzz target: the label tool's line reader, FindCustomLabelId and one pass
// of RewriteLineFile, each against a plain model of its documented rules.
// Input: a rule byte, a length byte and that many bytes of a name (the text
// a rule looks for), then the data file's content.
#include <sys/stat.h>

#include <string>

#include "fault_model.h"
#include "fuzz_support.h"
#include "labelformat.h"
#include "linepass.h"

namespace {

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
  if (trailer) expected = fault::AppendLine(expected, kTrailer);
  struct stat before;
  FUZZ_CHECK(stat(path.c_str(), &before) == 0, path);
  FUZZ_CHECK(RewriteLineFile(path.c_str(), line_rule, trailer ? kTrailer : nullptr) == 0, path);
  FUZZ_CHECK(fuzz::GetFile(path) == expected, "pass result differs; rule " + std::to_string(rule));
  FUZZ_CHECK(!fuzz::Exists(path + ".$$$"), "staging file left");
  // The replaced file keeps the mode of the one it replaced.
  struct stat st;
  FUZZ_CHECK(stat(path.c_str(), &st) == 0 && (st.st_mode & 07777) == (before.st_mode & 07777),
             "mode");
  return 0;
}
