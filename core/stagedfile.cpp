#include "stagedfile.h"

#include "datapaths.h"
#include "entrytrust.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Large enough that a pass over a big file costs few system calls, small enough
// to be negligible beside the data.
constexpr size_t kWriteBufferSize = 1 << 16;

}  // namespace

int SyncParentDirectory(const std::string& path) {
  const std::string dir = DirectoryOf(path);
  const int nRaw = RetryOnInterrupt(open, dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (nRaw < 0) return -1;
  UniqueFd dirFd(nRaw);
  if (RetryOnInterrupt(fsync, dirFd.get()) != 0 && errno != EINVAL) return -1;
  return 0;
}

std::string StagingPathOf(const std::string& targetPath) { return targetPath + ".$$$"; }

StagedFile::StagedFile(const char* path) : path_(path) {
  target_.path = path_;
  staging_.path = StagingPathOf(path_);
}

StagedFile::StagedFile(Place target)
    : path_(target.path),
      bResolved_(true),
      target_(std::move(target)),
      staging_(StagingPlaceOf(target_)) {}

StagedFile::~StagedFile() { Discard(); }

int StagedFile::Open() {
  if (!bResolved_) {
    if (ResolvePlace(path_, &target_) != 0) return -1;
    bResolved_ = true;
  }
  staging_ = StagingPlaceOf(target_);
  const int nDir = target_.dirfd();
  const auto fail = [](const Place& place, FileOperation operation) {
    NoteFileFailure(place.path, operation);
    return -1;
  };
  // A data file that the user may not write is kept, not replaced: the rename
  // would otherwise go through wherever the directory is writable.
  if (faccessat(nDir, target_.name.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) {
    return fail(target_, FileOperation::kWrite);
  }
  bTargetExists_ = StatPlace(target_, &targetStat_) == 0;
  if (!bTargetExists_ && errno != ENOENT) return fail(target_, FileOperation::kOpen);
  if (bTargetExists_ && S_ISLNK(targetStat_.st_mode)) {
    // A link where the walk found a file: the name was swapped since.
    errno = ELOOP;
    return fail(target_, FileOperation::kOpen);
  }
  if (bTargetExists_ && CheckDataFileStatus(target_, targetStat_) != 0) return -1;
  // Whatever stands at the staging name was put there by someone else, or
  // left by a run that is gone (the caller holds the lock): it is removed,
  // never written through, and the staging file is created anew.
  if (ClearPlace(staging_) != 0) return fail(staging_, FileOperation::kCreate);
  const int nRaw = RetryOnInterrupt(openat, nDir, staging_.name.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (nRaw < 0) return fail(staging_, FileOperation::kCreate);
  fd_.Reset(nRaw);
  bCreated_ = true;
  buffer_.clear();
  buffer_.reserve(kWriteBufferSize);
  nError_ = 0;
  return 0;
}

int StagedFile::FlushBuffer() {
  if (WriteFully(fd_.get(), buffer_.data(), buffer_.size()) != 0) {
    nError_ = errno;
    NoteFileFailure(staging_.path, FileOperation::kWrite);
    return -1;
  }
  buffer_.clear();
  return 0;
}

int StagedFile::Write(const void* pData, size_t nSize) {
  if (fd_.get() < 0) {
    errno = EBADF;
    return -1;
  }
  if (nError_ != 0) {
    errno = nError_;
    return -1;
  }
  const char* pBytes = static_cast<const char*>(pData);
  if (buffer_.size() + nSize <= kWriteBufferSize) {
    buffer_.append(pBytes, nSize);
    return 0;
  }
  if (FlushBuffer() != 0) return -1;
  if (nSize >= kWriteBufferSize) {
    if (WriteFully(fd_.get(), pBytes, nSize) != 0) {
      nError_ = errno;
      NoteFileFailure(staging_.path, FileOperation::kWrite);
      return -1;
    }
    return 0;
  }
  buffer_.append(pBytes, nSize);
  return 0;
}

int StagedFile::Commit() {
  if (Prepare() != 0) return -1;
  if (Install() != 0) {
    Discard();
    return -1;
  }
  return FlushDirectory();
}

int StagedFile::Prepare() {
  if (fd_.get() < 0) {
    errno = EBADF;
    return -1;
  }
  if (nError_ != 0) {
    errno = nError_;
    NoteFileFailure(staging_.path, FileOperation::kWrite);
    Discard();
    return -1;
  }
  int nFd = fd_.get();
  int nResult = FlushBuffer();
  // The owner first: a change of owner may clear mode bits. Only root, or an
  // owner giving one of their own groups, may change it; anyone else who may
  // write the file replaces it as their own, with its mode, and keeps its
  // group when they belong to it, so that the group's other members may still
  // change the file after them.
  mode_t nMode = nNewFileMode_;
  if (bTargetExists_) {
    nMode = targetStat_.st_mode & 0777;
    struct stat staged;
    if (nResult == 0 && fstat(nFd, &staged) != 0) nResult = -1;
    if (nResult == 0 &&
        (staged.st_uid != targetStat_.st_uid || staged.st_gid != targetStat_.st_gid) &&
        RetryOnInterrupt(fchown, nFd, targetStat_.st_uid, targetStat_.st_gid) != 0) {
      if (errno != EPERM && errno != EINVAL) {
        nResult = -1;
      } else if (staged.st_gid != targetStat_.st_gid &&
                 RetryOnInterrupt(fchown, nFd, static_cast<uid_t>(-1), targetStat_.st_gid) != 0 &&
                 errno != EPERM && errno != EINVAL) {
        nResult = -1;
      }
    }
  }
  if (nResult == 0 &&
      (RetryOnInterrupt(fchmod, nFd, nMode) != 0 || RetryOnInterrupt(fsync, nFd) != 0)) {
    nResult = -1;
  }
  // The descriptor is gone after close() whatever it reports; an interrupted
  // close has nothing left to retry, and the data was already flushed.
  if (close(fd_.Release()) != 0 && errno != EINTR && nResult == 0) nResult = -1;
  if (nResult != 0) {
    NoteFileFailure(staging_.path, FileOperation::kWrite);
    Discard();
    return -1;
  }
  return 0;
}

int StagedFile::Install() {
  const int nDir = target_.dirfd();
  if (RetryOnInterrupt(renameat, nDir, staging_.name.c_str(), nDir, target_.name.c_str()) != 0) {
    NoteFileFailure(target_.path, FileOperation::kReplace);
    return -1;
  }
  bCreated_ = false;  // the staging file is now the data file
  return 0;
}

int StagedFile::FlushDirectory() const { return FlushPlaceDirectory(target_); }

void StagedFile::Discard() {
  int nSaved = errno;
  fd_.Reset();
  buffer_.clear();
  if (bCreated_) {
    unlinkat(staging_.dirfd(), staging_.name.c_str(), 0);
    bCreated_ = false;
  }
  errno = nSaved;
}

int ReplaceFileContents(const char* pszPath, const void* pData, size_t nSize, mode_t nNewFileMode) {
  StagedFile staged(pszPath);
  staged.SetNewFileMode(nNewFileMode);
  if (staged.Open() != 0 || staged.Write(pData, nSize) != 0) return -1;
  return staged.Commit();
}

int ReplaceFileContents(const std::string& path, const std::string& text, mode_t nNewFileMode) {
  return ReplaceFileContents(path.c_str(), text.data(), text.size(), nNewFileMode);
}
