#include "storedlabels.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "customtape.h"
#include "datapaths.h"
#include "labelgeometry.h"
#include "linereader.h"
#include "transaction.h"

namespace {

// Reads a decimal number after blanks; false unless one is there. A number
// too large for the dots of any length reads as false as well. It scans a
// field of a paperinf line and moves on past it, where the core's
// ReadDecimal takes a whole text.
bool ReadDecimal(const char** ppText, int64_t* plValue) {
  const char* p = *ppText;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p < '0' || *p > '9') return false;
  int64_t lValue = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    lValue = lValue * 10 + (*p - '0');
    if (lValue > INT32_MAX) return false;
  }
  *plValue = lValue;
  *ppText = p;
  return true;
}

// The length that a paperinf line gives the format with ID pszId: the line
// is "<ID>/<name>:<blanks><width dots><blanks><length dots>". -1 when it
// does not hold one that agrees with the ID.
int64_t LengthOfPaperinfLine(const char* pszMark, const char* pszId) {
  const int nNameLength = ReadNameLength(pszId);
  if (nNameLength < 0) return -1;
  // The colon after the name, within the line.
  const size_t nColon = kEntryNamePos + static_cast<size_t>(nNameLength);
  if (strnlen(pszMark, nColon + 1) <= nColon || pszMark[nColon] != ':') return -1;
  const char* p = pszMark + nColon + 1;
  int64_t lWidthDots = 0, lLengthDots = 0;
  if (!ReadDecimal(&p, &lWidthDots) || !ReadDecimal(&p, &lLengthDots)) return -1;
  return LengthFromDots(static_cast<int32_t>(lLengthDots), ReadIdField(pszId, kIdLengthPos, 3));
}

}  // namespace

int ReadStoredLabels(const char* pszFunction, const char* pszPaperinf, StoredLabels* pStored) {
  LineInput function, paperinf;
  if (function.Open(pszFunction) != 0 || paperinf.Open(pszPaperinf) != 0) return -1;
  return ReadStoredLabelsFrom(function, paperinf, pStored);
}

int ReadStoredLabelsFrom(LineInput& function, LineInput& paperinf, StoredLabels* pStored) {
  pStored->labels.clear();
  pStored->unsized.clear();
  pStored->nUnsized = 0;
  pStored->places.clear();
  CustomTapeList& entries = pStored->entries;
  ClearCustomTapeList(&entries);
  ReserveForFunctionFile(function.fd(), &entries);
  // Entries go to the list a batch at a time, which lets its look-ups
  // overlap (AddCustomTapes).
  constexpr int kBatchSize = 64;
  CustomTape pending[kBatchSize];
  int nPending = 0;
  char szLine[kLineBufferSize];
  while (ReadLine(szLine, sizeof szLine, function) != nullptr) {
    const char* pszMark = FindLabelMark(szLine);
    CustomTape& entry = pending[nPending];
    if (pszMark != nullptr && ParseCustomTapeEntry(pszMark, entry.szName, entry.szId) == 1 &&
        ++nPending == kBatchSize) {
      AddCustomTapes(&entries, pending, nPending);
      nPending = 0;
    }
  }
  AddCustomTapes(&entries, pending, nPending);
  if (function.Failed()) return -1;

  std::vector<int64_t> lengths(static_cast<size_t>(entries.nCount), -1);
  char szId[kLabelIdLength + 1];
  // paperinf lists the formats in the function file's order or backwards,
  // in runs: the entries beside the last one found are tried before the
  // index, which spares a cache miss for most lines of a large model.
  int nLast = -1;
  auto findEntry = [&](const char* pszId) {
    for (int nNear : {nLast - 1, nLast + 1}) {
      if (nNear >= 0 && nNear < entries.nCount &&
          memcmp(entries.pEntries[nNear].szId, pszId, kLabelIdLength + 1) == 0) {
        return nNear;
      }
    }
    return FindCustomTapeById(&entries, pszId);
  };
  while (ReadLine(szLine, sizeof szLine, paperinf) != nullptr) {
    const char* pszMark = FindLabelMark(szLine);
    if (pszMark == nullptr || strnlen(pszMark, kLabelIdLength) < kLabelIdLength) continue;
    memcpy(szId, pszMark, kLabelIdLength);
    szId[kLabelIdLength] = '\0';
    const int nAt = findEntry(szId);
    if (nAt >= 0) nLast = nAt;
    // The first line of an ID counts, as a delete finds it.
    if (nAt >= 0 && lengths[static_cast<size_t>(nAt)] == -1) {
      const int64_t lLength = LengthOfPaperinfLine(pszMark, szId);
      lengths[static_cast<size_t>(nAt)] = lLength < 0 ? -2 : lLength;
    }
  }
  if (paperinf.Failed()) return -1;

  pStored->labels.reserve(static_cast<size_t>(entries.nCount));
  pStored->places.reserve(static_cast<size_t>(entries.nCount));
  for (int32_t i = 0; i < entries.nCount; ++i) {
    const CustomTape& entry = entries.pEntries[i];
    const int64_t lWidth = ReadIdField(entry.szId, kIdWidthPos, 2);
    const int64_t lLength = lengths[static_cast<size_t>(i)];
    const bool bSized = lLength > 0 && lWidth > 0;
    StoredLabel label;
    memcpy(label.szId, entry.szId, sizeof label.szId);
    memcpy(label.szName, entry.szName, sizeof label.szName);
    label.lWidth = bSized ? lWidth : 0;
    label.lLength = bSized ? lLength : 0;
    if (bSized) {
      pStored->places.push_back(static_cast<int32_t>(pStored->labels.size()));
      pStored->labels.push_back(label);
    } else {
      ++pStored->nUnsized;
      pStored->places.push_back(-1 - static_cast<int32_t>(pStored->unsized.size()));
      pStored->unsized.push_back(label);
    }
  }
  return 0;
}

