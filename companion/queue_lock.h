// The lock that every model's companion takes from fetching a queue's PPD to
// uploading the edited one, so that two runs never lose each other's size.
//
// It is an exclusive flock(2) on one file for the whole machine,
// /run/lock/svpapertoolcups.lock (/tmp/svpapertoolcups.lock where /run/lock
// does not exist). The kernel releases it when the process ends, however it
// ends, so a crashed run never leaves it held. The file is opened without
// following a symbolic link and must be a regular file owned by root or by
// the running user: in a world-writable directory anyone else's file could
// be held forever to block every run.
#ifndef SOLVIK_COMPANION_QUEUE_LOCK_H_
#define SOLVIK_COMPANION_QUEUE_LOCK_H_

#include <string>

#include "companionstatus.h"
#include "cupsowners.h"

class QueueLock {
 public:
  // The path of the lock file.
  static std::string Path();

  // Takes the lock, waiting up to `timeout_seconds` for another run to
  // release it. kDone, or kLockFailed with the reason in *detail.
  CompanionStatus Acquire(int timeout_seconds, std::string* detail);

 private:
  UniqueFd fd_;
};

#endif  // SOLVIK_COMPANION_QUEUE_LOCK_H_
