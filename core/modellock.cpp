#include "modellock.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "datapaths.h"
#include "stagedfile.h"

namespace {

// How often a waiting run looks at the lock again before it says that it waits;
// after that it sleeps in flock until the lock is free.
constexpr long kPollIntervalNs = 10 * 1000 * 1000;

// An open directory, ready to be locked.
struct LockTarget {
  UniqueFd fd;
  dev_t nDevice = 0;
  ino_t nInode = 0;
};

// Opens pszDirectory for locking. Returns false, with errno, when it cannot be
// opened.
bool OpenLockTarget(const char* pszDirectory, LockTarget* pTarget) {
  const int nFd = RetryOnInterrupt(open, pszDirectory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (nFd < 0) return false;
  pTarget->fd.Reset(nFd);
  struct stat st;
  if (fstat(nFd, &st) != 0) {
    pTarget->fd.Reset();
    return false;
  }
  pTarget->nDevice = st.st_dev;
  pTarget->nInode = st.st_ino;
  return true;
}

// The directory in which the file pszPath names is replaced: that of the file
// its links finally point to.
bool DirectoryOfReplacedFile(const char* pszPath, std::string* pDirectory) {
  std::string target;
  if (ResolveFinalLink(pszPath, &target) != 0) return false;
  *pDirectory = DirectoryOf(target);
  return true;
}

long long MonotonicMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// State of one Acquire: when the run began to wait and whether it said so.
struct Waiting {
  const char* pszProgram;
  const char* pszModel;
  FILE* pErr;
  int nNoticeAfterMs;
  long long lStartMs = -1;
  bool bNoticed = false;
};

// Locks fd, waiting as long as it takes. Returns 0, or -1 with errno when the
// file system refuses the lock.
int LockWaiting(int nFd, Waiting* pWaiting) {
  while (flock(nFd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return -1;
    if (pWaiting->lStartMs < 0) pWaiting->lStartMs = MonotonicMs();
    if (MonotonicMs() - pWaiting->lStartMs < pWaiting->nNoticeAfterMs) {
      const timespec pause{0, kPollIntervalNs};
      nanosleep(&pause, nullptr);
      continue;
    }
    if (!pWaiting->bNoticed) {
      fprintf(pWaiting->pErr, "%s: waiting for another change of %s to finish\n",
              BaseName(pWaiting->pszProgram), pWaiting->pszModel);
      fflush(pWaiting->pErr);
      pWaiting->bNoticed = true;
    }
    return RetryOnInterrupt(flock, nFd, LOCK_EX);
  }
  return 0;
}

}  // namespace

ModelLockResult ModelLock::Acquire(const char* pszProgram, const char* pszModel,
                                   const char* pszModelDirectory, const char* pszOtherFile, FILE* pErr,
                                   int nNoticeAfterMs) {
  Release();
  Waiting waiting{pszProgram, pszModel, pErr != nullptr ? pErr : stderr, nNoticeAfterMs};
  bool bComplete = true;
  int nError = 0;

  LockTarget targets[2];
  int nTargets = 0;
  if (OpenLockTarget(pszModelDirectory, &targets[0])) {
    ++nTargets;
  } else {
    bComplete = false;
    nError = errno;
  }
  if (pszOtherFile != nullptr) {
    std::string directory;
    if (DirectoryOfReplacedFile(pszOtherFile, &directory) &&
        OpenLockTarget(directory.c_str(), &targets[nTargets])) {
      const LockTarget& first = targets[0];
      const LockTarget& other = targets[nTargets];
      if (nTargets == 1 && first.nDevice == other.nDevice && first.nInode == other.nInode) {
        targets[1].fd.Reset();  // the model directory itself
      } else {
        ++nTargets;
      }
    } else {
      bComplete = false;
      nError = errno;
    }
  }
  // One order for every run: by device, then inode.
  if (nTargets == 2 && (targets[1].nDevice < targets[0].nDevice ||
                        (targets[1].nDevice == targets[0].nDevice && targets[1].nInode < targets[0].nInode))) {
    int nFirst = targets[0].fd.Release();
    targets[0].fd.Reset(targets[1].fd.Release());
    targets[1].fd.Reset(nFirst);
  }
  for (int i = 0; i < nTargets; ++i) {
    if (LockWaiting(targets[i].fd.get(), &waiting) != 0) {
      bComplete = false;
      nError = errno;
      targets[i].fd.Reset();
    }
  }
  fdFirst_.Reset(targets[0].fd.Release());
  fdSecond_.Reset(targets[1].fd.Release());
  if (!bComplete) {
    errno = nError;
    return ModelLockResult::kNotLocked;
  }
  return waiting.bNoticed ? ModelLockResult::kLockedAfterWait : ModelLockResult::kLocked;
}

void ModelLock::Release() {
  fdFirst_.Reset();
  fdSecond_.Reset();
}
