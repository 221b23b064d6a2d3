// The function file and the rc file: reading them into the settings record and
// writing the rc file back.
//
// Each reader has three layers that feed one core: the file (opened here), the
// stream, and the line handler that interprets one line.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "entrytrust.h"
#include "owners.h"
#include "place.h"
#include "stagedfile.h"
#include "svfiletool.h"

namespace {

// Marks available every item of list row nIndex that the availability list
// "{A,B,...}" names. An item runs to the next ","; the last one to the "}".
void EntryAvailableItems(int nIndex, const char* pszValue, RcInfo* pRcInfo) {
  if (pszValue[0] != '{') return;
  ParamDef& row = pRcInfo->pParam[nIndex];
  const char* pszItem = pszValue + 1;
  for (;;) {
    const char* pszEnd = strchr(pszItem, ',');
    bool bMore = pszEnd != nullptr;
    if (!bMore) {
      pszEnd = strchr(pszItem, '}');
      if (pszEnd == nullptr) return;
    }
    size_t nLength = static_cast<size_t>(pszEnd - pszItem);
    for (int i = 0; i < row.nItemCount; ++i) {
      const char* pszName = row.ppszValueName[i];
      if (strlen(pszName) == nLength && memcmp(pszName, pszItem, nLength) == 0) {
        row.nAvailable[i] = 1;
        break;
      }
    }
    if (!bMore) return;
    pszItem = pszEnd + 1;
  }
}

// Sets the range of numerical row nIndex from a range entry {"min~max"}; the
// two numbers may stand in either order. A malformed entry is ignored. The
// numbers are read as strtol reads them, as every number of the settings
// files is (see ParseDecimal in svfiletool.cpp), not as the strict ReadDecimal.
void EntrySelectRange(int nIndex, const char* pszValue, RcInfo* pRcInfo) {
  TraceLog("EntrySelectRange: index(%d) param(%s)\n", nIndex, pszValue);
  if (pszValue[0] != '{') return;
  const char* pszTilde = strchr(pszValue + 1, '~');
  const char* pszClose = pszTilde != nullptr ? strchr(pszTilde + 1, '"') : nullptr;
  if (pszValue[1] != '"' || pszTilde == nullptr || pszClose == nullptr) {
    TraceLog("EntrySelectRange error: ([0]=%c) (~=%d) (\"=%d)\n", pszValue[1],
             pszTilde != nullptr ? static_cast<int>(pszTilde - pszValue) : 0,
             pszClose != nullptr ? static_cast<int>(pszClose - pszValue) : 0);
    return;
  }
  char szMin[kLineBufferSize];
  char szMax[kLineBufferSize];
  snprintf(szMin, sizeof szMin, "%.*s", static_cast<int>(pszTilde - (pszValue + 2)), pszValue + 2);
  snprintf(szMax, sizeof szMax, "%.*s", static_cast<int>(pszClose - (pszTilde + 1)), pszTilde + 1);
  TraceLog("EntrySelectRange: Min(%s) Max(%s)\n", szMin, szMax);
  int32_t nFirst = static_cast<int32_t>(strtol(szMin, nullptr, 10));
  int32_t nSecond = static_cast<int32_t>(strtol(szMax, nullptr, 10));
  ParamDef& row = pRcInfo->pParam[nIndex];
  row.nMin = static_cast<int16_t>(nFirst < nSecond ? nFirst : nSecond);
  row.nMax = static_cast<int16_t>(nFirst < nSecond ? nSecond : nFirst);
}

// State of the function file reader between lines.
struct FuncFileReader {
  explicit FuncFileReader(CustomTapeList* pTapes) : pList(pTapes) {}
  // Adds the custom label entries read so far to the list.
  void AddPending() {
    AddCustomTapes(pList, pending, nPending);
    nPending = 0;
  }

