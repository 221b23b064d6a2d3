// The lines that record a custom label format's size in the model's data
// files: its size in printer dots (paperinf) and its imageable area in points
// (ImagingArea), both from the shared label geometry.
#ifndef SOLVIK_LABELTOOL_LABELSIZE_H_
#define SOLVIK_LABELTOOL_LABELSIZE_H_

#include <cstddef>
#include <cstdint>

#include "formatcheck.h"
#include "labelgeometry.h"

// Format the paperinf line "<ID>/<name>:\t<width dots>\t<length dots>\n" and
// the ImagingArea line "<ID>:\t<left>\t<bottom>\t<right>\t<top>\n" (two
// decimals each) into a buffer of nSize bytes. Return the length, or -1 when
// it does not fit.
int FormatPaperinfLine(char* pszOut, size_t nSize, const char* pszId, const LabelFormat& format);
int FormatImagingAreaLine(char* pszOut, size_t nSize, const char* pszId, const LabelFormat& format);

// The width of the widest continuous tape ("<width>X1" among the MediaSize
// items) that the function file at pszFunction offers, into *plWidth: 0 when
// it lists none. Labels wider than that cannot be printed on the model.
// Returns 0, or -1 with errno when the file cannot be opened or read.
int WidestContinuousTape(const char* pszFunction, int64_t* plWidth);

#endif  // SOLVIK_LABELTOOL_LABELSIZE_H_
