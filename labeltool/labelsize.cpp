#include "labelsize.h"

#include <cstdio>
#include <cstring>

namespace {

struct WidthRow {
  int64_t lWidth;
  const char* pszTapeCode;
};

constexpr WidthRow kStandardWidths[] = {
    {12, "_12X1_____"}, {29, "_29X1_____"}, {38, "_38X1_____"},  {50, "_50X1_____"},
    {54, "_54X1_____"}, {62, "_62X1_____"}, {102, "_102X1____"}, {103, "_103X1____"},
};

constexpr WidthRow kDtWidths[] = {
    {90, "_DT90X1___"},
    {102, "_DT102____"},
};

constexpr double kMillimetresPerInch = 25.43859649;

template <size_t N>
const char* TapeCodeOf(const WidthRow (&table)[N], int64_t lWidth) {
  for (const WidthRow& row : table) {
    if (row.lWidth == lWidth) return row.pszTapeCode;
  }
  return nullptr;
}

int CheckedLength(int n, size_t nSize) {
  return n < 0 || static_cast<size_t>(n) >= nSize ? -1 : n;
}

}  // namespace

bool IsDtTapeName(const char* pszName) {
  return strstr(pszName, "DT") != nullptr || strstr(pszName, "dt") != nullptr;
}

const char* FindTapeCode(const char* pszName, int64_t lWidth) {
  return IsDtTapeName(pszName) ? TapeCodeOf(kDtWidths, lWidth) : TapeCodeOf(kStandardWidths, lWidth);
}

int32_t WidthDots(int64_t lWidth) {
  // The widths with their own printable area; all others follow the formula
  // with a 3 mm margin.
  if (lWidth == 54) return 590;
  if (lWidth == 103) return 1200;
  if (lWidth == 102) return 1164;
  if (lWidth == 90) return 1026;
  return static_cast<int32_t>(static_cast<double>(lWidth - 3) / kMillimetresPerInch * 300);
}

bool LengthDotsFit(int64_t lHeight) {
  if (lHeight < INT64_MIN + 6) return false;
  double dDots = static_cast<double>(lHeight - 6) / kMillimetresPerInch * 300;
  return dDots < 2147483648.0 && dDots > -2147483649.0;
}

int32_t LengthDots(int64_t lHeight) {
  return static_cast<int32_t>(static_cast<double>(lHeight - 6) / kMillimetresPerInch * 300);
}

ImagingArea ComputeImagingArea(int64_t lWidth, int64_t lHeight) {
  ImagingArea area;
  if (lWidth == 54) {
    area.dLeft = 5.76;
  } else if (lWidth == 103) {
    area.dLeft = 2.88;
  } else {
    area.dLeft = 4.32;
  }
  area.dBottom = 8.4;
  area.dRight = static_cast<double>(lWidth) / kMillimetresPerInch * 72 - area.dLeft;
  area.dTop = static_cast<double>(lHeight) / kMillimetresPerInch * 72 - 8.4;
  return area;
}

int FormatPaperinfLine(char* pszOut, size_t nSize, const char* pszId,
                       const LabelFormatRequest& request) {
  return CheckedLength(snprintf(pszOut, nSize, "%s/%s:\t%d\t%d\n", pszId, request.szName,
                                static_cast<int>(WidthDots(request.lWidth)),
                                static_cast<int>(LengthDots(request.lHeight))),
                       nSize);
}

int FormatImagingAreaLine(char* pszOut, size_t nSize, const char* pszId,
                          const LabelFormatRequest& request) {
  ImagingArea area = ComputeImagingArea(request.lWidth, request.lHeight);
  return CheckedLength(snprintf(pszOut, nSize, "%s:\t%.2f\t%.2f\t%.2f\t%.2f\n", pszId, area.dLeft,
                                area.dBottom, area.dRight, area.dTop),
                       nSize);
}
