// Waiting for an exclusive flock(2), the one wait loop of every lock the
// programs take: the per-model lock of both tools (modellock.h) and the
// companion's queue lock.
//
// Calling sequence:
//
//   open the file or directory to lock (read access is enough);
//   LockWaiting(fd, wait);      // 0: locked
//   ... work ...
//   close the descriptor (or end the process): the kernel drops the lock.
//
// While another process holds the lock the call looks again every few
// milliseconds. After wait.nNoticeAfterMs it calls wait.pfnNotice once, so
// that the run can say why it waits. With a timeout it gives up after
// wait.nTimeoutMs; without one, once the notice has been given, it sleeps in
// the kernel until the lock is free.
//
// Error handling: returns 0 when the lock is held; -1 with errno EWOULDBLOCK
// when the timeout passed, or with the error of a file system that refuses
// flock (ENOLCK, EINVAL). Interrupted calls are made again.
#ifndef SOLVIK_CORE_FILELOCK_H_
#define SOLVIK_CORE_FILELOCK_H_

struct LockWait {
  int nTimeoutMs = -1;      // -1: wait as long as it takes
  int nNoticeAfterMs = -1;  // -1: never call pfnNotice
  void (*pfnNotice)(void* pContext) = nullptr;
  void* pContext = nullptr;
};

int LockWaiting(int nFd, const LockWait& wait);

#endif  // SOLVIK_CORE_FILELOCK_H_
