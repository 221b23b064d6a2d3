// Where a model's files lie under the data root:
//   <root>/<model>/bin/inf/sv<model>func     function file
//   <root>/<model>/bin/inf/sv<model>rc       rc file
//   <root>/<model>/bin/inf/paperinf<model>   paper information file
//   <root>/<model>/bin/inf/ImagingArea       imaging-area file
//   <root>/<model>/bin/lpd/svpapertoolcups   companion tool
//   <root>/<model>/share/defaults/sv<model>rc  the rc file as the package ships it
// and the data files' directory <root>/<model>/bin/inf, which holds the
// model's lock (modellock.h).
#ifndef SOLVIK_CORE_DATAPATHS_H_
#define SOLVIK_CORE_DATAPATHS_H_

#include <cstddef>
#include <string>
#include <vector>

// Paths and message subjects are built in buffers of this size: at most 1024
// characters and the terminator.
constexpr size_t kPathSize = 1025;

enum class DataFile { kFunction, kRc, kPaperinf, kImagingArea, kCompanion, kShippedRc };

// A path buffer.
struct DataPath {
  char sz[kPathSize];
};

// Formats the path of `file` of model pszModel under pszRoot into pPath.
// Returns 0; or -1 with errno ENAMETOOLONG when the path does not fit (pPath
// then holds as much of it as fits, for a message).
int BuildDataPath(DataPath* pPath, const char* pszRoot, const char* pszModel, DataFile file);

// Formats the model's data directory "<root>/<model>/bin/inf" into pPath.
// Returns 0, or -1 with errno ENAMETOOLONG as BuildDataPath.
int BuildDataDirectoryPath(DataPath* pPath, const char* pszRoot, const char* pszModel);

// The paths of the model's four data files (function, rc, paperinf,
// ImagingArea, in that order) into *pPaths: the only files a change of the
// model writes through its data directory. Returns 0, or -1 with errno
// ENAMETOOLONG.
int BuildModelDataPaths(const char* pszRoot, const char* pszModel,
                        std::vector<std::string>* pPaths);

// File-name helpers.

// The last element of a path: "svconflpr_vx810" for
// "/usr/bin/svconflpr_vx810"; the whole text when it holds no slash.
const char* BaseName(const char* pszPath);

// The directory that holds the file a path names: "." for a bare name, "/"
// for a file in the root directory.
std::string DirectoryOf(const std::string& path);

// DirectoryOf with its slash, ready for a name to be appended: "" for a bare
// name.
std::string DirectoryPrefix(const std::string& path);

#endif  // SOLVIK_CORE_DATAPATHS_H_
