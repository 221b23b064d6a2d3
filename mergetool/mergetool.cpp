#include "mergetool.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "datamerge.h"
#include "datapaths.h"
#include "entrytrust.h"
#include "modellock.h"
#include "models.h"
#include "owners.h"
#include "stagedfile.h"
#include "textutil.h"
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
  std::string root;         // the live files and the merge base
  std::string shippedRoot;  // the shipped data and the earlier releases
  bool bDryRun = false;
  std::vector<const ModelInfo*> models;
};

enum class FileState { kRead, kMissing, kDangling };

// Reads the data file at `path` whole, as the tools read one: trusted links
// only, a regular file only. A name that does not exist is kMissing; a link
// whose file does not exist, kDangling. The text takes the file's size and
// no more, not the doubling of a string that grows. Returns 0, or -1 with
// errno (EPERM after a refusal, which has been said).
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
  struct stat opened;
  if (fstat(fd.get(), &opened) != 0) return -1;
  pText->reserve(static_cast<size_t>(opened.st_size));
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

// One file of the model and what becomes of it.
struct FileWork {
  std::string path;  // the live file
  std::string name;  // its name in share/defaults and share/merge-base
  std::string live, shipped, base;
  FileState state = FileState::kMissing;
  bool bBase = false;         // a base is known
  bool bKeptBase = false;     // share/merge-base holds the shipped file already
  bool bKeepPending = false;  // the base is the pending one, not yet kept
  bool bNoRelease = false;    // no kept base, and no release matches
  MergedPieces merged;        // views of live and shipped
  bool bChange = false;
};

// The base of the next merge is kept in <root>/<model>/share/merge-base,
// root's, outside the data directory that a group may write. It has to move
// with the live files, which one commit of their own replaces (whose record
// may name nothing else), so it moves in these steps:
//  1. a pending base that an earlier run left (see below) first becomes the
//     kept base of each live file it is the base of, as that run would have
//     made it had it not been cut short;
//  2. the new base is written whole beside the pending one, to
//     share/merge-base.pending.new, and then a manifest of what each merged
//     live file holds (its size and FNV-1a hash), each flushed;
//  3. it changes places with share/merge-base.pending in one rename, and the
//     old pending base, now at the other name, goes;
//  4. the live files are committed;
//  5. the pending base replaces the kept one, and goes.
// A run that finds a pending base takes it as the base of each live file that
// holds what the manifest says: that file was merged with it, or was left as
// it was by the merge, which makes it its base all the same. Every other file
// keeps the kept base. A run finds the old pending base whole or the new one
// whole, never neither, and never what is left of a successor cut short,
// which it throws away. Step 1 is what makes the swap safe before the commit:
// the live files then still hold what the old manifest says, not the new one,
// and only the kept base still knows their base. So a run cut short anywhere
// is finished by the next one as if it had not been, however many releases
// the cut-short runs brought.
constexpr char kManifestName[] = "merged";
constexpr char kManifestHeader[] = "solvik merge-base 1\n";

// The manifest's line for the bytes of `pieces`, taken together.
std::string Fingerprint(const std::vector<std::string_view>& pieces) {
  uint64_t lHash = 14695981039346656037ull;
  size_t nSize = 0;
  for (const std::string_view piece : pieces) {
    for (const char c : piece) {
      lHash ^= static_cast<unsigned char>(c);
      lHash *= 1099511628211ull;
    }
    nSize += piece.size();
  }
  return StringPrintf("%zu %016llx", nSize, static_cast<unsigned long long>(lHash));
}

// Whether the pieces of a merged file hold exactly `text`.
bool HoldsExactly(const std::vector<std::string_view>& pieces, const std::string& text) {
  size_t nPos = 0;
  for (const std::string_view piece : pieces) {
    if (text.compare(nPos, piece.size(), piece.data(), piece.size()) != 0) return false;
    nPos += piece.size();
  }
  return nPos == text.size();
}

// A directory of root's beside share/defaults: made when missing, never
// followed when it is a link. Returns 0, or -1 with errno.
int MakeDirectory(const std::string& dir) {
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return -1;
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) return -1;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return -1;
  }
  return 0;
}

