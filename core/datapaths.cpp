#include "datapaths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int BuildDataPath(DataPath* pPath, const char* pszRoot, const char* pszModel, DataFile file) {
  const char* m = pszModel;
  char* out = pPath->sz;
  const size_t size = sizeof pPath->sz;
  int n = -1;
  switch (file) {
    case DataFile::kFunction:
      n = snprintf(out, size, "%s/%s/bin/inf/sv%sfunc", pszRoot, m, m);
      break;
    case DataFile::kRc:
      n = snprintf(out, size, "%s/%s/bin/inf/sv%src", pszRoot, m, m);
      break;
    case DataFile::kPaperinf:
      n = snprintf(out, size, "%s/%s/bin/inf/paperinf%s", pszRoot, m, m);
      break;
    case DataFile::kImagingArea:
      n = snprintf(out, size, "%s/%s/bin/inf/ImagingArea", pszRoot, m);
      break;
    case DataFile::kCompanion:
      n = snprintf(out, size, "%s/%s/bin/lpd/svpapertoolcups", pszRoot, m);
      break;
    case DataFile::kShippedRc:
      n = snprintf(out, size, "%s/%s/share/defaults/sv%src", pszRoot, m, m);
      break;
  }
  if (n < 0 || static_cast<size_t>(n) >= size) {
    errno = ENAMETOOLONG;
    return -1;
  }
  return 0;
}

int BuildDataDirectoryPath(DataPath* pPath, const char* pszRoot, const char* pszModel) {
  int n = snprintf(pPath->sz, sizeof pPath->sz, "%s/%s/bin/inf", pszRoot, pszModel);
  if (n < 0 || static_cast<size_t>(n) >= sizeof pPath->sz) {
    errno = ENAMETOOLONG;
    return -1;
  }
  return 0;
}

int BuildModelDataPaths(const char* pszRoot, const char* pszModel,
                        std::vector<std::string>* pPaths) {
  pPaths->clear();
  for (DataFile file :
       {DataFile::kFunction, DataFile::kRc, DataFile::kPaperinf, DataFile::kImagingArea}) {
    DataPath path;
    // The paths added before a failure stay in the list, so it is complete only when 0 is
    // returned.
    if (BuildDataPath(&path, pszRoot, pszModel, file) != 0) return -1;
    pPaths->push_back(path.sz);
  }
  return 0;
}

const char* BaseName(const char* pszPath) {
  if (pszPath == nullptr) return "";
  const char* pszSlash = strrchr(pszPath, '/');
  return pszSlash != nullptr ? pszSlash + 1 : pszPath;
}

std::string DirectoryOf(const std::string& path) {
  const size_t nSlash = path.rfind('/');
  if (nSlash == std::string::npos) return ".";
  // For "/a" the part before the slash is empty, so the root is returned by name.
  return nSlash == 0 ? "/" : path.substr(0, nSlash);
}

std::string DirectoryPrefix(const std::string& path) {
  const size_t nSlash = path.rfind('/');
  // Keeps the slash, so the prefix and BaseName join to the path again: "a/b" gives "a/" and "b".
  return nSlash == std::string::npos ? std::string() : path.substr(0, nSlash + 1);
}
