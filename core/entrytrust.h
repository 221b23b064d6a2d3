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
//  - what is opened to be read is a regular file (a fifo would hang the run),
//    opened without following a link at the last name and without blocking.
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

// The name refusal lines begin with: the last element of pszProgram. Both
// tools set it first thing; it is empty until then.
void SetRefusalProgram(const char* pszProgram);

// Whether this run refused an entry (and said so).
bool EntryRefused();

// Says once for `path` why it is refused, marks the run, and returns -1 with
// errno EPERM.
int RefuseEntry(const std::string& path, const std::string& why);

// Whether a link, or a multiply linked file, owned by nOwner in a directory
// owned by nDirectoryOwner may be used by this run.
bool IsTrustedOwner(uid_t nOwner, uid_t nDirectoryOwner);

// Checks a regular data file found at `path` with status `st` (from lstat or
// fstat): a file with several hard links must pass IsTrustedOwner against
// the directory that holds `path`. Returns 0, or RefuseEntry's -1.
int CheckLinkedFile(const std::string& path, const struct stat& st);

// Removes whatever stands at `path` (a file, a link, a fifo; not a
// directory: EISDIR), so that the caller can create it anew with O_EXCL.
// Nothing there is no failure. Returns 0, or -1 with errno.
int ClearName(const std::string& path);

// Follows the symbolic links that `path` ends in, as many as the system
// allows, to the name of the file they finally point to; a path that names no
// link comes back as it is. A name that does not exist yet (a new file, a
// dangling link's target) ends the search. A link that belongs to neither
// root, the user running the tool nor the owner of its directory is refused
// and not followed (with bSayRefusal false it fails with EPERM
// and says nothing). Returns 0, or -1 with errno.
int ResolveFinalLink(const std::string& path, std::string* pTarget, bool bSayRefusal = true);

// Opens a data file for reading: its symbolic links followed as
// ResolveFinalLink allows, the file they end at opened with O_NOFOLLOW and
// O_NONBLOCK, refused unless it is a regular file that passes
// CheckLinkedFile (a directory opens, and its reads fail with EISDIR). Returns the descriptor, or
// -1 with errno (EPERM after a refusal).
int OpenDataFileForReading(const char* pszPath);

#endif  // SOLVIK_CORE_ENTRYTRUST_H_
