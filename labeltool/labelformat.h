// Adding and deleting a custom label format in a model's data files.
//
// An add asks the companion tool to add the format, then inserts the custom
// label entry after each "[CustomTape]" line of the function file and appends
// the paperinf and ImagingArea lines, one pass per file in that order. A delete
// asks the companion tool to delete the format, then drops the lines holding
// its ID from the function file, paperinf and ImagingArea and resets the rc
// file's lines that hold it to the default media size.
#ifndef SOLVIK_LABELTOOL_LABELFORMAT_H_
#define SOLVIK_LABELTOOL_LABELFORMAT_H_

#include <cstddef>
#include <cstdint>

#include "request.h"

// Results of the add and delete operations.
enum LabelResult {
  kLabelDone = 0,
  kLabelNotFound = 1,          // delete only: no format of that name
  kLabelFileFailed = -1,       // a data file or its staging file failed; errno tells why
  kLabelCompanionFailed = -2,  // the companion tool failed to start or exited non-zero
};

// Results of FindCustomLabelId.
enum LabelIdSearch {
  kLabelIdFound = 1,
  kLabelIdNotFound = 0,    // the file cannot be opened or no line matches
  kLabelIdReadFailed = -1,  // reading the file failed; errno tells why
};

// Buffers a custom label ID is formatted into (add) or copied into (delete).
constexpr size_t kIdFormatBufferSize = 100;
constexpr size_t kIdBufferSize = kLabelIdLength + 1;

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

// Finds the custom label ID of the format named pszName in the file at
// pszPath: the first line that LineNamesLabel (labelid.h) matches. The ID and
// a NUL go to pszId (kIdBufferSize bytes).
LabelIdSearch FindCustomLabelId(const char* pszPath, const char* pszName, char* pszId);

// Adds the format of the request under the data root pszRoot, with an ID made
// at `time`. Returns kLabelDone; kLabelCompanionFailed (no data file touched);
// or kLabelFileFailed with errno (the data files of earlier passes stay
// rewritten, the failed one is unchanged).
LabelResult AddLabelFormat(const LabelFormatRequest& request, const char* pszRoot,
                           CreationTime time);
// The same, made at the current time.
LabelResult AddLabelFormat(const LabelFormatRequest& request, const char* pszRoot);

// Deletes the format named in the request. Its ID is looked up in the function
// file, and again in paperinf, whose ID serves for paperinf, the rc file and
// ImagingArea. Returns kLabelDone; kLabelNotFound when the function file cannot
// be opened or holds no format of that name (nothing changed), or when
// paperinf cannot be opened or holds no line of that name (the function file
// already rewritten); kLabelCompanionFailed (nothing changed); kLabelFileFailed
// with errno when reading a file or a pass failed (earlier passes stay done,
// the failed file unchanged).
LabelResult DeleteLabelFormat(const LabelFormatRequest& request, const char* pszRoot);

#endif  // SOLVIK_LABELTOOL_LABELFORMAT_H_
