#include "cups_api.h"

#include <dlfcn.h>

namespace {

CupsApi& Table() {
  static CupsApi table;
  return table;
}

// Looks `name` up in `library` as a function of type Function.
template <typename Function>
bool Resolve(void* library, const char* name, Function* function, std::string* detail) {
  dlerror();
  void* address = dlsym(library, name);
  if (address == nullptr) {
    const char* reason = dlerror();
    *detail = reason != nullptr ? reason : std::string(name) + ": a null address";
    return false;
  }
  *function = reinterpret_cast<Function>(address);
  return true;
}

}  // namespace

CupsLoad LoadCups(std::string* detail) {
  // Bound lazily unless the library asks otherwise, as the loader binds a
  // library the program is linked with; its symbols stay out of the
  // program's global scope.
  void* library = dlopen(SOLVIK_CUPS_SONAME, RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    *detail = reason != nullptr ? reason : SOLVIK_CUPS_SONAME ": cannot be loaded";
    return CupsLoad::kNoLibrary;
  }
  // Filled in whole before it is used: a table with one function missing is
  // never handed out.
  CupsApi table;
#define SOLVIK_CUPS_FUNCTION(name) \
  if (!Resolve(library, #name, &table.name, detail)) return CupsLoad::kNoFunction;
#include "cups_functions.def"
#undef SOLVIK_CUPS_FUNCTION
  Table() = table;
  return CupsLoad::kLoaded;
}

const CupsApi& Cups() { return Table(); }
