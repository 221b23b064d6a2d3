// Adding, replacing and deleting a custom label format in a model's data files.
//
// An add inserts the custom label entry after each "[CustomTape]" line of the
// function file and appends the paperinf and ImagingArea lines. A delete drops
// the lines whose own custom label ID is the format's from the function file,
// paperinf and ImagingArea and resets the rc file's lines that select it to
// the default media size. A replace does both, and the rc file's selections
// follow the format to its new ID; a replace by the very format the files
// hold already changes nothing. Each operation first reads what it needs and
// stages one pass per file that changes; only then does it ask the companion
// tool to delete the name from the queue and to add the new format, and then
// replaces every staged file in one commit (transaction.h). So a data file
// that cannot be read or changed leaves the queue alone, a failure leaves
// every file as it was, and a file whose bytes stay the same is not
// rewritten. A failure after the companion changed the queue puts the queue
// back in step with the files (PutQueueBack), so that the queue never holds
// what the files do not.
#ifndef SOLVIK_LABELTOOL_LABELFORMAT_H_
#define SOLVIK_LABELTOOL_LABELFORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "datapaths.h"
#include "linepass.h"
#include "linereader.h"
#include "request.h"
#include "transaction.h"

// Results of the add and delete operations.
enum LabelResult {
  kLabelDone = 0,
  kLabelNotFound = 1,          // delete only: no format of that name
  kLabelFileFailed = -1,       // a data file or its staging file failed; errno tells why
  kLabelCompanionFailed = -2,  // the companion tool failed to start or exited non-zero
  // As the two before, after the companion had changed the queue and could
  // not put it back in step with the files (queuesync.h).
  kLabelFileFailedQueueChanged = -3,
  kLabelCompanionFailedQueueChanged = -4,
};

// Results of FindCustomLabelId.
enum LabelIdSearch {
  kLabelIdFound = 1,
  kLabelIdNotFound = 0,     // no line matches
  kLabelIdReadFailed = -1,  // the file cannot be opened or read; errno tells why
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
int FormatCustomLabelId(char* pszId, const LabelFormat& format, CreationTime time);

// How an ID compares with those that FormatCustomLabelId makes for a request:
// the first difference, in this order.
enum class LabelIdFit {
  kFits = 0,         // FormatCustomLabelId makes it at some time
  kNotAnId,          // not 25 characters: "SvL", ten of a tape code and twelve
                     // upper-case hexadecimal digits
  kOtherWidth,       // it records another width
  kOtherTape,        // the width's, but another tape code (DT tape or not)
  kOtherNameLength,  // it records another name length
  kOtherLength,      // it records another length (low 12 bits)
};

// Compares pszId with the IDs of the request.
LabelIdFit FitLabelId(const char* pszId, const LabelFormat& format);

// Whether pszId is an ID that FormatCustomLabelId makes for the request at
// some time: 25 characters, the first 20 its own (tape code, name length,
// width, the length's low 12 bits), then five upper-case hexadecimal digits.
bool LabelIdFitsFormat(const char* pszId, const LabelFormat& format);

// The function file's section line after which a new entry goes.
extern const char kCustomTapeSection[];

// One change of a model's data files, as an add, a replace, a delete and an
// import fill it: the formats whose lines go or take another ID, the lines of
// new formats, and what becomes of the rc file's selections. Lines are
// matched by their own custom label ID (their first one), never by an ID that
// a format's name happens to hold; the first call about an ID decides what
// happens to it. Stage then stages one pass per data file that changes.
//
// A change set holds rules that point into its own strings, so it is never
// copied.
class LabelChangeSet {
 public:
  LabelChangeSet() = default;
  LabelChangeSet(const LabelChangeSet&) = delete;
  LabelChangeSet& operator=(const LabelChangeSet&) = delete;

  // The function file's entry under pszId goes. (A format whose entry and
  // paperinf line carry different IDs, after an edit by hand, names each.)
  void DropEntry(const char* pszId);
  // The paperinf and ImagingArea lines under pszId go.
  void DropLines(const char* pszId);
  // The format's entry and lines under pszId go.
  void DropFormat(const char* pszId);
  // The format's entry and lines under pszOldId take pszNewId.
  void ReIdFormat(const char* pszOldId, const char* pszNewId);
  // The rc file's selections of pszOldId select pszNewId.
  void FollowSelection(const char* pszOldId, const char* pszNewId);
  // The rc file's selections of pszOldId go back to the default media size.
  void ResetSelection(const char* pszOldId);
  // The entry, paperinf and ImagingArea lines of the request's format under
  // pszId come. Returns kLabelDone, or kLabelFileFailed with EOVERFLOW when a
  // line does not fit (nothing is added then).
  LabelResult AddFormat(const char* pszId, const LabelFormat& format);

  // Stages the change of each data file of model pszModel under pszRoot that
  // it touches into pTransaction; a file whose bytes stay the same is left
  // out. Returns kLabelDone, or kLabelFileFailed with errno.
  LabelResult Stage(const char* pszRoot, const char* pszModel, FileTransaction* pTransaction) const;

 private:
  LabelIdRules entryRules_;  // the function file
  LabelIdRules lineRules_;   // paperinf and ImagingArea
  LabelIdRules rcRules_;
  std::string entries_, paperinf_, imagingArea_;
};

// Stages the pass over the data file `file` of model pszModel into pChange,
// or leaves the file out when its bytes would stay the same. Returns
// kLabelDone, or kLabelFileFailed with errno.
LabelResult StageLinePass(const char* pszRoot, const char* pszModel, DataFile file,
                          const LinePass& pass, FileTransaction* pChange);

// Finds the custom label ID of the format named pszName in the file at
// pszPath: the first line that LineNamesLabel (labelid.h) matches. The ID and
// a NUL go to pszId (kIdBufferSize bytes).
LabelIdSearch FindCustomLabelId(const char* pszPath, const char* pszName, char* pszId);
// The same search on an input already open.
LabelIdSearch FindCustomLabelIdIn(LineInput& input, const char* pszName, char* pszId);

// Replaces the format of the request's name, or adds it when there is none,
// with a new ID made at `time` (the current time without it): the data files
// lose the old format's lines and gain the new one's in one commit, once the
// companion has deleted the name and added the format. When the files hold
// the format already, with the same width and length and its lines whole, no
// file changes and the companion adds it under its ID (which uploads nothing
// to a queue that holds it). Returns kLabelDone; kLabelCompanionFailed (no
// data file touched); or kLabelFileFailed with errno (no data file changed,
// unless a rename after the first failed: the next run then finishes the
// change); the two with QueueChanged when the queue could not be put back.
LabelResult ReplaceLabelFormat(const LabelRun& run, CreationTime time);
LabelResult ReplaceLabelFormat(const LabelRun& run);

// Deletes the format named in the request. Its ID is looked up in the function
// file, and again in paperinf, whose ID serves for paperinf, the rc file and
// ImagingArea. Returns kLabelDone; kLabelNotFound when the function file
// holds no format of that name (no file changed), or when paperinf holds no
// line of that name (the function file's entry is taken out);
// kLabelCompanionFailed (nothing changed); kLabelFileFailed with errno when a
// data file cannot be opened or read (the queue was not asked anything) or
// the change cannot be made (as ReplaceLabelFormat).
LabelResult DeleteLabelFormat(const LabelRun& run);

#endif  // SOLVIK_LABELTOOL_LABELFORMAT_H_
