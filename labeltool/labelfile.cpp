#include "labelfile.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "labeltool.h"
#include "textutil.h"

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
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return -1;
  errno = 0;
  const long long llValue = strtoll(text.c_str(), nullptr, 10);
  return errno == ERANGE ? INT64_MAX : llValue;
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

namespace {

// Counts an invalid line, keeping the first ones.
void AddInvalidLine(LabelFile* pFile, int64_t lLine, std::string reason) {
  if (pFile->errors.size() < kLabelFileErrorsKept) {
    pFile->errors.push_back(LabelFileError{lLine, std::move(reason)});
  }
  ++pFile->lInvalidLines;
}

// Owns the buffer getline allocates.
struct LineBuffer {
  ~LineBuffer() { free(psz); }
  char* psz = nullptr;
  size_t nSize = 0;
};

}  // namespace

int ReadLabelFile(FILE* in, LabelFile* pFile) {
  pFile->lines.clear();
  pFile->errors.clear();
  pFile->lInvalidLines = 0;
  std::unordered_map<std::string, int64_t> lineOfName;
  LineBuffer buffer;
  int64_t lLine = 0;
  ssize_t n;
  while ((n = getline(&buffer.psz, &buffer.nSize, in)) >= 0) {
    ++lLine;
    size_t nLength = static_cast<size_t>(n);
    if (nLength > 0 && buffer.psz[nLength - 1] == '\n') --nLength;
    if (memchr(buffer.psz, '\t', nLength) == nullptr) continue;
    LabelFileLine format;
    std::string reason;
    if (!ParseLabelFileLine(buffer.psz, nLength, &format, &reason)) {
      AddInvalidLine(pFile, lLine, std::move(reason));
      continue;
    }
    format.lLine = lLine;
    const auto named = lineOfName.emplace(format.szName, lLine);
    if (!named.second) {
      AddInvalidLine(
          pFile, lLine,
          StringPrintf("name %s: also on line %" PRId64, format.szName, named.first->second));
      continue;
    }
    pFile->lines.push_back(format);
  }
  // getline gives -1 both at the end and when a read or memory fails.
  if (ferror(in) || !feof(in)) {
    if (errno == 0) errno = EIO;
    return -1;
  }
  return 0;
}
