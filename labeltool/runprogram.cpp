#include "runprogram.h"

#include "owners.h"

#include <cerrno>
#include <cstdio>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

extern char** environ;

int RunProgramAndWait(const char* pszPath, const char* const* ppszArgv) {
  // Nothing buffered for standard output may be written twice or after the
  // child's own output.
  fflush(stdout);
  pid_t nPid;
  // posix_spawn reports a program that cannot be executed through its result,
  // so a missing or non-executable companion counts as a failure to start.
  int nError =
      posix_spawn(&nPid, pszPath, nullptr, nullptr, const_cast<char* const*>(ppszArgv), environ);
  if (nError != 0) {
    errno = nError;
    return -1;
  }
  int nStatus = 0;
  const pid_t nWaited = RetryOnInterrupt(waitpid, nPid, &nStatus, 0);
  if (nWaited < 0) return -1;
  if (WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) return 0;
  return -1;
}
