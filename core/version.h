// What both programs say about themselves: the name they were started under
// and the answer to --version.
#ifndef SOLVIK_CORE_VERSION_H_
#define SOLVIK_CORE_VERSION_H_

#include <cstdio>

// The project version the programs were built from, e.g. "1.0.0".
extern const char kProjectVersion[];

// Writes "<program> <version>\ndata root: <root>\n" to out, the program named
// by the last element of its invocation name (BaseName, datapaths.h): which build this
// is and which data files it acts on. Returns 0.
int PrintVersion(FILE* out, const char* pszInvocation, const char* pszDataRoot);

#endif  // SOLVIK_CORE_VERSION_H_
