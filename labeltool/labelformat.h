// Custom label formats: the request of the label format tool, its tables, the
// custom label ID, the paperinf and ImagingArea arithmetic, and the add and
// delete operations on a model's data files.
//
// A custom label format is a name with a width and a length in millimetres.
// It is identified in every data file by its 25-character custom label ID:
//   "SvL", the 10-character tape code of its width, the name's byte length
//   (2 hex digits), the width (2), the length's low 12 bits (3), the creation
//   time's seconds, low 4 bits (1), and its microseconds, low 16 bits (4),
// all hexadecimal with upper-case digits and leading zeros.
//
// Every data file path is built from the data root the program was built with:
//   <root>/<model>/bin/inf/sv<model>func     function file
//   <root>/<model>/bin/inf/paperinf<model>   paper information file
//   <root>/<model>/bin/inf/sv<model>rc       rc file
//   <root>/<model>/bin/inf/ImagingArea       imaging-area file
//   <root>/<model>/bin/lpd/svpapertoolcups   companion tool
#ifndef SOLVIK_PAPERTOOL_LABELFORMAT_H_
#define SOLVIK_PAPERTOOL_LABELFORMAT_H_

#include <cstddef>
#include <cstdint>

// Longest format name, in bytes.
constexpr size_t kMaxNameLength = 32;
// Longest printer name, in bytes.
constexpr size_t kMaxPrinterLength = 1023;
// Length of a custom label ID, and of a tape code.
constexpr size_t kCustomLabelIdLength = 25;
constexpr size_t kTapeCodeLength = 10;
// Buffers a custom label ID is formatted into (add) or copied into (delete).
constexpr size_t kIdFormatBufferSize = 100;
constexpr size_t kIdBufferSize = kCustomLabelIdLength + 1;

// The label format tool's parsed command line. It is filled with zero bytes
// before parsing, and every operation receives its own copy (by value), in
// which it builds its data file paths.
struct LabelFormatRequest {
  char szPath[1024];      // work buffer for a data file path
  char szModel[1024];     // model name, e.g. "vx810"
  char szPrinter[1024];   // printer name
  char szName[33];        // label format name, 1 to 32 bytes
  char szTapeCode[33];    // tape code of the width, 10 characters
  int64_t lWidth;         // label width in mm
  int64_t lHeight;        // label length in mm
};

// The model whose token occurs first, in table order, anywhere in the
// invocation name ("210" vx210, "230" vx230, "270" vx270ts, "410" vx410,
// "430" vx430n, "850" vx850nvc, "810" vx810, "830" vx830nvc).
// Returns the model name, or null when no token occurs.
const char* FindModelName(const char* pszInvocationName);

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

// The creation time that goes into a custom label ID.
struct CreationTime {
  int64_t lSeconds;
  int64_t lMicroseconds;
};

// The current time of day.
CreationTime CurrentCreationTime();

// Formats the custom label ID of the request's format, made at `time`, into
// pszId (kIdFormatBufferSize bytes). Returns its length (25 for every request
// the command line accepts).
int FormatCustomLabelId(char* pszId, const LabelFormatRequest& request, CreationTime time);

// Formats the function file's custom label entry "<ID>/<name>\n", the paperinf
// line "<ID>/<name>:\t<width dots>\t<length dots>\n" and the ImagingArea line
// "<ID>:\t<left>\t<bottom>\t<right>\t<top>\n" (two decimals each) into a
// buffer of nSize bytes. Return the length, or -1 when it does not fit.
int FormatCustomLabelEntry(char* pszOut, size_t nSize, const char* pszId, const char* pszName);
int FormatPaperinfLine(char* pszOut, size_t nSize, const char* pszId,
                       const LabelFormatRequest& request);
int FormatImagingAreaLine(char* pszOut, size_t nSize, const char* pszId,
                          const LabelFormatRequest& request);

// Finds the custom label ID of the format named pszName in the file at
// pszPath. In each line only the first "SvL" is looked at: the two characters
// 13 and 14 after it give the name length in hex, and the name stands from
// position 26 on; it must equal pszName byte for byte. A token whose length is
// not two hex digits, or whose name would reach past the end of the line, does
// not match. On a match the 25 characters of the ID and a NUL go to pszId
// (kIdBufferSize bytes).
// Returns 1 when found; 0 when the file cannot be opened or no line matches;
// -1 with errno when reading the file fails.
int FindCustomLabelId(const char* pszPath, const char* pszName, char* pszId);

// Adds the format of the request: makes its custom label ID from `time`, asks
// the companion tool to add it, then inserts the custom label entry after each
// "[CustomTape]" line of the function file and appends the paperinf and
// ImagingArea lines, one pass per file in that order.
// Returns 0 when done; -2 when the companion tool failed to start or exited
// with a status other than 0 (no data file touched); -1 with errno when a pass
// failed (the data files of earlier passes stay rewritten, the failed one is
// unchanged).
int AddLabelFormat(LabelFormatRequest request, const char* pszRoot, CreationTime time);
// The same, made at the current time.
int AddLabelFormat(LabelFormatRequest request, const char* pszRoot);

// Deletes the format named in the request: asks the companion tool to delete
// it, finds its ID in the function file and drops the lines holding it there,
// finds its ID again in paperinf and, with that ID, drops the lines holding it
// in paperinf, replaces them by "MediaSize=29x90\n" in the rc file and drops
// them in ImagingArea, one pass per file in that order.
// Returns 0 when done; 1 when the function file cannot be opened or holds no
// format of that name (nothing changed), or when paperinf cannot be opened or
// holds no line of that name (the function file already rewritten); -2 when
// the companion tool failed (nothing changed); -1 with errno when reading a
// file or a pass failed (earlier passes stay done, the failed file unchanged).
int DeleteLabelFormat(LabelFormatRequest request, const char* pszRoot);

#endif  // SOLVIK_PAPERTOOL_LABELFORMAT_H_
