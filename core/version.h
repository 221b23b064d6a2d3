// What both programs say about themselves: the name they were started under
// and the answer to --version.
#ifndef SOLVIK_CORE_VERSION_H_
#define SOLVIK_CORE_VERSION_H_

#include <cstdio>

// The project version the programs were built from, e.g. "1.0.0".
extern const char kProjectVersion[];

// The last path element of an invocation name: "svconflpr_vx810" for
// "/usr/bin/svconflpr_vx810". Messages on standard error and --version name
// the program this way.
const char* ProgramBaseName(const char* pszInvocation);

// Writes "<program> <version>\ndata root: <root>\n" to out: which build this
// is and which data files it acts on. Returns 0.
int PrintVersion(FILE* out, const char* pszInvocation, const char* pszDataRoot);

#endif  // SOLVIK_CORE_VERSION_H_
