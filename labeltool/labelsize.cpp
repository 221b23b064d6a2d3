/*
 * Turns a label format's size into the text lines kept for it, in dots or in points, and scans a
 * function file for its widest continuous tape; the callers own the buffers and do any writing.
 */
#include "labelsize.h"

#include <cstdio>
#include <cstring>

#include "linereader.h"
#include "svfiletool.h"

namespace {

// snprintf returns the length the whole text needs, so n equal to nSize already means a cut line.
int CheckedLength(int n, size_t nSize) { return n < 0 || static_cast<size_t>(n) >= nSize ? -1 : n; }

}  // namespace

int FormatPaperinfLine(char* pszOut, size_t nSize, const char* pszId, const LabelFormat& format) {
  return CheckedLength(snprintf(pszOut, nSize, "%s/%s:\t%d\t%d\n", pszId, format.name.c_str(),
                                static_cast<int>(WidthDots(format.lWidth)),
                                static_cast<int>(LengthDots(format.lLength))),
                       nSize);
}

int FormatImagingAreaLine(char* pszOut, size_t nSize, const char* pszId,
                          const LabelFormat& format) {
  const ImagingArea area = ComputeImagingArea(format.lWidth, format.lLength);
  return CheckedLength(snprintf(pszOut, nSize, "%s:\t%.2f\t%.2f\t%.2f\t%.2f\n", pszId, area.dLeft,
                                area.dBottom, area.dRight, area.dTop),
                       nSize);
}

int WidestContinuousTape(const char* pszFunction, int64_t* plWidth) {
  *plWidth = 0;
  LineInput input;
  if (input.Open(pszFunction) != 0) return -1;
  static const char kKey[] = "MediaSize=";
  char szLine[kLineBufferSize];
  while (ReadLine(szLine, sizeof szLine, input) != nullptr) {
    RemoveBlanks(szLine);  // as the settings tool reads the line
    // sizeof kKey counts the terminator, so that index less one is the character after "=".
    if (strncmp(szLine, kKey, sizeof kKey - 1) != 0 || szLine[sizeof kKey - 1] != '{') continue;
    // Items run from "{" to "}", separated by ",": "29X1" is a 29 mm tape.
    for (const char* p = szLine + sizeof kKey; *p != '\0' && *p != '}';) {
      int64_t lWidth = 0;
      const char* pDigits = p;
      while (*p >= '0' && *p <= '9' && lWidth < 10000) lWidth = lWidth * 10 + (*p++ - '0');
      // "62X1," counts, but "62X100" fails at p[2]; a sixth significant digit leaves p on a digit,
      // so the item is skipped.
      if (p != pDigits && p[0] == 'X' && p[1] == '1' && (p[2] == ',' || p[2] == '}') &&
          lWidth > *plWidth) {
        *plWidth = lWidth;
      }
      while (*p != '\0' && *p != ',' && *p != '}') ++p;
      if (*p == ',') ++p;
    }
    // Only the first matching line counts.
    return 0;
  }
  // ReadLine gives null at the end and on an error alike.
  return input.Failed() ? -1 : 0;
}
