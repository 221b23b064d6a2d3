/*
 * Keeps an append-only array of name/ID pairs with two open-addressing hash tables over it, one
 * per text field. The tables store positions rather than pointers, so they stay valid when realloc
 * moves the array. Adding checks both tables for duplicates, makes all the room it needs, and only
 * then writes the entry and records it in both.
 */
#include "customtape.h"

#include <cstdlib>
#include <cstring>

namespace {

// FNV-1a: fast on these short texts and spreads them well enough.
uint64_t HashText(const char* psz) {
  uint64_t hash = 14695981039346656037ull;
  for (; *psz != '\0'; ++psz) {
    hash ^= static_cast<unsigned char>(*psz);
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

int CustomTapeIndex::Find(const CustomTape* pEntries, const char* pszText) const {
  if (size_ == 0) return -1;
  size_t mask = size_ - 1;
  // The search ends because Reserve leaves at least half the slots empty; the mask wraps the probe
  // from the last slot to 0.
  for (size_t i = HashText(pszText) & mask;; i = (i + 1) & mask) {
    uint32_t slot = slots_[i];
    if (slot == 0) return -1;
    if (strcmp(FieldOf(pEntries[slot - 1]), pszText) == 0) return static_cast<int>(slot - 1);
  }
}

bool CustomTapeIndex::Reserve(const CustomTape* pEntries, uint32_t nCount) {
  // Kept at most half full, so probe runs stay short.
  if (static_cast<size_t>(nCount) * 2 <= size_) return true;
  // Doubling from 64 keeps the size a power of two, which the masks rely on: 33 entries need 66
  // slots, so 64 becomes 128.
  size_t size = size_ == 0 ? 64 : size_;
  while (static_cast<size_t>(nCount) * 2 > size) size *= 2;
  uint32_t* slots = static_cast<uint32_t*>(calloc(size, sizeof(uint32_t)));
  if (slots == nullptr) return false;
  size_t mask = size - 1;
  for (size_t old = 0; old < size_; ++old) {
    uint32_t slot = slots_[old];
    if (slot == 0) continue;
    // A text's home slot depends on the table size, so each entry is hashed again instead of its
    // slot being copied across.
    size_t i = HashText(FieldOf(pEntries[slot - 1])) & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = slot;
  }
  free(slots_);
  slots_ = slots;
  size_ = size;
  return true;
}

void CustomTapeIndex::Insert(const CustomTape* pEntries, int nPos) {
  size_t mask = size_ - 1;
  size_t i = HashText(FieldOf(pEntries[nPos])) & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = static_cast<uint32_t>(nPos) + 1;
}

void CustomTapeIndex::Clear() {
  free(slots_);
  slots_ = nullptr;
  size_ = 0;
}

CustomTapeList::~CustomTapeList() { free(pEntries); }

int AddCustomTape(CustomTapeList* pList, const char* pszName, const char* pszId) {
  if (strlen(pszName) > kCustomTextMax || strlen(pszId) > kCustomTextMax) return -1;
  if (FindCustomTapeByName(pList, pszName) >= 0 || FindCustomTapeById(pList, pszId) >= 0) {
    return pList->nCount;
  }
  if (pList->nCount == pList->nCapacity) {
    // Growing by half keeps appends linear; realloc moves large blocks by
    // remapping pages rather than copying them.
    int32_t capacity = pList->nCapacity < 16 ? 16 : pList->nCapacity + pList->nCapacity / 2;
    void* grown = realloc(pList->pEntries, sizeof(CustomTape) * static_cast<size_t>(capacity));
    if (grown == nullptr) return -1;
    pList->pEntries = static_cast<CustomTape*>(grown);
    pList->nCapacity = capacity;
  }
  uint32_t count = static_cast<uint32_t>(pList->nCount) + 1;
  // Both reservations come before any write; if the second fails, byName merely has a larger table
  // and no new entry.
  if (!pList->byName.Reserve(pList->pEntries, count) ||
      !pList->byId.Reserve(pList->pEntries, count)) {
    return -1;
  }
  CustomTape& entry = pList->pEntries[pList->nCount];
  // The texts must be in place before Insert, which hashes them from the array.
  strcpy(entry.szName, pszName);
  strcpy(entry.szId, pszId);
  pList->byName.Insert(pList->pEntries, pList->nCount);
  pList->byId.Insert(pList->pEntries, pList->nCount);
  return ++pList->nCount;
}

int FindCustomTapeByName(const CustomTapeList* pList, const char* pszName) {
  return pList->byName.Find(pList->pEntries, pszName);
}

int FindCustomTapeById(const CustomTapeList* pList, const char* pszId) {
  return pList->byId.Find(pList->pEntries, pszId);
}

void ClearCustomTapeList(CustomTapeList* pList) {
  free(pList->pEntries);
  pList->pEntries = nullptr;
  pList->nCount = 0;
  pList->nCapacity = 0;
  pList->nSelected = -1;
  // Stale positions would make Find read the freed array, so both indexes are emptied with it.
  pList->byName.Clear();
  pList->byId.Clear();
}
