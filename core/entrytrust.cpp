#include "entrytrust.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <set>
#include <unistd.h>

#include "datapaths.h"
#include "owners.h"

namespace {

// One run, one program: the refusal state lives as long as the process.
std::string g_program;
std::set<std::string> g_refused;

}  // namespace

void SetRefusalProgram(const char* pszProgram) { g_program = BaseName(pszProgram); }

bool EntryRefused() { return !g_refused.empty(); }

int RefuseEntry(const std::string& path, const std::string& why) {
  if (g_refused.insert(path).second) {
    fprintf(stderr, "%s: %s: %s\n", g_program.c_str(), path.c_str(), why.c_str());
    fflush(stderr);
  }
  errno = EPERM;
  return -1;
}

bool IsTrustedOwner(uid_t nOwner, uid_t nDirectoryOwner) {
  return nOwner == 0 || nOwner == geteuid() || nOwner == nDirectoryOwner;
}

int CheckLinkedFile(const std::string& path, const struct stat& st) {
  if (st.st_nlink <= 1) return 0;
  struct stat dir;
  if (stat(DirectoryOf(path).c_str(), &dir) != 0) return -1;
  if (IsTrustedOwner(st.st_uid, dir.st_uid)) return 0;
  return RefuseEntry(path, "a file of uid " + std::to_string(st.st_uid) + " with " +
                               std::to_string(st.st_nlink) +
                               " hard links: not used (only root's, the directory owner's "
                               "and your own are)");
}

int ClearName(const std::string& path) {
  // Looking first spares an unlink that would find nothing, the usual case.
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : -1;
  return unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : -1;
}

int ResolveFinalLink(const std::string& path, std::string* pTarget, bool bSayRefusal) {
  // The kernel's own limit on links followed in one lookup.
  constexpr int kMaxLinks = 40;
  std::string current = path;
  for (int nLinks = 0;; ++nLinks) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0) {
      if (errno != ENOENT) return -1;
      break;
    }
    if (!S_ISLNK(st.st_mode)) break;
    if (nLinks == kMaxLinks) {
      errno = ELOOP;
      return -1;
    }
    struct stat dir;
    if (stat(DirectoryOf(current).c_str(), &dir) != 0) return -1;
    if (!IsTrustedOwner(st.st_uid, dir.st_uid)) {
      if (!bSayRefusal) {
        errno = EPERM;
        return -1;
      }
      return RefuseEntry(current, "a symbolic link of uid " + std::to_string(st.st_uid) +
                                      ": not followed (only root's, the directory owner's and "
                                      "your own are)");
    }
    // st_size is 0 for links of some file systems: grow until it fits.
    std::string link(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 256, '\0');
    ssize_t n;
    while ((n = readlink(current.c_str(), &link[0], link.size())) >=
           static_cast<ssize_t>(link.size())) {
      link.resize(link.size() * 2);
    }
    if (n < 0) return -1;
    link.resize(static_cast<size_t>(n));
    current = link[0] == '/' ? link : DirectoryPrefix(current) + link;
  }
  *pTarget = current;
  return 0;
}

int OpenDataFileForReading(const char* pszPath) {
  std::string target;
  if (ResolveFinalLink(pszPath, &target) != 0) return -1;
  const int nRaw =
      RetryOnInterrupt(open, target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (nRaw < 0) return -1;
  UniqueFd fd(nRaw);
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return -1;
  // A directory opens, and its first read fails with EISDIR, as it always
  // did; anything else but a regular file could block or never end.
  if (S_ISDIR(st.st_mode)) return fd.Release();
  if (!S_ISREG(st.st_mode)) return RefuseEntry(target, "not a regular file: not read");
  if (CheckLinkedFile(target, st) != 0) return -1;
  return fd.Release();
}
