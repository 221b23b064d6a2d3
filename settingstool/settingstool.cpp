#include "settingstool.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "datapaths.h"
#include "entrytrust.h"
#include "modellock.h"
#include "models.h"
#include "svfiletool.h"
#include "textutil.h"
#include "transaction.h"
#include "version.h"

namespace {

// Reports nStatus with the subject "<first> <second>", cut to the subject
// buffer.
int ReportPair(int nStatus, const char* pszFirst, const char* pszSecond) {
  char szSubject[kPathSize];
  snprintf(szSubject, sizeof szSubject, "%s %s", pszFirst, pszSecond);
  return ReportError(static_cast<unsigned>(nStatus), szSubject);
}

// Applies one option/value pair. Returns 0, -1, -2 or -3.
int ApplyPair(const char* pszOption, const char* pszValue) {
  int nIndex = FindParamByOption(pszOption);
  int nResult = kSettingNotFound;
  if (nIndex == kAutoCut) {
    // Shown in the listing and read from the rc file, but not settable here.
    nResult = kSettingNotFound;
  } else if (nIndex == kMediaSize) {
    nResult = SelectMediaSize(pszValue, &g_RcInfo, &g_CustomTapeList);
  } else if (GetParamType(nIndex, &g_RcInfo) == kTypeNumerical) {
    // The rc file may hold "12abc" and reads it as 12; a command line that
    // says so is refused like any number the model does not take.
    nResult = IsWholeDecimal(pszValue) ? SetNumericalParam(nIndex, pszValue, &g_RcInfo, 1)
                                       : kSettingOutOfRange;
  } else if (GetParamType(nIndex, &g_RcInfo) == kTypeList) {
    nResult = SelectAvailableItem(nIndex, pszValue, &g_RcInfo);
  }
  TraceLog("ApplyCommandParameters: index(%d) nRet(%d)\n", nIndex, nResult);
  return nResult;
}

// Prints "   %-9s : %s\n" with the name in both places for every custom label.
// There may be a million of them: the lines are put together in a block and
// written a block at a time, not formatted by one stream call each.
void PrintCustomTapeNames(FILE* out) {
  constexpr size_t kBlockSize = 1 << 16;
  constexpr size_t kNameField = 9;
  // The longest line: three blanks, a name of 32 characters, " : ", the name
  // again and the line feed.
  constexpr size_t kLineMax = 3 + kLabelNameMax + 3 + kLabelNameMax + 1;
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

// The value of the last "-rcfile" pair, or null.
const char* FindRcFileArgument(int argc, char** argv) {
  const char* pszRcPath = nullptr;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "-rcfile") == 0) pszRcPath = argv[i + 1];
  }
  return pszRcPath;
}

// Writes a custom label name as a value of the --show line: in double quotes,
// with a backslash before a quote or backslash, when it could be misread
// there: when it holds a blank or one of those, would read as the current
// value's mark ("*Sale" as "Sale", marked) or is empty.
void PutLabelName(FILE* out, const char* pszName) {
  if (pszName[0] != '\0' && pszName[0] != '*' && strpbrk(pszName, " \t\"\\") == nullptr) {
    fputs(pszName, out);
    return;
  }
  fputc('"', out);
  for (const char* p = pszName; *p; ++p) {
    if (*p == '"' || *p == '\\') fputc('\\', out);
    fputc(*p, out);
  }
  fputc('"', out);
}

// The single arguments that may end a command line after its pairs, each
// once: --show and --json print the settings (--json: after the pairs, as
// JSON), --dry-run writes nothing.
struct TrailingFlags {
  bool bShow = false;
  bool bJson = false;
  bool bDryRun = false;
  int nEnd = 0;             // argv[nEnd] is the first flag
  bool bOnlyRcfile = true;  // the pairs before them are all "-rcfile" pairs
};

// The member of `flags` that pszArg sets, or null for no flag.
bool* FlagOf(TrailingFlags* pFlags, const char* pszArg) {
  if (strcmp(pszArg, "--show") == 0) return &pFlags->bShow;
  if (strcmp(pszArg, "--json") == 0) return &pFlags->bJson;
  if (strcmp(pszArg, "--dry-run") == 0) return &pFlags->bDryRun;
  return nullptr;
}

