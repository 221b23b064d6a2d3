// The custom label list: the label formats that the function file registers,
// each a name and a custom label ID, in the order of the file.
//
// The list keeps the first entry of every name and the first of every ID. Both
// are looked up through hash indexes, so loading a function file with a million
// labels takes linear time and memory.
#ifndef SOLVIK_COMMON_CUSTOMTAPE_H_
#define SOLVIK_COMMON_CUSTOMTAPE_H_

#include <cstdint>
#include <cstddef>

constexpr int kCustomTextMax = 32;  // longest name or ID the list takes

struct CustomTape {
  char szName[kCustomTextMax + 1];  // format name, blanks included
  char szId[kCustomTextMax + 1];    // custom label ID
};

// Open-addressing index of entry positions, keyed by one text field of the
// entries. Slots hold position + 1; 0 is an empty slot.
class CustomTapeIndex {
 public:
  explicit CustomTapeIndex(bool byName) : byName_(byName) {}
  ~CustomTapeIndex() { Clear(); }
  CustomTapeIndex(const CustomTapeIndex&) = delete;
  CustomTapeIndex& operator=(const CustomTapeIndex&) = delete;

  // Finds the entry whose field equals pszText. Returns its position, or -1.
  int Find(const CustomTape* pEntries, const char* pszText) const;
  // Makes room for nCount entries in all. Returns false when memory runs out;
  // the index is then unchanged.
  bool Reserve(const CustomTape* pEntries, uint32_t nCount);
  // Records entry nPos, whose field must not be in the index yet; room for it
  // must have been reserved.
  void Insert(const CustomTape* pEntries, int nPos);
  void Clear();

 private:
  const char* FieldOf(const CustomTape& entry) const {
    return byName_ ? entry.szName : entry.szId;
  }
  bool byName_;
  uint32_t* slots_ = nullptr;
  size_t size_ = 0;  // slots, a power of two
};

struct CustomTapeList {
  CustomTapeList() = default;
  ~CustomTapeList();
  CustomTapeList(const CustomTapeList&) = delete;
  CustomTapeList& operator=(const CustomTapeList&) = delete;

  CustomTape* pEntries = nullptr;  // nCount entries, owned by the list
  int32_t nCount = 0;
  int32_t nSelected = -1;          // entry chosen as media size, -1 none

  int32_t nCapacity = 0;
  CustomTapeIndex byName{true};
  CustomTapeIndex byId{false};
};

// Appends the entry (pszName, pszId). Returns the new nCount; the unchanged
// nCount when an entry already has that name or that ID; -1 when either text is
// longer than 32 characters or memory runs out (the list is then unchanged).
int AddCustomTape(CustomTapeList* pList, const char* pszName, const char* pszId);

// Position of the entry named pszName, or of the entry with ID pszId; -1 if none.
int FindCustomTapeByName(const CustomTapeList* pList, const char* pszName);
int FindCustomTapeById(const CustomTapeList* pList, const char* pszId);

// Empties the list and releases its memory; nSelected becomes -1.
void ClearCustomTapeList(CustomTapeList* pList);

#endif  // SOLVIK_COMMON_CUSTOMTAPE_H_
