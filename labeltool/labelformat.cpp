#include "labelformat.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/time.h>

#include "companionargs.h"
#include "datapaths.h"
#include "entrytrust.h"
#include "labelsize.h"
#include "linepass.h"
#include "linereader.h"
#include "queuesync.h"
#include "runprogram.h"
#include "svfiletool.h"
#include "transaction.h"

const char kCustomTapeSection[] = "[CustomTape]";

namespace {

// Looks at each line of `input` that holds the nLength bytes at pszText,
// once, until isWanted(line, pHit) says it is the one (pHit: where the text
// starts in it). One search over each block passes over all the lines
// without the text. Returns 1 when a line was the one, 0 at the end of the
// input, -1 with errno when a read failed.
template <typename Predicate>
int FindLineHolding(LineInput& input, const char* pszText, size_t nLength, Predicate isWanted) {
  std::string longLine;
  const char* pBlock = nullptr;
  int64_t n;
  while ((n = ReadLineBlock(input, longLine, &pBlock)) > 0) {
    const char* const pEnd = pBlock + n;
    for (const char* pFrom = pBlock; pFrom < pEnd;) {
      const char* pHit = static_cast<const char*>(
          memmem(pFrom, static_cast<size_t>(pEnd - pFrom), pszText, nLength));
      if (pHit == nullptr) break;
      const LineSpan line = LineAround(pFrom, pHit, pEnd);
      if (isWanted(line, pHit)) return 1;
      pFrom = line.pEnd;
    }
  }
  return n < 0 ? -1 : 0;
}

// Runs the companion tool of the request's model: an add of the request's
// format under pszId, or a delete of its name when pszId is null. Its lines on
// standard error pass on once per operation (pForwarded, runprogram.h).
// *pbChanged tells whether it may have changed the queue: false only when it
// reported that it added and removed nothing (queuesync.h). Returns
// kLabelDone when it exited with status 0, else kLabelCompanionFailed.
LabelResult RunCompanion(const LabelRun& run, const char* pszId, ForwardedLines* pForwarded,
                         bool* pbChanged = nullptr) {
  if (pbChanged != nullptr) *pbChanged = false;
  DataPath path;
  if (BuildDataPath(&path, run.pszRoot, run.request.szModel, DataFile::kCompanion) != 0) {
    return kLabelCompanionFailed;
  }
  CompanionArgv argv;
  if (pszId != nullptr) {
    BuildCompanionAdd(&argv, path.sz, run.request.szPrinter, run.request.szName, run.request.lWidth,
                      run.request.lHeight, pszId);
  } else {
    BuildCompanionDelete(&argv, path.sz, run.request.szPrinter, run.request.szName);
  }
  std::string output;
  if (RunProgramForStatus(path.sz, argv.ppszArgv, pForwarded, ProgramIo{nullptr, &output}) != 0) {
    return kLabelCompanionFailed;
  }
  if (pbChanged != nullptr) *pbChanged = !ReportsNoChange(output);
  return kLabelDone;
}

// FindCustomLabelId in a data file of the request's model. A path that does
// not fit is a file that cannot be opened (ENAMETOOLONG).
LabelIdSearch FindIdInDataFile(const LabelRun& run, DataFile file, char* pszId) {
  DataPath path;
  if (BuildDataPath(&path, run.pszRoot, run.request.szModel, file) != 0) return kLabelIdReadFailed;
  return FindCustomLabelId(path.sz, run.request.szName, pszId);
}

// Whether the data file `file` of the request's model holds `line` as a
// whole line. False when it does not, or cannot be read.
bool DataFileHoldsLine(const LabelRun& run, DataFile file, const char* pszLine) {
  DataPath path;
  LineInput input;
  if (BuildDataPath(&path, run.pszRoot, run.request.szModel, file) != 0 ||
      input.Open(path.sz) != 0) {
    ForgetFileFailure();  // the change meets what keeps it from being read
    return false;
  }
  return FindLineHolding(
             input, pszLine, strlen(pszLine),
             [](const LineSpan& line, const char* pHit) { return pHit == line.pBegin; }) == 1;
}

// The model's format of the request's name, as the files hold it: its ID in
// the function file, and in paperinf, whose ID serves for paperinf, the rc
// file and ImagingArea (normally the same).
struct OldFormat {
  bool bEntry = false;
  bool bLines = false;
  char szEntryId[kIdBufferSize] = {};
  char szLinesId[kIdBufferSize] = {};
};

// Finds the old format of the request's name. Returns kLabelDone when the
// function file and paperinf both name it; kLabelNotFound when the function
// file does not name it, or paperinf does not (the change then only takes the
// function file's entry out); kLabelFileFailed with errno when a file cannot
// be opened or read.
LabelResult FindOldFormat(const LabelRun& run, OldFormat* pOld) {
  LabelIdSearch found = FindIdInDataFile(run, DataFile::kFunction, pOld->szEntryId);
  if (found != kLabelIdFound) {
    return found == kLabelIdReadFailed ? kLabelFileFailed : kLabelNotFound;
  }
  pOld->bEntry = true;
  DataPath path;
  LineInput input;
  if (BuildDataPath(&path, run.pszRoot, run.request.szModel, DataFile::kPaperinf) != 0 ||
      input.Open(path.sz) != 0) {
    return kLabelFileFailed;
  }
  // The search reads the file just opened: a second open could fail, and the
  // format would then pass for missing.
  found = FindCustomLabelIdIn(input, run.request.szName, pOld->szLinesId);
  if (found != kLabelIdFound) {
    return found == kLabelIdReadFailed ? kLabelFileFailed : kLabelNotFound;
  }
  pOld->bLines = true;
  return kLabelDone;
}

// The old format's part of a change: its entry and lines go, and the rc
// file's selections of it follow it to pszNewId, or without a new format go
// back to the default media size.
void DropOldFormat(const OldFormat& old, const char* pszNewId, LabelChangeSet* pChange) {
  if (old.bEntry) pChange->DropEntry(old.szEntryId);
  if (!old.bLines) return;
  pChange->DropLines(old.szLinesId);
  if (pszNewId != nullptr) {
    pChange->FollowSelection(old.szLinesId, pszNewId);
  } else {
    pChange->ResetSelection(old.szLinesId);
  }
}

// Applies the change to the model's files in one commit. Every file is staged
// first; then the companion deletes the request's name from the queue (with
// bCompanionDelete) and adds the new format under pszNewId (when not null),
// and only then are the files replaced: a data file that cannot be read or
// changed asks nothing of the queue, and a companion that fails changes no
// data file. *pbQueueChanged tells whether a companion run changed the queue
// (a failed one is not counted: it says what it did itself).
LabelResult ApplyLabelChange(const LabelRun& run, const LabelChangeSet& change,
                             const char* pszNewId, bool bCompanionDelete,
                             ForwardedLines* pForwarded, bool* pbQueueChanged) {
  *pbQueueChanged = false;
  DataPath directory;
  if (BuildDataDirectoryPath(&directory, run.pszRoot, run.request.szModel) != 0)
    return kLabelFileFailed;
  FileTransaction transaction(directory.sz);
  if (change.Stage(run.pszRoot, run.request.szModel, &transaction) != kLabelDone)
    return kLabelFileFailed;
  if (bCompanionDelete) {
    // A delete that found nothing to take out leaves the queue as it was:
    // a failure after it has nothing to put back.
    bool bChanged = false;
    if (RunCompanion(run, nullptr, pForwarded, &bChanged) != kLabelDone) {
      return kLabelCompanionFailed;
    }
    *pbQueueChanged = bChanged;
  }
  if (pszNewId != nullptr) {
    if (RunCompanion(run, pszNewId, pForwarded) != kLabelDone) {
      return kLabelCompanionFailed;
    }
    *pbQueueChanged = true;
  }
  return transaction.Commit() == 0 ? kLabelDone : kLabelFileFailed;
}

// Whether the model already holds the request's format whole: its entry and
// paperinf line under one ID that its width, length and name give, and the
// paperinf and ImagingArea lines that ID would get now.
bool HoldsFormatAsRequested(const LabelRun& run, const OldFormat& old) {
  const LabelFormat format = FormatOfRequest(run.request);
  if (!old.bEntry || !old.bLines || strcmp(old.szEntryId, old.szLinesId) != 0 ||
      !LabelIdFitsFormat(old.szEntryId, format)) {
    return false;
  }
  char szPaperinf[256], szImagingArea[256];
  return FormatPaperinfLine(szPaperinf, sizeof szPaperinf, old.szEntryId, format) > 0 &&
         FormatImagingAreaLine(szImagingArea, sizeof szImagingArea, old.szEntryId, format) > 0 &&
         DataFileHoldsLine(run, DataFile::kPaperinf, szPaperinf) &&
         DataFileHoldsLine(run, DataFile::kImagingArea, szImagingArea);
}

// The result of a change: a failure after the companion changed the queue
// puts the queue back in step with the files, or says that it could not.
LabelResult FinishQueueChange(const LabelRun& run, LabelResult result, bool bQueueChanged,
                              ForwardedLines* pForwarded) {
  if (!bQueueChanged || (result != kLabelFileFailed && result != kLabelCompanionFailed)) {
    return result;
  }
  if (PutQueueBack(run, pForwarded)) return result;
  return result == kLabelFileFailed ? kLabelFileFailedQueueChanged
                                    : kLabelCompanionFailedQueueChanged;
}

}  // namespace

