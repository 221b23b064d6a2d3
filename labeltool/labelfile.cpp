#include "labelfile.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "commandline.h"
#include "textutil.h"

LabelFormat FormatOfLine(const LabelFileLine& line) {
  return LabelFormat{line.szName, line.pszTapeCode, line.lWidth, line.lLength};
}

int WriteLabelFile(FILE* out, const std::vector<StoredLabel>& labels) {
  for (const StoredLabel& label : labels) {
    if (fprintf(out, "%s\t%" PRId64 "\t%" PRId64 "\t%s\n", label.szName, label.lWidth,
                label.lLength, label.szId) < 0) {
      return -1;
    }
  }
  return fflush(out) == 0 ? 0 : -1;
}

namespace {

// The fields of a line, split at its tabs.
constexpr size_t kMostFields = 4;

// A field as a string: a NUL in it stands for a control character, which
// the name check refuses and no number or ID holds.
std::string FieldText(const char* pBegin, const char* pEnd) {
  std::string text(pBegin, static_cast<size_t>(pEnd - pBegin));
  for (char& c : text) {
    if (c == '\0') c = '\x01';
  }
  return text;
}

// The value of a whole decimal number, digits only; a value too large for
// 64 bits saturates (every check refuses it). -1 for anything else.
int64_t WholeNumber(const std::string& text) {
  int64_t lValue = 0;
  switch (ReadDecimal(text.c_str(), 0, INT64_MAX, &lValue)) {
    case DecimalRead::kInRange:
      return lValue;
    case DecimalRead::kOutOfRange:
      return INT64_MAX;
    case DecimalRead::kNotDigits:
      break;
  }
  return -1;
}

}  // namespace

bool ParseLabelFileLine(const char* pLine, size_t nLength, LabelFileLine* pFormat,
                        std::string* pReason) {
  std::string fields[kMostFields + 1];
  size_t nFields = 0;
  const char* const pEnd = pLine + nLength;
  for (const char* pField = pLine;; ++nFields) {
    const void* pTab = memchr(pField, '\t', static_cast<size_t>(pEnd - pField));
    const char* pFieldEnd = pTab != nullptr ? static_cast<const char*>(pTab) : pEnd;
    if (nFields <= kMostFields) fields[nFields] = FieldText(pField, pFieldEnd);
    if (pTab == nullptr) break;
    pField = pFieldEnd + 1;
  }
  ++nFields;
  if (nFields < 3 || nFields > kMostFields) {
    *pReason = StringPrintf(
        "%zu fields; a label format is a name, a width, a length and an optional ID, "
        "separated by tabs",
        nFields);
    return false;
  }
  const std::string& name = fields[0];
  PaperToolRefusal refusal = CheckFormatName(name.c_str());
  if (refusal != PaperToolRefusal::kNone) {
    *pReason = ValueRefusalMessage(refusal, "name", name.c_str(), kLabelNameMax);
    return false;
  }
  const int64_t lWidth = WholeNumber(fields[1]);
  const char* pszTapeCode = nullptr;
  refusal = CheckFormatWidth(name.c_str(), lWidth, &pszTapeCode);
  if (refusal != PaperToolRefusal::kNone) {
    *pReason = ValueRefusalMessage(refusal, "width", fields[1].c_str(), 0);
    return false;
  }
  const int64_t lLength = WholeNumber(fields[2]);
  refusal = CheckFormatLength(lLength);
  if (refusal != PaperToolRefusal::kNone) {
    *pReason = ValueRefusalMessage(refusal, "length", fields[2].c_str(), 0);
    return false;
  }
  const bool bId = nFields == kMostFields;
  if (bId && fields[3].size() != kLabelIdLength) {
    *pReason = StringPrintf("ID %s: %zu characters, a label ID has %zu",
                            ShownText(fields[3].c_str()).c_str(), fields[3].size(), kLabelIdLength);
    return false;
  }
  memcpy(pFormat->szName, name.c_str(), name.size() + 1);
  pFormat->pszTapeCode = pszTapeCode;
  pFormat->lWidth = lWidth;
  pFormat->lLength = lLength;
  if (bId) {
    memcpy(pFormat->szId, fields[3].c_str(), kLabelIdLength + 1);
  } else {
    pFormat->szId[0] = '\0';
  }
  return true;
}

