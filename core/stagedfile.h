// Safe replacement of the administrator's data files, shared by both programs.
//
// A data file is never edited in place and never missing or partial: the new
// content goes to a staging file "<path>.$$$" beside it, which is written,
// checked, set to mode 0666, flushed to disk and closed, and then renamed onto
// the data file in one step. The directory is flushed last. Any failure before
// the rename removes the staging file and leaves the data file as it was.
//
// Results follow the C library: 0 for success, -1 for failure with errno set
// by the call that failed.
#ifndef SOLVIK_CORE_STAGEDFILE_H_
#define SOLVIK_CORE_STAGEDFILE_H_

#include <cstddef>
#include <cstdio>
#include <string>

#include "owners.h"

// The staging file of one data file, "<path>.$$$".
//
// Open, Write any number of times, then Commit. A StagedFile that is destroyed
// without a successful Commit removes its staging file, so every error path of
// a caller is a plain return.
class StagedFile {
 public:
  explicit StagedFile(const char* path);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Creates the staging file, or empties one left by an earlier run. A symbolic
  // link or a directory at the staging path is refused (ELOOP, EISDIR), and so
  // is a data file that the caller may not write (EACCES, EROFS).
  // Returns 0, or -1 with errno.
  int Open();

  // Appends bytes to the staging file (buffered). Short writes are continued and
  // interrupted calls retried. After the first failure every call fails with the
  // same errno. Returns 0, or -1 with errno.
  int Write(const void* data, size_t size);
  int Write(const std::string& text) { return Write(text.data(), text.size()); }

  // Writes what is buffered, sets mode 0666, flushes the file to disk, closes it,
  // renames it onto the data file and flushes the directory. Returns 0, or -1
  // with errno. A failure before the rename removes the staging file and leaves
  // the data file untouched; a failure of the directory flush comes after the
  // rename, so the data file then already holds the new content.
  int Commit();

  // Removes the staging file this object created, without touching the data
  // file. errno is kept.
  void Discard();

  const std::string& path() const { return path_; }
  const std::string& staging_path() const { return staging_path_; }

 private:
  int FlushBuffer();

  std::string path_;
  std::string staging_path_;
  UniqueFd fd_;
  std::string buffer_;
  int error_ = 0;         // errno of the first failed write, 0 while none failed
  bool created_ = false;  // the staging file exists and is ours to remove
};

// Replaces the file at `path` by `size` bytes of `data` through a StagedFile.
// Returns 0, or -1 with errno; on failure the file at `path` is unchanged
// unless only the final directory flush failed.
int ReplaceFileContents(const char* path, const void* data, size_t size);

#endif  // SOLVIK_CORE_STAGEDFILE_H_
