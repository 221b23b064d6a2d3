// The usage text of the label format tool.
#ifndef SOLVIK_PAPERTOOL_USAGE_H_
#define SOLVIK_PAPERTOOL_USAGE_H_

#include "labelformat.h"

// The printer display name used in the examples for a model: "VX-410",
// "VX-430N", "VX-850NVC", "VX-810", "VX-830NVC", or "" for the others.
const char* PrinterDisplayName(const char* pszModel);

// Writes the usage text to standard output: banner, usage line, the accepted
// widths and two examples filled in with the request's szModel and its display
// name (the DT tape example for vx850nvc, the standard one for the others).
// The text is the same whatever was wrong with the command line.
void PrintPaperToolUsage(LabelFormatRequest request);

#endif  // SOLVIK_PAPERTOOL_USAGE_H_