TrailingFlags ReadTrailingFlags(int argc, char** argv) {
  TrailingFlags flags;
  flags.nEnd = argc;
  while (flags.nEnd > 3) {
    bool* pbFlag = FlagOf(&flags, argv[flags.nEnd - 1]);
    if (pbFlag == nullptr || *pbFlag) break;
    *pbFlag = true;
    --flags.nEnd;
  }
  // A flag where a value stands is that value: "-media --json" names a
  // custom label.
  if ((flags.nEnd - 3) % 2 != 0 && flags.nEnd < argc) *FlagOf(&flags, argv[flags.nEnd++]) = false;
  for (int i = 3; i + 1 < flags.nEnd; i += 2) {
    if (strcmp(argv[i], "-rcfile") != 0) flags.bOnlyRcfile = false;
  }
  return flags;
}

// Whether the flags make a command line: --show alone after "-rcfile" pairs,
// --json after any pairs, --dry-run after a setting.
bool FlagsFit(const TrailingFlags& flags, int nPairArgs) {
  if (nPairArgs % 2 != 0) return false;
  if (flags.bShow) return flags.bOnlyRcfile && !flags.bJson && !flags.bDryRun;
  return !flags.bDryRun || !flags.bOnlyRcfile;
}

constexpr char kManPagePointer[] =
    "The options, their values and the exit statuses: see svconflpr(8).\n";

// A reader takes no lock and never waits for a writer. It finishes a change
// that a commit record shows was cut short by a run that is gone (the lock is
// free) when it may write the files, as a writer would; when it may not, it
// says so in one line and reads the change as made. A record it refuses has
// been named in a line of its own; the files are read as they are.
void FinishOrReportInterruptedChange(const char* pszModel, const char* pszDataRoot,
                                     const char* pszDirectory, const char* pszRcPath) {
  struct stat st;
  if (lstat(CommitRecordPath(pszDirectory).c_str(), &st) != 0) return;
  // A writer still at work holds the lock: its change is read as made.
  ModelLock lock;
  if (!lock.TryAcquire(pszDirectory)) return;
  if (access(pszDirectory, W_OK) == 0 &&
      RecoverModelChange(pszDataRoot, pszModel, pszRcPath) >= 0) {
    return;
  }
  if (EntryRefused()) return;
  fprintf(
      stderr,
      "%s: a change of %s was cut short; it is shown as made, and the next change finishes it\n",
      ProgramName(), pszModel);
}

// Loads the function file and the rc file. A writer holds the lock and reads
// the files themselves. A reader reads a committed change as made, and reads
// again when a change was committed while it read.
int ReadSettings(const char* pszDataRoot, const char* pszDirectory, const char* pszFuncPath,
                 const char* pszRcPath, const char* pszModel, bool bWriter) {
  const std::vector<std::string> paths{pszFuncPath, pszRcPath};
  std::vector<std::string> recordable;
  DataPath shippedRc;
  if (BuildModelDataPaths(pszDataRoot, pszModel, &recordable) != 0 ||
      BuildDataPath(&shippedRc, pszDataRoot, pszModel, DataFile::kShippedRc) != 0) {
    return ReportCannotOpen(pszDirectory);
  }
  constexpr int kAttempts = 5;
  for (int nAttempt = 1;; ++nAttempt) {
    LineInput inputs[2];
    ReadableView view;
    if (bWriter) {
      view.paths = paths;
      for (size_t i = 0; i < 2; ++i) {
        if (inputs[i].Open(paths[i].c_str()) != 0) return ReportCannotOpen(paths[i].c_str());
      }
    } else if (OpenReadableView(pszDirectory, recordable, paths, inputs, &view) != 0) {
      return ReportCannotOpen(view.paths[view.nFailed].c_str());
    }
    ResetSettings();
    snprintf(g_RcInfo.szName, sizeof g_RcInfo.szName, "%s", pszModel);
    int nStatus = LoadFuncStream(inputs[0], view.paths[0].c_str(), &g_RcInfo, &g_CustomTapeList);
    if (nStatus != kStatusOk) return nStatus;
    RcRowSet rowsRead = 0;
    nStatus = ReadRcStream(inputs[1], view.paths[1].c_str(), &g_RcInfo, &rowsRead);
    // Rows the rc file lacks take values the model offers, never the table's
    // starting ones (a CutLabel of 0 where the model takes 1 to 99).
    if (nStatus == kStatusOk) CompleteRcSettings(shippedRc.sz, rowsRead, &g_RcInfo);
    ResolveCustomMedia(&g_RcInfo, &g_CustomTapeList);
    if (nStatus != kStatusOk || bWriter || nAttempt == kAttempts ||
        CurrentViewStamp(pszDirectory, recordable, paths) == view.stamp) {
      return nStatus;
    }
  }
}

}  // namespace

