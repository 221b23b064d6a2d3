// The settings record, its parameter table and the operations on one parameter.
#include "svfiletool.h"

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Item lists, shared by the rows that offer the same choices.
const char* const kOffOnNames[] = {"OFF", "ON"};
const int16_t kOffOnCodes[] = {0, 1};

const char* const kLanguageValues[] = {"us", "canada", "other"};
const char* const kLanguageDisplay[] = {"LANG_USA", "LANG_CANADA", "LANG_OTHER"};
// The codes do not follow the item positions: "us" is item 0 with code 1, and "other" is item 2
// with code 0. Code that needs the code of a selection has to go through this array and not use
// nSelected itself.
const int16_t kLanguageCodes[] = {1, 2, 0};

const char* const kCompressDisplay[] = {"Immediately after starting to receive data.",
                                        "After one page of data is received"};
const char* const kVladstDisplay[] = {"V Line adjust OFF", "V Line adjust ON"};

const char* const kHalftoneValues[] = {"ERROR", "BINARY", "DITHER"};
const char* const kHalftoneDisplay[] = {"Error Diffusion", "Binary", "Dither"};
const int16_t kHalftoneCodes[] = {0, 1, 2};

// The Quality row takes its codes from kOffOnCodes, so SPEED has code 0 and QUALITY code 1. A
// third name here would need a code array of its own.
const char* const kQualityValues[] = {"SPEED", "QUALITY"};
const char* const kQualityDisplay[] = {"Give priority to print speed",
                                       "Give priority to print quality"};

const char* const kResolutionValues[] = {"300"};
const char* const kResolutionDisplay[] = {"Normal(300 x 300 dpi)"};
const int16_t kResolutionCodes[] = {0};

// Position is what ties a size to its display name, its code and its nAvailable flag, so an
// insertion must be made at the same place in all three arrays. kFallbackMediaItem also counts on
// the order: item 10 has to remain "102x152". The 29 items must stay within kMaxItems.
const char* const kMediaValues[] = {
    "17x54",   "17x87",    "23x23",     "29x90",   "38x90", "39x48",  "52x29", "62x29",
    "62x100",  "102x51",   "102x152",   "103x164", "12Dia", "24Dia",  "58Dia", "12X1",
    "29X1",    "38X1",     "50X1",      "54X1",    "62X1",  "DT90X1", "102X1", "103X1",
    "DT102X1", "DT102x51", "DT102x152", "29x42",   "60x86"};
const char* const kMediaDisplay[] = {
    "17mmx54mm", "17mmx87mm",    "23mmx23mm",     "29mmx90mm",  "38mmx90mm",   "39mmx48mm",
    "52mmx29mm", "62mmx29mm",    "62mmx100mm",    "102mmx51mm", "102mmx152mm", "103mmx164mm",
    "12mmDia",   "24mmDia",      "58mmDia",       "12mm",       "29mm",        "38mm",
    "50mm",      "54mm",         "62mm",          "DT90mm",     "102mm",       "103mm",
    "DT102mm",   "DT102mmx51mm", "DT102mmx152mm", "29mmx42mm",  "60mmx86mm"};
const int16_t kMediaCodes[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                               15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};

constexpr int16_t Count(int n) { return static_cast<int16_t>(n); }

// The item count comes from the values array alone, so display and codes must have at least as
// many entries; nothing here checks that. The arguments must be arrays, since sizeof on a pointer
// would give a wrong count. The trailing zeros are nMax, nMin, nValue and nSelected, in that
// order.
#define LIST_ROW(id, key, option, values, display, codes)                                         \
  ParamDef {                                                                                      \
    id, key, option, Count(sizeof(values) / sizeof(values[0])), display, values, codes, {}, 0, 0, \
        0, 0                                                                                      \
  }
#define NUMERIC_ROW(id, key, option) \
  ParamDef { id, key, option, 0, nullptr, nullptr, nullptr, {}, 0, 0, 0, 0 }

