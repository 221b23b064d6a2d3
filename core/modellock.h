// Serialises the runs that change one model's data files.
//
// Every run that reads and then replaces a model's files holds an exclusive
// flock(2) lock on the model's data directory "<root>/<model>/bin/inf" from
// before its first read to after its last rename, so that no read-modify-write
// is interleaved with another. Both programs take the same lock. The lock is
// on the directory itself, opened read-only: no lock file appears among the
// data files, any user who may read the directory can take it, and the kernel
// drops it when the process ends, however it ends. Runs that only read (the
// listing) take no lock: a staged rename gives them a complete file anyway.
//
// Calling sequence:
//
//   ModelLock lock;
//   lock.Acquire(pszModel, pszModelDirectory, pszOtherFile);
//   ... read the data files, rewrite them, rename the staging files ...
//   (the lock ends with `lock` or with the process)
//
// Acquire waits as long as another run holds a lock. After about a second of
// waiting it prints one line on standard error,
//   "<program>: waiting for another change of <model> to finish"
// where <program> is the program's name (ProgramName, version.h), and keeps
// waiting; when the lock is free it prints nothing.
//
// A run whose file lies outside the model directory (the settings tool's
// "-rcfile", or an rc file that links elsewhere) also locks the directory
// that holds that file (after following symbolic links, where the
// replacement happens). The two directories are
// always locked in the order of their device and inode numbers, whatever the
// order of the arguments, so two runs can never deadlock; the same directory
// is locked once.
//
// Error handling: a directory that cannot be opened (missing, EACCES), or a
// file system that refuses flock (ENOLCK, some network file systems), is not
// locked, and the run goes on as it would without the lock: the reads and
// rewrites that follow then meet the same condition and report it with their
// usual messages. Acquire never fails otherwise and never throws.
#ifndef SOLVIK_CORE_MODELLOCK_H_
#define SOLVIK_CORE_MODELLOCK_H_

#include <cstdio>

#include "owners.h"

enum class ModelLockResult {
  kLocked,           // every directory locked without waiting
  kLockedAfterWait,  // every directory locked, after the run said that it waits
  kNotLocked,        // a directory could not be locked (errno); the run goes on
};

class ModelLock {
 public:
  ModelLock() = default;
  ModelLock(const ModelLock&) = delete;
  ModelLock& operator=(const ModelLock&) = delete;

  // Locks pszModelDirectory and, when pszOtherFile is not null, the directory
  // of the file it names. Messages go to pErr (standard error when null).
  // nNoticeAfterMs is how long the run waits before it says so.
  ModelLockResult Acquire(const char* pszModel, const char* pszModelDirectory,
                          const char* pszOtherFile, FILE* pErr = nullptr,
                          int nNoticeAfterMs = 1000);

  // Locks pszModelDirectory alone if no other run holds it, without waiting.
  // Returns true when it is locked; false when another run holds it or the
  // directory cannot be opened or locked.
  bool TryAcquire(const char* pszModelDirectory);

  // Releases the locks now (closing the descriptors releases them).
  void Release();

 private:
  UniqueFd fdFirst_;
  UniqueFd fdSecond_;
};

#endif  // SOLVIK_CORE_MODELLOCK_H_
