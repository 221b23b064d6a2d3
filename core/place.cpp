#include "place.h"

#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <map>
#include <unistd.h>
#include <utility>

#include "datapaths.h"
#include "entrytrust.h"

namespace {

// The kernel's own limit on links followed in one lookup.
constexpr int kMaxLinks = 40;

// Takes nFd (closed on failure) as a directory handle reached by `path`,
// with its status pStat when the caller has it.
int MakeHandle(int nFd, std::string path, SharedDirectory* pDirectory,
               const struct stat* pStat = nullptr) {
  if (nFd < 0) return -1;
  auto handle = std::make_shared<DirectoryHandle>();
  handle->fd.Reset(nFd);
  if (pStat != nullptr) {
    handle->st = *pStat;
  } else if (fstat(nFd, &handle->st) != 0) {
    return -1;
  }
  handle->path = std::move(path);
  *pDirectory = std::move(handle);
  return 0;
}

// The directory as a descriptor that can be flushed and locked. The walk
// holds O_PATH descriptors, which need no read access to a directory on the
// way; where the run may not read the last one, its O_PATH descriptor stays
// and what needs more of it fails as it would by name.
int ReopenReadable(SharedDirectory* pDirectory) {
  const int nFd =
      RetryOnInterrupt(openat, (*pDirectory)->fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (nFd < 0) return errno == EACCES ? 0 : -1;
  const struct stat st = (*pDirectory)->st;  // the same directory
  return MakeHandle(nFd, (*pDirectory)->path, pDirectory, &st);
}

std::string Joined(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// Splits a path into its components ("." and empty ones left out), in front
// of `rest`.
void PushComponents(const std::string& path, std::deque<std::string>* pRest) {
  std::deque<std::string> parts;
  size_t nPos = 0;
  while (nPos <= path.size()) {
    size_t nSlash = path.find('/', nPos);
    if (nSlash == std::string::npos) nSlash = path.size();
    std::string part = path.substr(nPos, nSlash - nPos);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    nPos = nSlash + 1;
  }
  pRest->insert(pRest->begin(), parts.begin(), parts.end());
}

// Where a path starts: the root directory or the working directory.
int StartOf(const std::string& path, SharedDirectory* pDirectory) {
  const bool bAbsolute = !path.empty() && path[0] == '/';
  const int nFd =
      RetryOnInterrupt(openat, AT_FDCWD, bAbsolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  return MakeHandle(nFd, bAbsolute ? "/" : "", pDirectory);
}

// Reads the target of the link open at nLinkFd (O_PATH|O_NOFOLLOW).
int ReadLinkTarget(int nLinkFd, const struct stat& st, std::string* pTarget) {
  // st_size is 0 for links of some file systems: grow until it fits.
  std::string link(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 256, '\0');
  ssize_t n;
  while ((n = readlinkat(nLinkFd, "", &link[0], link.size())) >=
         static_cast<ssize_t>(link.size())) {
    link.resize(link.size() * 2);
  }
  if (n < 0) return -1;
  link.resize(static_cast<size_t>(n));
  *pTarget = std::move(link);
  return 0;
}

// Opens `name` in `directory` as the walk needs it: a symbolic link as the
// link itself, anything else as a path descriptor. Returns the descriptor
// with *pStat its status, or -1 with errno.
int OpenStep(const DirectoryHandle& directory, const std::string& name, struct stat* pStat) {
  const int nRaw =
      RetryOnInterrupt(openat, directory.fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (nRaw < 0) return -1;
  UniqueFd fd(nRaw);
  if (fstat(fd.get(), pStat) != 0) return -1;
  return fd.Release();
}

// Walks `rest` from `directory`. With bWantDirectory the walk must end at a
// directory, which *pDirectory receives; otherwise its last name is the
// place, *pPlace, in the directory that holds it. `display` is the path the
// caller knows; a link at the last name replaces it by its target, taken
// from where the link stands, so that messages name what the run reached.
//
// The last name is only looked at (fstatat) unless it is a link: the file
// itself is judged on the descriptor that reads it (OpenPlaceForReading), so
// a walk adds no open of a data file to a run.
int Walk(SharedDirectory directory, std::deque<std::string> rest, std::string display,
         bool bWantDirectory, bool bSayRefusal, SharedDirectory* pDirectory, Place* pPlace) {
  int nLinks = 0;
  bool bMoved = false;  // whether `directory` is one this walk opened
  while (!rest.empty()) {
    const std::string name = std::move(rest.front());
    rest.pop_front();
    const bool bLast = rest.empty();
    struct stat st;
    UniqueFd fd;
    if (bLast && !bWantDirectory) {
      if (fstatat(directory->fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return -1;
        rest.push_front(name);  // a new file
        break;
      }
      if (!S_ISLNK(st.st_mode)) {
        rest.push_front(name);  // the place itself
        break;
      }
    }
    fd.Reset(OpenStep(*directory, name, &st));
    if (fd.get() < 0) return -1;
    if (S_ISLNK(st.st_mode)) {
      const std::string linkPath = bLast ? display : Joined(directory->path, name);
      if (CheckLink(linkPath, st, directory->st.st_uid, bSayRefusal) != 0) return -1;
      if (++nLinks > kMaxLinks) {
        errno = ELOOP;
        return -1;
      }
      std::string target;
      if (ReadLinkTarget(fd.get(), st, &target) != 0) return -1;
      const bool bAbsolute = !target.empty() && target[0] == '/';
      if (bLast) display = bAbsolute ? target : DirectoryPrefix(display) + target;
      if (bAbsolute) {
        if (StartOf(target, &directory) != 0) return -1;
        bMoved = true;
      }
      PushComponents(target, &rest);
      continue;
    }
    if (bLast && !bWantDirectory) {
      rest.push_front(name);  // a link swapped for a file meanwhile: judged when opened
      break;
    }
    if (!S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      return -1;
    }
    if (MakeHandle(fd.Release(), Joined(directory->path, name), &directory, &st) != 0) return -1;
    bMoved = true;
  }
  if ((bMoved || bWantDirectory) && ReopenReadable(&directory) != 0) return -1;
  if (bWantDirectory) {
    // The handle is this walk's own: it takes the path the caller knows it by.
    std::const_pointer_cast<DirectoryHandle>(directory)->path = display;
    *pDirectory = std::move(directory);
    return 0;
  }
  if (rest.empty()) {
    errno = EISDIR;  // the path ends at a directory, not at a file in one
    return -1;
  }
  pPlace->name = rest.front();
  pPlace->path = display;
  pPlace->directory = std::move(directory);
  return 0;
}

// The directories this run has opened, by the path they were opened by: a
// run opens the model's directory once (for its lock) and reaches every file
// of the model through that one descriptor, whatever is renamed meanwhile.
std::map<std::string, SharedDirectory>& OpenedDirectories() {
  static std::map<std::string, SharedDirectory> opened;
  return opened;
}

}  // namespace

bool Place::SameDirectoryAs(const Place& other) const {
  return directory && other.directory && directory->st.st_dev == other.directory->st.st_dev &&
         directory->st.st_ino == other.directory->st.st_ino;
}

bool Place::SameAs(const Place& other) const {
  return SameDirectoryAs(other) && name == other.name;
}

Place StagingPlaceOf(const Place& place) {
  return Place{place.directory, place.name + ".$$$", place.path + ".$$$"};
}

int OpenDirectoryHandle(const char* pszPath, SharedDirectory* pDirectory) {
  auto& opened = OpenedDirectories();
  const auto found = opened.find(pszPath);
  if (found != opened.end()) {
    *pDirectory = found->second;
    return 0;
  }
  SharedDirectory start;
  std::deque<std::string> rest;
  PushComponents(pszPath, &rest);
  if (StartOf(pszPath, &start) != 0 ||
      Walk(std::move(start), std::move(rest), pszPath, true, true, pDirectory, nullptr) != 0) {
    NoteFileFailure(pszPath, FileOperation::kOpen);
    return -1;
  }
  opened[pszPath] = *pDirectory;
  return 0;
}

void ForgetOpenedDirectories() { OpenedDirectories().clear(); }

namespace {

// ResolvePlace's walk.
int WalkToPlace(const std::string& path, Place* pPlace, bool bSayRefusal) {
  // A file of a directory the run has opened is reached through it.
  const auto found = OpenedDirectories().find(DirectoryOf(path));
  if (found != OpenedDirectories().end() && path.back() != '/') {
    return Walk(found->second, {BaseName(path.c_str())}, path, false, bSayRefusal, nullptr, pPlace);
  }
  SharedDirectory start;
  if (StartOf(path, &start) != 0) return -1;
  std::deque<std::string> rest;
  PushComponents(path, &rest);
  return Walk(std::move(start), std::move(rest), path, false, bSayRefusal, nullptr, pPlace);
}

}  // namespace

int ResolvePlace(const std::string& path, Place* pPlace, bool bSayRefusal) {
  if (WalkToPlace(path, pPlace, bSayRefusal) == 0) return 0;
  if (bSayRefusal) NoteFileFailure(path, FileOperation::kOpen);
  return -1;
}

int ResolvePlaceIn(const SharedDirectory& directory, const std::string& name, Place* pPlace,
                   bool bSayRefusal) {
  std::deque<std::string> rest;
  PushComponents(name, &rest);
  const std::string path = Joined(directory->path, name);
  if (Walk(directory, std::move(rest), path, false, bSayRefusal, nullptr, pPlace) == 0) return 0;
  if (bSayRefusal) NoteFileFailure(path, FileOperation::kOpen);
  return -1;
}

int StatPlace(const Place& place, struct stat* pStat) {
  return fstatat(place.dirfd(), place.name.c_str(), pStat, AT_SYMLINK_NOFOLLOW);
}

int CheckDataFileStatus(const Place& place, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return 0;
  if (st.st_size > kMaxDataFileSize) {
    return RefuseEntry(place.path, "a file of " + std::to_string(st.st_size) +
                                       " bytes: not read (a data file holds at most " +
                                       std::to_string(kMaxDataFileSize) + " bytes)");
  }
  return CheckLinkedFile(place.path, st, place.directory->st.st_uid);
}

int OpenPlaceForReading(const Place& place) {
  const int nRaw = RetryOnInterrupt(openat, place.dirfd(), place.name.c_str(),
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (nRaw < 0) {
    NoteFileFailure(place.path, FileOperation::kOpen);
    return -1;
  }
  UniqueFd fd(nRaw);
  struct stat st;
  if (fstat(fd.get(), &st) != 0) {
    NoteFileFailure(place.path, FileOperation::kOpen);
    return -1;
  }
  // A directory opens, and its first read fails with EISDIR, as it always
  // did; anything else but a regular file could block or never end.
  if (S_ISDIR(st.st_mode)) return fd.Release();
  if (!S_ISREG(st.st_mode)) return RefuseEntry(place.path, "not a regular file: not read");
  if (CheckDataFileStatus(place, st) != 0) return -1;
  return fd.Release();
}

int ClearPlace(const Place& place) {
  // Looking first spares an unlink that would find nothing, the usual case.
  struct stat st;
  if (StatPlace(place, &st) != 0) return errno == ENOENT ? 0 : -1;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return -1;
  }
  return unlinkat(place.dirfd(), place.name.c_str(), 0) == 0 || errno == ENOENT ? 0 : -1;
}

int FlushPlaceDirectory(const Place& place) {
  if (RetryOnInterrupt(fsync, place.dirfd()) != 0 && errno != EINVAL) {
    NoteFileFailure(place.directory->path, FileOperation::kFlush);
    return -1;
  }
  return 0;
}
