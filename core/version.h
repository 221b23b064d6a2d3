// What the programs say about themselves: the name they were started under,
// which every complaint of theirs begins with, and the answer to --version.
#ifndef SOLVIK_CORE_VERSION_H_
#define SOLVIK_CORE_VERSION_H_

#include <cstdio>

// The project version the programs were built from, e.g. "1.0.0".
extern const char kProjectVersion[];

// Sets the program's name, once per run before anything is said: the last
// element of the name it was started under (BaseName, datapaths.h).
void SetProgramName(const char* pszInvocation);

// The program's name; empty until SetProgramName.
const char* ProgramName();

// Writes "<program> <version>\ndata root: <root>\n" to out: which build this
// is and which data files it acts on. Returns 0.
int PrintVersion(FILE* out, const char* pszDataRoot);

#endif  // SOLVIK_CORE_VERSION_H_