// The fingerprints the pending base's manifest gives, by file name; none
// without a whole manifest. Returns 0, or -1 with errno.
int ReadPendingBase(const std::string& dir, std::map<std::string, std::string>* pFingerprints) {
  pFingerprints->clear();
  std::string text;
  FileState state;
  if (ReadWhole(dir + "/" + kManifestName, &text, &state) != 0) return -1;
  const std::string end = "end\n";
  if (state != FileState::kRead || text.compare(0, strlen(kManifestHeader), kManifestHeader) != 0 ||
      text.size() < strlen(kManifestHeader) + end.size() ||
      text.compare(text.size() - end.size(), end.size(), end) != 0) {
    return 0;
  }
  for (size_t nPos = strlen(kManifestHeader); nPos < text.size() - end.size();) {
    const size_t nFeed = text.find('\n', nPos);
    const std::string line = text.substr(nPos, nFeed - nPos);
    const size_t nBlank = line.find(' ');
    if (nBlank == std::string::npos) {
      pFingerprints->clear();
      return 0;
    }
    (*pFingerprints)[line.substr(0, nBlank)] = line.substr(nBlank + 1);
    nPos = nFeed + 1;
  }
  return 0;
}

// Removes the pending base, its manifest first and flushed, so that what is
// left of it is never taken for a base. Returns 0, or -1 with errno.
int RemovePendingBase(const std::string& dir, const FileWork* pFiles, size_t nFiles) {
  const std::string manifest = dir + "/" + kManifestName;
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) return errno == ENOENT ? 0 : -1;
  if (ClearName(manifest) != 0 || SyncParentDirectory(manifest) != 0) return -1;
  for (size_t k = 0; k < nFiles; ++k) {
    const std::string path = dir + "/" + pFiles[k].name;
    if (ClearName(path) != 0 || ClearName(StagingPathOf(path)) != 0) return -1;
  }
  if (ClearName(StagingPathOf(manifest)) != 0) return -1;
  return rmdir(dir.c_str()) == 0 || errno == ENOENT ? 0 : -1;
}

// Step 1: each live file whose base is the pending one keeps it as its kept
// base. Returns 0, or -1 with errno.
int KeepPendingBase(const std::string& baseDir, FileWork* pFiles, size_t nFiles) {
  bool bMade = false;
  for (size_t k = 0; k < nFiles; ++k) {
    FileWork& f = pFiles[k];
    if (!f.bKeepPending) continue;
    if ((!bMade && MakeDirectory(baseDir) != 0) ||
        ReplaceFileContents(baseDir + "/" + f.name, f.base, kCreatedMode) != 0) {
      return -1;
    }
    bMade = true;
    f.bKeepPending = false;
    f.bKeptBase = f.base == f.shipped;
  }
  return 0;
}

// Step 3: puts the complete successor at `next` in the place of the pending
// base at `dir` in one rename, and removes the pending base it replaced.
// Returns 0, or -1 with errno.
int InstallPendingBase(const std::string& next, const std::string& dir, const FileWork* pFiles,
                       size_t nFiles) {
  if (renameat2(AT_FDCWD, next.c_str(), AT_FDCWD, dir.c_str(), RENAME_EXCHANGE) == 0) {
    // The old pending base lies at `next` now, and goes.
    if (SyncParentDirectory(dir) != 0) return -1;
    return RemovePendingBase(next, pFiles, nFiles);
  }
  // No pending base to change places with (ENOENT), or a system that
  // cannot exchange two names (EINVAL, ENOSYS): then the old pending base goes
  // first, which loses nothing since step 1 made it the kept base.
  if (errno != ENOENT && errno != EINVAL && errno != ENOSYS) return -1;
  if (RemovePendingBase(dir, pFiles, nFiles) != 0 || rename(next.c_str(), dir.c_str()) != 0) {
    return -1;
  }
  return SyncParentDirectory(dir);
}

// Steps 2 and 3: the new base and the manifest of the merged files, written
// to `next` beside the pending base `dir` and put in its place.
int WritePendingBase(const std::string& dir, const std::string& next, const FileWork* pFiles,
                     size_t nFiles) {
  if (RemovePendingBase(next, pFiles, nFiles) != 0 || MakeDirectory(next) != 0) return -1;
  std::string manifest = kManifestHeader;
  for (size_t k = 0; k < nFiles; ++k) {
    const FileWork& f = pFiles[k];
    if (f.state == FileState::kDangling) continue;
    if (ReplaceFileContents(next + "/" + f.name, f.shipped, kCreatedMode) != 0) return -1;
    manifest += f.name + " " + Fingerprint(f.merged.pieces) + "\n";
  }
  // The manifest last: a successor without one is never taken for a base.
  if (ReplaceFileContents(next + "/" + kManifestName, manifest + "end\n", kCreatedMode) != 0)
    return -1;
  return InstallPendingBase(next, dir, pFiles, nFiles);
}

