// What a run accepts of what it finds in a model's data directory.
//
// Administrators may open a model's directory to a group of operators, and
// root still runs the same tools there. So every name in the directory, and
// every name a data file's links lead through, is input from a less trusted
// user; the rules follow what the kernel does in sticky directories
// (fs.protected_symlinks, fs.protected_hardlinks):
//
//  - a symbolic link is followed only when it belongs to root, to the user
//    running the tool or to the owner of the directory that holds it: links
//    an administrator made as root keep working, a link a group member made
//    is never followed by anyone else's run;
//  - a data file with more than one hard link is used by the same rule on
//    its owner: root never copies another user's file into the model's data;
//  - a symbolic link with more than one hard link is never followed: its
//    relative target would be resolved from a directory its owner did not
//    choose;
//  - what is opened to be read is a regular file (a fifo would hang the run)
//    of at most kMaxDataFileSize bytes, opened without following a link at
//    the last name and without blocking, and judged on the descriptor read.
//
// Each rule is applied to the status of the descriptor the run then uses
// (place.h), never to a name looked up a second time.
//
// A refusal prints one line on standard error,
//   "<program>: <path>: <why>"
// once per path, fails the call with errno EPERM, and marks the run: the
// tools then end with status 255 without a line of their own, having changed
// nothing (a refusal comes before the first rename).
#ifndef SOLVIK_CORE_ENTRYTRUST_H_
#define SOLVIK_CORE_ENTRYTRUST_H_

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// Whether this run refused an entry (and said so).
bool EntryRefused();

// Says once for `path` why it is refused, marks the run, and returns -1 with
// errno EPERM.
int RefuseEntry(const std::string& path, const std::string& why);

// A file operation that failed, for the line that says so.
enum class FileOperation { kOpen, kRead, kCreate, kWrite, kReplace, kRemove, kFlush, kRun };

// Notes that `operation` on `path` failed with the current errno, which is
// kept. The file layer notes each failure where it knows the file; a tool
// that fails for a file then names it (SayFileFailure).
void NoteFileFailure(const std::string& path, FileOperation operation);

// Forgets the failure noted last, where the caller takes it for no failure
// of the run (a directory or file looked for that may be missing).
void ForgetFileFailure();

// Says on standard error which file a failure with errno nError was about:
//   "<program>: <path>: cannot <operation>: <error text>"
// for the file noted last when that failure had errno nError, else
//   "<program>: <fallback>: <error text>"  ("<program>: <error text>" for an
// empty fallback). Nothing when the run refused an entry: its refusal said
// why.
void SayFileFailure(int nError, const std::string& fallback);

// Whether a link, or a multiply linked file, owned by nOwner in a directory
// owned by nDirectoryOwner may be used by this run.
bool IsTrustedOwner(uid_t nOwner, uid_t nDirectoryOwner);

// The largest data file a run reads. Far above any model's files (a model
// with a million custom label formats holds well under a tenth of it), and
// small enough that a file made huge, or sparse, by a member is refused
// before a byte of it is read rather than read for minutes into memory.
constexpr off_t kMaxDataFileSize = off_t{256} << 20;

// Judges a symbolic link found at `path` with status `st` (of the link
// itself, from the descriptor that then reads its target) in a directory
// owned by nDirectoryOwner: it must pass IsTrustedOwner, and have one hard
// link, since a link's relative target is resolved from where it stands and
// a hard link of it stands where its owner did not put it. With bSayRefusal
// false a refusal fails with EPERM and says nothing. Returns 0, or -1.
int CheckLink(const std::string& path, const struct stat& st, uid_t nDirectoryOwner,
              bool bSayRefusal);

// Checks a regular data file found at `path` with status `st` (from fstat on
// the descriptor the run uses) in a directory owned by nDirectoryOwner: a
// file with several hard links must pass IsTrustedOwner. Returns 0, or
// RefuseEntry's -1.
int CheckLinkedFile(const std::string& path, const struct stat& st, uid_t nDirectoryOwner);

// Removes whatever stands at `path` (a file, a link, a fifo; not a
// directory: EISDIR), so that the caller can create it anew with O_EXCL.
// Nothing there is no failure. For directories of root's outside a model's
// data directory; inside one, places are cleared through their directory
// (place.h). Returns 0, or -1 with errno.
int ClearName(const std::string& path);

// Opens a data file for reading: its path resolved as ResolvePlace allows
// (place.h), then opened and judged as OpenPlaceForReading does. Returns the
// descriptor, or -1 with errno (EPERM after a refusal).
int OpenDataFileForReading(const char* pszPath);

#endif  // SOLVIK_CORE_ENTRYTRUST_H_
