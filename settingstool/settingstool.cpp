#include "settingstool.h"

#include <cstring>

#include "svfiletool.h"

namespace {

// Paths and message subjects are built in buffers of this size.
constexpr size_t kPathSize = 1025;

struct ModelToken {
  const char* pszToken;
  const char* pszDirectory;
};

// The first token of the table found in the program name decides the model.
const ModelToken kModels[] = {
    {"vx210", "vx210"},   {"vx230", "vx230"},       {"vx270ts", "vx270ts"},
    {"ry4400xs", "ry4400xs"}, {"vx410", "vx410"},   {"vx430n", "vx430n"},
    {"vx850", "vx850nvc"}, {"vx810", "vx810"},      {"vx830", "vx830nvc"},
};

// Formats a model file path into szPath. Returns false when it does not fit.
bool FormatModelPath(char (&szPath)[kPathSize], const char* pszRoot, const char* pszModel,
                     const char* pszSuffix) {
  int n = snprintf(szPath, sizeof szPath, "%s/%s/bin/inf/sv%s%s", pszRoot, pszModel, pszModel,
                   pszSuffix);
  return n >= 0 && static_cast<size_t>(n) < sizeof szPath;
}

// Reports nStatus with the subject "<first> <second>", cut to the subject
// buffer.
int ReportPair(int nStatus, const char* pszFirst, const char* pszSecond) {
  char szSubject[kPathSize];
  snprintf(szSubject, sizeof szSubject, "%s %s", pszFirst, pszSecond);
  return ReportError(static_cast<unsigned>(nStatus), szSubject);
}

// Maps a setting result to its status: -1 invalid option, -2 prohibited item,
// -3 out of range.
int StatusOfResult(int nResult) {
  switch (nResult) {
    case -3:
      return 12;
    case -2:
      return 11;
    default:
      return 2;
  }
}

// Applies one option/value pair. Returns 0, -1, -2 or -3.
int ApplyPair(const char* pszOption, const char* pszValue) {
  int nIndex = FindParamByOption(pszOption);
  int nResult = -1;
  if (nIndex == kAutoCut) {
    // Shown in the listing and read from the rc file, but not settable here.
    nResult = -1;
  } else if (GetParamType(nIndex, &g_RcInfo) == kTypeNumerical) {
    nResult = SetNumericalParam(nIndex, pszValue, &g_RcInfo, 1);
  } else if (GetParamType(nIndex, &g_RcInfo) == kTypeList) {
    nResult = SelectAvailableItem(nIndex, pszValue, &g_RcInfo);
    if (nIndex == kMediaSize) {
      // A standard media size replaces a custom label chosen earlier; a name
      // that is no standard size may be a custom label.
      g_CustomTapeList.nSelected = -1;
      if (nResult == -1) {
        int nEntry = FindCustomTapeByName(&g_CustomTapeList, pszValue);
        if (nEntry >= 0) {
          g_CustomTapeList.nSelected = nEntry;
          nResult = 0;
        }
      }
    }
  }
  TraceLog("ApplyCommandParameters: index(%d) nRet(%d)\n", nIndex, nResult);
  return nResult;
}

// Chooses the rc file's custom label, when its MediaSize named none of the
// standard sizes. An ID that no custom label has falls back to "102x152".
void ResolveCustomMedia() {
  g_CustomTapeList.nSelected = -1;
  ParamDef& media = g_RcInfo.pParam[kMediaSize];
  if (media.nSelected != -1) return;
  int nEntry = FindCustomTapeById(&g_CustomTapeList, g_RcInfo.szMediaSize);
  if (nEntry >= 0) {
    g_CustomTapeList.nSelected = nEntry;
  } else {
    media.nSelected = 10;
  }
}

// Prints "   %-9s : %s\n" with the name in both places for every custom label.
// There may be a million of them: the lines are put together in a block and
// written a block at a time, not formatted by one stream call each.
void PrintCustomTapeNames(FILE* out) {
  constexpr size_t kBlockSize = 1 << 16;
  constexpr size_t kNameField = 9;
  // The longest line: three blanks, a name of 32 characters, " : ", the name
  // again and the line feed.
  constexpr size_t kLineMax = 3 + kCustomTextMax + 3 + kCustomTextMax + 1;
  char szBlock[kBlockSize];
  size_t nUsed = 0;
  for (int i = 0; i < g_CustomTapeList.nCount; ++i) {
    if (nUsed + kLineMax > sizeof szBlock) {
      fwrite(szBlock, 1, nUsed, out);
      nUsed = 0;
    }
    const char* pszName = g_CustomTapeList.pEntries[i].szName;
    size_t nLength = strlen(pszName);
    char* p = szBlock + nUsed;
    memcpy(p, "   ", 3);
    p += 3;
    memcpy(p, pszName, nLength);
    p += nLength;
    if (nLength < kNameField) {
      memset(p, ' ', kNameField - nLength);
      p += kNameField - nLength;
    }
    memcpy(p, " : ", 3);
    p += 3;
    memcpy(p, pszName, nLength);
    p += nLength;
    *p++ = '\n';
    nUsed = static_cast<size_t>(p - szBlock);
  }
  fwrite(szBlock, 1, nUsed, out);
}

}  // namespace

