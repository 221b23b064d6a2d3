#include "runprogram.h"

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
  pid_t pid;
  // posix_spawn reports a program that cannot be executed through its result,
  // so a missing or non-executable companion counts as a failure to start.
  int rc = posix_spawn(&pid, pszPath, nullptr, nullptr, const_cast<char* const*>(ppszArgv),
                       environ);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) return -1;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
  return -1;
}
