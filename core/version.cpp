#include "version.h"

#include <cstring>

const char kProjectVersion[] = SOLVIK_VERSION;

const char* ProgramBaseName(const char* pszInvocation) {
  if (pszInvocation == nullptr) return "";
  const char* pszSlash = strrchr(pszInvocation, '/');
  return pszSlash != nullptr ? pszSlash + 1 : pszInvocation;
}

int PrintVersion(FILE* out, const char* pszInvocation, const char* pszDataRoot) {
  fprintf(out, "%s %s\ndata root: %s\n", ProgramBaseName(pszInvocation), kProjectVersion, pszDataRoot);
  return 0;
}
