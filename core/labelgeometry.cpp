#include "labelgeometry.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

const TapeWidth kStandardTapeWidths[] = {
    {12, "_12X1_____"}, {29, "_29X1_____"}, {38, "_38X1_____"},  {50, "_50X1_____"},
    {54, "_54X1_____"}, {62, "_62X1_____"}, {102, "_102X1____"}, {103, "_103X1____"},
};
const size_t kStandardTapeWidthCount = sizeof kStandardTapeWidths / sizeof kStandardTapeWidths[0];

const TapeWidth kDtTapeWidths[] = {
    {90, "_DT90X1___"},
    {102, "_DT102____"},
};
const size_t kDtTapeWidthCount = sizeof kDtTapeWidths / sizeof kDtTapeWidths[0];

namespace {

// The data files' millimetres per inch; the PPD's paper size uses the true
// 25.4.
constexpr double kFileMillimetresPerInch = 25.43859649;
constexpr double kMillimetresPerInch = 25.4;
constexpr double kDotsPerInch = 300;
constexpr double kPointsPerInch = 72;

// The printable area's bottom margin, in points, for every width.
constexpr double kBottomMargin = 8.4;

const char* TapeCodeOf(const TapeWidth* pTable, size_t nCount, int64_t lWidth) {
  for (size_t i = 0; i < nCount; ++i) {
    if (pTable[i].lWidth == lWidth) return pTable[i].pszTapeCode;
  }
  return nullptr;
}

}  // namespace

bool IsDtTapeName(const char* pszName) {
  return strstr(pszName, "DT") != nullptr || strstr(pszName, "dt") != nullptr;
}

const char* FindTapeCode(const char* pszName, int64_t lWidth) {
  return IsDtTapeName(pszName) ? TapeCodeOf(kDtTapeWidths, kDtTapeWidthCount, lWidth)
                               : TapeCodeOf(kStandardTapeWidths, kStandardTapeWidthCount, lWidth);
}

std::string TapeWidthList(const TapeWidth* pTable, size_t nCount, const char* pszUnit,
                          const char* pszSeparator, const char* pszLastSeparator) {
  std::string text;
  for (size_t i = 0; i < nCount; ++i) {
    if (i > 0) text += i + 1 == nCount ? pszLastSeparator : pszSeparator;
    text += std::to_string(pTable[i].lWidth);
    text += pszUnit;
  }
  return text;
}

int32_t WidthDots(int64_t lWidth) {
  // The widths with their own printable area; all others follow the formula
  // with a 3 mm margin.
  if (lWidth == 54) return 590;
  if (lWidth == 103) return 1200;
  if (lWidth == 102) return 1164;
  if (lWidth == 90) return 1026;
  return static_cast<int32_t>(static_cast<double>(lWidth - 3) / kFileMillimetresPerInch *
                              kDotsPerInch);
}

bool LengthDotsFit(int64_t lLength) {
  if (lLength < INT64_MIN + 6) return false;
  const double dDots = static_cast<double>(lLength - 6) / kFileMillimetresPerInch * kDotsPerInch;
  return dDots < 2147483648.0 && dDots > -2147483649.0;
}

int32_t LengthDots(int64_t lLength) {
  return static_cast<int32_t>(static_cast<double>(lLength - 6) / kFileMillimetresPerInch *
                              kDotsPerInch);
}

int64_t LengthFromDots(int32_t nDots, int64_t lLow12) {
  constexpr int64_t kLowBits = 1 << 12;
  if (lLow12 < 0 || lLow12 >= kLowBits) return -1;
  // Lengths of the same low bits lie 4096 mm apart, thousands of dots apart:
  // the one nearest the estimate is the only one that can give nDots.
  const double dEstimate = static_cast<double>(nDots) * kFileMillimetresPerInch / kDotsPerInch + 6;
  const double dSteps = (dEstimate - static_cast<double>(lLow12)) / kLowBits;
  if (dSteps < -1 || dSteps > static_cast<double>(kLabelLengthMax / kLowBits + 1)) return -1;
  const int64_t lLength = lLow12 + kLowBits * static_cast<int64_t>(std::llround(dSteps));
  if (lLength < 1 || lLength > kLabelLengthMax || LengthDots(lLength) != nDots) return -1;
  return lLength;
}

ImagingArea ComputeImagingArea(int64_t lWidth, int64_t lLength) {
  ImagingArea area;
  // The widths with margins of their own; every other width has 4.32 points.
  if (lWidth == 54) {
    area.dLeft = 5.76;
  } else if (lWidth == 103) {
    area.dLeft = 2.88;
  } else {
    area.dLeft = 4.32;
  }
  area.dBottom = kBottomMargin;
  // Each quotient first, then the factor, then the margin: the files hold
  // the numbers that this order gives.
  area.dRight = static_cast<double>(lWidth) / kFileMillimetresPerInch * kPointsPerInch - area.dLeft;
  area.dTop =
      static_cast<double>(lLength) / kFileMillimetresPerInch * kPointsPerInch - kBottomMargin;
  return area;
}

bool LeavesPrintableLength(int64_t lLength) {
  if (!LengthDotsFit(lLength) || LengthDots(lLength) <= 0) return false;
  for (const auto& table : {std::make_pair(kStandardTapeWidths, kStandardTapeWidthCount),
                            std::make_pair(kDtTapeWidths, kDtTapeWidthCount)}) {
    for (size_t i = 0; i < table.second; ++i) {
      const ImagingArea area = ComputeImagingArea(table.first[i].lWidth, lLength);
      if (!(area.dTop > area.dBottom)) return false;
    }
  }
  return true;
}

int64_t ShortestLabelLength() {
  // Longer labels have more dots and a higher top, so the first length that
  // leaves a printable length is where the accepted lengths begin.
  static const int64_t lShortest = [] {
    int64_t lLength = 1;
    while (!LeavesPrintableLength(lLength)) ++lLength;
    return lLength;
  }();
  return lShortest;
}

PaperSize ComputePaperSize(int64_t lWidth, int64_t lLength) {
  return PaperSize{static_cast<double>(lWidth) * kPointsPerInch / kMillimetresPerInch,
                   static_cast<double>(lLength) * kPointsPerInch / kMillimetresPerInch};
}
