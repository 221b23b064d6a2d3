// The settings tool: one run from the program name to the rewritten rc file.
#ifndef SOLVIK_SETTINGSTOOL_SETTINGSTOOL_H_
#define SOLVIK_SETTINGSTOOL_SETTINGSTOOL_H_

#include <cstdio>

// Runs the tool on its argument vector. The model comes from argv[0]; every
// path starts from pszDataRoot. Returns the exit status: 0, or the status code
// of the failure after its message was printed.
int RunSettingsTool(int argc, char** argv, const char* pszDataRoot);

// Prints the usage line and, with nMode 0, the listing of every option with
// its values and the custom label names. Returns 0.
int PrintUsage(const char* pszProgramName, FILE* out, const char* pszPrinter, int nMode);

// Applies the option/value pairs that follow "-P <printer>" to the settings
// record. Returns 0 when every pair was accepted, else the status of the first
// refused pair (2, 11 or 12) after reporting it.
int ApplyCommandParameters(int argc, char** argv);

#endif  // SOLVIK_SETTINGSTOOL_SETTINGSTOOL_H_
