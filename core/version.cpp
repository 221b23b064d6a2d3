#include "version.h"

#include <string>

#include "datapaths.h"

const char kProjectVersion[] = SOLVIK_VERSION;

namespace {

// One run, one program: the name lives as long as the process.
std::string g_program;

}  // namespace

void SetProgramName(const char* pszInvocation) {
  g_program = BaseName(pszInvocation != nullptr ? pszInvocation : "");
}

const char* ProgramName() { return g_program.c_str(); }

int PrintVersion(FILE* out, const char* pszDataRoot) {
  fprintf(out, "%s %s\ndata root: %s\n", ProgramName(), kProjectVersion, pszDataRoot);
  return 0;
}
