// Where a model's files lie under the data root:
//   <root>/<model>/bin/inf/sv<model>func     function file
//   <root>/<model>/bin/inf/sv<model>rc       rc file
//   <root>/<model>/bin/inf/paperinf<model>   paper information file
//   <root>/<model>/bin/inf/ImagingArea       imaging-area file
//   <root>/<model>/bin/lpd/svpapertoolcups   companion tool
// and the data files' directory <root>/<model>/bin/inf, which holds the
// model's lock (modellock.h).
#ifndef SOLVIK_CORE_DATAPATHS_H_
#define SOLVIK_CORE_DATAPATHS_H_

#include <cstddef>

// Paths and message subjects are built in buffers of this size: at most 1024
// characters and the terminator.
constexpr size_t kPathSize = 1025;

enum class DataFile { kFunction, kRc, kPaperinf, kImagingArea, kCompanion };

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

#endif  // SOLVIK_CORE_DATAPATHS_H_
