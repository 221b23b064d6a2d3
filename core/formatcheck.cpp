#include "formatcheck.h"

#include "labelgeometry.h"
#include "labelid.h"
#include "textutil.h"

FormatFault CheckLabelNameLength(const std::string& name) {
  if (name.empty()) return FormatFault::kEmptyName;
  if (name.size() > kLabelNameMax) return FormatFault::kNameTooLong;
  return FormatFault::kNone;
}

FormatFault CheckLabelName(const std::string& name) {
  const FormatFault length = CheckLabelNameLength(name);
  if (length != FormatFault::kNone) return length;
  for (const char c : name) {
    if (IsControlByte(c)) return FormatFault::kControlCharacter;
  }
  return FormatFault::kNone;
}

FormatFault CheckLabelWidth(const char* pszName, int64_t lWidth, const char** ppszTapeCode) {
  *ppszTapeCode = lWidth > 0 ? FindTapeCode(pszName, lWidth) : nullptr;
  if (*ppszTapeCode != nullptr) return FormatFault::kNone;
  return IsDtTapeName(pszName) ? FormatFault::kNotADtWidth : FormatFault::kNotAWidth;
}

FormatFault CheckLabelLength(int64_t lLength) {
  if (lLength <= 0) return FormatFault::kNotALength;
  if (lLength > kLabelLengthMax) return FormatFault::kLengthTooLong;
  if (!LeavesPrintableLength(lLength)) return FormatFault::kLengthTooShort;
  return FormatFault::kNone;
}

namespace {

// MakeLabelFormat after the name's check `fault`.
FormatFault MakeFormatAfterName(FormatFault fault, const std::string& name, int64_t lWidth,
                                int64_t lLength, LabelFormat* pFormat) {
  const char* pszTapeCode = nullptr;
  // A checked name holds no NUL, so its C string is the whole name.
  if (fault == FormatFault::kNone) fault = CheckLabelWidth(name.c_str(), lWidth, &pszTapeCode);
  if (fault == FormatFault::kNone) fault = CheckLabelLength(lLength);
  if (fault != FormatFault::kNone) return fault;
  pFormat->name = name;
  pFormat->pszTapeCode = pszTapeCode;
  pFormat->lWidth = lWidth;
  pFormat->lLength = lLength;
  return FormatFault::kNone;
}

}  // namespace

FormatFault MakeLabelFormat(const std::string& name, int64_t lWidth, int64_t lLength,
                            LabelFormat* pFormat) {
  return MakeFormatAfterName(CheckLabelName(name), name, lWidth, lLength, pFormat);
}

FormatFault MakeStoredLabelFormat(const std::string& name, int64_t lWidth, int64_t lLength,
                                  LabelFormat* pFormat) {
  FormatFault fault = CheckLabelNameLength(name);
  if (fault == FormatFault::kNone && name.find('\0') != std::string::npos) {
    fault = FormatFault::kControlCharacter;
  }
  return MakeFormatAfterName(fault, name, lWidth, lLength, pFormat);
}
