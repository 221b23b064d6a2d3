#include "mergetool.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "datamerge.h"
#include "datapaths.h"
#include "entrytrust.h"
#include "modellock.h"
#include "models.h"
#include "owners.h"
#include "stagedfile.h"
#include "transaction.h"
#include "version.h"

namespace {

constexpr char kUsage[] = "Usage: %s [--root <dir>] [--dry-run [--from <dir>]] [<model>...]\n";

// The data files in the order a change stages them: the rc file after the
// function file, whose merge decides which rc values are offered.
constexpr DataFile kFiles[] = {DataFile::kFunction, DataFile::kPaperinf, DataFile::kRc,
                               DataFile::kImagingArea};
constexpr size_t kFileCount = sizeof kFiles / sizeof kFiles[0];

// A live file the package creates is only root's to change, as the install
// makes it, until an administrator opens it up.
constexpr mode_t kCreatedMode = 0644;

struct Options {
  const char* pszProgram = "";
  std::string root;         // the live files and the merge base
  std::string shippedRoot;  // the shipped data and the earlier releases
  bool bDryRun = false;
  std::vector<const ModelInfo*> models;
};

enum class FileState { kRead, kMissing, kDangling };

// Reads the data file at `path` whole, as the tools read one: trusted links
// only, a regular file only. A name that does not exist is kMissing; a link
// whose file does not exist, kDangling. Returns 0, or -1 with errno (EPERM
// after a refusal, which has been said).
int ReadWhole(const std::string& path, std::string* pText, FileState* pState) {
  pText->clear();
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return -1;
    *pState = FileState::kMissing;
    return 0;
  }
  const int nRaw = OpenDataFileForReading(path.c_str());
  if (nRaw < 0) {
    if (errno != ENOENT || !S_ISLNK(st.st_mode)) return -1;
    *pState = FileState::kDangling;
    return 0;
  }
  UniqueFd fd(nRaw);
  if (ReadFully(fd.get(), pText) != 0) return -1;
  *pState = FileState::kRead;
  return 0;
}

// Whether version name `a` comes before `b`: runs of digits compare as
// numbers, everything else byte by byte ("1.9.0" before "1.10.0").
bool VersionBefore(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      const size_t nA = i, nB = j;
      while (i < a.size() && isDigit(a[i])) ++i;
      while (j < b.size() && isDigit(b[j])) ++j;
      std::string x = a.substr(nA, i - nA), y = b.substr(nB, j - nB);
      x.erase(0, std::min(x.find_first_not_of('0'), x.size()));
      y.erase(0, std::min(y.find_first_not_of('0'), y.size()));
      if (x.size() != y.size()) return x.size() < y.size();
      if (x != y) return x < y;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  return a.size() - i < b.size() - j;
}

// The earlier releases the package ships in `dir`, newest first. A missing
// directory holds none. Returns 0, or -1 with errno.
int ListReleases(const std::string& dir, std::vector<std::string>* pNames) {
  pNames->clear();
  DIR* pDir = opendir(dir.c_str());
  if (pDir == nullptr) return errno == ENOENT ? 0 : -1;
  errno = 0;
  while (const dirent* pEntry = readdir(pDir)) {
    const std::string name = pEntry->d_name;
    if (name != "." && name != "..") pNames->push_back(name);
    errno = 0;
  }
  const int nError = errno;
  closedir(pDir);
  if (nError != 0) {
    errno = nError;
    return -1;
  }
  std::sort(pNames->begin(), pNames->end(),
            [](const std::string& a, const std::string& b) { return VersionBefore(b, a); });
  return 0;
}

// A line of a data file as a message shows it: control bytes and the
// backslash written as escapes, so that a carriage return or a NUL is seen.
std::string Shown(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (b < 0x20 || b == 0x7f) {
      char szEscape[8];
      snprintf(szEscape, sizeof szEscape, "\\x%02x", b);
      out += szEscape;
    } else {
      out += c;
    }
  }
  return out;
}