void LabelChangeSet::DropEntry(const char* pszId) {
  entryRules_.Add(pszId, LineAction::kDrop, nullptr);
}

void LabelChangeSet::DropLines(const char* pszId) {
  lineRules_.Add(pszId, LineAction::kDrop, nullptr);
}

void LabelChangeSet::DropFormat(const char* pszId) {
  DropEntry(pszId);
  DropLines(pszId);
}

void LabelChangeSet::ReIdFormat(const char* pszOldId, const char* pszNewId) {
  entryRules_.Add(pszOldId, LineAction::kReplaceMatch, pszNewId);
  lineRules_.Add(pszOldId, LineAction::kReplaceMatch, pszNewId);
}

void LabelChangeSet::FollowSelection(const char* pszOldId, const char* pszNewId) {
  rcRules_.Add(pszOldId, LineAction::kReplaceMatch, pszNewId);
}

void LabelChangeSet::ResetSelection(const char* pszOldId) {
  rcRules_.Add(pszOldId, LineAction::kReplace, kRcMediaResetLine);
}

LabelResult LabelChangeSet::AddFormat(const char* pszId, const LabelFormat& format) {
  char szEntry[256], szPaperinf[256], szImagingArea[256];
  if (FormatCustomLabelEntry(szEntry, sizeof szEntry, pszId, format.name.c_str()) < 0 ||
      FormatPaperinfLine(szPaperinf, sizeof szPaperinf, pszId, format) < 0 ||
      FormatImagingAreaLine(szImagingArea, sizeof szImagingArea, pszId, format) < 0) {
    errno = EOVERFLOW;
    return kLabelFileFailed;
  }
  entries_ += szEntry;
  paperinf_ += szPaperinf;
  imagingArea_ += szImagingArea;
  return kLabelDone;
}