// Step 5: the shipped data becomes the kept base of each file merged.
int KeepBase(const std::string& baseDir, const std::string& pendingDir, const FileWork* pFiles,
             size_t nFiles) {
  if (MakeDirectory(baseDir) != 0) return -1;
  for (size_t k = 0; k < nFiles; ++k) {
    const FileWork& f = pFiles[k];
    if (f.state == FileState::kDangling || f.bKeptBase) continue;
    if (ReplaceFileContents(baseDir + "/" + f.name, f.shipped, kCreatedMode) != 0) return -1;
  }
  return RemovePendingBase(pendingDir, pFiles, nFiles);
}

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
    const std::string live = EscapedText(note.live), shipped = EscapedText(note.shipped);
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
int Failed(const char* pszModel) {
  fprintf(stderr, "%s: %s: merge failed: %s\n", ProgramName(), pszModel, strerror(errno));
  return kMergeFailed;
}

// Where a model's shipped data and bases lie.
struct ModelShare {
  std::string shipped;     // <shipped root>/<model>/share: defaults and releases
  std::string baseDir;     // <root>/<model>/share/merge-base
  std::string pendingDir;  // <root>/<model>/share/merge-base.pending
  std::string nextDir;     // its successor while that is written
  std::map<std::string, std::string> pending;  // the pending base's manifest
  std::vector<std::string> releases;           // newest first
};

// Reads the shipped file, the live file (at readPath) and the base of `file`
// into *pFile. Returns 0, or -1 with errno.
int ReadFileWork(DataFile file, const std::string& readPath, const ModelShare& share,
                 FileWork* pFile) {
  FileWork& f = *pFile;
  FileState state;
  if (ReadWhole(share.shipped + "/defaults/" + f.name, &f.shipped, &state) != 0) return -1;
  if (state != FileState::kRead) {
    errno = ENOENT;
    return -1;
  }
  if (ReadWhole(readPath, &f.live, &f.state) != 0) return -1;
  if (f.state == FileState::kDangling) return 0;
  FileState baseState;
  std::string kept;
  if (ReadWhole(share.baseDir + "/" + f.name, &kept, &baseState) != 0) return -1;
  f.bKeptBase = baseState == FileState::kRead && kept == f.shipped;
  if (f.state == FileState::kMissing) return 0;
  // A run cut short after its commit merged this file with the pending base.
  const auto listed = share.pending.find(f.name);
  if (listed != share.pending.end() && listed->second == Fingerprint({f.live})) {
    if (ReadWhole(share.pendingDir + "/" + f.name, &f.base, &state) != 0) return -1;
    if (state == FileState::kRead) {
      f.bBase = true;
      f.bKeepPending = baseState != FileState::kRead || kept != f.base;
      return 0;
    }
  }
  if (baseState == FileState::kRead) {
    f.base = std::move(kept);
    f.bBase = true;
    return 0;
  }
  // No kept base: an install made before the package kept one. The live
  // file was made from the shipped data of some release: this one's, or an
  // earlier one's that the package carries.
  std::vector<std::string> texts{f.shipped};
  for (const std::string& release : share.releases) {
    std::string text;
    if (ReadWhole(share.shipped + "/releases/" + release + "/" + f.name, &text, &state) != 0) {
      return -1;
    }
    if (state == FileState::kRead) texts.push_back(text);
  }
  std::vector<const std::string*> candidates;
  for (const std::string& text : texts) candidates.push_back(&text);
  const int nMadeFrom = FindMadeFrom(file, f.live, candidates);
  f.bBase = nMadeFrom >= 0;
  f.bNoRelease = !f.bBase;
  if (f.bBase) f.base = texts[static_cast<size_t>(nMadeFrom)];
  return 0;
}

// One model's merge: where its files lie and what becomes of each, filled in
// phase by phase. Each file's merged pieces view that file's own texts, so
// the merge stays where it was made.
struct ModelMerge {
  explicit ModelMerge(const char* pszModelName) : pszModel(pszModelName) {}
  ModelMerge(const ModelMerge&) = delete;
  ModelMerge& operator=(const ModelMerge&) = delete;

  const char* pszModel;
  DataPath directory;                  // the model's data directory
  std::vector<std::string> paths;      // the model's data files
  FileWork files[kFileCount];          // in the order of kFiles
  std::vector<std::string> readPaths;  // where each live file is read
  ModelShare share;
};

