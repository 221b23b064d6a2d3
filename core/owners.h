// Owners of open files: each closes what it holds when it goes out of scope,
// so that every error path of a caller is a plain return.
#ifndef SOLVIK_CORE_OWNERS_H_
#define SOLVIK_CORE_OWNERS_H_

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>

// Owns a stdio stream and closes it when it goes out of scope.
class UniqueFile {
 public:
  UniqueFile() = default;
  explicit UniqueFile(FILE* fp) : pFile_(fp) {}
  ~UniqueFile() { Reset(); }
  UniqueFile(const UniqueFile&) = delete;
  UniqueFile& operator=(const UniqueFile&) = delete;

  FILE* get() const { return pFile_; }
  explicit operator bool() const { return pFile_ != nullptr; }
  // Closes the stream now. Returns fclose's result (0, or EOF with errno).
  int Close();
  // Closes the stream it holds, if any, ignoring the result, and takes `fp`.
  void Reset(FILE* fp = nullptr);

 private:
  FILE* pFile_ = nullptr;
};

// Owns a file descriptor and closes it when it goes out of scope.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : nFd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return nFd_; }
  // Gives up ownership and returns the descriptor.
  int Release();
  // Closes the descriptor now, for callers whose close matters. Returns
  // close's result (0, or -1 with errno); 0 when it holds none. Linux releases
  // the descriptor even when close reports EINTR, so it is never closed twice.
  int Close();
  // Closes the descriptor it holds, if any, ignoring the result, and takes `fd`.
  void Reset(int fd = -1);

 private:
  int nFd_ = -1;
};

// Makes a system call again while it is interrupted (-1 with EINTR).
// Returns its last result.
template <typename Call, typename... Args>
auto RetryOnInterrupt(Call call, Args... args) -> decltype(call(args...)) {
  decltype(call(args...)) result;
  do {
    result = call(args...);
  } while (result < 0 && errno == EINTR);
  return result;
}

// Writes all of [pData, pData + nSize) to nFd, continuing short writes and
// retrying interrupted ones. A write that stores nothing is a full device
// (ENOSPC). Returns 0, or -1 with errno.
int WriteFully(int nFd, const char* pData, size_t nSize);

// Reads nFd from where it stands to its end into *pOut, retrying interrupted
// reads. Returns 0, or -1 with errno (*pOut then holds what was read).
int ReadFully(int nFd, std::string* pOut);

#endif  // SOLVIK_CORE_OWNERS_H_