// One file of the model and what becomes of it.
struct FileWork {
  std::string path;  // the live file
  std::string name;  // its name in share/defaults and share/merge-base
  std::string live, shipped, base;
  FileState state = FileState::kMissing;
  bool bBase = false;       // a base is known
  bool bKeptBase = false;   // share/merge-base holds the shipped file already
  bool bNoRelease = false;  // no kept base, and no release matches
  MergedFile merged;
  bool bChange = false;
};

void PrintNotes(FILE* out, const FileWork& f, bool bDryRun) {
  const char* pszPath = f.path.c_str();
  if (f.state == FileState::kDangling) {
    fprintf(out, "%s: a link to a missing file: left as it is\n", pszPath);
    return;
  }
  if (f.state == FileState::kMissing) {
    if (bDryRun) fprintf(out, "%s: created from the shipped data\n", pszPath);
    return;
  }
  if (f.bNoRelease) {
    fprintf(out,
            "%s: made from no shipped data this package knows: every line that differs from "
            "the package's is kept\n",
            pszPath);
  }
  for (const MergeNote& note : f.merged.notes) {
    const std::string live = Shown(note.live), shipped = Shown(note.shipped);
    switch (note.kind) {
      case MergeNoteKind::kKept:
        fprintf(out,
                "%s:%zu: kept your line, which the package changed too; the package's line: %s\n",
                pszPath, note.nLine, shipped.c_str());
        break;
      case MergeNoteKind::kKeptUnshipped:
        fprintf(out, "%s:%zu: kept your line, which the package no longer ships\n", pszPath,
                note.nLine);
        break;
      case MergeNoteKind::kStaysRemoved:
        fprintf(out, "%s: a line you removed stays removed; the package changed it to: %s\n",
                pszPath, shipped.c_str());
        break;
      case MergeNoteKind::kReset:
        fprintf(out, "%s:%zu: %s is not offered: reset to the new default %s\n", pszPath,
                note.nLine, live.c_str(), shipped.c_str());
        break;
      case MergeNoteKind::kFollowed:
        if (bDryRun) {
          fprintf(out, "%s:%zu: follows the package: %s\n", pszPath, note.nLine, shipped.c_str());
        }
        break;
      case MergeNoteKind::kAdded:
        if (bDryRun) {
          fprintf(out, "%s:%zu: comes with the package: %s\n", pszPath, note.nLine,
                  shipped.c_str());
        }
        break;
      case MergeNoteKind::kRemoved:
        if (bDryRun) {
          fprintf(out, "%s: line %zu goes with the package: %s\n", pszPath, note.nLiveLine,
                  live.c_str());
        }
        break;
    }
  }
}

// Says why the model could not be merged. Returns kMergeFailed.
int Failed(const Options& o, const char* pszModel) {
  fprintf(stderr, "%s: %s: merge failed: %s\n", o.pszProgram, pszModel, strerror(errno));
  return kMergeFailed;
}

// Keeps the shipped file as the base of the next merge, in
// <root>/<model>/share/merge-base: root's, outside the data directory that a
// group may write. Returns 0, or -1 with errno.
int KeepBase(const std::string& dir, const FileWork& f) {
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return -1;
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) return -1;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return -1;
  }
  StagedFile staged((dir + "/" + f.name).c_str());
  staged.SetNewFileMode(kCreatedMode);
  if (staged.Open() != 0 || staged.Write(f.shipped) != 0) return -1;
  return staged.Commit();
}

