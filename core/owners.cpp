#include "owners.h"

#include <cerrno>
#include <unistd.h>

int UniqueFile::Close() {
  FILE* fp = fp_;
  fp_ = nullptr;
  return fp != nullptr ? fclose(fp) : 0;
}

void UniqueFile::Reset(FILE* fp) {
  if (fp_ != nullptr) {
    int saved = errno;
    fclose(fp_);
    errno = saved;
  }
  fp_ = fp;
}

int UniqueFd::Release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) {
    int saved = errno;
    close(fd_);
    errno = saved;
  }
  fd_ = fd;
}
