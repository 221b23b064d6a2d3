#include "stagedfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Large enough that a pass over a big file costs few system calls, small enough
// to be negligible beside the data.
constexpr size_t kWriteBufferSize = 1 << 16;

// Writes all of [data, data + size) to fd, continuing short writes and retrying
// interrupted ones. A write that stores nothing is a full device.
int WriteFully(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) {
      errno = ENOSPC;
      return -1;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

int RetryOnInterrupt(int (*call)(int), int fd) {
  int result;
  do {
    result = call(fd);
  } while (result < 0 && errno == EINTR);
  return result;
}

int ChmodRetryingOnInterrupt(int fd, mode_t mode) {
  int result;
  do {
    result = fchmod(fd, mode);
  } while (result < 0 && errno == EINTR);
  return result;
}

int RenameRetryingOnInterrupt(const char* from, const char* to) {
  int result;
  do {
    result = rename(from, to);
  } while (result < 0 && errno == EINTR);
  return result;
}

int ChownRetryingOnInterrupt(int fd, uid_t uid, gid_t gid) {
  int result;
  do {
    result = fchown(fd, uid, gid);
  } while (result < 0 && errno == EINTR);
  return result;
}

// The directory part of `path` with its slash ("" for a bare name).
std::string DirectoryPrefix(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Flushes the directory that holds `path`, so that a rename in it survives a
// crash. File systems that cannot flush a directory report EINVAL; there is
// nothing more to do on them.
int SyncParentDirectory(const std::string& path) {
  std::string dir = ".";
  size_t slash = path.rfind('/');
  if (slash == 0) {
    dir = "/";
  } else if (slash != std::string::npos) {
    dir = path.substr(0, slash);
  }
  int raw;
  do {
    raw = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return -1;
  UniqueFd fd(raw);
  if (RetryOnInterrupt(fsync, fd.get()) != 0 && errno != EINVAL) return -1;
  return 0;
}

}  // namespace

StagedFile::StagedFile(const char* path)
    : path_(path), target_path_(path_), staging_path_(path_ + ".$$$") {}

StagedFile::~StagedFile() { Discard(); }

int StagedFile::Open() {
  if (ResolveFinalLink(path_, &target_path_) != 0) return -1;
  staging_path_ = target_path_ + ".$$$";
  // A data file that the user may not write is kept, not replaced: the rename
  // would otherwise go through wherever the directory is writable.
  if (faccessat(AT_FDCWD, target_path_.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) return -1;
  target_exists_ = stat(target_path_.c_str(), &target_stat_) == 0;
  if (!target_exists_ && errno != ENOENT) return -1;
  int raw;
  do {
    raw = open(staging_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return -1;
  fd_.Reset(raw);
  created_ = true;
  buffer_.clear();
  buffer_.reserve(kWriteBufferSize);
  error_ = 0;
  return 0;
}

int StagedFile::FlushBuffer() {
  if (WriteFully(fd_.get(), buffer_.data(), buffer_.size()) != 0) {
    error_ = errno;
    return -1;
  }
  buffer_.clear();
  return 0;
}

int StagedFile::Write(const void* data, size_t size) {
  if (fd_.get() < 0) {
    errno = EBADF;
    return -1;
  }
  if (error_ != 0) {
    errno = error_;
    return -1;
  }
  const char* bytes = static_cast<const char*>(data);
  if (buffer_.size() + size <= kWriteBufferSize) {
    buffer_.append(bytes, size);
    return 0;
  }
  if (FlushBuffer() != 0) return -1;
  if (size >= kWriteBufferSize) {
    if (WriteFully(fd_.get(), bytes, size) != 0) {
      error_ = errno;
      return -1;
    }
    return 0;
  }
  buffer_.append(bytes, size);
  return 0;
}

int StagedFile::Commit() {
  if (fd_.get() < 0) {
    errno = EBADF;
    return -1;
  }
  if (error_ != 0) {
    errno = error_;
    Discard();
    return -1;
  }
  int fd = fd_.get();
  int result = FlushBuffer();
  // The owner first: a change of owner may clear mode bits. Only root, or an
  // owner giving one of their own groups, may change it; anyone else who may
  // write the file replaces it as their own, with its mode.
  mode_t mode = 0666;
  if (target_exists_) {
    mode = target_stat_.st_mode & 0777;
    struct stat staged;
    if (result == 0 && fstat(fd, &staged) != 0) result = -1;
    if (result == 0 && (staged.st_uid != target_stat_.st_uid || staged.st_gid != target_stat_.st_gid) &&
        ChownRetryingOnInterrupt(fd, target_stat_.st_uid, target_stat_.st_gid) != 0 &&
        errno != EPERM && errno != EINVAL) {
      result = -1;
    }
  }
  if (result == 0 && (ChmodRetryingOnInterrupt(fd, mode) != 0 || RetryOnInterrupt(fsync, fd) != 0)) {
    result = -1;
  }
  // The descriptor is gone after close() whatever it reports; an interrupted
  // close has nothing left to retry, and the data was already flushed.
  if (close(fd_.Release()) != 0 && errno != EINTR && result == 0) result = -1;
  if (result != 0) {
    Discard();
    return -1;
  }
  if (RenameRetryingOnInterrupt(staging_path_.c_str(), target_path_.c_str()) != 0) {
    Discard();
    return -1;
  }
  created_ = false;  // the staging file is now the data file
  return SyncParentDirectory(target_path_);
}

void StagedFile::Discard() {
  int saved = errno;
  fd_.Reset();
  buffer_.clear();
  if (created_) {
    unlink(staging_path_.c_str());
    created_ = false;
  }
  errno = saved;
}

int ResolveFinalLink(const std::string& path, std::string* pTarget) {
  // The kernel's own limit on links followed in one lookup.
  constexpr int kMaxLinks = 40;
  std::string current = path;
  for (int nLinks = 0;; ++nLinks) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0) {
      if (errno != ENOENT) return -1;
      break;
    }
    if (!S_ISLNK(st.st_mode)) break;
    if (nLinks == kMaxLinks) {
      errno = ELOOP;
      return -1;
    }
    // st_size is 0 for links of some file systems: grow until it fits.
    std::string link(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 256, '\0');
    ssize_t n;
    while ((n = readlink(current.c_str(), &link[0], link.size())) >= static_cast<ssize_t>(link.size())) {
      link.resize(link.size() * 2);
    }
    if (n < 0) return -1;
    link.resize(static_cast<size_t>(n));
    current = link[0] == '/' ? link : DirectoryPrefix(current) + link;
  }
  *pTarget = current;
  return 0;
}

int ReplaceFileContents(const char* path, const void* data, size_t size) {
  StagedFile staged(path);
  if (staged.Open() != 0 || staged.Write(data, size) != 0) return -1;
  return staged.Commit();
}
