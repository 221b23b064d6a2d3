/*
 * The version string is fixed at compile time, from the SOLVIK_VERSION macro.
 */
#include "version.h"

#include "datapaths.h"

const char kProjectVersion[] = SOLVIK_VERSION;

int PrintVersion(FILE* out, const char* pszInvocation, const char* pszDataRoot) {
  fprintf(out, "%s %s\ndata root: %s\n", BaseName(pszInvocation), kProjectVersion, pszDataRoot);
  return 0;
}
