/*
 * Opens the lock file, checks through its descriptor that it is an acceptable one, and only then
 * waits for the lock. Acquire takes the name from Path and keeps the descriptor in fd_, since a
 * flock lasts only while the open file does.
 */
#include "queue_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "filelock.h"

std::string QueueLock::Path() {
  struct stat st;
  if (stat("/run/lock", &st) == 0 && S_ISDIR(st.st_mode)) return "/run/lock/svpapertoolcups.lock";
  return "/tmp/svpapertoolcups.lock";
}

CompanionStatus QueueLock::Acquire(int timeout_seconds, std::string* detail) {
  const std::string path = Path();
  // Read access is enough for flock, so a run by another administrator can
  // lock a file that root created.
  int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    *detail = path + ": " + std::strerror(errno);
    return CompanionStatus::kLockFailed;
  }
  fd_.Reset(fd);
  struct stat st;
  // Asks the descriptor, not the path, so the answer is about the very file opened even if the
  // name is replaced meanwhile.
  if (fstat(fd, &st) != 0) {
    *detail = path + ": " + std::strerror(errno);
    return CompanionStatus::kLockFailed;
  }
  if (!S_ISREG(st.st_mode) || (st.st_uid != 0 && st.st_uid != geteuid())) {
    *detail = path + ": not a regular file of root or of this user";
    return CompanionStatus::kLockFailed;
  }
  LockWait wait;
  wait.nTimeoutMs = timeout_seconds * 1000;
  if (LockWaiting(fd, wait) == 0) return CompanionStatus::kDone;
  *detail = path + ": " + (errno == EWOULDBLOCK ? "another run holds it" : std::strerror(errno));
  return CompanionStatus::kLockFailed;
}
