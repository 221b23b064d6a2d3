// Read-only queries on the settings record and the braced-entry test.
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "svfiletool.h"

namespace {

// A value of the rc file as the settings module reads every number of its
// files, the way strtol does (see ParseDecimal in svfiletool.cpp), not as the
// strict ReadDecimal.
int16_t ParseShort(const char* pszText) {
  return static_cast<int16_t>(static_cast<int32_t>(strtol(pszText, nullptr, 10)));
}

int RowsOf(const RcInfo* pRcInfo) {
  return pRcInfo->nCount < kParamCount ? pRcInfo->nCount : kParamCount;
}

// Items of a braced list: is pszValue one of them?
int IsItemInEntry(const char* pszValue, const char* pszOpen, const char* pszClose) {
  size_t nLength = strlen(pszValue);
  const char* pszItem = pszOpen + 1;
  for (;;) {
    const char* pszComma = strchr(pszItem, ',');
    const char* pszEnd = pszComma != nullptr ? pszComma : pszClose;
    // Comparing the length first keeps "O" from matching the item "OFF". An empty value matches
    // the empty item of "{}".
    if (static_cast<size_t>(pszEnd - pszItem) == nLength &&
        memcmp(pszItem, pszValue, nLength) == 0) {
      return 1;
    }
    // A comma beyond the closing brace starts no further item: with "{OFF}ON,x" the search ends
    // here.
    if (pszComma == nullptr || pszComma > pszClose) return 0;
    pszItem = pszComma + 1;
  }
}

// Numbers and ranges of a braced list: does one of them hold pszValue? Each
// item end and "~" reached is overwritten with a NUL.
int IsNumberInEntry(const char* pszValue, char* pszOpen, char* pszClose) {
  int16_t nValue = ParseShort(pszValue);
  char* pszCurrent = pszOpen;
  while (pszCurrent < pszClose) {
    char* pszItem = pszCurrent + 1;
    char* pszEnd = strchr(pszItem, ',');
    if (pszEnd == nullptr) pszEnd = pszClose;
    *pszEnd = '\0';
    // The next item starts one past this NUL. After the last item it stands at pszClose, which
    // ends the loop.
    pszCurrent = pszEnd;
    int16_t nLow, nHigh;
    // The NUL just written stops this search, so a "~" of a later item is not taken for this
    // one's.
    char* pszTilde = strchr(pszItem, '~');
    if (pszTilde != nullptr) {
      *pszTilde = '\0';
      nLow = nHigh = ParseShort(pszItem);
      // With nothing after "~" the range stays a single number, so "{5~}" holds only 5. Reversed
      // bounds are put in order: "{5~1}" holds 3.
      if (pszEnd - (pszTilde + 1) >= 1) {
        int16_t nOther = ParseShort(pszTilde + 1);
        if (nOther < nLow) nLow = nOther;
        if (nOther > nHigh) nHigh = nOther;
      }
    } else {
      nLow = nHigh = ParseShort(pszItem);
    }
    if (nLow <= nValue && nValue <= nHigh) return 1;
  }
  return 0;
}

}  // namespace

// Looks rows up by nId, whereas GetParamItemValue uses its argument as the row's index. The
// unsigned 16-bit cast keeps a stored -1 (returned as 65535) apart from the -1 that means no code.
int GetParamValueCode(int nId, const RcInfo* pRcInfo) {
  int nType = GetParamType(nId, pRcInfo);
  if (nType != kTypeList && nType != kTypeNumerical) return -1;
  for (int i = 0; i < RowsOf(pRcInfo); ++i) {
    const ParamDef& row = pRcInfo->pParam[i];
    if (row.nId != nId) continue;
    if (nType == kTypeNumerical) return static_cast<uint16_t>(row.nValue);
    if (row.nSelected >= 0 && row.nSelected < row.nItemCount) {
      return static_cast<uint16_t>(row.pnItemCode[row.nSelected]);
    }
  }
  return -1;
}

// On every -1 return pszBuf is left as it was, because the copy comes after all the checks.
int GetParamItemValue(int nIndex, const RcInfo* pRcInfo, char* pszBuf, int nSize) {
  assert(pRcInfo);
  assert(pszBuf);
  assert(nSize);
  char szNumber[16];
  const char* pszText = nullptr;
  switch (GetParamType(nIndex, pRcInfo)) {
    case kTypeList:
    case kTypeLanguage: {
      const ParamDef& row = pRcInfo->pParam[nIndex];
      if (row.ppszDisplayName == nullptr || row.nSelected < 0 || row.nSelected >= row.nItemCount) {
        return -1;
      }
      pszText = row.ppszDisplayName[row.nSelected];
      break;
    }
    case kTypeNumerical: {
      const ParamDef& row = pRcInfo->pParam[nIndex];
      if (row.nMin > row.nMax || row.nValue > row.nMax || row.nValue < row.nMin) return -1;
      snprintf(szNumber, sizeof szNumber, "%d", row.nValue);
      pszText = szNumber;
      break;
    }
    default:
      return -1;
  }
  long nLength = static_cast<long>(strlen(pszText));
  // The buffer must have one byte more than the text and its NUL: "ON" is refused at size 3 and
  // fits at 4. The comparison is signed, so a negative size is refused too.
  if (nLength >= static_cast<long>(nSize) - 1) {
    TraceLog("ERROR: Insufficient buffer size.\n");
    return -1;
  }
  memcpy(pszBuf, pszText, static_cast<size_t>(nLength) + 1);
  return 0;
}

// List and language entries are only read, but a numerical test cuts pszEntry up with NULs, so
// each such test needs a writable, fresh copy of the text.
int IsValueInEntry(int nType, const char* pszValue, char* pszEntry) {
  if (pszValue == nullptr || pszEntry == nullptr) return 0;
  char* pszOpen = strchr(pszEntry, '{');
  char* pszClose = strchr(pszEntry, '}');
  if (pszOpen == nullptr || pszClose == nullptr || pszOpen > pszClose) return 0;
  switch (nType) {
    case kTypeList:
    case kTypeLanguage:
      return IsItemInEntry(pszValue, pszOpen, pszClose);
    case kTypeNumerical:
      return IsNumberInEntry(pszValue, pszOpen, pszClose);
    default:
      return 0;
  }
}
