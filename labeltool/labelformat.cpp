#include "labelformat.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/time.h>

#include "companionargs.h"
#include "datapaths.h"
#include "labelsize.h"
#include "linepass.h"
#include "linereader.h"
#include "runprogram.h"
#include "svfiletool.h"

namespace {

constexpr char kCustomTapeSection[] = "[CustomTape]";

// Runs the companion tool of the request's model: an add of the request's
// format under pszId, or a delete of its name when pszId is null. Returns
// kLabelDone when it exited with status 0, else kLabelCompanionFailed.
LabelResult RunCompanion(const LabelFormatRequest& request, const char* pszRoot,
                         const char* pszId) {
  DataPath path;
  if (BuildDataPath(&path, pszRoot, request.szModel, DataFile::kCompanion) != 0) {
    return kLabelCompanionFailed;
  }
  CompanionArgv argv;
  if (pszId != nullptr) {
    BuildCompanionAdd(&argv, path.sz, request.szPrinter, request.szName, request.lWidth,
                      request.lHeight, pszId);
  } else {
    BuildCompanionDelete(&argv, path.sz, request.szPrinter, request.szName);
  }
  return RunProgramAndWait(path.sz, argv.ppszArgv) == 0 ? kLabelDone : kLabelCompanionFailed;
}

// One pass over a data file of the request's model. A path that does not fit
// fails like a file that cannot be opened.
LabelResult RewriteDataFile(const LabelFormatRequest& request, const char* pszRoot, DataFile file,
                            const LineRule& rule, const char* pszTrailer) {
  DataPath path;
  if (BuildDataPath(&path, pszRoot, request.szModel, file) != 0 ||
      RewriteLineFile(path.sz, rule, pszTrailer) != 0) {
    return kLabelFileFailed;
  }
  return kLabelDone;
}

// FindCustomLabelId in a data file of the request's model. A path that does
// not fit counts as a file that cannot be opened: no such format.
LabelIdSearch FindIdInDataFile(const LabelFormatRequest& request, const char* pszRoot,
                               DataFile file, char* pszId) {
  DataPath path;
  if (BuildDataPath(&path, pszRoot, request.szModel, file) != 0) return kLabelIdNotFound;
  return FindCustomLabelId(path.sz, request.szName, pszId);
}

}  // namespace

CreationTime CurrentCreationTime() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return CreationTime{static_cast<int64_t>(tv.tv_sec), static_cast<int64_t>(tv.tv_usec)};
}

int FormatCustomLabelId(char* pszId, const LabelFormatRequest& request, CreationTime time) {
  // The name length and width stay within their two digits for every request
  // the command line accepts (at most 32 bytes, at most 103 mm); the length
  // and the time keep their low bits only.
  const LabelIdFields fields{request.szTapeCode, strlen(request.szName), request.lWidth,
                             request.lHeight,    time.lSeconds,          time.lMicroseconds};
  return FormatLabelId(pszId, kIdFormatBufferSize, fields);
}

LabelIdSearch FindCustomLabelId(const char* pszPath, const char* pszName, char* pszId) {
  LineInput input;
  if (input.Open(pszPath) != 0) return kLabelIdNotFound;
  const size_t nNameLength = strlen(pszName);
  std::string longLine;
  const char* pBlock = nullptr;
  int64_t n;
  while ((n = ReadLineBlock(input, longLine, &pBlock)) > 0) {
    // A line can only name the format if the name occurs in it: one search
    // over the block passes over all the lines without it.
    const char* const pEnd = pBlock + n;
    for (const char* pFrom = pBlock; pFrom < pEnd;) {
      const char* pHit = static_cast<const char*>(
          memmem(pFrom, static_cast<size_t>(pEnd - pFrom), pszName, nNameLength));
      if (pHit == nullptr) break;
      LineSpan line = LineAround(pFrom, pHit, pEnd);
      if (LineNamesLabel(line.pBegin, line.pEnd, pszName, nNameLength, pszId)) return kLabelIdFound;
      pFrom = line.pEnd;
    }
  }
  return n < 0 ? kLabelIdReadFailed : kLabelIdNotFound;
}

LabelResult AddLabelFormat(const LabelFormatRequest& request, const char* pszRoot,
                           CreationTime time) {
  char szId[kIdFormatBufferSize];
  FormatCustomLabelId(szId, request, time);

  // All three lines are made before anything is changed.
  char szEntry[256], szPaperinf[256], szImagingArea[256];
  if (FormatCustomLabelEntry(szEntry, sizeof szEntry, szId, request.szName) < 0 ||
      FormatPaperinfLine(szPaperinf, sizeof szPaperinf, szId, request) < 0 ||
      FormatImagingAreaLine(szImagingArea, sizeof szImagingArea, szId, request) < 0) {
    errno = EOVERFLOW;
    return kLabelFileFailed;
  }

  if (RunCompanion(request, pszRoot, szId) != kLabelDone) return kLabelCompanionFailed;

  const LineRule insertEntry{kCustomTapeSection, LineAction::kCopyAndInsert, szEntry};
  const LineRule copyAll{};
  LabelResult result = RewriteDataFile(request, pszRoot, DataFile::kFunction, insertEntry, nullptr);
  if (result == kLabelDone) {
    result = RewriteDataFile(request, pszRoot, DataFile::kPaperinf, copyAll, szPaperinf);
  }
  if (result == kLabelDone) {
    result = RewriteDataFile(request, pszRoot, DataFile::kImagingArea, copyAll, szImagingArea);
  }
  return result;
}

LabelResult AddLabelFormat(const LabelFormatRequest& request, const char* pszRoot) {
  return AddLabelFormat(request, pszRoot, CurrentCreationTime());
}

LabelResult DeleteLabelFormat(const LabelFormatRequest& request, const char* pszRoot) {
  if (RunCompanion(request, pszRoot, nullptr) != kLabelDone) return kLabelCompanionFailed;

  char szId[kIdBufferSize];
  LabelIdSearch found = FindIdInDataFile(request, pszRoot, DataFile::kFunction, szId);
  if (found != kLabelIdFound) return found == kLabelIdReadFailed ? kLabelFileFailed : kLabelNotFound;
  // The rules point at szId, so they follow the ID found next.
  const LineRule dropId{szId, LineAction::kDrop, nullptr};
  LabelResult result = RewriteDataFile(request, pszRoot, DataFile::kFunction, dropId, nullptr);
  if (result != kLabelDone) return result;

  // The ID found in paperinf serves for the remaining files; it normally is
  // the same as the function file's.
  found = FindIdInDataFile(request, pszRoot, DataFile::kPaperinf, szId);
  if (found != kLabelIdFound) return found == kLabelIdReadFailed ? kLabelFileFailed : kLabelNotFound;
  result = RewriteDataFile(request, pszRoot, DataFile::kPaperinf, dropId, nullptr);
  if (result != kLabelDone) return result;

  // Settings that used the format fall back to the default media size.
  const LineRule resetMedia{szId, LineAction::kReplace, kRcMediaResetLine};
  result = RewriteDataFile(request, pszRoot, DataFile::kRc, resetMedia, nullptr);
  if (result != kLabelDone) return result;
  return RewriteDataFile(request, pszRoot, DataFile::kImagingArea, dropId, nullptr);
}
