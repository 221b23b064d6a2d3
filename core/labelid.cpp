/*
 * Writes label IDs and entries as text and takes them apart again at fixed positions. Both readers
 * of a whole line go through ReadNameLength, and so ReadIdField, to learn how many bytes after the
 * separator belong to the name. ParseCustomTapeEntry works on a NUL-terminated text and accepts a
 * name cut short by its end, while LineNamesLabel works on a byte range and wants the name whole.
 * Nothing is kept between calls.
 */
#include "labelid.h"

#include <cstdio>
#include <cstring>

#include "textutil.h"

int FormatLabelId(char* pszId, size_t nSize, const LabelIdFields& fields) {
  // The widths in the format are minimums, so an unmasked value that is too large shifts what
  // follows: a label width of 256 would print as "100" and move the length to position 18.
  return snprintf(pszId, nSize, "%s%s%02X%02X%03X%01X%04X", kLabelMark, fields.pszTapeCode,
                  static_cast<unsigned>(fields.nNameLength), static_cast<unsigned>(fields.lWidth),
                  static_cast<unsigned>(fields.lLength & 0xFFF),
                  static_cast<unsigned>(fields.lSeconds & 0xF),
                  static_cast<unsigned>(fields.lMicroseconds & 0xFFFF));
}

int FormatCustomLabelEntry(char* pszOut, size_t nSize, const char* pszId, const char* pszName) {
  int n = snprintf(pszOut, nSize, "%s/%s\n", pszId, pszName);
  // snprintf returns the length it needed, so a result equal to nSize already means that the last
  // character was lost to the NUL.
  return n < 0 || static_cast<size_t>(n) >= nSize ? -1 : n;
}

const char* FindLabelMark(const char* pszLine) {
  // The library's strstr prepares a vector search on every call, which costs
  // more than the search itself on these short lines, most of which begin
  // with the mark.
  for (const char* p = strchr(pszLine, 'S'); p != nullptr; p = strchr(p + 1, 'S')) {
    // p[2] is read only after p[1] proved to be 'v', so the test cannot run past the terminator.
    if (p[1] == 'v' && p[2] == 'L') return p;
  }
  return nullptr;
}

int64_t ReadIdField(const char* pToken, size_t nPos, size_t nDigits) {
  int64_t lValue = 0;
  for (size_t i = nPos; i < nPos + nDigits; ++i) {
    const int nDigit = HexDigitValue(pToken[i]);
    if (nDigit < 0) return -1;
    // The most significant digit comes first: "1D" gives 1, then 1 * 16 + 13 = 29.
    lValue = lValue * 16 + nDigit;
  }
  return lValue;
}

int ReadNameLength(const char* pToken) {
  return static_cast<int>(ReadIdField(pToken, kIdNameLengthPos, 2));
}

int ParseCustomTapeEntry(const char* pszText, char* szName, char* szId) {
  if (pszText[0] == '\0') return -1;
  if (FindLabelMark(pszText) == nullptr) return 0;
  // The ID and the separator must be there before anything is read from them.
  if (strnlen(pszText, kEntryNamePos) < kEntryNamePos || pszText[kEntrySeparatorPos] != '/') {
    return 0;
  }
  int nNameLength = ReadNameLength(pszText);
  // The limit of 32 leaves room for the NUL in the 33 bytes of szName.
  if (nNameLength < 0 || static_cast<size_t>(nNameLength) > kLabelNameMax) return 0;
  size_t nCopy = strnlen(pszText + kEntryNamePos, static_cast<size_t>(nNameLength));
  memcpy(szName, pszText + kEntryNamePos, nCopy);
  szName[nCopy] = '\0';
  memcpy(szId, pszText, kLabelIdLength);
  szId[kLabelIdLength] = '\0';
  return 1;
}

bool LineNamesLabel(const char* pBegin, const char* pEnd, const char* pszName, size_t nNameLength,
                    char* pszId) {
  const void* pNul = memchr(pBegin, '\0', static_cast<size_t>(pEnd - pBegin));
  const char* pTextEnd = pNul != nullptr ? static_cast<const char*>(pNul) : pEnd;
  const char* pToken = static_cast<const char*>(
      memmem(pBegin, static_cast<size_t>(pTextEnd - pBegin), kLabelMark, sizeof kLabelMark - 1));
  if (pToken == nullptr) return false;
  const size_t nRest = static_cast<size_t>(pTextEnd - pToken);
  // The range need not end in a NUL, so the 15 bytes up to the second length digit must be known
  // to exist before they are read.
  if (nRest < kIdNameLengthPos + 2) return false;
  const int nLength = ReadNameLength(pToken);
  if (nLength < 0) return false;
  const size_t nTokenNameLength = static_cast<size_t>(nLength);
  // A name reaching past the end of the line cannot be a whole name.
  if (kEntryNamePos + nTokenNameLength > nRest) return false;
  if (nTokenNameLength != nNameLength ||
      memcmp(pToken + kEntryNamePos, pszName, nNameLength) != 0) {
    return false;
  }
  // The checks above proved at least 26 bytes from the mark on, so the ID lies within the line.
  memcpy(pszId, pToken, kLabelIdLength);
  pszId[kLabelIdLength] = '\0';
  return true;
}