int MergeModel(const Options& o, const char* pszModel) {
  const char* pszRoot = o.root.c_str();
  DataPath directory;
  std::vector<std::string> paths;
  if (BuildDataDirectoryPath(&directory, pszRoot, pszModel) != 0 ||
      BuildModelDataPaths(pszRoot, pszModel, &paths) != 0) {
    return Failed(o, pszModel);
  }
  FileWork files[kFileCount];
  for (size_t k = 0; k < kFileCount; ++k) {
    DataPath path;
    if (BuildDataPath(&path, pszRoot, pszModel, kFiles[k]) != 0) return Failed(o, pszModel);
    files[k].path = path.sz;
    files[k].name = BaseName(path.sz);
  }
  const std::string share = o.root + "/" + pszModel + "/share";
  const std::string shippedShare = o.shippedRoot + "/" + pszModel + "/share";
  const std::string baseDir = share + "/merge-base";

  // No other run changes the model meanwhile. A change that a killed run
  // committed is finished first; a dry run changes nothing and reads such a
  // change as made, as the listing does.
  ModelLock lock;
  lock.Acquire(o.pszProgram, pszModel, directory.sz, nullptr);
  std::vector<std::string> readPaths;
  for (const FileWork& f : files) readPaths.push_back(f.path);
  if (o.bDryRun) {
    readPaths = ReadableViewOf(directory.sz, paths, readPaths).paths;
  } else if (RecoverModelChange(pszRoot, pszModel) < 0 ||
             CheckDataFilesForChange(pszRoot, pszModel) != 0) {
    return Failed(o, pszModel);
  }

  std::vector<std::string> releases;
  if (ListReleases(shippedShare + "/releases", &releases) != 0) return Failed(o, pszModel);
  for (size_t k = 0; k < kFileCount; ++k) {
    FileWork& f = files[k];
    FileState state;
    if (ReadWhole(shippedShare + "/defaults/" + f.name, &f.shipped, &state) != 0) {
      return Failed(o, pszModel);
    }
    if (state != FileState::kRead) {
      errno = ENOENT;
      return Failed(o, pszModel);
    }
    if (ReadWhole(readPaths[k], &f.live, &f.state) != 0) return Failed(o, pszModel);
    if (f.state == FileState::kDangling) continue;
    if (ReadWhole(baseDir + "/" + f.name, &f.base, &state) != 0) return Failed(o, pszModel);
    f.bKeptBase = state == FileState::kRead && f.base == f.shipped;
    if (f.state == FileState::kMissing) continue;
    if (state == FileState::kRead) {
      f.bBase = true;
      continue;
    }
    // No kept base: an install made before the package kept one. The live
    // file was made from the shipped data of some release: this one's, or
    // an earlier one's that the package carries.
    std::vector<std::string> texts{f.shipped};
    for (const std::string& release : releases) {
      std::string text;
      if (ReadWhole(shippedShare + "/releases/" + release + "/" + f.name, &text, &state) != 0) {
        return Failed(o, pszModel);
      }
      if (state == FileState::kRead) texts.push_back(text);
    }
    std::vector<const std::string*> candidates;
    for (const std::string& text : texts) candidates.push_back(&text);
    const int nMadeFrom = FindMadeFrom(kFiles[k], f.live, candidates);
    f.bBase = nMadeFrom >= 0;
    f.bNoRelease = !f.bBase;
    if (f.bBase) f.base = texts[static_cast<size_t>(nMadeFrom)];
  }

  for (size_t k = 0; k < kFileCount; ++k) {
    FileWork& f = files[k];
    if (f.state == FileState::kMissing) {
      f.merged.text = f.shipped;
      f.bChange = true;
    }
    if (f.state != FileState::kRead) continue;
    // The rc file's values are checked against the function file as merged
    // (files[0]), or as created.
    const FileWork& func = files[0];
    const std::string* pFunction = nullptr;
    if (kFiles[k] == DataFile::kRc && func.state != FileState::kDangling) {
      pFunction = &func.merged.text;
    }
    f.merged = MergeDataFile(kFiles[k], f.bBase ? &f.base : nullptr, f.live, f.shipped, pFunction);
    f.bChange = f.merged.text != f.live;
  }

  if (o.bDryRun) {
    std::string changed;
    for (const FileWork& f : files) {
      PrintNotes(stdout, f, true);
      if (f.bChange) changed += (changed.empty() ? "" : ", ") + f.name;
    }
    if (changed.empty()) {
      printf("%s: nothing to change\n", pszModel);
    } else {
      printf("%s: would change %s\n", pszModel, changed.c_str());
    }
    return kMergeDone;
  }

  {
    FileTransaction change(directory.sz);
    for (const FileWork& f : files) {
      if (!f.bChange) continue;
      StagedFile* pStaged = change.Stage(f.path.c_str());
      if (pStaged == nullptr) return Failed(o, pszModel);
      pStaged->SetNewFileMode(kCreatedMode);
      if (pStaged->Write(f.merged.text) != 0) return Failed(o, pszModel);
    }
    if (change.Commit() != 0) return Failed(o, pszModel);
  }
  for (const FileWork& f : files) PrintNotes(stdout, f, false);
  // Only now that the live files are merged: a base kept before them would
  // make the next run take the old lines for the administrator's.
  for (const FileWork& f : files) {
    if (f.state == FileState::kDangling || f.bKeptBase) continue;
    if (KeepBase(baseDir, f) != 0) {
      fprintf(stderr,
              "%s: %s: merged, but the shipped data could not be kept in %s for the next "
              "upgrade: %s; run again to keep it\n",
              o.pszProgram, pszModel, baseDir.c_str(), strerror(errno));
      return kMergeFailed;
    }
  }
  return kMergeDone;
}

