// The usage text of the label format tool.
#ifndef SOLVIK_LABELTOOL_USAGE_H_
#define SOLVIK_LABELTOOL_USAGE_H_

#include "request.h"

// The printer display name that the examples show for a model directory name
// (model registry); empty for an unknown model.
const char* PrinterDisplayName(const char* pszModel);

// Writes the usage text to standard output: banner, usage line, the accepted
// widths and two examples filled in with the request's szModel and its display
// name (the DT tape example for the model that takes DT tape, the standard one
// for the others). The text is the same whatever was wrong with the command
// line.
void PrintPaperToolUsage(const LabelFormatRequest& request);

// Writes what --help adds after the usage text: the commands of the long
// options for the request's szModel, the label format file's line and where
// the rest is documented. A refused command line does not print it: its
// output stays the usage text that scripts know.
void PrintPaperToolHelp(const LabelFormatRequest& request);

#endif  // SOLVIK_LABELTOOL_USAGE_H_
