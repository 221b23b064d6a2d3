#include "modellock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "datapaths.h"
#include "filelock.h"
#include "place.h"
#include "version.h"

namespace {

// An open directory, ready to be locked.
struct LockTarget {
  UniqueFd fd;
  dev_t nDevice = 0;
  ino_t nInode = 0;
};

// Takes a descriptor of `directory` for locking: the directory the handle
// holds, opened through it, so the lock is on the directory the run judged
// and goes when this lock is released (a flock belongs to one open file,
// and the handle's lives as long as the run).
bool TakeLockTarget(const SharedDirectory& directory, LockTarget* pTarget) {
  const int nFd =
      RetryOnInterrupt(openat, directory->fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (nFd < 0) return false;
  pTarget->fd.Reset(nFd);
  pTarget->nDevice = directory->st.st_dev;
  pTarget->nInode = directory->st.st_ino;
  return true;
}

// Opens pszDirectory, a component at a time (place.h), for locking. Returns
// false, with errno, when it cannot be opened.
bool OpenLockTarget(const char* pszDirectory, LockTarget* pTarget) {
  SharedDirectory directory;
  return OpenDirectoryHandle(pszDirectory, &directory) == 0 && TakeLockTarget(directory, pTarget);
}

// Who waits for the lock, for the notice that says so.
struct Waiter {
  const char* pszModel;
  FILE* pErr;
  bool bNoticed = false;
};

void SayWaiting(void* pContext) {
  Waiter* pWaiter = static_cast<Waiter*>(pContext);
  if (pWaiter->bNoticed) return;  // once per run, however many directories
  fprintf(pWaiter->pErr, "%s: waiting for another change of %s to finish\n", ProgramName(),
          pWaiter->pszModel);
  fflush(pWaiter->pErr);
  pWaiter->bNoticed = true;
}

}  // namespace

ModelLockResult ModelLock::Acquire(const char* pszModel, const char* pszModelDirectory,
                                   const char* pszOtherFile, FILE* pErr, int nNoticeAfterMs) {
  Release();
  Waiter waiter{pszModel, pErr != nullptr ? pErr : stderr};
  LockWait wait;
  wait.nNoticeAfterMs = nNoticeAfterMs;
  wait.pfnNotice = SayWaiting;
  wait.pContext = &waiter;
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
  // The directory in which the other file is replaced: that of the file its
  // links finally point to.
  Place otherPlace;
  if (pszOtherFile != nullptr) {
    const bool bResolved = ResolvePlace(pszOtherFile, &otherPlace) == 0;
    if (bResolved && nTargets == 1 && otherPlace.directory->st.st_dev == targets[0].nDevice &&
        otherPlace.directory->st.st_ino == targets[0].nInode) {
      // The model directory itself, locked already.
    } else if (bResolved && TakeLockTarget(otherPlace.directory, &targets[nTargets])) {
      ++nTargets;
    } else {
      bComplete = false;
      nError = errno;
    }
  }
  // One order for every run: by device, then inode.
  if (nTargets == 2 &&
      (targets[1].nDevice < targets[0].nDevice ||
       (targets[1].nDevice == targets[0].nDevice && targets[1].nInode < targets[0].nInode))) {
    int nFirst = targets[0].fd.Release();
    targets[0].fd.Reset(targets[1].fd.Release());
    targets[1].fd.Reset(nFirst);
  }
  for (int i = 0; i < nTargets; ++i) {
    if (LockWaiting(targets[i].fd.get(), wait) != 0) {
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
  return waiter.bNoticed ? ModelLockResult::kLockedAfterWait : ModelLockResult::kLocked;
}

bool ModelLock::TryAcquire(const char* pszModelDirectory) {
  Release();
  LockTarget target;
  if (!OpenLockTarget(pszModelDirectory, &target) ||
      RetryOnInterrupt(flock, target.fd.get(), LOCK_EX | LOCK_NB) != 0) {
    return false;
  }
  fdFirst_.Reset(target.fd.Release());
  return true;
}

void ModelLock::Release() {
  fdFirst_.Reset();
  fdSecond_.Reset();
}
