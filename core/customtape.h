// The custom label list: the label formats that the function file registers,
// each a name and a custom label ID, in the order of the file.
//
// The list keeps the first entry of every name and the first of every ID. Both
// are looked up through hash indexes, so loading a function file with a million
// labels takes linear time and memory.
#ifndef SOLVIK_CORE_CUSTOMTAPE_H_
#define SOLVIK_CORE_CUSTOMTAPE_H_

#include <cstddef>
#include <cstdint>

#include "labelid.h"

// The longest name or ID the list takes: the longest format name, which a
// 25-character ID fits as well.
constexpr int kCustomTextMax = static_cast<int>(kLabelNameMax);

struct CustomTape {
  char szName[kCustomTextMax + 1];  // format name, blanks included
  char szId[kCustomTextMax + 1];    // custom label ID
};

// Open-addressing index of entry positions, keyed by one text field of the
// entries. Each slot keeps the position and the 32-bit hash of its text, so a
// probe reads an entry only when the hashes agree, and growing the index
// never reads the entries: with a million labels the entries are far too many
// to stay in the cache, and every read of one would be a cache miss.
class CustomTapeIndex {
 public:
  explicit CustomTapeIndex(bool byName) : bByName_(byName) {}
  ~CustomTapeIndex() { Clear(); }
  CustomTapeIndex(const CustomTapeIndex&) = delete;
  CustomTapeIndex& operator=(const CustomTapeIndex&) = delete;

  // The hash of the nLength bytes of pszText, as the index keys it.
  static uint32_t Hash(const char* pszText, size_t nLength);

  // Finds the entry whose field equals pszText, whose hash is nHash. Returns
  // its position, or -1.
  int Find(const CustomTape* pEntries, const char* pszText, uint32_t nHash) const;
  // Makes room for nCount entries in all. Returns false when memory runs out;
  // the index is then unchanged.
  bool Reserve(uint32_t nCount);
  // Starts fetching the slot where a probe for nHash begins into the cache.
  void Prefetch(uint32_t nHash) const;
  // Records entry nPos with hash nHash; its field must not be in the index yet,
  // and room for it must have been reserved.
  void Insert(int nPos, uint32_t nHash);
  void Clear();

 private:
  struct Slot {
    uint32_t nEntry;  // position + 1; 0 marks an empty slot
    uint32_t nHash;
  };
  const char* FieldOf(const CustomTape& entry) const {
    return bByName_ ? entry.szName : entry.szId;
  }
  bool bByName_;
  Slot* pSlots_ = nullptr;
  size_t nSize_ = 0;  // slots, a power of two
};

struct CustomTapeList {
  CustomTapeList() = default;
  ~CustomTapeList();
  CustomTapeList(const CustomTapeList&) = delete;
  CustomTapeList& operator=(const CustomTapeList&) = delete;

  CustomTape* pEntries = nullptr;  // nCount entries, owned by the list
  int32_t nCount = 0;
  int32_t nSelected = -1;  // entry chosen as media size, -1 none

  int32_t nCapacity = 0;
  CustomTapeIndex byName{true};
  CustomTapeIndex byId{false};
};

// Appends the entry (pszName, pszId). Returns the new nCount; the unchanged
// nCount when an entry already has that name or that ID; -1 when either text is
// longer than 32 characters or memory runs out (the list is then unchanged).
int AddCustomTape(CustomTapeList* pList, const char* pszName, const char* pszId);

// Makes room for nCount entries in all, so that adding up to that many moves
// no entry. The room is address space: memory is taken as entries fill it.
// Returns false when memory runs out (the list is then unchanged).
bool ReserveCustomTapes(CustomTapeList* pList, int32_t nCount);

// Makes room in the list for as many custom labels as the function file open
// on nFd could hold, so that a large list is never moved while it grows. Each
// entry needs a line piece of its own of at least kEntryNamePos characters.
// Only a hint: when the size is unknown or the room cannot be had, the list
// grows as it goes.
void ReserveForFunctionFile(int nFd, CustomTapeList* pList);

// Appends the nCount entries of pBatch in order, with the results of
// AddCustomTape one after another (which are not reported). The index look-ups
// of the batch are started together, so that with a large list they wait for
// memory side by side rather than one after another.
void AddCustomTapes(CustomTapeList* pList, const CustomTape* pBatch, int nCount);

// Position of the entry named pszName, or of the entry with ID pszId; -1 if none.
int FindCustomTapeByName(const CustomTapeList* pList, const char* pszName);
int FindCustomTapeById(const CustomTapeList* pList, const char* pszId);

// Empties the list and releases its memory; nSelected becomes -1.
void ClearCustomTapeList(CustomTapeList* pList);

#endif  // SOLVIK_CORE_CUSTOMTAPE_H_