bool IsWholeDecimal(const char* pszText) {
  const char* p = pszText;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '+' || *p == '-') ++p;
  if (*p < '0' || *p > '9') return false;
  while (*p >= '0' && *p <= '9') ++p;
  return *p == '\0';
}

int PrintCurrentSettings(FILE* out) {
  for (int i = 0; i < g_RcInfo.nCount; ++i) {
    const ParamDef& row = g_RcInfo.pParam[i];
    // AutoCut is listed but can be neither set nor stored.
    if (row.pszOption == nullptr || i == kAutoCut) continue;
    fprintf(out, "%s/%s:", row.pszOption, row.pszKey);
    if (row.nItemCount == 0) {
      fprintf(out, " *%d (%d~%d)\n", row.nValue, row.nMin, row.nMax);
      continue;
    }
    for (int j = 0; j < row.nItemCount; ++j) {
      const bool bCurrent = j == row.nSelected;
      if (row.nAvailable[j] != 1 && !bCurrent) continue;
      fprintf(out, " %s%s", bCurrent ? "*" : "", row.ppszValueName[j]);
    }
    if (i == kMediaSize) {
      for (int j = 0; j < g_CustomTapeList.nCount; ++j) {
        fputs(j == g_CustomTapeList.nSelected ? " *" : " ", out);
        PutLabelName(out, g_CustomTapeList.pEntries[j].szName);
      }
    }
    fputc('\n', out);
  }
  return 0;
}

int PrintCurrentSettingsJson(FILE* out) {
  std::string json = "{\"settings\":{";
  const char* pszSeparator = "";
  for (int i = 0; i < g_RcInfo.nCount; ++i) {
    const ParamDef& row = g_RcInfo.pParam[i];
    if (row.pszOption == nullptr || i == kAutoCut) continue;
    json += pszSeparator + JsonString(row.pszOption + 1) + ":";
    pszSeparator = ",";
    if (row.nItemCount == 0) {
      json += std::to_string(row.nValue);
    } else if (i == kMediaSize && g_CustomTapeList.nSelected >= 0 &&
               g_CustomTapeList.nSelected < g_CustomTapeList.nCount) {
      json += JsonString(g_CustomTapeList.pEntries[g_CustomTapeList.nSelected].szName);
    } else if (row.nSelected >= 0 && row.nSelected < row.nItemCount) {
      json += JsonString(row.ppszValueName[row.nSelected]);
    } else {
      json += "null";
    }
  }
  json += "}}\n";
  if (fputs(json.c_str(), out) == EOF || fflush(out) != 0) {
    SayFileFailure(errno, "standard output");
    return kStatusCannotOpen;
  }
  return kStatusOk;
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

int ApplyCommandParameters(int argc, char** argv) {
  for (int i = 3; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "-rcfile") == 0) continue;
    int nResult = ApplyPair(argv[i], argv[i + 1]);
    if (nResult != kSettingOk) {
      return ReportPair(StatusOfSettingResult(nResult), argv[i], argv[i + 1]);
    }
  }
  return kStatusOk;
}