// The table as a run starts with it: nothing available, every range 0 to 0,
// the first item selected; Copies starts at 1 with no item, and the Language
// row offers its three items.
ParamDef StartingTable(int nIndex) {
  // Rows stand in the order of ParamIndex, because callers index the table with those constants
  // and GetParamType decides the type by index alone. A row moved here without its constant would
  // be read as another setting.
  static const ParamDef kRows[kParamCount] = {
      NUMERIC_ROW(0, "Copies", "-copy"),
      LIST_ROW(1, "Language", nullptr, kLanguageValues, kLanguageDisplay, kLanguageCodes),
      LIST_ROW(2, "Collate", "-collate", kOffOnNames, kOffOnNames, kOffOnCodes),
      LIST_ROW(3, "AutoCut", "-cut", kOffOnNames, kOffOnNames, kOffOnCodes),
      NUMERIC_ROW(4, "CutLabel", "-cutlabel"),
      LIST_ROW(5, "CutAtEnd", "-cutend", kOffOnNames, kOffOnNames, kOffOnCodes),
      LIST_ROW(6, "Trimtape", "-trimtape", kOffOnNames, kOffOnNames, kOffOnCodes),
      LIST_ROW(7, "Compress", "-compress", kOffOnNames, kCompressDisplay, kOffOnCodes),
      LIST_ROW(8, "Vladst", "-vladst", kOffOnNames, kVladstDisplay, kOffOnCodes),
      NUMERIC_ROW(9, "Brightness", "-brit"),
      NUMERIC_ROW(10, "Contrast", "-cont"),
      LIST_ROW(11, "Halftone", "-half", kHalftoneValues, kHalftoneDisplay, kHalftoneCodes),
      LIST_ROW(12, "MirrorPrinting", "-mirro", kOffOnNames, kOffOnNames, kOffOnCodes),
      LIST_ROW(13, "Quality", "-quality", kQualityValues, kQualityDisplay, kOffOnCodes),
      LIST_ROW(14, "Resolution", "-reso", kResolutionValues, kResolutionDisplay, kResolutionCodes),
      NUMERIC_ROW(15, "Feed", "-feed"),
      LIST_ROW(16, "MediaSize", "-media", kMediaValues, kMediaDisplay, kMediaCodes),
  };
  ParamDef row = kRows[nIndex];
  if (nIndex == kCopies) {
    // This value lies outside the starting range of 0 to 0, so a checked SetNumericalParam with
    // "1" is refused until a wider range has been loaded.
    row.nValue = 1;
    row.nSelected = -1;
  } else if (nIndex == kLanguage) {
    row.nAvailable[0] = row.nAvailable[1] = row.nAvailable[2] = 1;
  }
  return row;
}

#undef LIST_ROW
#undef NUMERIC_ROW

ParamDef g_ParamTable[kParamCount];

// Reads a decimal number the way strtol does with base 10, not as the strict
// ReadDecimal: the settings files have always been read so, and a value the
// settings module takes from them must not change with this build.
long ParseDecimal(const char* pszText) { return strtol(pszText, nullptr, 10); }

}  // namespace

// These objects and g_ParamTable are defined ahead of kInitialised because initialisers within one
// source file run in order of definition: ResetSettings must find the list already constructed.
RcInfo g_RcInfo;
CustomTapeList g_CustomTapeList;

namespace {
// Gives *pRcInfo and the table pTable its rows point to the starting values.
void StartRecord(RcInfo* pRcInfo, ParamDef* pTable) {
  for (int i = 0; i < kParamCount; ++i) pTable[i] = StartingTable(i);
  // Clearing comes before the two assignments, as it also wipes nCount and pParam. It leaves
  // szName and szMediaSize as empty strings.
  memset(pRcInfo, 0, sizeof *pRcInfo);
  pRcInfo->nCount = kParamCount;
  pRcInfo->pParam = pTable;
}
}  // namespace

void ResetSettings() {
  StartRecord(&g_RcInfo, g_ParamTable);
  ClearCustomTapeList(&g_CustomTapeList);
}

// Only the record and table are set here; customTapes starts through its own initialisation.
// rcInfo.pParam points into this same object, so a member-wise copy would go on working on the
// original's table.
SettingsRecord::SettingsRecord() { StartRecord(&rcInfo, table); }

namespace {
// The record holds its starting values before main runs.
const bool kInitialised = (ResetSettings(), true);
}  // namespace

