#include "labelsize.h"

#include <cstdio>

namespace {

int CheckedLength(int n, size_t nSize) { return n < 0 || static_cast<size_t>(n) >= nSize ? -1 : n; }

}  // namespace

int FormatPaperinfLine(char* pszOut, size_t nSize, const char* pszId,
                       const LabelFormatRequest& request) {
  return CheckedLength(snprintf(pszOut, nSize, "%s/%s:\t%d\t%d\n", pszId, request.szName,
                                static_cast<int>(WidthDots(request.lWidth)),
                                static_cast<int>(LengthDots(request.lHeight))),
                       nSize);
}

int FormatImagingAreaLine(char* pszOut, size_t nSize, const char* pszId,
                          const LabelFormatRequest& request) {
  const ImagingArea area = ComputeImagingArea(request.lWidth, request.lHeight);
  return CheckedLength(snprintf(pszOut, nSize, "%s:\t%.2f\t%.2f\t%.2f\t%.2f\n", pszId, area.dLeft,
                                area.dBottom, area.dRight, area.dTop),
                       nSize);
}