int RunSettingsTool(int argc, char** argv, const char* pszDataRoot) {
  const char* pszProgramName = argc > 0 ? argv[0] : "";
  SetProgramName(pszProgramName);
  const ModelInfo* pModel = FindSettingsModel(pszProgramName);
  if (pModel == nullptr) {
    PrintInvalidProgramName(pszProgramName);
    return kStatusInvalidOption;
  }
  int nArgs = argc - 1;
  if (nArgs == 0) return PrintUsage(pszProgramName, stdout, nullptr, 1);
  if (nArgs == 1 && strcmp(argv[1], "--help") == 0) {
    PrintUsage(pszProgramName, stdout, nullptr, 1);
    fputs(kManPagePointer, stdout);
    return kStatusOk;
  }
  if (nArgs == 1 && strcmp(argv[1], "--version") == 0) {
    return PrintVersion(stdout, pszDataRoot);
  }
  if (nArgs == 1) return ReportError(kStatusInvalidOption, nullptr);
  if (strcmp(argv[1], "-P") != 0) return ReportPair(kStatusInvalidOption, argv[1], argv[2]);

  const char* pszModel = pModel->pszDirectory;
  DataPath directory, funcPath, rcPath;
  if (BuildDataDirectoryPath(&directory, pszDataRoot, pszModel) != 0) {
    return ReportCannotOpen(directory.sz);
  }
  if (BuildDataPath(&funcPath, pszDataRoot, pszModel, DataFile::kFunction) != 0) {
    return ReportCannotOpen(funcPath.sz);
  }
  // A command line may end in --show, --json or --dry-run; the pairs come
  // before them.
  const TrailingFlags flags = ReadTrailingFlags(argc, argv);
  const int nEnd = flags.nEnd;
  const bool bFlagsFit = FlagsFit(flags, nEnd - 3);
  // The last "-rcfile" pair names the rc file instead of the model's own.
  const char* pszRcPath = FindRcFileArgument(nEnd, argv);
  if (pszRcPath != nullptr) {
    // A path that does not fit is refused rather than cut: a cut path would
    // name another file.
    if (strlen(pszRcPath) >= sizeof rcPath.sz) {
      errno = ENAMETOOLONG;
      return ReportCannotOpen(pszRcPath);
    }
    snprintf(rcPath.sz, sizeof rcPath.sz, "%s", pszRcPath);
  } else if (BuildDataPath(&rcPath, pszDataRoot, pszModel, DataFile::kRc) != 0) {
    return ReportCannotOpen(rcPath.sz);
  }

  // A run that may write holds the model's lock from before its first read;
  // one that cannot take it goes on, and meets what kept it from the lock in
  // its reads (modellock.h). It first finishes a change that a killed run
  // committed. The listing and --show only read, without the lock.
  ModelLock lock;
  const bool bReader = flags.bDryRun || (flags.bOnlyRcfile && (flags.bShow || flags.bJson));
  const bool bWriter = nArgs > 2 && !(bFlagsFit && bReader);
  if (bWriter) {
    // The rc file's own directory is locked too: a link may lead it into
    // another model's directory, whose runs lock that one.
    lock.Acquire(pszModel, directory.sz, rcPath.sz);
    // A link refused on the way to the rc file's directory ends the run, even
    // when the name holds a trusted link again by the time it is read.
    if (EntryRefused()) return kStatusRefused;
    if (RecoverModelChange(pszDataRoot, pszModel, pszRcPath) < 0) {
      return ReportCannotOpen(directory.sz);
    }
  } else {
    FinishOrReportInterruptedChange(pszModel, pszDataRoot, directory.sz, pszRcPath);
  }
  int nStatus = ReadSettings(pszDataRoot, directory.sz, funcPath.sz, rcPath.sz, pszModel, bWriter);
  if (nStatus != kStatusOk) return nStatus;

  if (nArgs == 2) return PrintUsage(pszProgramName, stdout, argv[2], 0);
  if (!bFlagsFit) return ReportError(kStatusInvalidOption, nullptr);
  if (flags.bShow) return PrintCurrentSettings(stdout);
  if (flags.bJson && flags.bOnlyRcfile) return PrintCurrentSettingsJson(stdout);
  nStatus = ApplyCommandParameters(nEnd, argv);
  if (nStatus != kStatusOk) return nStatus;
  if (!flags.bDryRun) nStatus = WriteRcFile(rcPath.sz, &g_RcInfo, &g_CustomTapeList);
  if (nStatus != kStatusOk || !flags.bJson) return nStatus;
  return PrintCurrentSettingsJson(stdout);
}
