/*
 * Closes owned streams and descriptors, and loops over read and write until a whole buffer has
 * moved. Close empties the field before it closes, so the destructor's Reset afterwards finds
 * nothing to close twice.
 */
#include "owners.h"

#include <cerrno>
#include <unistd.h>

int UniqueFile::Close() {
  FILE* fp = pFile_;
  pFile_ = nullptr;
  return fp != nullptr ? fclose(fp) : 0;
}

void UniqueFile::Reset(FILE* fp) {
  if (pFile_ != nullptr) {
    // fclose may change errno; keeping the old value lets an error path return while this owner is
    // destroyed and still report the call that failed.
    int saved = errno;
    fclose(pFile_);
    errno = saved;
  }
  pFile_ = fp;
}

int UniqueFd::Release() {
  int fd = nFd_;
  nFd_ = -1;
  return fd;
}

int UniqueFd::Close() {
  int nFd = Release();
  return nFd >= 0 ? close(nFd) : 0;
}

void UniqueFd::Reset(int fd) {
  if (nFd_ >= 0) {
    int saved = errno;
    close(nFd_);
    errno = saved;
  }
  nFd_ = fd;
}

int WriteFully(int nFd, const char* pData, size_t nSize) {
  while (nSize > 0) {
    ssize_t n = write(nFd, pData, nSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) {
      errno = ENOSPC;
      return -1;
    }
    pData += n;
    nSize -= static_cast<size_t>(n);
  }
  return 0;
}

int ReadFully(int nFd, std::string* pOut) {
  pOut->clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(nFd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) return 0;
    pOut->append(buffer, static_cast<size_t>(n));
  }
}
