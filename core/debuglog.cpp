// The debug log: an append-only file logger for the package's programs.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "svfiletool.h"

const char kDebugLogPath[] = "/tmp/VX_lprng_debuglog.txt";

DebugLogFile::~DebugLogFile() {
  if (fp_ != nullptr) fclose(fp_);
}

int DebugLogFile::Write(const char* pszFormat, va_list args) {
  if (fp_ == nullptr) {
    // The log lives in a directory that every user can write to: never follow
    // a link planted there, and take nothing but a regular file. Opening
    // without blocking keeps a planted fifo from stopping the program.
    int fd =
        open(pszPath_, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    struct stat st;
    if (fd >= 0 &&
        (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
         fcntl(fd, F_SETFL, O_RDWR | O_APPEND) != 0 || (fp_ = fdopen(fd, "a+")) == nullptr)) {
      close(fd);
    }
    if (fp_ == nullptr) {
      printf("\n!!! log file open error.!!! [%s]\n", pszPath_);
      exit(1);
    }
  }
  int nWritten = vfprintf(fp_, pszFormat, args);
  if (nWritten < 0 || fflush(fp_) != 0) {
    printf("\n!!! log file write error.!!! [%s]\n", pszPath_);
    exit(1);
  }
  return nWritten;
}

int DebugLog(const char* pszFormat, ...) {
  static DebugLogFile s_log(kDebugLogPath);
  va_list args;
  va_start(args, pszFormat);
  int nWritten = s_log.Write(pszFormat, args);
  va_end(args);
  return nWritten;
}
