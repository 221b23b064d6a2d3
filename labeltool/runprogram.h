// Running the companion tool: a program started by path with an argument
// list, no shell in between, and waited for.
#ifndef SOLVIK_LABELTOOL_RUNPROGRAM_H_
#define SOLVIK_LABELTOOL_RUNPROGRAM_H_

// Starts the program at pszPath with the argument vector ppszArgv (argv[0]
// first, ended by a null pointer) and the current environment, and waits for
// it to end. Each element reaches the program as one argument, unaltered.
// Returns 0 when the program ran and exited with status 0; -1 when it could
// not be started (errno tells why), exited with another status or was ended
// by a signal.
int RunProgramAndWait(const char* pszPath, const char* const* ppszArgv);

#endif  // SOLVIK_LABELTOOL_RUNPROGRAM_H_
