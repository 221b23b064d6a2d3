// One change of a model's data files, all or nothing: after a failure, a kill
// or a power cut the model holds wholly the old files or wholly the new ones.
//
// Calling sequence (under the model's lock, modellock.h):
//
//   RecoverInterruptedChange(directory, paths);  // before the first read
//   FileTransaction change(directory);
//   StagedFile* pStaged = change.Stage(path);    // for each file to change
//   pStaged->Write(...);                         // its whole new content
//   change.Drop(pStaged);                        // if its bytes did not change
//   change.Commit();                             // replaces them all
//   (a transaction destroyed without a Commit removes its staging files)
//
// Commit first makes every staging file complete and flushed; a failure up to
// there removes them all and changes nothing. With more than one file it then
// writes a commit record, "<directory>/commit.$$$", naming the files, and
// only then renames the staging files onto them; the record goes when the
// last rename is flushed. A run killed between two renames leaves the record,
// and the next run, of either tool, finishes the renames before it reads
// anything (RecoverInterruptedChange). Staging files without a record are
// what a run left before its commit began: they are removed.
//
// Readers that take no lock read through ReadableViewOf, which sees a
// recorded change as already made.
//
// Results follow the C library: 0 for success, -1 with errno.
#ifndef SOLVIK_CORE_TRANSACTION_H_
#define SOLVIK_CORE_TRANSACTION_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "stagedfile.h"

class FileTransaction {
 public:
  explicit FileTransaction(const char* pszRecordDirectory);
  ~FileTransaction() = default;  // the staged files remove themselves
  FileTransaction(const FileTransaction&) = delete;
  FileTransaction& operator=(const FileTransaction&) = delete;

  // Opens the staging file of the data file at pszPath (StagedFile::Open).
  // Returns it, owned by the transaction, or null with errno.
  StagedFile* Stage(const char* pszPath);

  // Takes a staged file out of the change and removes it: its data file keeps
  // its bytes, its inode and its time stamps.
  void Drop(StagedFile* pStaged);

  // How many files the change replaces.
  size_t size() const { return staged_.size(); }

  // Replaces every staged file's data file. Returns 0; or -1 with errno when
  // a file could not be made ready (nothing changed) or a rename failed (the
  // record stays, and the next run finishes the change).
  int Commit();

 private:
  std::string recordPath_;
  std::vector<std::unique_ptr<StagedFile>> staged_;
};

// The path of the commit record of a data directory.
std::string CommitRecordPath(const char* pszDirectory);

// Finishes the change that a commit record in pszDirectory names, or, without
// a complete record, removes the staging files of the data files ppszPaths.
// Call it holding the model's lock. Returns 1 when it finished a change, 0
// when there was none, -1 with errno when it could not finish one.
int RecoverInterruptedChange(const char* pszDirectory, const std::vector<std::string>& paths);

// RecoverInterruptedChange for a model's data directory and its four data
// files, and pszOtherFile when not null (the settings tool's -rcfile).
int RecoverModelChange(const char* pszRoot, const char* pszModel,
                       const char* pszOtherFile = nullptr);

// What a reader without the lock reads: for each of `paths`, the path itself,
// or its complete staging file while a commit record names it (the change is
// committed, its renames may not be done yet).
struct ReadableView {
  std::vector<std::string> paths;
  bool bRecordPresent = false;
  std::string stamp;  // changes whenever a change is committed
};
ReadableView ReadableViewOf(const char* pszDirectory, const std::vector<std::string>& paths);

#endif  // SOLVIK_CORE_TRANSACTION_H_
