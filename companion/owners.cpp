#include "owners.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

UniqueFd::~UniqueFd() {
  // A close that fails here has nothing left to protect: only descriptors
  // that were read from or locked end this way.
  if (fd_ >= 0) close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

bool UniqueFd::Close() {
  int fd = Release();
  if (fd < 0) return true;
  // Linux releases the descriptor even when close reports EINTR; calling it
  // again could close another thread's descriptor.
  return close(fd) == 0;
}

TempFile::~TempFile() {
  if (!path_.empty()) unlink(path_.c_str());
}

bool TempFile::Create(const char* prefix) {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || dir[0] != '/') dir = "/tmp";
  std::string pattern = std::string(dir) + "/" + prefix + "-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  int fd = mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0) return false;
  fd_ = UniqueFd(fd);
  path_ = buf.data();
  return true;
}

bool TempFile::WriteAndClose(const std::string& bytes) {
  if (lseek(fd_.get(), 0, SEEK_SET) < 0 || ftruncate(fd_.get(), 0) != 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd_.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return fd_.Close();
}

bool TempFile::ReadAll(std::string* bytes) const {
  bytes->clear();
  if (lseek(fd_.get(), 0, SEEK_SET) < 0) return false;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd_.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    bytes->append(buf, static_cast<std::size_t>(n));
  }
}