const char* ModelOfProgramName(const char* pszProgramName) {
  for (const ModelToken& model : kModels) {
    if (strstr(pszProgramName, model.pszToken) != nullptr) return model.pszDirectory;
  }
  return nullptr;
}

int PrintUsage(const char* pszProgramName, FILE* out, const char* pszPrinter, int nMode) {
  if (pszPrinter != nullptr) {
    fprintf(out, "Usage on %s:\n", pszPrinter);
  } else {
    fputs("Usage:\n", out);
  }
  fprintf(out, "%s -P %s <[option command] [setting]>...\n\n", pszProgramName,
          pszPrinter != nullptr ? pszPrinter : "[printer name]");
  if (nMode == 1) return 0;
  for (int i = 0; i < g_RcInfo.nCount; ++i) {
    const ParamDef& row = g_RcInfo.pParam[i];
    if (row.pszOption == nullptr) continue;
    fprintf(out, " %-6s : %s\n", row.pszOption, row.pszKey);
    if (row.nItemCount == 0) fputs("   numerical value\n", out);
    for (int j = 0; j < row.nItemCount; ++j) {
      fprintf(out, "   %-9s : %s\n", row.ppszValueName[j], row.ppszDisplayName[j]);
    }
  }
  PrintCustomTapeNames(out);
  fprintf(out, " %-6s \n", "-rcfile");
  fprintf(out, "   %-9s\n", "The rc file full path");
  return 0;
}

int ApplyCommandParameters(char** argv, int argc) {
  for (int i = 3; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "-rcfile") == 0) continue;
    int nResult = ApplyPair(argv[i], argv[i + 1]);
    if (nResult != 0) return ReportPair(StatusOfResult(nResult), argv[i], argv[i + 1]);
  }
  return 0;
}

int RunSettingsTool(int argc, char** argv, const char* pszDataRoot) {
  const char* pszProgramName = argc > 0 ? argv[0] : "";
  const char* pszModel = ModelOfProgramName(pszProgramName);
  if (pszModel == nullptr) {
    printf("%s is invalid.\n\n", pszProgramName);
    return 0;
  }
  int nArgs = argc - 1;
  if (nArgs == 0) return PrintUsage(pszProgramName, stdout, nullptr, 1);
  if (nArgs == 1) return ReportError(2, nullptr);
  if (strcmp(argv[1], "-P") != 0) return ReportPair(2, argv[1], argv[2]);

  snprintf(g_RcInfo.szName, sizeof g_RcInfo.szName, "%s", pszModel);
  char szPath[kPathSize];
  if (!FormatModelPath(szPath, pszDataRoot, pszModel, "func")) return ReportError(1, szPath);
  int nStatus = LoadFuncFile(szPath, &g_RcInfo, &g_CustomTapeList);
  if (nStatus != 0) return nStatus;

  // The last "-rcfile" pair names the rc file instead of the model's own.
  const char* pszRcPath = nullptr;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "-rcfile") == 0) pszRcPath = argv[i + 1];
  }
  if (pszRcPath != nullptr) {
    // A path that does not fit is refused rather than cut: a cut path would
    // name another file.
    if (strlen(pszRcPath) >= kPathSize) return ReportError(1, pszRcPath);
    snprintf(szPath, sizeof szPath, "%s", pszRcPath);
  } else if (!FormatModelPath(szPath, pszDataRoot, pszModel, "rc")) {
    return ReportError(1, szPath);
  }
  nStatus = ReadRcFile(szPath, &g_RcInfo);
  ResolveCustomMedia();
  if (nStatus != 0) return nStatus;

  if (nArgs == 2) return PrintUsage(pszProgramName, stdout, argv[2], 0);
  if (nArgs % 2 != 0) return ReportError(2, nullptr);
  nStatus = ApplyCommandParameters(argv, argc);
  if (nStatus != 0) return nStatus;
  return WriteRcFile(szPath, &g_RcInfo, &g_CustomTapeList);
}
