/*
 * Keeps a temporary file's descriptor until WriteAndClose, so ReadAll must come first, and its
 * path until the destructor unlinks it.
 */
#include "cupsowners.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

TempFile::~TempFile() {
  if (!path_.empty()) unlink(path_.c_str());
}

bool TempFile::Create(const char* prefix) {
  const char* dir = std::getenv("TMPDIR");
  // A relative TMPDIR would tie the path to the working directory.
  if (dir == nullptr || dir[0] != '/') dir = "/tmp";
  std::string pattern = std::string(dir) + "/" + prefix + "-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  int fd = mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0) return false;
  fd_.Reset(fd);
  path_ = buf.data();
  return true;
}

bool TempFile::WriteAndClose(const std::string& bytes) {
  // Without the truncation, 4 bytes written over 10 would leave 6 old ones behind.
  if (lseek(fd_.get(), 0, SEEK_SET) < 0 || ftruncate(fd_.get(), 0) != 0) return false;
  if (WriteFully(fd_.get(), bytes.data(), bytes.size()) != 0) return false;
  return fd_.Close() == 0;
}

bool TempFile::ReadAll(std::string* bytes) const {
  bytes->clear();
  // Writes through fd() move the same offset that reading starts from.
  if (lseek(fd_.get(), 0, SEEK_SET) < 0) return false;
  return ReadFully(fd_.get(), bytes) == 0;
}
