// The geometry of a custom label format, shared by every program that writes
// a label's size somewhere: the label tool into the paperinf and ImagingArea
// files, the companion into the queue's PPD. Both call these functions, so the
// model's files and the queue can never disagree about a label.
//
// A label is a width from one of two tape tables and a length, both in whole
// millimetres. The data files count 25.43859649 mm to the inch; printer dots
// are 1/300 inch, points 1/72 inch. The PPD's paper size is the label's true
// size (25.4 mm to the inch); its imageable area is the ImagingArea line's.
#ifndef SOLVIK_CORE_LABELGEOMETRY_H_
#define SOLVIK_CORE_LABELGEOMETRY_H_

#include <cstddef>
#include <cstdint>
#include <string>

// One row of a tape table: a label width in mm and the tape code of the
// custom label ID.
struct TapeWidth {
  int64_t lWidth;
  const char* pszTapeCode;  // 10 characters
};

// The standard tape table and the DT tape table, each in ascending order.
extern const TapeWidth kStandardTapeWidths[];
extern const size_t kStandardTapeWidthCount;
extern const TapeWidth kDtTapeWidths[];
extern const size_t kDtTapeWidthCount;

// Whether a format name puts the label on DT tape: it holds "DT" or "dt".
bool IsDtTapeName(const char* pszName);

// The tape code of a width: from the DT table when pszName holds "DT" or
// "dt", else from the standard table. Returns the 10-character code, or null
// when the table in use lacks the width.
const char* FindTapeCode(const char* pszName, int64_t lWidth);

// The widths of a table as text: each width followed by pszUnit, joined by
// pszSeparator, the last two by pszLastSeparator ("12 29 ... 103", "90 and
// 102", "12mm,29mm,...,103mm").
std::string TapeWidthList(const TapeWidth* pTable, size_t nCount, const char* pszUnit,
                          const char* pszSeparator, const char* pszLastSeparator);

// The longest label length, in mm, whose printer dots fit a signed 32-bit
// number; the command line refuses longer ones.
constexpr int64_t kLabelLengthMax = 182096572;

// Width of a label in printer dots for the paperinf line: fixed values for 54,
// 90, 102 and 103 mm, else (width - 3) / 25.43859649 * 300 truncated.
int32_t WidthDots(int64_t lWidth);

// Whether the length dots of a length stay inside the signed 32-bit range.
bool LengthDotsFit(int64_t lLength);

// Length of a label in printer dots: (length - 6) / 25.43859649 * 300
// truncated toward zero. Only for lengths that LengthDotsFit accepts.
int32_t LengthDots(int64_t lLength);

// The length, in mm, whose LengthDots are nDots and whose low 12 bits are
// lLow12, as a custom label ID and its paperinf line record it; -1 when no
// length from 1 to kLabelLengthMax has both.
int64_t LengthFromDots(int32_t nDots, int64_t lLow12);

// The imageable area of a label in points, as the ImagingArea line and the
// PPD's ImageableArea give it: left and bottom margins, right and top edges.
struct ImagingArea {
  double dLeft;
  double dBottom;
  double dRight;
  double dTop;
};
ImagingArea ComputeImagingArea(int64_t lWidth, int64_t lLength);

// Whether a length leaves something to print on: its length dots are above 0
// and, for every width of the tape tables, its imageable area's top lies above
// its bottom. A length whose dots do not fit (LengthDotsFit) is not judged and
// gives false. The label tool and the companion refuse a length without it.
bool LeavesPrintableLength(int64_t lLength);

// The shortest length, in mm, that leaves a printable length: the first from
// 1 upward that LeavesPrintableLength accepts.
int64_t ShortestLabelLength();

// The label's true size in points, as the PPD's PaperDimension gives it.
struct PaperSize {
  double dWidth;
  double dLength;
};
PaperSize ComputePaperSize(int64_t lWidth, int64_t lLength);

#endif  // SOLVIK_CORE_LABELGEOMETRY_H_
