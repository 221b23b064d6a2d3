// The label format file that --export writes and --import reads: one format
// a line,
//   <name> TAB <width mm> TAB <length mm> TAB <ID> LF
// in decimal, in the function file's order. A name holds no tab and no line
// feed, so a line without a tab is a comment ("#" first) or blank, or else an
// invalid line. The ID may be left out (with its tab) in a file written by
// hand. A carriage return before a line feed belongs to the line end.
//
// Every line ends with its line feed: a last line without one is a file cut
// short (a copy or transfer that stopped), whose formats after the cut are
// missing, and it is an invalid line. The file is text: a NUL byte or a
// control character other than tab, carriage return and line feed makes it no
// label format file at all (a program, an archive, a file in UTF-16), which
// must not read as a list of no formats (--prune would delete them all).
#ifndef SOLVIK_LABELTOOL_LABELFILE_H_
#define SOLVIK_LABELTOOL_LABELFILE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "formatcheck.h"
#include "labelid.h"
#include "storedlabels.h"

// Writes `labels` as label format file lines to `out`. Returns 0, or -1 with
// errno when a write fails.
int WriteLabelFile(FILE* out, const std::vector<StoredLabel>& labels);

// One format of a label format file, checked as the add checks its command
// line (labeltool.h): a name of 1 to 32 bytes without control characters, a
// width of the tape table the name chooses and a length, each a whole decimal
// number, the length leaving a printable length and its dots fitting 32 bits;
// an ID, when the line has one, of 25 characters (a NUL byte in it reads as
// the control character 0x01). A name stands on one line of the file only.
struct LabelFileLine {
  int64_t lLine;  // from 1
  char szName[kLabelNameMax + 1];
  const char* pszTapeCode;        // of the width, 10 characters
  int64_t lWidth;                 // mm
  int64_t lLength;                // mm
  char szId[kLabelIdLength + 1];  // "" when the line has none
};

// The format of a line, as the core's format value holds it (formatcheck.h);
// its name is copied, its tape code is the table's.
LabelFormat FormatOfLine(const LabelFileLine& line);

// A line that is not a format as the file must give it.
struct LabelFileError {
  int64_t lLine;
  std::string reason;  // in the add's words where it has them
};

// How many invalid lines a file's reading keeps, in the file's order.
constexpr size_t kLabelFileErrorsKept = 20;

struct LabelFile {
  std::vector<LabelFileLine> lines;    // its formats, in the file's order
  std::vector<LabelFileError> errors;  // its first invalid lines
  int64_t lInvalidLines = 0;           // all of them
};

// The reasons given for a last line without a line feed, and for a line
// without a tab that is neither blank nor a comment.
extern const char kCutShortReason[];
extern const char kNoTabReason[];

// Results of ReadLabelFile.
enum LabelFileRead {
  kLabelFileRead = 0,
  kLabelFileNotText = 1,      // a byte that no text holds; reading stopped there
  kLabelFileReadFailed = -1,  // errno tells why
};

// Reads a label format file from `in` to its end. Returns kLabelFileRead with
// every line either among pFile->lines or counted as invalid;
// kLabelFileNotText; or kLabelFileReadFailed.
LabelFileRead ReadLabelFile(FILE* in, LabelFile* pFile);

// Checks the line [pLine, pLine + nLength), line feed removed, that holds a
// tab. Returns true with *pFormat filled (but lLine), or false with the
// reason. Names that other lines give are not looked at.
bool ParseLabelFileLine(const char* pLine, size_t nLength, LabelFileLine* pFormat,
                        std::string* pReason);

#endif  // SOLVIK_LABELTOOL_LABELFILE_H_
