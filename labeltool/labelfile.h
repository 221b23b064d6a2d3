// The label format file that --export writes and --import reads: one format
// a line,
//   <name> TAB <width mm> TAB <length mm> TAB <ID> LF
// in decimal, in the function file's order. A name holds no tab and no line
// feed, so a line without a tab is a comment or blank. The ID may be left out
// (with its tab) in a file written by hand.
#ifndef SOLVIK_LABELTOOL_LABELFILE_H_
#define SOLVIK_LABELTOOL_LABELFILE_H_

#include <cstdio>
#include <vector>

#include "storedlabels.h"

// Writes `labels` as label format file lines to `out`. Returns 0, or -1 with
// errno when a write fails.
int WriteLabelFile(FILE* out, const std::vector<StoredLabel>& labels);

#endif  // SOLVIK_LABELTOOL_LABELFILE_H_
