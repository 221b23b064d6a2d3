// Files reached through directory descriptors, never through names that can
// change under the run.
//
// A model's data directory may be open to a group of operators (entrytrust.h),
// and a member may swap, link or replace any name in it at any moment. So a
// run never looks a name up twice: it opens each directory on its way once, a
// component at a time, and judges and uses the same descriptor.
//
//  - A symbolic link is opened itself (O_PATH|O_NOFOLLOW), judged on that
//    descriptor's status (its owner, its hard links) and its target read
//    from that descriptor, so the link that was judged is the one followed.
//    Its target is resolved step by step from the directory that holds it.
//  - What a path finally names is a Place: the descriptor of the directory
//    that holds it and one name in it. Reading opens the name in that
//    directory without following a link; a staging file is created in it
//    with O_EXCL|O_NOFOLLOW and renamed there. Whatever a member swaps, a
//    write lands only in a directory this run opened and judged, and only
//    under a name the run created.
//
// Calling sequence:
//
//   Place place;
//   ResolvePlace(path, &place);          // or directory.Resolve(name, &place)
//   int fd = OpenPlaceForReading(place); // judged on the descriptor it returns
//   StagedFile staged(place);            // stagedfile.h
//
// Results follow the C library: 0 for success, -1 with errno; a refusal says
// one line first (RefuseEntry, entrytrust.h) and fails with EPERM.
#ifndef SOLVIK_CORE_PLACE_H_
#define SOLVIK_CORE_PLACE_H_

#include <memory>
#include <string>
#include <sys/stat.h>

#include "owners.h"

// An open directory: its descriptor (read-only where the run may read it, so
// that it can be flushed and locked), its status when opened, and the path
// it was reached by, for messages.
struct DirectoryHandle {
  UniqueFd fd;
  struct stat st {};
  std::string path;
};
using SharedDirectory = std::shared_ptr<const DirectoryHandle>;

// Where a file lies: one name in an open directory. The file need not exist
// (a new file, or a dangling link's target).
struct Place {
  SharedDirectory directory;
  std::string name;
  std::string path;  // directory's path and name, for messages

  int dirfd() const { return directory ? directory->fd.get() : -1; }
  // Whether the place lies in the same directory as `other`.
  bool SameDirectoryAs(const Place& other) const;
  // Whether two places name the same entry of the same directory.
  bool SameAs(const Place& other) const;
};

// The place "<name>.$$$" beside `place`: its staging file.
Place StagingPlaceOf(const Place& place);

// Opens the directory at pszPath (absolute, or relative to the working
// directory), a component at a time, following only trusted links. A run
// opens each directory once: a later call with the same path, and every
// ResolvePlace of a file in it, uses the same descriptor (the model's lock
// is on it, modellock.h). Returns 0, or -1 with errno.
int OpenDirectoryHandle(const char* pszPath, SharedDirectory* pDirectory);

// Forgets the directories opened so far, for a process that works on
// directories that are replaced between its runs (tests).
void ForgetOpenedDirectories();

// Resolves `path` (absolute, or relative to the working directory) to the
// place of the file its links finally point to. Every link on the way is
// judged as above and refused unless trusted (with bSayRefusal false it
// fails with EPERM and says nothing, and notes no failure: the caller only
// looks). Returns 0, or -1 with errno.
int ResolvePlace(const std::string& path, Place* pPlace, bool bSayRefusal = true);

// Resolves `name`, an entry of the open directory `directory`, as
// ResolvePlace does.
int ResolvePlaceIn(const SharedDirectory& directory, const std::string& name, Place* pPlace,
                   bool bSayRefusal = true);

// The status of what stands at the place now, without following a link
// (fstatat on the directory descriptor). Returns 0, or -1 with errno.
int StatPlace(const Place& place, struct stat* pStat);

// Opens the file at the place for reading, without following a link and
// without blocking, and judges the descriptor it opened: it must be a regular
// file (a directory opens, and its reads fail with EISDIR), not larger than a
// data file may be, and, with several hard links, one the run trusts
// (entrytrust.h). Returns the descriptor, or -1 with errno (EPERM after a
// refusal).
int OpenPlaceForReading(const Place& place);

// Judges a data file's status as OpenPlaceForReading does: a regular file
// within the size bound whose hard links the run trusts. Other kinds pass
// (the caller meets them). Returns 0, or RefuseEntry's -1.
int CheckDataFileStatus(const Place& place, const struct stat& st);

// Removes whatever stands at the place (not a directory: EISDIR), so that the
// caller can create it anew with O_EXCL. Nothing there is no failure.
// Returns 0, or -1 with errno.
int ClearPlace(const Place& place);

// Flushes the directory that holds the place. File systems that cannot flush
// a directory report EINVAL; there is nothing more to do on them.
int FlushPlaceDirectory(const Place& place);

#endif  // SOLVIK_CORE_PLACE_H_