const char kCutShortReason[] = "no line feed at the end: cut short?";
const char kNoTabReason[] = "no tab: a format line is name<TAB>width<TAB>length[<TAB>ID]";

namespace {

// Counts an invalid line, keeping the first ones.
void AddInvalidLine(LabelFile* pFile, int64_t lLine, std::string reason) {
  if (pFile->errors.size() < kLabelFileErrorsKept) {
    pFile->errors.push_back(LabelFileError{lLine, std::move(reason)});
  }
  ++pFile->lInvalidLines;
}

// Whether the byte is one that text holds: anything but NUL and the control
// characters other than tab, line feed and carriage return.
bool IsTextByte(char c) { return !IsControlByte(c) || c == '\t' || c == '\n' || c == '\r'; }

// Whether the line [pLine, pLine + nLength) is blank or a comment: empty or
// blanks only, or "#" first.
bool IsBlankOrComment(const char* pLine, size_t nLength) {
  if (nLength > 0 && pLine[0] == '#') return true;
  for (size_t i = 0; i < nLength; ++i) {
    if (pLine[i] != ' ') return false;
  }
  return true;
}

// Takes the line [pLine, pLine + nLength), line feed removed, as line lLine.
// A carriage return before the line feed belongs to the line end, so that a
// file with CR LF ends reads as the same file with LF ends.
void TakeLine(const char* pLine, size_t nLength, int64_t lLine,
              std::unordered_map<std::string, int64_t>* pLineOfName, LabelFile* pFile) {
  if (nLength > 0 && pLine[nLength - 1] == '\r') --nLength;
  if (memchr(pLine, '\t', nLength) == nullptr) {
    // A line whose tabs became blanks, or a file of another kind, must not
    // read as a list without that format: --prune would delete it.
    if (!IsBlankOrComment(pLine, nLength)) AddInvalidLine(pFile, lLine, kNoTabReason);
    return;
  }
  LabelFileLine format;
  std::string reason;
  if (!ParseLabelFileLine(pLine, nLength, &format, &reason)) {
    AddInvalidLine(pFile, lLine, std::move(reason));
    return;
  }
  format.lLine = lLine;
  const auto named = pLineOfName->emplace(format.szName, lLine);
  if (!named.second) {
    AddInvalidLine(
        pFile, lLine,
        StringPrintf("name %s: also on line %" PRId64, format.szName, named.first->second));
    return;
  }
  pFile->lines.push_back(format);
}

}  // namespace

LabelFileRead ReadLabelFile(FILE* in, LabelFile* pFile) {
  pFile->lines.clear();
  pFile->errors.clear();
  pFile->lInvalidLines = 0;
  std::unordered_map<std::string, int64_t> lineOfName;
  // The file is read in blocks, each looked at before its lines are taken: a
  // file that is no text stops the reading at its first such block, even one
  // without any line feed (/dev/zero).
  constexpr size_t kBlockSize = 64 * 1024;
  std::vector<char> block(kBlockSize);
  std::string partial;  // the start of a line that the block before left open
  int64_t lLine = 0;
  size_t nRead;
  errno = 0;
  while ((nRead = fread(block.data(), 1, block.size(), in)) > 0) {
    const char* const pEnd = block.data() + nRead;
    for (const char* p = block.data(); p < pEnd; ++p) {
      if (!IsTextByte(*p)) return kLabelFileNotText;
    }
    for (const char* pLine = block.data(); pLine < pEnd;) {
      const void* pFeed = memchr(pLine, '\n', static_cast<size_t>(pEnd - pLine));
      if (pFeed == nullptr) {
        partial.append(pLine, pEnd);
        break;
      }
      const char* pLineEnd = static_cast<const char*>(pFeed);
      if (partial.empty()) {
        TakeLine(pLine, static_cast<size_t>(pLineEnd - pLine), ++lLine, &lineOfName, pFile);
      } else {
        partial.append(pLine, pLineEnd);
        TakeLine(partial.data(), partial.size(), ++lLine, &lineOfName, pFile);
        partial.clear();
      }
      pLine = pLineEnd + 1;
    }
  }
  if (ferror(in)) {
    if (errno == 0) errno = EIO;
    return kLabelFileReadFailed;
  }
  if (!partial.empty()) AddInvalidLine(pFile, ++lLine, kCutShortReason);
  return kLabelFileRead;
}