  bool bInSelection = false;
  CustomTapeList* pList;
  // Custom label entries read and not yet added: they go to the list a batch
  // at a time, which lets its look-ups overlap (AddCustomTapes).
  static constexpr int kBatchSize = 64;
  CustomTape pending[kBatchSize];
  int nPending = 0;
};

// Interprets one line of the function file, as read (line feed removed).
void FuncFileLine(FuncFileReader* pReader, char* pszLine, RcInfo* pRcInfo) {
  // Custom label entries are taken from any line, before blanks are removed,
  // so that format names keep their blanks.
  const char* pszMark = FindLabelMark(pszLine);
  if (pszMark != nullptr) {
    CustomTape& entry = pReader->pending[pReader->nPending];
    if (ParseCustomTapeEntry(pszMark, entry.szName, entry.szId) == 1 &&
        ++pReader->nPending == FuncFileReader::kBatchSize) {
      pReader->AddPending();
    }
  }
  // Outside the selection section only section lines matter, and the first
  // character after blank removal is the first one that is no blank: the other
  // lines (all the custom label entries among them) are passed over without
  // removing their blanks.
  if (!pReader->bInSelection && pszLine[strspn(pszLine, " \t")] != '[') return;
  RemoveBlanks(pszLine);
  if (pszLine[0] == '\0' || pszLine[0] == '#') return;
  if (pszLine[0] == '[') {
    pReader->bInSelection = strcmp(pszLine, "[SelectionItem]") == 0;
    if (pReader->bInSelection) TraceLog("Section OK :%s\n", pszLine);
    return;
  }
  if (!pReader->bInSelection) return;
  char szValue[kLineBufferSize];
  int nIndex = FindParamByKey(pszLine, szValue);
  switch (GetParamType(nIndex, pRcInfo)) {
    case kTypeList:
      EntryAvailableItems(nIndex, szValue, pRcInfo);
      break;
    case kTypeNumerical:
      EntrySelectRange(nIndex, szValue, pRcInfo);
      break;
    default:
      break;
  }
}

// State of the rc file reader between lines.
struct RcFileReader {
  bool bHeaderSeen = false;
  RcRowSet rowsRead = 0;  // the rows a line gave a value
};

// The rows the rc file holds, in its order; Language and AutoCut are not
// written.
const int kWrittenRows[] = {kCopies,         kCollate, kCutLabel,   kCutAtEnd, kTrimtape,
                            kCompress,       kVladst,  kBrightness, kContrast, kHalftone,
                            kMirrorPrinting, kQuality, kResolution, kFeed,     kMediaSize};

constexpr RcRowSet RowBit(int nIndex) { return RcRowSet{1} << nIndex; }

// Interprets one line of the rc file. Returns 0, or kStatusInvalidPrinterName
// for a missing or invalid header line (not yet reported).
int RcFileLine(RcFileReader* pReader, char* pszLine, RcInfo* pRcInfo) {
  RemoveBlanks(pszLine);
  if (pszLine[0] == '\0' || pszLine[0] == '#') return 0;
  if (pszLine[0] == '[') {
    if (pReader->bHeaderSeen) return kStatusInvalidPrinterName;
    const char* pszName = pszLine + 1;
    const char* pszEnd = strchr(pszName, ']');
    size_t nLength = pszEnd != nullptr ? static_cast<size_t>(pszEnd - pszName) : strlen(pszName);
    if (nLength == 0 || nLength >= sizeof pRcInfo->szName) return kStatusInvalidPrinterName;
    memcpy(pRcInfo->szName, pszName, nLength);
    pRcInfo->szName[nLength] = '\0';
    pReader->bHeaderSeen = true;
    return 0;
  }
  if (!pReader->bHeaderSeen) return kStatusInvalidPrinterName;
  char szValue[kLineBufferSize];
  int nIndex = FindParamByKey(pszLine, szValue);
  switch (GetParamType(nIndex, pRcInfo)) {
    case kTypeNumerical:
      SetNumericalParam(nIndex, szValue, pRcInfo, 0);
      pReader->rowsRead |= RowBit(nIndex);
      break;
    case kTypeList:
      // A MediaSize that names no standard item is kept as text: it may be the
      // ID of a custom label, resolved once the run knows the custom labels.
      if (SelectParamItem(nIndex, szValue, pRcInfo, 0) == 0) {
        pReader->rowsRead |= RowBit(nIndex);
      } else if (nIndex == kMediaSize) {
        KeepCustomMediaText(pRcInfo, szValue);
        pReader->rowsRead |= RowBit(nIndex);
      }
      break;
    default:
      break;
  }
  return 0;
}

// Whether the function file loaded into pRcInfo offers the value row nIndex
// holds.
bool OffersValue(const RcInfo* pRcInfo, int nIndex) {
  const ParamDef& row = pRcInfo->pParam[nIndex];
  if (GetParamType(nIndex, pRcInfo) == kTypeNumerical) {
    return row.nValue >= row.nMin && row.nValue <= row.nMax;
  }
  return row.nSelected >= 0 && row.nSelected < row.nItemCount && row.nAvailable[row.nSelected] == 1;
}

// Gives row nIndex the first value the function file offers for it; a list
// row with no item available keeps its value.
void TakeFirstOffered(RcInfo* pRcInfo, int nIndex) {
  ParamDef& row = pRcInfo->pParam[nIndex];
  if (GetParamType(nIndex, pRcInfo) == kTypeNumerical) {
    row.nValue = row.nMin;
    return;
  }
  for (int i = 0; i < row.nItemCount; ++i) {
    if (row.nAvailable[i] == 1) {
      row.nSelected = static_cast<int16_t>(i);
      return;
    }
  }
}

// Opens pszPath for reading, or reports that it cannot be opened.
int OpenForReading(const char* pszPath, LineInput* pInput) {
  if (pInput->Open(pszPath) == 0) return 0;
  return ReportCannotOpen(pszPath);
}

}  // namespace

