#include "transaction.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "datapaths.h"
#include "entrytrust.h"
#include "models.h"
#include "owners.h"

namespace {

// The record: a header line, one line "<length>:<path>" for each replaced
// file (the file its links end at), and an end line. A record without its end
// line was cut short by a power cut before its flush, and no file had been
// renamed yet.
const char kRecordHeader[] = "solvik commit 1\n";
const char kRecordEnd[] = "end\n";
// A record names at most the model's four data files, each path at most
// kPathSize bytes: anything much larger was not written by a run.
constexpr off_t kMaxRecordSize = 64 * 1024;

std::string RecordText(const std::vector<std::string>& targets) {
  std::string text = kRecordHeader;
  for (const std::string& target : targets) {
    text += std::to_string(target.size()) + ":" + target + "\n";
  }
  return text + kRecordEnd;
}

enum class RecordRead { kFailed, kNone, kCutShort, kComplete };

// Reads the record at `path` into *pTargets. A record that is not a regular
// file of a record's size is refused (RefuseEntry, kFailed).
RecordRead ReadRecord(const std::string& path, std::vector<std::string>* pTargets) {
  pTargets->clear();
  const int nRaw =
      RetryOnInterrupt(open, path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (nRaw < 0) {
    if (errno == ENOENT) return RecordRead::kNone;
    if (errno == ELOOP) RefuseEntry(path, "a symbolic link, not a commit record: nothing renamed");
    return RecordRead::kFailed;
  }
  UniqueFd fd(nRaw);
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return RecordRead::kFailed;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;  // what every run meets there, as with a data file
    return RecordRead::kFailed;
  }
  if (!S_ISREG(st.st_mode) || st.st_size > kMaxRecordSize) {
    RefuseEntry(path, "not a commit record (a regular file of at most " +
                          std::to_string(kMaxRecordSize) + " bytes): nothing renamed");
    return RecordRead::kFailed;
  }
  std::string text;
  if (ReadFully(fd.get(), &text) != 0) return RecordRead::kFailed;
  return ParseCommitRecord(text, pTargets) == RecordState::kComplete ? RecordRead::kComplete
                                                                     : RecordRead::kCutShort;
}

// Checks a complete record against the model's own files (transaction.h).
// Returns 0, or -1 after a refusal or with errno.
int CheckRecord(const std::string& record, const std::vector<std::string>& targets,
                const std::vector<std::string>& recordable) {
  // A data file whose link the run does not follow is no target a record may
  // name; the run that reads the file says why it is refused.
  std::vector<std::string> own;
  for (const std::string& path : recordable) {
    std::string target;
    if (ResolveFinalLink(path, &target, false) == 0) own.push_back(target);
  }
  for (const std::string& target : targets) {
    if (std::find(own.begin(), own.end(), target) == own.end()) {
      return RefuseEntry(
          record, "names " + target + ", which is not a data file of this model: nothing renamed");
    }
    const std::string staging = StagingPathOf(target);
    struct stat st;
    if (lstat(staging.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;  // renamed already
      return -1;
    }
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
      return RefuseEntry(record, "names " + staging +
                                     ", which is not a staging file (a regular file with one "
                                     "link): nothing renamed");
    }
  }
  return 0;
}

// Writes the record and flushes it and its directory. Whatever stood at its
// name is removed first: the record is created, never reused. Returns 0 or -1.
int WriteRecord(const std::string& path, const std::vector<std::string>& targets) {
  const std::string text = RecordText(targets);
  if (ClearName(path) != 0) return -1;
  const int nRaw = RetryOnInterrupt(open, path.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (nRaw < 0) return -1;
  UniqueFd fd(nRaw);
  if (WriteFully(fd.get(), text.data(), text.size()) != 0 ||
      RetryOnInterrupt(fsync, fd.get()) != 0) {
    unlink(path.c_str());
    return -1;
  }
  if (close(fd.Release()) != 0 && errno != EINTR) {
    unlink(path.c_str());
    return -1;
  }
  if (SyncParentDirectory(path) != 0) {
    unlink(path.c_str());
    return -1;
  }
  return 0;
}

// Flushes each directory that holds one of `paths`, once. Returns 0 or -1.
int SyncDirectoriesOf(const std::vector<std::string>& paths) {
  std::vector<std::string> done;
  for (const std::string& path : paths) {
    std::string dir = DirectoryOf(path);
    if (std::find(done.begin(), done.end(), dir) != done.end()) continue;
    if (SyncParentDirectory(path) != 0) return -1;
    done.push_back(dir);
  }
  return 0;
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string StampOf(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "-;";
  return std::to_string(st.st_dev) + "," + std::to_string(st.st_ino) + "," +
         std::to_string(st.st_size) + "," + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + ";";
}

// Where the staging file of the file at `path` lies: its directory, by
// device and inode, and its name there.
struct StagingPlace {
  dev_t nDevice;
  ino_t nInode;
  std::string name;
  bool operator==(const StagingPlace& other) const {
    return nDevice == other.nDevice && nInode == other.nInode && name == other.name;
  }
};

bool StagingPlaceOf(const std::string& path, bool bSayRefusal, StagingPlace* pPlace) {
  std::string target;
  struct stat dir;
  if (ResolveFinalLink(path, &target, bSayRefusal) != 0 ||
      stat(DirectoryOf(target).c_str(), &dir) != 0) {
    return false;
  }
  *pPlace = StagingPlace{dir.st_dev, dir.st_ino, BaseName(target.c_str())};
  return true;
}

}  // namespace

RecordState ParseCommitRecord(const std::string& text, std::vector<std::string>* pTargets) {
  pTargets->clear();
  const size_t nHeader = sizeof kRecordHeader - 1;
  const size_t nEnd = sizeof kRecordEnd - 1;
  if (text.size() < nHeader + nEnd || text.compare(0, nHeader, kRecordHeader) != 0 ||
      text.compare(text.size() - nEnd, nEnd, kRecordEnd) != 0) {
    return RecordState::kCutShort;
  }
  for (size_t nPos = nHeader; nPos < text.size() - nEnd;) {
    const size_t nColon = text.find(':', nPos);
    if (nColon == std::string::npos || nColon == nPos || nColon - nPos > 4) {
      pTargets->clear();
      return RecordState::kCutShort;
    }
    // A run writes the length in decimal without leading zeros.
    size_t nLength = 0;
    for (size_t i = nPos; i < nColon; ++i) {
      if (text[i] < '0' || text[i] > '9' || (i == nPos && text[i] == '0')) {
        pTargets->clear();
        return RecordState::kCutShort;
      }
      nLength = nLength * 10 + static_cast<size_t>(text[i] - '0');
    }
    // The path and its line feed lie before the end line: nColon + 1 +
    // nLength < text.size() - nEnd, written so that nothing wraps.
    if (nColon + 1 >= text.size() - nEnd || nLength >= text.size() - nEnd - nColon - 1 ||
        text[nColon + 1 + nLength] != '\n') {
      pTargets->clear();
      return RecordState::kCutShort;
    }
    pTargets->push_back(text.substr(nColon + 1, nLength));
    nPos = nColon + 2 + nLength;
  }
  return RecordState::kComplete;
}

std::string CommitRecordPath(const char* pszDirectory) {
  return std::string(pszDirectory) + "/commit.$$$";
}

FileTransaction::FileTransaction(const char* pszRecordDirectory)
    : recordPath_(CommitRecordPath(pszRecordDirectory)) {}

StagedFile* FileTransaction::Stage(const char* pszPath) {
  std::unique_ptr<StagedFile> staged(new StagedFile(pszPath));
  if (staged->Open() != 0) return nullptr;
  staged_.push_back(std::move(staged));
  return staged_.back().get();
}

void FileTransaction::Drop(StagedFile* pStaged) {
  staged_.erase(std::remove_if(
                    staged_.begin(), staged_.end(),
                    [pStaged](const std::unique_ptr<StagedFile>& p) { return p.get() == pStaged; }),
                staged_.end());
}

// The order of the flushes is what makes a power cut safe. A power cut loses
// whatever was not flushed, and the disk may keep the directory changes that
// were not flushed in any order. So:
//  1. every staging file is complete and flushed, then the directories that
//     hold them, so that no name of a staging file can be lost after ...
//  2. ... the record is written and flushed, with its directory, before the
//     first rename: a rename that reached the disk always has its record;
//  3. after the renames the directories of the replaced files are flushed,
//     and only then is the record removed: a record that is gone never
//     leaves a rename unmade.
// A single file needs no record: its one rename is the commit.
int FileTransaction::Commit() {
  std::vector<std::string> targets;
  for (const auto& staged : staged_) {
    if (staged->Prepare() != 0) return -1;  // the destructors remove them all
    targets.push_back(staged->target_path());
  }
  if (staged_.empty()) return 0;
  const bool bRecord = staged_.size() > 1;
  if (bRecord && (SyncDirectoriesOf(targets) != 0 || WriteRecord(recordPath_, targets) != 0)) {
    return -1;
  }
  for (size_t i = 0; i < staged_.size(); ++i) {
    if (staged_[i]->Install() == 0) continue;
    if (i == 0) {
      // Nothing renamed yet: the change is not made.
      const int nError = errno;
      if (bRecord) unlink(recordPath_.c_str());
      errno = nError;
      return -1;
    }
    // The record finishes the change in the next run.
    for (size_t k = i; k < staged_.size(); ++k) staged_[k]->Abandon();
    return -1;
  }
  if (SyncDirectoriesOf(targets) != 0) return -1;
  if (bRecord && unlink(recordPath_.c_str()) != 0) return -1;
  return 0;
}

int RecoverInterruptedChange(const char* pszDirectory, const std::vector<std::string>& recordable,
                             const std::vector<std::string>& others) {
  const std::string record = CommitRecordPath(pszDirectory);
  std::vector<std::string> targets;
  const RecordRead read = ReadRecord(record, &targets);
  if (read == RecordRead::kFailed) return -1;
  if (read == RecordRead::kComplete) {
    if (CheckRecord(record, targets, recordable) != 0) return -1;
    for (const std::string& target : targets) {
      const std::string staging = StagingPathOf(target);
      if (!IsRegularFile(staging)) continue;  // renamed already
      if (RetryOnInterrupt(rename, staging.c_str(), target.c_str()) != 0) return -1;
    }
    if (SyncDirectoriesOf(targets) != 0) return -1;
    return unlink(record.c_str()) == 0 ? 1 : -1;
  }
  // No change was committed: what staging files there are belong to a run
  // that ended before its commit. A record cut short goes with them.
  if (read == RecordRead::kCutShort && unlink(record.c_str()) != 0 && errno != ENOENT) return -1;
  for (const std::vector<std::string>* pList : {&recordable, &others}) {
    for (const std::string& path : *pList) {
      std::string target;
      // A link the run does not follow leads to no staging file of its own.
      if (ResolveFinalLink(path, &target, false) != 0) continue;
      const std::string staging = StagingPathOf(target);
      struct stat st;
      if (lstat(staging.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) unlink(staging.c_str());
    }
  }
  return 0;
}

ReadableView ReadableViewOf(const char* pszDirectory, const std::vector<std::string>& recordable,
                            const std::vector<std::string>& paths) {
  ReadableView view;
  view.paths = paths;
  const std::string record = CommitRecordPath(pszDirectory);
  view.stamp = StampOf(record);
  std::vector<std::string> targets;
  view.bRecordPresent = ReadRecord(record, &targets) == RecordRead::kComplete &&
                        CheckRecord(record, targets, recordable) == 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    std::string target;
    if (view.bRecordPresent && ResolveFinalLink(paths[i], &target, false) == 0 &&
        std::find(targets.begin(), targets.end(), target) != targets.end() &&
        IsRegularFile(StagingPathOf(target))) {
      view.paths[i] = StagingPathOf(target);
    }
    // The name counts too: a staging file renamed onto its data file keeps
    // its inode, size and time, yet the view that named it is gone.
    view.stamp += view.paths[i] + "=" + StampOf(view.paths[i]);
  }
  return view;
}

std::string CurrentViewStamp(const char* pszDirectory, const std::vector<std::string>& recordable,
                             const std::vector<std::string>& paths) {
  return ReadableViewOf(pszDirectory, recordable, paths).stamp;
}

int OpenReadableView(const char* pszDirectory, const std::vector<std::string>& recordable,
                     const std::vector<std::string>& paths, LineInput* pInputs,
                     ReadableView* pView) {
  constexpr int kAttempts = 5;
  for (int nAttempt = 1;; ++nAttempt) {
    *pView = ReadableViewOf(pszDirectory, recordable, paths);
    size_t i = 0;
    while (i < paths.size() && pInputs[i].Open(pView->paths[i].c_str()) == 0) ++i;
    if (i == paths.size()) return 0;
    const int nError = errno;
    pView->nFailed = i;
    // A name that went away while a change was finished: look again.
    if (nError != ENOENT || nAttempt == kAttempts ||
        CurrentViewStamp(pszDirectory, recordable, paths) == pView->stamp) {
      errno = nError;
      return -1;
    }
  }
}

int RecoverModelChange(const char* pszRoot, const char* pszModel, const char* pszOtherFile) {
  DataPath directory;
  std::vector<std::string> paths;
  if (BuildDataDirectoryPath(&directory, pszRoot, pszModel) != 0 ||
      BuildModelDataPaths(pszRoot, pszModel, &paths) != 0) {
    return -1;
  }
  std::vector<std::string> others;
  if (pszOtherFile != nullptr) others.push_back(pszOtherFile);
  return RecoverInterruptedChange(directory.sz, paths, others);
}

int CheckDataFilesForChange(const char* pszRoot, const char* pszModel) {
  std::vector<std::string> own;
  if (BuildModelDataPaths(pszRoot, pszModel, &own) != 0) return -1;
  std::vector<std::pair<StagingPlace, std::string>> places;
  for (const std::string& path : own) {
    std::string target;
    if (ResolveFinalLink(path, &target) != 0) {
      if (EntryRefused()) return -1;
      continue;  // the change meets the same error and reports it
    }
    struct stat st;
    if (lstat(target.c_str(), &st) == 0) {
      if (S_ISREG(st.st_mode) && CheckLinkedFile(target, st) != 0) return -1;
      if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        return RefuseEntry(target, "not a regular file: not read");
      }
    }
    StagingPlace place;
    if (StagingPlaceOf(path, true, &place)) places.emplace_back(place, path);
  }
  for (size_t m = 0; m < kModelCount; ++m) {
    const char* pszOther = kModelTable[m].pszDirectory;
    if (strcmp(pszOther, pszModel) == 0) continue;
    std::vector<std::string> theirs;
    if (BuildModelDataPaths(pszRoot, pszOther, &theirs) != 0) continue;
    for (const std::string& path : theirs) {
      StagingPlace place;
      // Another model's link that its own runs would not follow shares
      // nothing: a member cannot block this model's changes with one.
      if (!StagingPlaceOf(path, false, &place)) continue;
      for (const auto& ours : places) {
        if (ours.first == place) {
          return RefuseEntry(ours.second, "ends at the same file as " + path +
                                              ": a label format change writes only files of its "
                                              "own model (give each model its own copy)");
        }
      }
    }
  }
  return 0;
}