// Where the model's live files, shipped data and bases lie. Returns
// kMergeDone, or kMergeFailed after saying why.
int FindModelFiles(const Options& o, ModelMerge* pMerge) {
  ModelMerge& m = *pMerge;
  const char* pszRoot = o.root.c_str();
  if (BuildDataDirectoryPath(&m.directory, pszRoot, m.pszModel) != 0 ||
      BuildModelDataPaths(pszRoot, m.pszModel, &m.paths) != 0) {
    return Failed(m.pszModel);
  }
  for (size_t k = 0; k < kFileCount; ++k) {
    DataPath path;
    if (BuildDataPath(&path, pszRoot, m.pszModel, kFiles[k]) != 0) return Failed(m.pszModel);
    m.files[k].path = path.sz;
    m.files[k].name = BaseName(path.sz);
  }
  m.share.shipped = o.shippedRoot + "/" + m.pszModel + "/share";
  m.share.baseDir = o.root + "/" + m.pszModel + "/share/merge-base";
  m.share.pendingDir = m.share.baseDir + ".pending";
  m.share.nextDir = m.share.pendingDir + ".new";
  return kMergeDone;
}

// Under the model's lock, before anything is read: a change that a killed
// run committed is finished first, and what it left of a successor of the
// pending base is thrown away unread; a dry run changes nothing and reads
// such a change as made, as the listing does. Returns kMergeDone, or
// kMergeFailed after saying why.
int FinishEarlierRun(const Options& o, ModelMerge* pMerge) {
  ModelMerge& m = *pMerge;
  const char* pszRoot = o.root.c_str();
  m.readPaths.clear();
  for (const FileWork& f : m.files) m.readPaths.push_back(f.path);
  if (o.bDryRun) {
    m.readPaths = ReadableViewOf(m.directory.sz, m.paths, m.readPaths).paths;
  } else if (RecoverModelChange(pszRoot, m.pszModel) < 0 ||
             CheckDataFilesForChange(pszRoot, m.pszModel) != 0 ||
             RemovePendingBase(m.share.nextDir, m.files, kFileCount) != 0) {
    return Failed(m.pszModel);
  }
  return kMergeDone;
}

// Reads the pending base's manifest, the earlier releases and each file's
// texts. Returns kMergeDone, or kMergeFailed after saying why.
int ReadModelFiles(ModelMerge* pMerge) {
  ModelMerge& m = *pMerge;
  if (ReadPendingBase(m.share.pendingDir, &m.share.pending) != 0 ||
      ListReleases(m.share.shipped + "/releases", &m.share.releases) != 0) {
    return Failed(m.pszModel);
  }
  for (size_t k = 0; k < kFileCount; ++k) {
    if (ReadFileWork(kFiles[k], m.readPaths[k], m.share, &m.files[k]) != 0) {
      return Failed(m.pszModel);
    }
  }
  return kMergeDone;
}

// Merges each live file that was read; a missing one becomes the shipped
// data, and a link to a missing file stays as it is.
void MergeFiles(ModelMerge* pMerge) {
  FileWork* pFiles = pMerge->files;
  for (size_t k = 0; k < kFileCount; ++k) {
    FileWork& f = pFiles[k];
    if (f.state == FileState::kMissing) {
      f.merged.pieces = {f.shipped};
      f.bChange = true;
    }
    if (f.state != FileState::kRead) continue;
    // The rc file's values are checked against the function file as merged
    // (files[0]), or as created.
    const FileWork& func = pFiles[0];
    std::string function;
    const std::string* pFunction = nullptr;
    if (kFiles[k] == DataFile::kRc && func.state != FileState::kDangling) {
      function = TextOf(func.merged);
      pFunction = &function;
    }
    f.merged =
        MergeDataFileInPieces(kFiles[k], f.bBase ? &f.base : nullptr, f.live, f.shipped, pFunction);
    f.bChange = !HoldsExactly(f.merged.pieces, f.live);
  }
}

// Says what the merge would do, and changes nothing. Returns kMergeDone.
int ReportDryRun(const ModelMerge& m) {
  std::string changed;
  for (const FileWork& f : m.files) {
    PrintNotes(stdout, f, true);
    if (f.bChange) changed += (changed.empty() ? "" : ", ") + f.name;
  }
  if (changed.empty()) {
    printf("%s: nothing to change\n", m.pszModel);
  } else {
    printf("%s: would change %s\n", m.pszModel, changed.c_str());
  }
  return kMergeDone;
}

// Replaces the live files whose bytes change in one FileTransaction: all of
// them, or none. Returns kMergeDone, or kMergeFailed after saying why.
int ReplaceChangedFiles(const ModelMerge& m) {
  FileTransaction change(m.directory.sz);
  for (const FileWork& f : m.files) {
    if (!f.bChange) continue;
    StagedFile* pStaged = change.Stage(f.path.c_str());
    if (pStaged == nullptr) return Failed(m.pszModel);
    pStaged->SetNewFileMode(kCreatedMode);
    for (const std::string_view piece : f.merged.pieces) {
      if (pStaged->Write(piece.data(), piece.size()) != 0) return Failed(m.pszModel);
    }
  }
  if (change.Commit() != 0) return Failed(m.pszModel);
  return kMergeDone;
}

