#include "filelock.h"

#include <cerrno>
#include <ctime>
#include <sys/file.h>

#include "owners.h"

namespace {

// How often a waiting run looks at the lock again.
constexpr long kPollIntervalNs = 10 * 1000 * 1000;

long long MonotonicMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

int LockWaiting(int nFd, const LockWait& wait) {
  long long lStartMs = -1;
  bool bNoticed = wait.nNoticeAfterMs < 0;
  while (flock(nFd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return -1;
    if (lStartMs < 0) lStartMs = MonotonicMs();
    const long long lWaitedMs = MonotonicMs() - lStartMs;
    if (!bNoticed && lWaitedMs >= wait.nNoticeAfterMs) {
      if (wait.pfnNotice != nullptr) wait.pfnNotice(wait.pContext);
      bNoticed = true;
    }
    if (wait.nTimeoutMs >= 0 && lWaitedMs >= wait.nTimeoutMs) {
      errno = EWOULDBLOCK;
      return -1;
    }
    // Nothing more to say and no time limit: sleep until the holder is done.
    if (bNoticed && wait.nTimeoutMs < 0) return RetryOnInterrupt(flock, nFd, LOCK_EX);
    const timespec pause{0, kPollIntervalNs};
    nanosleep(&pause, nullptr);
  }
  return 0;
}
