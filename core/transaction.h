// One change of a model's data files, all or nothing: after a failure, a kill
// or a power cut the model holds wholly the old files or wholly the new ones.
//
// Calling sequence (under the model's lock, modellock.h):
//
//   RecoverModelChange(root, model);             // before the first read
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
// Readers that take no lock read through OpenReadableView, which sees a
// recorded change as already made.
//
// Everything in the directory may have been put there by a member of a group
// the administrator opened it to (entrytrust.h): the record is opened without
// following links or blocking, recovery renames only staging files of the
// model's own data files, and staging files and records are always created
// anew.
//
// Results follow the C library: 0 for success, -1 with errno.
#ifndef SOLVIK_CORE_TRANSACTION_H_
#define SOLVIK_CORE_TRANSACTION_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "linereader.h"
#include "place.h"
#include "stagedfile.h"

class FileTransaction {
 public:
  explicit FileTransaction(const char* pszRecordDirectory);
  ~FileTransaction() = default;  // the staged files remove themselves
  FileTransaction(const FileTransaction&) = delete;
  FileTransaction& operator=(const FileTransaction&) = delete;

  // Opens the staging file of the data file at pszPath (StagedFile::Open),
  // reached from the handle of the record's directory when it lies there.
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
  std::string recordDirectory_;
  Place record_;  // the record's place, once the first file is staged
  std::vector<std::unique_ptr<StagedFile>> staged_;
  std::vector<std::string> names_;  // each staged file's entry in the directory
};

// The path of the commit record of a data directory.
std::string CommitRecordPath(const char* pszDirectory);

// What the bytes of a commit record say.
enum class RecordState {
  kCutShort,  // not a whole record: no rename of its change was made
  kComplete,  // a whole record; the files it names are in the targets
};
RecordState ParseCommitRecord(const std::string& text, std::vector<std::string>* pTargets);

// A complete record is used only when everything it names is the model's
// own: each target is one of the files that `recordable` (the model's four
// data files, BuildModelDataPaths) end at, and each staging file that is
// still there is a regular file with one link. The record itself must be a
// regular file of a record's size. Anything else is refused with one line
// naming the record (entrytrust.h), and nothing is renamed.

// The record names each file by its entry in pszDirectory, and the next run
// resolves that entry as it resolves the data file, through the directory's
// handle.

// Finishes the change that the commit record in pszDirectory names, or,
// without a complete record, removes the staging files of `recordable` and
// `others` (the settings tool's -rcfile). Call it holding the model's lock.
// Returns 1 when it finished a change, 0 when there was none, -1 with errno
// when it could not finish one or refused the record (EntryRefused()).
int RecoverInterruptedChange(const char* pszDirectory, const std::vector<std::string>& recordable,
                             const std::vector<std::string>& others = {});

// RecoverInterruptedChange for a model's data directory and its four data
// files, and pszOtherFile when not null (the settings tool's -rcfile).
int RecoverModelChange(const char* pszRoot, const char* pszModel,
                       const char* pszOtherFile = nullptr);

// Checks the model's four data files before a change of several of them asks
// anything of the CUPS queue: each is refused as OpenDataFileForReading would
// refuse it (an untrusted link or hard link, not a regular file), and so is
// one that ends at the same file as a data file of another model (links made
// by an administrator): each model's lock and record cover its own directory
// only, so such a change could neither be kept whole against the other
// model's runs nor be finished by them. A file that is missing is left to the
// change to report. Returns 0, or -1 after RefuseEntry.
int CheckDataFilesForChange(const char* pszRoot, const char* pszModel);

// What a reader without the lock reads: for each of `paths`, the path itself,
// or its complete staging file while a commit record names it (the change is
// committed, its renames may not be done yet). A record refused as above is
// said once and passed over: the files are read as they are.
struct ReadableView {
  std::vector<std::string> paths;  // for messages
  std::vector<Place> places;       // what is read
  std::vector<bool> bResolved;     // whether places[i] was resolved
  bool bRecordPresent = false;
  std::string stamp;   // changes whenever a change is committed
  size_t nFailed = 0;  // after OpenReadableView failed: the file it could not open
};
ReadableView ReadableViewOf(const char* pszDirectory, const std::vector<std::string>& recordable,
                            const std::vector<std::string>& paths);

// Opens each of `paths` as the view shows it into pInputs[0 .. paths.size()).
// A committed change can finish between the view and an open, and take a
// staging file's name away: then it looks again, a few times. Returns 0 with
// *pView the view opened, or -1 with errno and pView->nFailed.
int OpenReadableView(const char* pszDirectory, const std::vector<std::string>& recordable,
                     const std::vector<std::string>& paths, LineInput* pInputs,
                     ReadableView* pView);

// The stamp of the view now: a reader compares it with the one it read
// under, and reads again when a change was committed meanwhile.
std::string CurrentViewStamp(const char* pszDirectory, const std::vector<std::string>& recordable,
                             const std::vector<std::string>& paths);

#endif  // SOLVIK_CORE_TRANSACTION_H_
