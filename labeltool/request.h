// The label format tool's parsed command line.
#ifndef SOLVIK_LABELTOOL_REQUEST_H_
#define SOLVIK_LABELTOOL_REQUEST_H_

#include <cstddef>
#include <cstdint>

#include "formatcheck.h"
#include "labelid.h"

// Longest printer name, in bytes.
constexpr size_t kMaxPrinterLength = 1023;
// Longest path of a file to import, in bytes.
constexpr size_t kMaxImportPathLength = 4095;

// What the command line asks for, filled with zero bytes before parsing: every
// text starts empty and every number at 0. Operations read it through a
// constant reference; data-file paths are built in buffers of their own.
struct LabelFormatRequest {
  char szModel[1024];  // model name, e.g. "vx810"
  char szPrinter[kMaxPrinterLength + 1];
  char szName[kLabelNameMax + 1];  // label format name, 1 to 32 bytes
  char szTapeCode[33];             // tape code of the width, 10 characters
  int64_t lWidth;                  // label width in mm
  // The label's length in mm; the field keeps the command line's word (-h),
  // where the rest of the code says length.
  int64_t lHeight;
  char szImportFile[kMaxImportPathLength + 1];  // --import: a path, or "-" for standard input
  bool bDryRun;                                 // --import with --dry-run
  bool bPrune;                                  // --import with --prune
  bool bJson;                                   // --import with --json
};

// The format a request names, as the core's format value holds it
// (formatcheck.h): its name, width and length, and the tape code the command
// line found for the width (which points into the request).
inline LabelFormat FormatOfRequest(const LabelFormatRequest& request) {
  return LabelFormat{request.szName, request.szTapeCode, request.lWidth, request.lHeight};
}

// One run of the label format tool: the program's name (the last element of
// the name it was started under, which every complaint begins with), what the
// command line asks (the model and the printer among it) and the data root
// that every path starts from. The operations take it whole, as one object
// holds a run's state.
struct LabelRun {
  const char* pszProgram;
  LabelFormatRequest request;
  const char* pszRoot;
};

#endif  // SOLVIK_LABELTOOL_REQUEST_H_