// Commits the merge: the new base set aside, the live files replaced, what
// was kept said, and the new base kept. Returns kMergeDone, or kMergeFailed
// after saying why.
int CommitMerge(ModelMerge* pMerge) {
  ModelMerge& m = *pMerge;
  // The new base waits beside the kept one until the live files are merged
  // (see WritePendingBase); a merge that changes no live file has nothing to
  // wait for.
  const bool bChange =
      std::any_of(m.files, m.files + kFileCount, [](const FileWork& f) { return f.bChange; });
  if (bChange &&
      (KeepPendingBase(m.share.baseDir, m.files, kFileCount) != 0 ||
       WritePendingBase(m.share.pendingDir, m.share.nextDir, m.files, kFileCount) != 0)) {
    return Failed(m.pszModel);
  }
  if (ReplaceChangedFiles(m) != kMergeDone) return kMergeFailed;
  for (const FileWork& f : m.files) PrintNotes(stdout, f, false);
  if (KeepBase(m.share.baseDir, m.share.pendingDir, m.files, kFileCount) != 0) {
    fprintf(stderr,
            "%s: %s: merged, but the shipped data could not be kept in %s for the next "
            "upgrade: %s; run again to keep it\n",
            ProgramName(), m.pszModel, m.share.baseDir.c_str(), strerror(errno));
    return kMergeFailed;
  }
  return kMergeDone;
}

int MergeModel(const Options& o, const char* pszModel) {
  ModelMerge merge(pszModel);
  if (FindModelFiles(o, &merge) != kMergeDone) return kMergeFailed;
  // No other run changes the model meanwhile.
  ModelLock lock;
  lock.Acquire(pszModel, merge.directory.sz, nullptr);
  if (FinishEarlierRun(o, &merge) != kMergeDone || ReadModelFiles(&merge) != kMergeDone) {
    return kMergeFailed;
  }
  MergeFiles(&merge);
  if (o.bDryRun) return ReportDryRun(merge);
  return CommitMerge(&merge);
}

// Reads the command line into *pOptions. Returns true when the run goes on;
// false with the MergeStatus to end with in *pStatus (after --help,
// --version or a refusal).
bool ParseArgs(int argc, char** argv, const char* pszDataRoot, Options* pOptions, int* pStatus) {
  Options& o = *pOptions;
  o.root = pszDataRoot;
  bool bFrom = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" && argc == 2) {
      printf(kUsage, ProgramName());
      puts("What it changes and what it keeps: see svconflpr(5), section UPGRADES.");
      *pStatus = kMergeDone;
      return false;
    }
    if (arg == "--version" && argc == 2) {
      *pStatus = PrintVersion(stdout, pszDataRoot);
      return false;
    }
    if (arg == "--dry-run") {
      o.bDryRun = true;
    } else if ((arg == "--root" || arg == "--from") && i + 1 < argc && argv[i + 1][0] != '\0') {
      (arg == "--root" ? o.root : o.shippedRoot) = argv[++i];
      bFrom = bFrom || arg == "--from";
    } else if (arg.compare(0, 1, "-") == 0) {
      fprintf(stderr, kUsage, ProgramName());
      *pStatus = kMergeUsage;
      return false;
    } else {
      const ModelInfo* pModel = FindModelByDirectory(arg.c_str());
      if (pModel == nullptr) {
        fprintf(stderr, "%s: %s: no such model\n", ProgramName(), arg.c_str());
        *pStatus = kMergeUsage;
        return false;
      }
      if (std::find(o.models.begin(), o.models.end(), pModel) == o.models.end()) {
        o.models.push_back(pModel);
      }
    }
  }
  if (bFrom && !o.bDryRun) {
    fprintf(stderr, "%s: --from only goes with --dry-run\n", ProgramName());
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
  SetProgramName(argc > 0 ? argv[0] : "solvik-merge-data");
  Options options;
  int nStatus = kMergeDone;
  if (!ParseArgs(argc, argv, pszDataRoot, &options, &nStatus)) return nStatus;
  for (const ModelInfo* pModel : options.models) {
    if (MergeModel(options, pModel->pszDirectory) != kMergeDone) nStatus = kMergeFailed;
    fflush(stdout);
  }
  return nStatus;
}