int ReportCannotOpen(const char* pszPath) {
  if (EntryRefused()) return kStatusRefused;
  const int nError = errno;
  const int nStatus = ReportError(kStatusCannotOpen, pszPath);
  SayFileFailure(nError, pszPath);
  return nStatus;
}

char* RemoveBlanks(char* pszLine) {
  char* pszOut = pszLine;
  for (const char* p = pszLine; *p != '\0'; ++p) {
    if (*p != ' ' && *p != '\t') *pszOut++ = *p;
  }
  *pszOut = '\0';
  return pszLine;
}

int LoadFuncStream(LineInput& input, const char* pszPath, RcInfo* pRcInfo, CustomTapeList* pList) {
  TraceLog("LoadFuncFile: file(%s)\n", pszPath);
  FuncFileReader reader(pList);
  ReserveForFunctionFile(input.fd(), pList);
  char szLine[kLineBufferSize];
  while (ReadLine(szLine, sizeof szLine, input) != nullptr) {
    FuncFileLine(&reader, szLine, pRcInfo);
  }
  reader.AddPending();
  // A function file read only in part would refuse values the model offers.
  return input.Failed() ? ReportCannotOpen(pszPath) : kStatusOk;
}

void LoadFuncText(const std::string& text, RcInfo* pRcInfo, CustomTapeList* pList) {
  FuncFileReader reader(pList);
  char szLine[kLineBufferSize];
  for (size_t nPos = 0; nPos < text.size();) {
    // ReadLine's piece: up to and including a line feed, at most
    // kLineBufferSize - 1 bytes, the line feed replaced by the terminator.
    size_t nTake = std::min(text.size() - nPos, kLineBufferSize - 1);
    const void* pFeed = memchr(text.data() + nPos, '\n', nTake);
    if (pFeed != nullptr) {
      nTake = static_cast<size_t>(static_cast<const char*>(pFeed) - (text.data() + nPos)) + 1;
    }
    memcpy(szLine, text.data() + nPos, nTake);
    szLine[nTake] = '\0';
    if (szLine[nTake - 1] == '\n') szLine[nTake - 1] = '\0';
    nPos += nTake;
    FuncFileLine(&reader, szLine, pRcInfo);
  }
  reader.AddPending();
}

int LoadFuncFile(const char* pszPath, RcInfo* pRcInfo, CustomTapeList* pList) {
  LineInput input;
  const int nStatus = OpenForReading(pszPath, &input);
  if (nStatus != 0) return nStatus;
  return LoadFuncStream(input, pszPath, pRcInfo, pList);
}

int ReadRcStream(LineInput& input, const char* pszPath, RcInfo* pRcInfo, RcRowSet* pRowsRead) {
  RcFileReader reader;
  char szLine[kLineBufferSize];
  while (ReadLine(szLine, sizeof szLine, input) != nullptr) {
    if (RcFileLine(&reader, szLine, pRcInfo) != 0) {
      return ReportError(kStatusInvalidPrinterName, nullptr);
    }
  }
  if (pRowsRead != nullptr) *pRowsRead = reader.rowsRead;
  // An rc file read only in part must not be written back: its other settings
  // would be lost.
  return input.Failed() ? ReportCannotOpen(pszPath) : kStatusOk;
}

