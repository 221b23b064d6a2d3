// Fuzz target: the function file loader on any bytes. The settings record and
// the custom label list must come out consistent: only real items available,
// custom labels unique by name and by ID, each one an entry that stands in the
// input.
#include <cstring>
#include <set>
#include <string>

#include "fuzz_support.h"
#include "svfiletool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ResetSettings();  // nothing carries over from the input before
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  LineInput input(fuzz::MemoryFile(bytes));
  int status = LoadFuncStream(input, "fuzz-func", &g_RcInfo, &g_CustomTapeList);
  FUZZ_CHECK(status == 0, "a stream in memory is read to its end");

  for (int i = 0; i < g_RcInfo.nCount; ++i) {
    const ParamDef& row = g_RcInfo.pParam[i];
    for (int item = 0; item < kMaxItems; ++item) {
      int16_t flag = row.nAvailable[item];
      FUZZ_CHECK(flag == 0 || flag == 1, row.pszKey);
      FUZZ_CHECK(item < row.nItemCount || flag == 0, row.pszKey);
    }
  }
  const CustomTapeList& list = g_CustomTapeList;
  FUZZ_CHECK(list.nCount >= 0 && list.nSelected == -1, "list state");
  std::set<std::string> names, ids;
  for (int i = 0; i < list.nCount; ++i) {
    const CustomTape& entry = list.pEntries[i];
    const std::string name = entry.szName, id = entry.szId;
    FUZZ_CHECK(name.size() <= 32 && id.size() == 25 && id.compare(0, 3, "SvL") == 0,
               id + "/" + name);
    FUZZ_CHECK(names.insert(name).second, "duplicate name " + name);
    FUZZ_CHECK(ids.insert(id).second, "duplicate ID " + id);
    FUZZ_CHECK(FindCustomTapeByName(&list, entry.szName) == i, name);
    FUZZ_CHECK(FindCustomTapeById(&list, entry.szId) == i, id);
    FUZZ_CHECK(bytes.find(id + "/" + name) != std::string::npos,
               "an entry not in the input: " + id);
  }
  ResetSettings();
  return 0;
}