namespace {

const StoredLabel* StoredLabelAt(const StoredLabels& stored, int nEntry) {
  if (nEntry < 0) return nullptr;
  const int32_t nPlace = stored.places[static_cast<size_t>(nEntry)];
  return nPlace >= 0 ? &stored.labels[static_cast<size_t>(nPlace)]
                     : &stored.unsized[static_cast<size_t>(-1 - nPlace)];
}

}  // namespace

const StoredLabel* FindStoredLabelByName(const StoredLabels& stored, const char* pszName) {
  return StoredLabelAt(stored, FindCustomTapeByName(&stored.entries, pszName));
}

const StoredLabel* FindStoredLabelById(const StoredLabels& stored, const char* pszId) {
  return StoredLabelAt(stored, FindCustomTapeById(&stored.entries, pszId));
}

int ReadModelLabels(const char* pszRoot, const char* pszModel, bool bHoldsLock,
                    StoredLabels* pStored) {
  DataPath directory, function, paperinf;
  if (BuildDataDirectoryPath(&directory, pszRoot, pszModel) != 0 ||
      BuildDataPath(&function, pszRoot, pszModel, DataFile::kFunction) != 0 ||
      BuildDataPath(&paperinf, pszRoot, pszModel, DataFile::kPaperinf) != 0) {
    return -1;
  }
  const std::vector<std::string> paths = {function.sz, paperinf.sz};
  if (bHoldsLock) return ReadStoredLabels(function.sz, paperinf.sz, pStored);
  std::vector<std::string> recordable;
  if (BuildModelDataPaths(pszRoot, pszModel, &recordable) != 0) return -1;
  // A change committed while the files were read may have mixed old and new:
  // read again, a few times at most.
  constexpr int kAttempts = 5;
  for (int nAttempt = 1;; ++nAttempt) {
    LineInput inputs[2];
    ReadableView view;
    if (OpenReadableView(directory.sz, recordable, paths, inputs, &view) != 0 ||
        ReadStoredLabelsFrom(inputs[0], inputs[1], pStored) != 0) {
      return -1;
    }
    if (nAttempt == kAttempts || CurrentViewStamp(directory.sz, recordable, paths) == view.stamp) {
      return 0;
    }
  }
}
