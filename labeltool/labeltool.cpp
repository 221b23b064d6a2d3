#include "labeltool.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "datapaths.h"
#include "labelformat.h"
#include "labelsize.h"
#include "modellock.h"
#include "models.h"
#include "usage.h"

namespace {

// Copies a value of 1 to nMax bytes into a field of nMax + 1 bytes. Returns
// false, leaving the field alone, for an empty or longer value.
bool CopyValue(char* pszField, size_t nMax, const char* pszValue) {
  size_t nLength = strnlen(pszValue, nMax + 1);
  if (nLength == 0 || nLength > nMax) return false;
  memcpy(pszField, pszValue, nLength + 1);
  return true;
}

// A line feed, carriage return, tab or other control byte in a format name
// would break the line formats of the data files.
bool HasControlCharacter(const char* pszText) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(pszText); *p; ++p) {
    if (*p < 0x20 || *p == 0x7F) return true;
  }
  return false;
}

// Reads a decimal number of 1 to 32 bytes the way strtol does: leading blanks
// and a sign allowed, reading stops at the first non-digit, no digits read 0.
bool ReadNumber(const char* pszValue, int64_t* plNumber) {
  size_t nLength = strnlen(pszValue, 33);
  if (nLength == 0 || nLength > 32) return false;
  *plNumber = strtoll(pszValue, nullptr, 10);
  return true;
}

// What the run tells about an operation's result on standard output, and the
// exit status it ends with.
struct ResultReport {
  bool bErrnoLine;         // the C library's text for errno, one line
  const char* pszMessage;  // a line with the format name, or null
  int nExitStatus;
};

ResultReport ReportOf(PaperToolCommand command, LabelResult result) {
  switch (result) {
    case kLabelDone:
      return {false, nullptr, 0};
    case kLabelNotFound:
      // Only a delete reports it: before an add it just means nothing to replace.
      return {false, command == PaperToolCommand::kDelete ? "Not found '%s'\n" : nullptr, 0};
    case kLabelFileFailed:
      return {true, nullptr, -1};
    case kLabelCompanionFailed:
      return {false, nullptr, -1};
  }
  return {false, nullptr, -1};
}

// Prints what ReportOf says for `result`. Returns the exit status.
int Report(PaperToolCommand command, LabelResult result, int nError,
           const LabelFormatRequest& request) {
  const ResultReport report = ReportOf(command, result);
  if (report.bErrnoLine) printf("%s\n", strerror(nError));
  if (report.pszMessage != nullptr) printf(report.pszMessage, request.szName);
  return report.nExitStatus;
}

}  // namespace

PaperToolCommand ParsePaperToolArgs(int argc, const char* const* argv, LabelFormatRequest* pRequest) {
  LabelFormatRequest& request = *pRequest;
  if (argc < 3 || (argc - 1) % 2 != 0) return PaperToolCommand::kUsage;
  bool bPrinter = false, bAddName = false, bDeleteName = false, bWidth = false, bHeight = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const char* pszOption = argv[i];
    const char* pszValue = argv[i + 1];
    if (strncmp(pszOption, "-P", 2) == 0) {
      if (!CopyValue(request.szPrinter, kMaxPrinterLength, pszValue)) return PaperToolCommand::kUsage;
      bPrinter = true;
    } else if (strncmp(pszOption, "-n", 2) == 0) {
      if (HasControlCharacter(pszValue) || !CopyValue(request.szName, kLabelNameMax, pszValue)) {
        return PaperToolCommand::kUsage;
      }
      bAddName = true;
    } else if (strncmp(pszOption, "-d", 2) == 0) {
      if (!CopyValue(request.szName, kLabelNameMax, pszValue)) return PaperToolCommand::kUsage;
      bDeleteName = true;
    } else if (strncmp(pszOption, "-w", 2) == 0) {
      if (!ReadNumber(pszValue, &request.lWidth) || request.lWidth <= 0) {
        return PaperToolCommand::kUsage;
      }
      // The name known at this point chooses the width table.
      const char* pszTapeCode = FindTapeCode(request.szName, request.lWidth);
      if (pszTapeCode == nullptr) return PaperToolCommand::kUsage;
      memcpy(request.szTapeCode, pszTapeCode, strlen(pszTapeCode) + 1);
      bWidth = true;
    } else if (strncmp(pszOption, "-h", 2) == 0) {
      if (!ReadNumber(pszValue, &request.lHeight) || request.lHeight <= 0 ||
          !LengthDotsFit(request.lHeight)) {
        return PaperToolCommand::kUsage;
      }
      bHeight = true;
    } else {
      return PaperToolCommand::kUsage;
    }
  }
  if (!bPrinter) return PaperToolCommand::kUsage;
  if (bAddName) {
    if (bDeleteName || !bWidth || !bHeight) return PaperToolCommand::kUsage;
    return PaperToolCommand::kAdd;
  }
  if (bDeleteName) return PaperToolCommand::kDelete;
  return PaperToolCommand::kUsage;
}

int RunPaperTool(int argc, char** argv, const char* pszRoot) {
  const char* pszInvocation = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  // Every text field starts empty and every number at 0.
  LabelFormatRequest request;
  memset(&request, 0, sizeof request);

  // The model comes first: without one the arguments are not looked at.
  const ModelInfo* pModel = FindLabelModel(pszInvocation);
  if (pModel == nullptr) {
    printf("%s is invalid.\n\n", pszInvocation);
    return 0;
  }
  snprintf(request.szModel, sizeof request.szModel, "%s", pModel->pszDirectory);

  const PaperToolCommand command = ParsePaperToolArgs(argc, argv, &request);
  // Deletes and adds hold the model's lock, the one the settings tool takes
  // too, from before the first read to after the last rename (modellock.h).
  ModelLock lock;
  DataPath directory;
  if (command != PaperToolCommand::kUsage &&
      BuildDataDirectoryPath(&directory, pszRoot, request.szModel) == 0) {
    lock.Acquire(pszInvocation, request.szModel, directory.sz, nullptr);
  }
  switch (command) {
    case PaperToolCommand::kUsage:
      PrintPaperToolUsage(request);
      return 0;

    case PaperToolCommand::kAdd: {
      // Adding replaces: a format of the same name goes first.
      LabelResult result = DeleteLabelFormat(request, pszRoot);
      if (result == kLabelDone || result == kLabelNotFound) {
        // A failed add, of a data file or of the companion tool, is a failure.
        result = AddLabelFormat(request, pszRoot);
      }
      return Report(command, result, errno, request);
    }

    case PaperToolCommand::kDelete: {
      const LabelResult result = DeleteLabelFormat(request, pszRoot);
      return Report(command, result, errno, request);
    }
  }
  return 0;
}