LabelResult LabelChangeSet::Stage(const char* pszRoot, const char* pszModel,
                                  FileTransaction* pTransaction) const {
  LinePass function;
  function.pIdRules = &entryRules_;
  if (!entries_.empty()) {
    function.rules[0] = LineRule{kCustomTapeSection, LineAction::kCopyAndInsert, entries_.c_str()};
  }
  LinePass paperinf;
  paperinf.pIdRules = &lineRules_;
  paperinf.pszTrailer = paperinf_.c_str();
  LinePass rc;
  rc.pIdRules = &rcRules_;
  LinePass imagingArea;
  imagingArea.pIdRules = &lineRules_;
  imagingArea.pszTrailer = imagingArea_.c_str();
  const bool bLines = !lineRules_.empty() || !paperinf_.empty();
  const struct {
    DataFile file;
    const LinePass* pPass;
    bool bNeeded;
  } passes[] = {
      {DataFile::kFunction, &function, !entryRules_.empty() || !entries_.empty()},
      {DataFile::kPaperinf, &paperinf, bLines},
      {DataFile::kRc, &rc, !rcRules_.empty()},
      {DataFile::kImagingArea, &imagingArea, bLines},
  };
  for (const auto& pass : passes) {
    if (pass.bNeeded &&
        StageLinePass(pszRoot, pszModel, pass.file, *pass.pPass, pTransaction) != kLabelDone) {
      return kLabelFileFailed;
    }
  }
  return kLabelDone;
}

LabelResult StageLinePass(const char* pszRoot, const char* pszModel, DataFile file,
                          const LinePass& pass, FileTransaction* pChange) {
  DataPath path;
  LineInput input;
  if (BuildDataPath(&path, pszRoot, pszModel, file) != 0 || input.Open(path.sz) != 0) {
    return kLabelFileFailed;
  }
  StagedFile* pStaged = pChange->Stage(path.sz);
  bool bChanged = false;
  if (pStaged == nullptr || RunLinePass(input, *pStaged, pass, &bChanged) != 0) {
    return kLabelFileFailed;
  }
  // A file whose bytes would stay the same is not rewritten.
  if (!bChanged) pChange->Drop(pStaged);
  return kLabelDone;
}

CreationTime CurrentCreationTime() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return CreationTime{static_cast<int64_t>(tv.tv_sec), static_cast<int64_t>(tv.tv_usec)};
}

int FormatCustomLabelId(char* pszId, const LabelFormat& format, CreationTime time) {
  // The name length and width stay within their two digits for every request
  // the command line accepts (at most 32 bytes, at most 103 mm); the length
  // and the time keep their low bits only.
  const LabelIdFields fields{format.pszTapeCode, format.name.size(), format.lWidth,
                             format.lLength,     time.lSeconds,      time.lMicroseconds};
  return FormatLabelId(pszId, kIdFormatBufferSize, fields);
}