void CompleteRcSettings(const char* pszShippedPath, RcRowSet rowsRead, RcInfo* pRcInfo) {
  bool bComplete = true;
  for (int nIndex : kWrittenRows) bComplete = bComplete && (rowsRead & RowBit(nIndex)) != 0;
  if (bComplete) return;
  // The shipped file is read into a copy of the record, quietly: it only
  // offers values, and a run must not fail for it.
  ParamDef shippedTable[kParamCount];
  std::copy(pRcInfo->pParam, pRcInfo->pParam + kParamCount, shippedTable);
  RcInfo shipped = *pRcInfo;
  shipped.pParam = shippedTable;
  RcFileReader reader;
  Place place;
  LineInput input;
  if (ResolvePlace(pszShippedPath, &place, false) == 0 && input.Open(place) == 0) {
    char szLine[kLineBufferSize];
    while (ReadLine(szLine, sizeof szLine, input) != nullptr &&
           RcFileLine(&reader, szLine, &shipped) == 0) {
    }
  }
  ForgetFileFailure();
  for (int nIndex : kWrittenRows) {
    if ((rowsRead & RowBit(nIndex)) != 0) continue;
    if ((reader.rowsRead & RowBit(nIndex)) != 0 && OffersValue(&shipped, nIndex)) {
      pRcInfo->pParam[nIndex].nValue = shippedTable[nIndex].nValue;
      pRcInfo->pParam[nIndex].nSelected = shippedTable[nIndex].nSelected;
      continue;
    }
    // The table's starting value stays where the model offers it.
    if (!OffersValue(pRcInfo, nIndex)) TakeFirstOffered(pRcInfo, nIndex);
  }
}

int ReadRcFile(const char* pszPath, RcInfo* pRcInfo) {
  LineInput input;
  const int nStatus = OpenForReading(pszPath, &input);
  if (nStatus != 0) return nStatus;
  return ReadRcStream(input, pszPath, pRcInfo);
}

std::string FormatRcText(const RcInfo* pRcInfo, const CustomTapeList* pList) {
  std::string text;
  char szLine[kLineBufferSize];
  snprintf(szLine, sizeof szLine, "[%s]\n", pRcInfo->szName);
  text += szLine;
  for (int nIndex : kWrittenRows) {
    const ParamDef& row = pRcInfo->pParam[nIndex];
    if (GetParamType(nIndex, pRcInfo) == kTypeNumerical) {
      snprintf(szLine, sizeof szLine, "%s=%d\n", row.pszKey, row.nValue);
    } else if (nIndex == kMediaSize) {
      snprintf(szLine, sizeof szLine, "%s=%s\n", row.pszKey, CurrentMediaValue(pRcInfo, pList));
    } else {
      snprintf(szLine, sizeof szLine, "%s=%s\n", row.pszKey, SelectedValueName(row));
    }
    text += szLine;
  }
  return text;
}

namespace {

// Whether the file at `place` holds exactly `text`; false when it cannot be
// read.
bool FileHoldsExactly(const Place& place, const std::string& text) {
  const int nRaw = OpenPlaceForReading(place);
  if (nRaw < 0) {
    ForgetFileFailure();  // the replacement meets what keeps it from being read
    return false;
  }
  UniqueFd fd(nRaw);
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || st.st_size != static_cast<off_t>(text.size())) return false;
  std::string current;
  return ReadFully(fd.get(), &current) == 0 && current == text;
}

}  // namespace

int WriteRcFile(const char* pszPath, const RcInfo* pRcInfo, const CustomTapeList* pList) {
  std::string text = FormatRcText(pRcInfo, pList);
  // The file is resolved once: the bytes compared are those of the file
  // replaced.
  Place place;
  if (ResolvePlace(pszPath, &place) != 0) {
    return ReportCannotOpen(pszPath);
  }
  // A file that would keep its bytes keeps its inode and time stamps too.
  if (FileHoldsExactly(place, text)) return kStatusOk;
  if (EntryRefused()) return kStatusRefused;
  StagedFile staged(place);
  if (staged.Open() != 0 || staged.Write(text) != 0 || staged.Commit() != 0) {
    return ReportCannotOpen(pszPath);
  }
  return kStatusOk;
}
