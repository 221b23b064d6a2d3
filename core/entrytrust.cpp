#include "entrytrust.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <unistd.h>

#include "datapaths.h"
#include "owners.h"
#include "place.h"
#include "version.h"

namespace {

// One run, one program: the refusal state lives as long as the process.
std::set<std::string> g_refused;

// The last failure the file layer noted.
struct FileFailure {
  std::string path;
  FileOperation operation = FileOperation::kOpen;
  int nError = 0;
};
FileFailure g_failure;

const char* OperationText(FileOperation operation) {
  switch (operation) {
    case FileOperation::kOpen:
      return "open";
    case FileOperation::kRead:
      return "read";
    case FileOperation::kCreate:
      return "create";
    case FileOperation::kWrite:
      return "write";
    case FileOperation::kReplace:
      return "replace";
    case FileOperation::kRemove:
      return "remove";
    case FileOperation::kFlush:
      return "flush";
    case FileOperation::kRun:
      return "run";
  }
  return "use";
}

}  // namespace

void NoteFileFailure(const std::string& path, FileOperation operation) {
  const int nError = errno;
  g_failure.path = path;
  g_failure.operation = operation;
  g_failure.nError = nError;
  errno = nError;
}

void ForgetFileFailure() { g_failure.path.clear(); }

void SayFileFailure(int nError, const std::string& fallback) {
  if (EntryRefused()) return;
  fflush(stdout);
  if (g_failure.nError == nError && !g_failure.path.empty()) {
    fprintf(stderr, "%s: %s: cannot %s: %s\n", ProgramName(), g_failure.path.c_str(),
            OperationText(g_failure.operation), strerror(nError));
  } else if (!fallback.empty()) {
    fprintf(stderr, "%s: %s: %s\n", ProgramName(), fallback.c_str(), strerror(nError));
  } else {
    fprintf(stderr, "%s: %s\n", ProgramName(), strerror(nError));
  }
  fflush(stderr);
}

bool EntryRefused() { return !g_refused.empty(); }

int RefuseEntry(const std::string& path, const std::string& why) {
  if (g_refused.insert(path).second) {
    fprintf(stderr, "%s: %s: %s\n", ProgramName(), path.c_str(), why.c_str());
    fflush(stderr);
  }
  errno = EPERM;
  return -1;
}

bool IsTrustedOwner(uid_t nOwner, uid_t nDirectoryOwner) {
  return nOwner == 0 || nOwner == geteuid() || nOwner == nDirectoryOwner;
}

int CheckLink(const std::string& path, const struct stat& st, uid_t nDirectoryOwner,
              bool bSayRefusal) {
  std::string why;
  if (!IsTrustedOwner(st.st_uid, nDirectoryOwner)) {
    why = "a symbolic link of uid " + std::to_string(st.st_uid) +
          ": not followed (only root's, the directory owner's and your own are)";
  } else if (st.st_nlink > 1) {
    why = "a symbolic link with " + std::to_string(st.st_nlink) + " hard links: not followed";
  } else {
    return 0;
  }
  // The quiet way leaves g_refused alone, so EntryRefused does not count it.
  if (!bSayRefusal) {
    errno = EPERM;
    return -1;
  }
  return RefuseEntry(path, why);
}

int CheckLinkedFile(const std::string& path, const struct stat& st, uid_t nDirectoryOwner) {
  // A file with a single link passes whoever owns it.
  if (st.st_nlink <= 1 || IsTrustedOwner(st.st_uid, nDirectoryOwner)) return 0;
  return RefuseEntry(path, "a file of uid " + std::to_string(st.st_uid) + " with " +
                               std::to_string(st.st_nlink) +
                               " hard links: not used (only root's, the directory owner's "
                               "and your own are)");
}

int ClearName(const std::string& path) {
  // Looking first spares an unlink that would find nothing, the usual case.
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : -1;
  // ENOENT here means the name vanished after lstat, which is the wanted result.
  return unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : -1;
}

int OpenDataFileForReading(const char* pszPath) {
  Place place;
  if (ResolvePlace(pszPath, &place) != 0) return -1;
  return OpenPlaceForReading(place);
}
