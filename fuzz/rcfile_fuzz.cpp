// Fuzz target: the rc reader on any bytes, and the rewrite: what the writer
// makes of an accepted rc file, the reader accepts again, and writing it once
// more gives the same text.
#include <algorithm>
#include <string>

#include "fuzz_support.h"
#include "svfiletool.h"

namespace {

const std::string kFunc =
    "[SelectionItem]\nCopies={\"1~999\"}\nMediaSize={29x90,62x29}\n[CustomTape]\n"
    "SvL_62X1_____033E0507AAAA/Box\nSvL_29X1_____091D0467E240/Shelf Tag\n";

// One run of the settings tool's reading: the model name, the function file,
// the rc file, the custom media fix-up; then the writer's text.
std::string ReadAndFormat(const std::string& rc, int* status) {
  ResetSettings();
  snprintf(g_RcInfo.szName, sizeof g_RcInfo.szName, "%s", "vx810");
  LineInput func(fuzz::MemoryFile(kFunc));
  LoadFuncStream(func, "fuzz-func", &g_RcInfo, &g_CustomTapeList);
  LineInput input(fuzz::MemoryFile(rc));
  *status = ReadRcStream(input, "fuzz-rc", &g_RcInfo);
  ResolveCustomMedia(&g_RcInfo, &g_CustomTapeList);
  return FormatRcText(&g_RcInfo, &g_CustomTapeList);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int status;
  const std::string first =
      ReadAndFormat(std::string(reinterpret_cast<const char*>(data), size), &status);
  FUZZ_CHECK(status == 0 || status == 5, "status " + std::to_string(status));
  if (status == 0) {
    FUZZ_CHECK(std::count(first.begin(), first.end(), '\n') == 16, first);
    int again;
    const std::string second = ReadAndFormat(first, &again);
    FUZZ_CHECK(again == 0, "the reader refuses what the writer wrote:\n" + first);
    FUZZ_CHECK(second == first, "a second rewrite differs:\n" + first + "----\n" + second);
  }
  ResetSettings();
  return 0;
}