LabelIdFit FitLabelId(const char* pszId, const LabelFormat& format) {
  if (strlen(pszId) != kLabelIdLength || strncmp(pszId, kLabelMark, sizeof kLabelMark - 1) != 0) {
    return LabelIdFit::kNotAnId;
  }
  for (const char* p = pszId + kIdNameLengthPos; *p != '\0'; ++p) {
    if (!((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'F'))) return LabelIdFit::kNotAnId;
  }
  // The request's own ID, whose fields up to the time are compared one by one.
  char szOwn[kIdFormatBufferSize];
  if (FormatCustomLabelId(szOwn, format, CreationTime{0, 0}) != static_cast<int>(kLabelIdLength)) {
    return LabelIdFit::kNotAnId;
  }
  const struct {
    size_t nPos, nLength;
    LabelIdFit differs;
  } fields[] = {
      {kIdWidthPos, 2, LabelIdFit::kOtherWidth},
      {kIdTapeCodePos, kTapeCodeLength, LabelIdFit::kOtherTape},
      {kIdNameLengthPos, 2, LabelIdFit::kOtherNameLength},
      {kIdLengthPos, 3, LabelIdFit::kOtherLength},
  };
  for (const auto& field : fields) {
    if (memcmp(pszId + field.nPos, szOwn + field.nPos, field.nLength) != 0) return field.differs;
  }
  return LabelIdFit::kFits;
}

bool LabelIdFitsFormat(const char* pszId, const LabelFormat& format) {
  return FitLabelId(pszId, format) == LabelIdFit::kFits;
}

LabelIdSearch FindCustomLabelId(const char* pszPath, const char* pszName, char* pszId) {
  LineInput input;
  if (input.Open(pszPath) != 0) return kLabelIdReadFailed;
  return FindCustomLabelIdIn(input, pszName, pszId);
}

LabelIdSearch FindCustomLabelIdIn(LineInput& input, const char* pszName, char* pszId) {
  // A line can only name the format if the name occurs in it.
  const size_t nNameLength = strlen(pszName);
  const int nFound =
      FindLineHolding(input, pszName, nNameLength, [&](const LineSpan& line, const char*) {
        return LineNamesLabel(line.pBegin, line.pEnd, pszName, nNameLength, pszId);
      });
  return nFound > 0 ? kLabelIdFound : nFound == 0 ? kLabelIdNotFound : kLabelIdReadFailed;
}

LabelResult ReplaceLabelFormat(const LabelRun& run, CreationTime time) {
  OldFormat old;
  LabelResult result = FindOldFormat(run, &old);
  if (result == kLabelFileFailed) return result;  // the queue was not asked anything
  // The companion's delete and add tend to say the same thing, such as that
  // the queue is not in CUPS: one operation says it once.
  ForwardedLines forwarded;
  if (HoldsFormatAsRequested(run, old)) {
    // The same format again: no file changes, the ID and every selection of
    // it stay, and the queue gets the size only where it lacks it.
    return RunCompanion(run, old.szEntryId, &forwarded);
  }
  const LabelFormat format = FormatOfRequest(run.request);
  char szId[kIdFormatBufferSize];
  FormatCustomLabelId(szId, format, time);
  LabelChangeSet change;
  DropOldFormat(old, szId, &change);
  bool bQueueChanged = false;
  result = change.AddFormat(szId, format);
  if (result == kLabelDone) {
    result = ApplyLabelChange(run, change, szId, true, &forwarded, &bQueueChanged);
  }
  return FinishQueueChange(run, result, bQueueChanged, &forwarded);
}

LabelResult ReplaceLabelFormat(const LabelRun& run) {
  return ReplaceLabelFormat(run, CurrentCreationTime());
}

LabelResult DeleteLabelFormat(const LabelRun& run) {
  OldFormat old;
  const LabelResult found = FindOldFormat(run, &old);
  if (found == kLabelFileFailed) return found;  // the queue was not asked anything
  // The queue loses the name even when the files do not hold it, which brings
  // a queue out of step back in line with them. An entry without its
  // paperinf line is still taken out: that completes a cleanup, and the
  // format counts as not found.
  ForwardedLines forwarded;
  if (!old.bEntry) {
    return RunCompanion(run, nullptr, &forwarded) == kLabelDone ? kLabelNotFound
                                                                : kLabelCompanionFailed;
  }
  LabelChangeSet change;
  DropOldFormat(old, nullptr, &change);
  bool bQueueChanged = false;
  const LabelResult result =
      ApplyLabelChange(run, change, nullptr, true, &forwarded, &bQueueChanged);
  if (result != kLabelDone) {
    return FinishQueueChange(run, result, bQueueChanged, &forwarded);
  }
  return found;
}
