// Safe replacement of the administrator's data files, shared by both programs.
//
// A data file is never edited in place and never missing or partial: the new
// content goes to a staging file "<path>.$$$" beside it, which is written,
// checked, given the data file's owner and mode, flushed to disk and closed,
// and then renamed onto the data file in one step. The directory is flushed
// last. Any failure before the rename removes the staging file and leaves the
// data file as it was.
//
// What the administrator set stays: the new file gets the permission bits of
// the file it replaces (0666 for a file that did not exist yet) and, where
// the run may give them, its owner and group; a user who may not give the
// owner still keeps the group when they belong to it. A data file that is a
// symbolic link keeps the link: the file it finally points to is replaced,
// staged beside that file.
//
// The data file is reached as a Place (place.h): the staging file is created
// in the directory descriptor that holds the replaced file, and renamed there,
// so a name swapped meanwhile can neither redirect the write nor the rename.
//
// The staging name is fixed for each data file, so two runs that replace the
// same file must not overlap; the programs hold the model's lock (modellock.h)
// for that.
//
// Results follow the C library: 0 for success, -1 for failure with errno set
// by the call that failed.
#ifndef SOLVIK_CORE_STAGEDFILE_H_
#define SOLVIK_CORE_STAGEDFILE_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "owners.h"
#include "place.h"

// The permission bits a data file that does not exist yet is created with,
// unless the caller chooses others.
constexpr mode_t kNewFileMode = 0666;

// The staging file of one data file, "<path>.$$$".
//
// Open, Write any number of times, then Commit. A StagedFile that is destroyed
// without a successful Commit removes its staging file, so every error path of
// a caller is a plain return.
class StagedFile {
 public:
  // The data file at `path`, resolved by Open.
  explicit StagedFile(const char* path);
  // The data file at a place already resolved.
  explicit StagedFile(Place target);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Follows the symbolic links of the data file's path to the file they end
  // at (as far as ResolvePlace, place.h, trusts them), then creates
  // that file's staging file anew: whatever stands at the staging name is removed first,
  // never reused or followed, and the file is created with O_EXCL and
  // O_NOFOLLOW. A directory at the staging path is refused (EISDIR), and so
  // is a data file that the caller may not write (EACCES, EROFS) or that has
  // several hard links and an owner the run does not trust (entrytrust.h).
  // Returns 0, or -1 with errno.
  int Open();

  // Appends bytes to the staging file (buffered). Short writes are continued and
  // interrupted calls retried. After the first failure every call fails with the
  // same errno. Returns 0, or -1 with errno.
  int Write(const void* pData, size_t nSize);
  int Write(const std::string& text) { return Write(text.data(), text.size()); }

  // Writes what is buffered, gives the staging file the data file's owner and
  // group where the run may, else its group alone where the run may (a
  // refusal, EPERM, is no failure), and its permission bits, flushes it to
  // disk, closes it, renames it onto the data file and flushes the directory.
  // Returns 0, or -1 with errno. A failure before the rename removes the
  // staging file and leaves the data file untouched; a failure of the
  // directory flush comes after the rename, so the data file then already
  // holds the new content. Commit is Prepare, Install and FlushDirectory in
  // turn.
  int Commit();

  // The steps of Commit, for a change of several files that replaces them
  // only when all of them are ready (transaction.h).
  // Prepare: everything up to the rename; the staging file is then complete
  // and flushed. A failure removes it.
  int Prepare();
  // Install: the rename. A failure leaves the staging file where it is.
  int Install();
  // Flushes the directory that holds the replaced file.
  int FlushDirectory() const;

  // The permission bits a data file that does not exist yet is created
  // with; kNewFileMode unless set. A file that exists keeps its own.
  void SetNewFileMode(mode_t nMode) { nNewFileMode_ = nMode; }

  // Gives up the staging file without removing it: a commit record names it
  // and the next run finishes the replacement.
  void Abandon() { bCreated_ = false; }

  // Removes the staging file this object created, without touching the data
  // file. errno is kept.
  void Discard();

  const std::string& path() const { return path_; }
  // The file that is replaced: the path itself, or where its links end (known
  // after Open).
  const Place& target() const { return target_; }
  const std::string& target_path() const { return target_.path; }
  const std::string& staging_path() const { return staging_.path; }

 private:
  int FlushBuffer();

  std::string path_;
  bool bResolved_ = false;  // target_ was given or found
  Place target_;
  Place staging_;
  UniqueFd fd_;
  std::string buffer_;
  int nError_ = 0;         // errno of the first failed write, 0 while none failed
  bool bCreated_ = false;  // the staging file exists and is ours to remove
  bool bTargetExists_ = false;
  mode_t nNewFileMode_ = kNewFileMode;
  struct stat targetStat_ {};  // of the replaced file, when it exists
};

// The staging path of a data file that a staging file replaces: "<file>.$$$".
std::string StagingPathOf(const std::string& targetPath);

// Flushes the directory that holds `path`, so that a rename or a new name in
// it survives a power cut. File systems that cannot flush a directory report
// EINVAL; there is nothing more to do on them. Returns 0, or -1 with errno.
int SyncParentDirectory(const std::string& path);

// Replaces the file at `path` by `size` bytes of `data` through a StagedFile;
// a file that does not exist yet is created with the permission bits
// nNewFileMode (SetNewFileMode). Returns 0, or -1 with errno; on failure the
// file at `path` is unchanged unless only the final directory flush failed.
int ReplaceFileContents(const char* pszPath, const void* pData, size_t nSize,
                        mode_t nNewFileMode = kNewFileMode);
int ReplaceFileContents(const std::string& path, const std::string& text,
                        mode_t nNewFileMode = kNewFileMode);

#endif  // SOLVIK_CORE_STAGEDFILE_H_