int FindParamByKey(const char* pszLine, char* pszValue) {
  const char* pszEqual = strchr(pszLine, '=');
  if (pszEqual == nullptr) return kSettingNotOffered;  // malformed
  size_t nKeyLength = static_cast<size_t>(pszEqual - pszLine);
  // The copy is made before the search so that the caller has the value even for an unknown key.
  // Text beyond kLineBufferSize - 1 characters is cut, and the two buffers must not overlap.
  snprintf(pszValue, kLineBufferSize, "%s", pszEqual + 1);
  for (int i = 0; i < g_RcInfo.nCount; ++i) {
    const char* pszKey = g_RcInfo.pParam[i].pszKey;
    // The key in pszLine ends at "=" and not at a NUL, so the lengths are compared first. That
    // keeps "CopiesX" (7 characters) from matching "Copies" (6), and an empty key matches no row.
    if (strlen(pszKey) == nKeyLength && memcmp(pszKey, pszLine, nKeyLength) == 0) return i;
  }
  return kSettingNotFound;
}

int FindParamByOption(const char* pszOption) {
  for (int i = 0; i < g_RcInfo.nCount; ++i) {
    const char* pszRowOption = g_RcInfo.pParam[i].pszOption;
    // The null test must come first: the Language row has no option, and strcmp may not be given a
    // null pointer.
    if (pszRowOption != nullptr && strcmp(pszRowOption, pszOption) == 0) return i;
  }
  return kSettingNotFound;
}

int GetParamType(int nIndex, const RcInfo* pRcInfo) {
  assert(pRcInfo);
  // The last test holds even for a record whose nCount exceeds the known rows; without it such an
  // index would fall to the default case and pass for a list.
  if (nIndex < 0 || nIndex >= pRcInfo->nCount || nIndex > kMediaSize) return kTypeInvalid;
  switch (nIndex) {
    case kCopies:
    case kCutLabel:
    case kBrightness:
    case kContrast:
    case kFeed:
      return kTypeNumerical;
    case kLanguage:
      return kTypeLanguage;
    default:
      return kTypeList;
  }
}

int SetNumericalParam(int nIndex, const char* pszValue, RcInfo* pRcInfo, int nCheck) {
  ParamDef& row = pRcInfo->pParam[nIndex];
  // Text without digits gives 0, so "abc" is refused for a range of 1 to 999 but accepted where 0
  // is in range. strtol clamps a number too large for long to the largest long, which stays above
  // any nMax.
  long lNumber = ParseDecimal(pszValue);
  // The range test uses the number as written: a text beyond the 32-bit range
  // must not wrap into the accepted range.
  int nResult = kSettingOk;
  if (nCheck && (lNumber < row.nMin || lNumber > row.nMax)) {
    nResult = kSettingOutOfRange;
  } else {
    // Going through unsigned types makes the cut to 16 bits a plain modulo: 70000 becomes 70000 -
    // 65536 = 4464, and -7 comes back as -7. After a passed check the number already fits, as nMin
    // and nMax are 16-bit themselves.
    row.nValue = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(lNumber)));
  }
  TraceLog("SetNumericalParam: check(%d) index(%d) val(%d) min(%d) max(%d) nResult(%d)\n", nCheck,
           nIndex, static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(lNumber))), row.nMin,
           row.nMax, nResult);
  return nResult;
}

int SelectParamItem(int nIndex, const char* pszValue, RcInfo* pRcInfo, int nCheck) {
  ParamDef& row = pRcInfo->pParam[nIndex];
  // A numerical row has no items, so the loop ends at once without touching its null
  // ppszValueName, and the result is "not found".
  for (int i = 0; i < row.nItemCount; ++i) {
    if (strcmp(row.ppszValueName[i], pszValue) != 0) continue;
    if (nCheck && row.nAvailable[i] != 1) {
      // A refused item clears the earlier selection as well, so SelectedValueName then gives an
      // empty string. A caller that wants to keep the old choice must save it first.
      row.nSelected = -1;
      return kSettingNotOffered;
    }
    row.nSelected = static_cast<int16_t>(i);
    return kSettingOk;
  }
  return kSettingNotFound;
}

int SelectAvailableItem(int nIndex, const char* pszValue, RcInfo* pRcInfo) {
  return SelectParamItem(nIndex, pszValue, pRcInfo, 1);
}

const char* SelectedValueName(const ParamDef& row) {
  // The upper bound also covers numerical rows: they start with nSelected 0, except Copies, but
  // have nItemCount 0. The returned text belongs to the table and must not be freed.
  if (row.nSelected < 0 || row.nSelected >= row.nItemCount) return "";
  return row.ppszValueName[row.nSelected];
}

// The arguments are still evaluated at each call, so they must be valid and should have no side
// effects that the program relies on.
int TraceLog(const char* /*pszFormat*/, ...) { return 0; }