// Reads the command line into *pOptions. Returns true when the run goes on;
// false with the MergeStatus to end with in *pStatus (after --help,
// --version or a refusal).
bool ParseArgs(int argc, char** argv, const char* pszDataRoot, Options* pOptions, int* pStatus) {
  Options& o = *pOptions;
  o.pszProgram = BaseName(argc > 0 ? argv[0] : "solvik-merge-data");
  o.root = pszDataRoot;
  bool bFrom = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" && argc == 2) {
      printf(kUsage, o.pszProgram);
      puts("What it changes and what it keeps: see svconflpr(5), section UPGRADES.");
      *pStatus = kMergeDone;
      return false;
    }
    if (arg == "--version" && argc == 2) {
      *pStatus = PrintVersion(stdout, argv[0], pszDataRoot);
      return false;
    }
    if (arg == "--dry-run") {
      o.bDryRun = true;
    } else if ((arg == "--root" || arg == "--from") && i + 1 < argc && argv[i + 1][0] != '\0') {
      (arg == "--root" ? o.root : o.shippedRoot) = argv[++i];
      bFrom = bFrom || arg == "--from";
    } else if (arg.compare(0, 1, "-") == 0) {
      fprintf(stderr, kUsage, o.pszProgram);
      *pStatus = kMergeUsage;
      return false;
    } else {
      const ModelInfo* pModel = FindModelByDirectory(arg.c_str());
      if (pModel == nullptr) {
        fprintf(stderr, "%s: %s: no such model\n", o.pszProgram, arg.c_str());
        *pStatus = kMergeUsage;
        return false;
      }
      if (std::find(o.models.begin(), o.models.end(), pModel) == o.models.end()) {
        o.models.push_back(pModel);
      }
    }
  }
  if (bFrom && !o.bDryRun) {
    fprintf(stderr, "%s: --from only goes with --dry-run\n", o.pszProgram);
    *pStatus = kMergeUsage;
    return false;
  }
  if (!bFrom) o.shippedRoot = o.root;
  if (o.models.empty()) {
    for (size_t m = 0; m < kModelCount; ++m) o.models.push_back(&kModelTable[m]);
  }
  // The registry's order, whatever the command line's.
  std::sort(o.models.begin(), o.models.end());
  return true;
}

}  // namespace

int RunDataMerge(int argc, char** argv, const char* pszDataRoot) {
  SetRefusalProgram(argc > 0 ? argv[0] : "solvik-merge-data");
  Options options;
  int nStatus = kMergeDone;
  if (!ParseArgs(argc, argv, pszDataRoot, &options, &nStatus)) return nStatus;
  for (const ModelInfo* pModel : options.models) {
    if (MergeModel(options, pModel->pszDirectory) != kMergeDone) nStatus = kMergeFailed;
    fflush(stdout);
  }
  return nStatus;
}
