#include "customtape.h"

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>

namespace {

// The list's arrays (its entries and both indexes) come straight from the
// kernel, aligned to and marked for huge pages where they are large enough.
// A large function file fills many megabytes, and the first touch of each
// small page costs more than filling it; a huge page takes that cost once for
// hundreds of small ones. Huge pages are only a hint; without them the arrays
// work the same.
constexpr size_t kPageSize = 4096;
constexpr size_t kHugePageSize = size_t{2} << 20;

size_t MappedSize(size_t nBytes) { return (nBytes + kPageSize - 1) & ~(kPageSize - 1); }

// Maps nBytes of zero-filled memory. Returns nullptr when memory runs out.
void* MapBlock(size_t nBytes) {
  size_t nSize = MappedSize(nBytes);
  if (nSize < kHugePageSize) {
    void* pBlock = mmap(nullptr, nSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pBlock == MAP_FAILED ? nullptr : pBlock;
  }
  // Map a huge page more than needed and trim it to an aligned block.
  size_t nSpan = nSize + kHugePageSize;
  void* pSpan = mmap(nullptr, nSpan, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pSpan == MAP_FAILED) return nullptr;
  uintptr_t nSpanStart = reinterpret_cast<uintptr_t>(pSpan);
  uintptr_t nStart = (nSpanStart + kHugePageSize - 1) & ~(kHugePageSize - 1);
  if (nStart > nSpanStart) munmap(pSpan, nStart - nSpanStart);
  size_t nTail = nSpanStart + nSpan - (nStart + nSize);
  if (nTail > 0) munmap(reinterpret_cast<void*>(nStart + nSize), nTail);
  void* pBlock = reinterpret_cast<void*>(nStart);
  madvise(pBlock, nSize, MADV_HUGEPAGE);
  return pBlock;
}

void UnmapBlock(void* pBlock, size_t nBytes) {
  if (pBlock != nullptr) munmap(pBlock, MappedSize(nBytes));
}

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

// Mixes one 8-byte word into the hash state.
uint64_t MixWord(uint64_t nState, uint64_t nWord) {
  nState = (nState ^ nWord) * kMultiplier;
  return nState ^ (nState >> 32);
}

// A text of an entry to add, with its length and hash.
struct KeyText {
  const char* psz;
  size_t nLength;
  uint32_t nHash;
};

KeyText MakeKeyText(const char* psz) {
  size_t nLength = strlen(psz);
  return KeyText{psz, nLength, CustomTapeIndex::Hash(psz, nLength)};
}

// Makes room for nCapacity entries in all. Returns false when memory runs
// out; the list is then unchanged.
bool ResizeEntries(CustomTapeList* pList, int32_t nCapacity) {
  void* pGrown = MapBlock(sizeof(CustomTape) * static_cast<size_t>(nCapacity));
  if (pGrown == nullptr) return false;
  if (pList->nCount > 0) {
    memcpy(pGrown, pList->pEntries, sizeof(CustomTape) * static_cast<size_t>(pList->nCount));
  }
  UnmapBlock(pList->pEntries, sizeof(CustomTape) * static_cast<size_t>(pList->nCapacity));
  pList->pEntries = static_cast<CustomTape*>(pGrown);
  pList->nCapacity = nCapacity;
  return true;
}

// AddCustomTape with the texts measured and hashed.
int AddKeyTexts(CustomTapeList* pList, const KeyText& name, const KeyText& id) {
  if (name.nLength > kCustomTextMax || id.nLength > kCustomTextMax) return -1;
  if (pList->byName.Find(pList->pEntries, name.psz, name.nHash) >= 0 ||
      pList->byId.Find(pList->pEntries, id.psz, id.nHash) >= 0) {
    return pList->nCount;
  }
  // Doubling keeps appends linear: every entry is copied about once more.
  if (pList->nCount == pList->nCapacity &&
      !ResizeEntries(pList, pList->nCapacity < 16 ? 16 : pList->nCapacity * 2)) {
    return -1;
  }
  uint32_t nNewCount = static_cast<uint32_t>(pList->nCount) + 1;
  if (!pList->byName.Reserve(nNewCount) || !pList->byId.Reserve(nNewCount)) return -1;
  CustomTape& entry = pList->pEntries[pList->nCount];
  memcpy(entry.szName, name.psz, name.nLength + 1);
  memcpy(entry.szId, id.psz, id.nLength + 1);
  pList->byName.Insert(pList->nCount, name.nHash);
  pList->byId.Insert(pList->nCount, id.nHash);
  return ++pList->nCount;
}

}  // namespace

uint32_t CustomTapeIndex::Hash(const char* pszText, size_t nLength) {
  // Eight bytes at a time: a byte-wise hash costs a multiplication per byte,
  // which on a million names and IDs is much of the load time.
  uint64_t nState = kMultiplier ^ nLength;
  for (; nLength >= 8; pszText += 8, nLength -= 8) {
    uint64_t nWord;
    memcpy(&nWord, pszText, 8);
    nState = MixWord(nState, nWord);
  }
  if (nLength > 0) {
    uint64_t nWord = 0;
    memcpy(&nWord, pszText, nLength);
    nState = MixWord(nState, nWord);
  }
  nState *= 0xC2B2AE3D27D4EB4Full;
  return static_cast<uint32_t>(nState ^ (nState >> 29));
}

int CustomTapeIndex::Find(const CustomTape* pEntries, const char* pszText, uint32_t nHash) const {
  if (nSize_ == 0) return -1;
  size_t nMask = nSize_ - 1;
  for (size_t i = nHash & nMask;; i = (i + 1) & nMask) {
    const Slot& slot = pSlots_[i];
    if (slot.nEntry == 0) return -1;
    if (slot.nHash == nHash && strcmp(FieldOf(pEntries[slot.nEntry - 1]), pszText) == 0) {
      return static_cast<int>(slot.nEntry - 1);
    }
  }
}

bool CustomTapeIndex::Reserve(uint32_t nCount) {
  // Kept at most half full, so probe runs stay short.
  if (static_cast<size_t>(nCount) * 2 <= nSize_) return true;
  size_t nNewSize = nSize_ == 0 ? 64 : nSize_;
  while (static_cast<size_t>(nCount) * 2 > nNewSize) nNewSize *= 2;
  Slot* pNewSlots = static_cast<Slot*>(MapBlock(nNewSize * sizeof(Slot)));
  if (pNewSlots == nullptr) return false;
  // The slots keep the hashes, so the entries are not read again.
  size_t nMask = nNewSize - 1;
  for (size_t nOld = 0; nOld < nSize_; ++nOld) {
    const Slot& slot = pSlots_[nOld];
    if (slot.nEntry == 0) continue;
    size_t i = slot.nHash & nMask;
    while (pNewSlots[i].nEntry != 0) i = (i + 1) & nMask;
    pNewSlots[i] = slot;
  }
  Clear();
  pSlots_ = pNewSlots;
  nSize_ = nNewSize;
  return true;
}

void CustomTapeIndex::Prefetch(uint32_t nHash) const {
  if (nSize_ != 0) __builtin_prefetch(&pSlots_[nHash & (nSize_ - 1)]);
}

void CustomTapeIndex::Insert(int nPos, uint32_t nHash) {
  size_t nMask = nSize_ - 1;
  size_t i = nHash & nMask;
  while (pSlots_[i].nEntry != 0) i = (i + 1) & nMask;
  pSlots_[i] = Slot{static_cast<uint32_t>(nPos) + 1, nHash};
}

void CustomTapeIndex::Clear() {
  UnmapBlock(pSlots_, nSize_ * sizeof(Slot));
  pSlots_ = nullptr;
  nSize_ = 0;
}

CustomTapeList::~CustomTapeList() {
  UnmapBlock(pEntries, sizeof(CustomTape) * static_cast<size_t>(nCapacity));
}

int AddCustomTape(CustomTapeList* pList, const char* pszName, const char* pszId) {
  return AddKeyTexts(pList, MakeKeyText(pszName), MakeKeyText(pszId));
}

bool ReserveCustomTapes(CustomTapeList* pList, int32_t nCount) {
  return nCount <= pList->nCapacity || ResizeEntries(pList, nCount);
}

void ReserveForFunctionFile(int nFd, CustomTapeList* pList) {
  struct stat info;
  if (fstat(nFd, &info) != 0 || !S_ISREG(info.st_mode)) return;
  off_t nBound = info.st_size / static_cast<off_t>(kEntryNamePos) + 1;
  if (nBound > 0 && nBound <= INT32_MAX) ReserveCustomTapes(pList, static_cast<int32_t>(nBound));
}

void AddCustomTapes(CustomTapeList* pList, const CustomTape* pBatch, int nCount) {
  constexpr int kDepth = 32;  // look-ups in flight at a time
  KeyText names[kDepth];
  KeyText ids[kDepth];
  for (int nDone = 0; nDone < nCount; nDone += kDepth) {
    int n = nCount - nDone < kDepth ? nCount - nDone : kDepth;
    for (int i = 0; i < n; ++i) {
      names[i] = MakeKeyText(pBatch[nDone + i].szName);
      ids[i] = MakeKeyText(pBatch[nDone + i].szId);
      pList->byName.Prefetch(names[i].nHash);
      pList->byId.Prefetch(ids[i].nHash);
    }
    for (int i = 0; i < n; ++i) AddKeyTexts(pList, names[i], ids[i]);
  }
}

int FindCustomTapeByName(const CustomTapeList* pList, const char* pszName) {
  return pList->byName.Find(pList->pEntries, pszName,
                            CustomTapeIndex::Hash(pszName, strlen(pszName)));
}

int FindCustomTapeById(const CustomTapeList* pList, const char* pszId) {
  return pList->byId.Find(pList->pEntries, pszId, CustomTapeIndex::Hash(pszId, strlen(pszId)));
}

void ClearCustomTapeList(CustomTapeList* pList) {
  UnmapBlock(pList->pEntries, sizeof(CustomTape) * static_cast<size_t>(pList->nCapacity));
  pList->pEntries = nullptr;
  pList->nCount = 0;
  pList->nCapacity = 0;
  pList->nSelected = -1;
  pList->byName.Clear();
  pList->byId.Clear();
}
