// The sizes of a custom label format: the tape code of its width, and its
// size in printer dots (paperinf) and in points (ImagingArea).
//
// Millimetres per inch are 25.43859649 in every size of the data files;
// printer dots are 1/300 inch, points 1/72 inch.
#ifndef SOLVIK_LABELTOOL_LABELSIZE_H_
#define SOLVIK_LABELTOOL_LABELSIZE_H_

#include <cstddef>
#include <cstdint>

#include "request.h"

// Whether a format name puts the label on DT tape: it holds "DT" or "dt".
bool IsDtTapeName(const char* pszName);

// The tape code of a width: from the DT table (90, 102) when pszName holds "DT"
// or "dt", else from the standard table (12, 29, 38, 50, 54, 62, 102, 103).
// Returns the 10-character code, or null when the table in use lacks the width.
const char* FindTapeCode(const char* pszName, int64_t lWidth);

// Width of a label in printer dots for the paperinf line: fixed values for 54,
// 90, 102 and 103 mm, else (width - 3) / 25.43859649 * 300 truncated.
int32_t WidthDots(int64_t lWidth);

// Whether the length dots of a length stay inside the signed 32-bit range.
bool LengthDotsFit(int64_t lHeight);

// Length of a label in printer dots: (length - 6) / 25.43859649 * 300
// truncated toward zero. Only for lengths that LengthDotsFit accepts.
int32_t LengthDots(int64_t lHeight);

// The imageable area of a label in points, as the ImagingArea line gives it.
struct ImagingArea {
  double dLeft;
  double dBottom;
  double dRight;
  double dTop;
};
ImagingArea ComputeImagingArea(int64_t lWidth, int64_t lHeight);

// Format the paperinf line "<ID>/<name>:\t<width dots>\t<length dots>\n" and
// the ImagingArea line "<ID>:\t<left>\t<bottom>\t<right>\t<top>\n" (two
// decimals each) into a buffer of nSize bytes. Return the length, or -1 when
// it does not fit.
int FormatPaperinfLine(char* pszOut, size_t nSize, const char* pszId,
                       const LabelFormatRequest& request);
int FormatImagingAreaLine(char* pszOut, size_t nSize, const char* pszId,
                          const LabelFormatRequest& request);

#endif  // SOLVIK_LABELTOOL_LABELSIZE_H_
