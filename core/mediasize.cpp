// The media size: which standard size or custom label the rc file and the
// command line choose.
#include <cstdio>
#include <cstring>

#include "svfiletool.h"

void KeepCustomMediaText(RcInfo* pRcInfo, const char* pszValue) {
  pRcInfo->pParam[kMediaSize].nSelected = -1;
  snprintf(pRcInfo->szMediaSize, sizeof pRcInfo->szMediaSize, "%.511s", pszValue);
}

void ResolveCustomMedia(RcInfo* pRcInfo, CustomTapeList* pList) {
  pList->nSelected = -1;
  ParamDef& media = pRcInfo->pParam[kMediaSize];
  if (media.nSelected != -1) return;
  int nEntry = FindCustomTapeById(pList, pRcInfo->szMediaSize);
  if (nEntry >= 0) {
    pList->nSelected = nEntry;
  } else {
    media.nSelected = kFallbackMediaItem;
  }
}

int SelectMediaSize(const char* pszValue, RcInfo* pRcInfo, CustomTapeList* pList) {
  int nResult = SelectAvailableItem(kMediaSize, pszValue, pRcInfo);
  // A standard size replaces a custom label chosen earlier; a name that is no
  // standard size may be a custom label, which needs no availability.
  pList->nSelected = -1;
  if (nResult == kSettingNotFound) {
    int nEntry = FindCustomTapeByName(pList, pszValue);
    if (nEntry >= 0) {
      pList->nSelected = nEntry;
      nResult = kSettingOk;
    }
  }
  return nResult;
}

bool IsMediaSizeName(const char* pszName) {
  const ParamDef& row = g_RcInfo.pParam[kMediaSize];
  for (int i = 0; i < row.nItemCount; ++i) {
    if (strcmp(row.ppszValueName[i], pszName) == 0) return true;
  }
  return false;
}

const char* CurrentMediaValue(const RcInfo* pRcInfo, const CustomTapeList* pList) {
  if (pList->nSelected >= 0 && pList->nSelected < pList->nCount) {
    return pList->pEntries[pList->nSelected].szId;
  }
  return SelectedValueName(pRcInfo->pParam[kMediaSize]);
}
