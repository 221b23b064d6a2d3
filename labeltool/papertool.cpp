#include "papertool.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "usage.h"

namespace {

// Copies a value of 1 to nMax bytes into a field of nMax + 1 bytes. Returns
// false, leaving the field alone, for an empty or longer value.
bool CopyValue(char* pszField, size_t nMax, const char* pszValue) {
  size_t length = strnlen(pszValue, nMax + 1);
  if (length == 0 || length > nMax) return false;
  memcpy(pszField, pszValue, length + 1);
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
  size_t length = strnlen(pszValue, 33);
  if (length == 0 || length > 32) return false;
  *plNumber = strtoll(pszValue, nullptr, 10);
  return true;
}

void PrintErrnoLine(int error) { printf("%s\n", strerror(error)); }

}  // namespace

PaperToolCommand ParsePaperToolArgs(int argc, const char* const* argv, LabelFormatRequest& request) {
  if (argc < 3 || (argc - 1) % 2 != 0) return PaperToolCommand::kUsage;
  bool printer = false, add_name = false, delete_name = false, width = false, height = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const char* option = argv[i];
    const char* value = argv[i + 1];
    if (strncmp(option, "-P", 2) == 0) {
      if (!CopyValue(request.szPrinter, kMaxPrinterLength, value)) return PaperToolCommand::kUsage;
      printer = true;
    } else if (strncmp(option, "-n", 2) == 0) {
      if (HasControlCharacter(value) || !CopyValue(request.szName, kMaxNameLength, value)) {
        return PaperToolCommand::kUsage;
      }
      add_name = true;
    } else if (strncmp(option, "-d", 2) == 0) {
      if (!CopyValue(request.szName, kMaxNameLength, value)) return PaperToolCommand::kUsage;
      delete_name = true;
    } else if (strncmp(option, "-w", 2) == 0) {
      if (!ReadNumber(value, &request.lWidth) || request.lWidth <= 0) {
        return PaperToolCommand::kUsage;
      }
      // The name known at this point chooses the width table.
      const char* pszTapeCode = FindTapeCode(request.szName, request.lWidth);
      if (pszTapeCode == nullptr) return PaperToolCommand::kUsage;
      memcpy(request.szTapeCode, pszTapeCode, strlen(pszTapeCode) + 1);
      width = true;
    } else if (strncmp(option, "-h", 2) == 0) {
      if (!ReadNumber(value, &request.lHeight) || request.lHeight <= 0 ||
          !LengthDotsFit(request.lHeight)) {
        return PaperToolCommand::kUsage;
      }
      height = true;
    } else {
      return PaperToolCommand::kUsage;
    }
  }
  if (!printer) return PaperToolCommand::kUsage;
  if (add_name) {
    if (delete_name || !width || !height) return PaperToolCommand::kUsage;
    return PaperToolCommand::kAdd;
  }
  if (delete_name) return PaperToolCommand::kDelete;
  return PaperToolCommand::kUsage;
}

int RunPaperTool(int argc, char** argv, const char* pszRoot) {
  const char* pszInvocation = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  // Every text field starts empty and every number at 0.
  LabelFormatRequest request;
  memset(&request, 0, sizeof request);

  // The model comes first: without one the arguments are not looked at.
  const char* pszModel = FindModelName(pszInvocation);
  if (pszModel == nullptr) {
    printf("%s is invalid.\n\n", pszInvocation);
    return 0;
  }
  memcpy(request.szModel, pszModel, strlen(pszModel) + 1);

  switch (ParsePaperToolArgs(argc, argv, request)) {
    case PaperToolCommand::kUsage:
      PrintPaperToolUsage(request);
      return 0;

    case PaperToolCommand::kAdd: {
      // Adding replaces: a format of the same name goes first.
      int result = DeleteLabelFormat(request, pszRoot);
      if (result == -2) return -1;
      if (result == -1) {
        PrintErrnoLine(errno);
        return -1;
      }
      // A failed add, of a data file or of the companion tool, is a failure.
      result = AddLabelFormat(request, pszRoot);
      return result == 0 ? 0 : -1;
    }

    case PaperToolCommand::kDelete: {
      int result = DeleteLabelFormat(request, pszRoot);
      if (result == -1) {
        PrintErrnoLine(errno);
        return -1;
      }
      if (result == -2) return -1;
      if (result == 1) printf("Not found '%s'\n", request.szName);
      return 0;
    }
  }
  return 0;
}
