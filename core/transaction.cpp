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

// The record: a header line, one line "<length>:<name>" for each replaced
// file (its entry in the record's directory, the model's data directory,
// which the next run resolves as it resolves the data file), and an end line.
// A record without its end line was cut short by a power cut before its
// flush, and no file had been renamed yet. Records of the first form named
// the path of the file each data file's links ended at; they are still read.
const char kRecordHeader[] = "solvik commit 2\n";
const char kPathRecordHeader[] = "solvik commit 1\n";
const char kRecordEnd[] = "end\n";
const char kRecordName[] = "commit.$$$";
// A record names at most the model's four data files, each path at most
// kPathSize bytes: anything much larger was not written by a run.
constexpr off_t kMaxRecordSize = 64 * 1024;

std::string RecordText(const std::vector<std::string>& names) {
  std::string text = kRecordHeader;
  for (const std::string& name : names) text += std::to_string(name.size()) + ":" + name + "\n";
  return text + kRecordEnd;
}

enum class RecordRead { kFailed, kNone, kCutShort, kComplete };

// A complete record: what it names, and whether it names paths (the first
// form) rather than entries.
struct Record {
  std::vector<std::string> targets;
  bool bPaths = false;
};

// Reads the record in `directory` into *pRecord. A record that is not a
// regular file of a record's size is refused (RefuseEntry, kFailed).
RecordRead ReadRecord(const Place& place, Record* pRecord) {
  pRecord->targets.clear();
  const int nRaw = RetryOnInterrupt(openat, place.dirfd(), place.name.c_str(),
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (nRaw < 0) {
    if (errno == ENOENT) return RecordRead::kNone;
    if (errno == ELOOP) {
      RefuseEntry(place.path, "a symbolic link, not a commit record: nothing renamed");
    }
    NoteFileFailure(place.path, FileOperation::kOpen);
    return RecordRead::kFailed;
  }
  UniqueFd fd(nRaw);
  struct stat st;
  if (fstat(fd.get(), &st) != 0) {
    NoteFileFailure(place.path, FileOperation::kOpen);
    return RecordRead::kFailed;
  }
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;  // what every run meets there, as with a data file
    return RecordRead::kFailed;
  }
  if (!S_ISREG(st.st_mode) || st.st_size > kMaxRecordSize) {
    RefuseEntry(place.path, "not a commit record (a regular file of at most " +
                                std::to_string(kMaxRecordSize) + " bytes): nothing renamed");
    return RecordRead::kFailed;
  }
  std::string text;
  if (ReadFully(fd.get(), &text) != 0) {
    NoteFileFailure(place.path, FileOperation::kRead);
    return RecordRead::kFailed;
  }
  if (ParseCommitRecord(text, &pRecord->targets) != RecordState::kComplete) {
    return RecordRead::kCutShort;
  }
  pRecord->bPaths = text.compare(0, sizeof kPathRecordHeader - 1, kPathRecordHeader) == 0;
  return RecordRead::kComplete;
}

// The places of the model's own data files, as this run resolves them from
// the directory handle; a file whose links the run does not follow has none
// (its own readers say why).
struct OwnFile {
  std::string name;
  bool bResolved = false;
  Place place;
};

std::vector<OwnFile> OwnFilesOf(const SharedDirectory& directory,
                                const std::vector<std::string>& recordable) {
  std::vector<OwnFile> own;
  for (const std::string& path : recordable) {
    OwnFile file;
    file.name = BaseName(path.c_str());
    file.bResolved = ResolvePlaceIn(directory, file.name, &file.place, false) == 0;
    own.push_back(std::move(file));
  }
  return own;
}

// The own file a record's target stands for, or null.
const OwnFile* OwnFileNamed(const std::vector<OwnFile>& own, const Record& record,
                            const std::string& target) {
  if (!record.bPaths) {
    for (const OwnFile& file : own) {
      if (file.bResolved && file.name == target) return &file;
    }
    return nullptr;
  }
  Place place;
  if (ResolvePlace(target, &place, false) != 0) return nullptr;
  for (const OwnFile& file : own) {
    if (file.bResolved && file.place.SameAs(place)) return &file;
  }
  return nullptr;
}

// Checks a complete record against the model's own files (transaction.h)
// and gives the places it names. Returns 0, or -1 after a refusal or with
// errno.
int CheckRecord(const Place& recordPlace, const Record& record, const std::vector<OwnFile>& own,
                std::vector<Place>* pTargets) {
  pTargets->clear();
  for (const std::string& target : record.targets) {
    const OwnFile* pFile = OwnFileNamed(own, record, target);
    if (pFile == nullptr) {
      return RefuseEntry(recordPlace.path, "names " + target +
                                               ", which is not a data file of this model: "
                                               "nothing renamed");
    }
    const Place staging = StagingPlaceOf(pFile->place);
    struct stat st;
    if (StatPlace(staging, &st) != 0) {
      if (errno != ENOENT) return -1;
    } else if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
      return RefuseEntry(recordPlace.path, "names " + staging.path +
                                               ", which is not a staging file (a regular file "
                                               "with one link): nothing renamed");
    }
    pTargets->push_back(pFile->place);
  }
  return 0;
}

// Writes the record and flushes it and its directory. Whatever stood at its
// name is removed first: the record is created, never reused. Returns 0 or -1.
int WriteRecord(const Place& place, const std::vector<std::string>& names) {
  const std::string text = RecordText(names);
  if (ClearPlace(place) != 0) {
    NoteFileFailure(place.path, FileOperation::kCreate);
    return -1;
  }
  const int nRaw = RetryOnInterrupt(openat, place.dirfd(), place.name.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (nRaw < 0) {
    NoteFileFailure(place.path, FileOperation::kCreate);
    return -1;
  }
  UniqueFd fd(nRaw);
  const auto fail = [&place]() {
    NoteFileFailure(place.path, FileOperation::kWrite);
    const int nError = errno;
    unlinkat(place.dirfd(), place.name.c_str(), 0);
    errno = nError;
    return -1;
  };
  if (WriteFully(fd.get(), text.data(), text.size()) != 0 ||
      RetryOnInterrupt(fsync, fd.get()) != 0) {
    return fail();
  }
  if (close(fd.Release()) != 0 && errno != EINTR) return fail();
  if (FlushPlaceDirectory(place) != 0) return fail();
  return 0;
}

// Flushes each directory that holds one of `places`, once. Returns 0 or -1.
int FlushDirectoriesOf(const std::vector<Place>& places) {
  std::vector<const Place*> done;
  for (const Place& place : places) {
    if (std::any_of(done.begin(), done.end(),
                    [&place](const Place* pOther) { return pOther->SameDirectoryAs(place); })) {
      continue;
    }
    if (FlushPlaceDirectory(place) != 0) return -1;
    done.push_back(&place);
  }
  return 0;
}

bool IsRegularFile(const Place& place) {
  struct stat st;
  return StatPlace(place, &st) == 0 && S_ISREG(st.st_mode);
}

std::string StampOf(const Place& place) {
  struct stat st;
  if (!place.directory || StatPlace(place, &st) != 0) return "-;";
  return std::to_string(st.st_dev) + "," + std::to_string(st.st_ino) + "," +
         std::to_string(st.st_size) + "," + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + ";";
}

// The record's place in the directory at pszDirectory. Returns 0, 1 when the
// directory does not exist (there is no record then), or -1 with errno.
int OpenRecordDirectory(const char* pszDirectory, Place* pRecord) {
  SharedDirectory directory;
  if (OpenDirectoryHandle(pszDirectory, &directory) != 0) {
    if (errno != ENOENT) return -1;
    ForgetFileFailure();
    return 1;
  }
  *pRecord = Place{directory, kRecordName, CommitRecordPath(pszDirectory)};
  return 0;
}

}  // namespace

RecordState ParseCommitRecord(const std::string& text, std::vector<std::string>* pTargets) {
  pTargets->clear();
  const size_t nHeader = sizeof kRecordHeader - 1;
  const size_t nEnd = sizeof kRecordEnd - 1;
  static_assert(sizeof kRecordHeader == sizeof kPathRecordHeader, "one header length");
  if (text.size() < nHeader + nEnd ||
      (text.compare(0, nHeader, kRecordHeader) != 0 &&
       text.compare(0, nHeader, kPathRecordHeader) != 0) ||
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
  return std::string(pszDirectory) + "/" + kRecordName;
}

FileTransaction::FileTransaction(const char* pszRecordDirectory)
    : recordDirectory_(pszRecordDirectory) {}

StagedFile* FileTransaction::Stage(const char* pszPath) {
  if (!record_.directory) {
    const int nOpened = OpenRecordDirectory(recordDirectory_.c_str(), &record_);
    if (nOpened != 0) {
      if (nOpened > 0) errno = ENOENT;
      return nullptr;
    }
  }
  Place place;
  // The record's directory is open: a file in it is reached through it.
  if (ResolvePlace(pszPath, &place) != 0) {
    return nullptr;
  }
  std::unique_ptr<StagedFile> staged(new StagedFile(std::move(place)));
  if (staged->Open() != 0) return nullptr;
  staged_.push_back(std::move(staged));
  names_.push_back(BaseName(pszPath));
  return staged_.back().get();
}

void FileTransaction::Drop(StagedFile* pStaged) {
  for (size_t i = 0; i < staged_.size(); ++i) {
    if (staged_[i].get() != pStaged) continue;
    staged_.erase(staged_.begin() + static_cast<std::ptrdiff_t>(i));
    names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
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
  std::vector<Place> targets;
  for (const auto& staged : staged_) {
    if (staged->Prepare() != 0) return -1;  // the destructors remove them all
    targets.push_back(staged->target());
  }
  if (staged_.empty()) return 0;
  const bool bRecord = staged_.size() > 1;
  if (bRecord && (FlushDirectoriesOf(targets) != 0 || WriteRecord(record_, names_) != 0)) {
    return -1;
  }
  for (size_t i = 0; i < staged_.size(); ++i) {
    if (staged_[i]->Install() == 0) continue;
    if (i == 0) {
      // Nothing renamed yet: the change is not made.
      const int nError = errno;
      if (bRecord) unlinkat(record_.dirfd(), record_.name.c_str(), 0);
      errno = nError;
      return -1;
    }
    // The record finishes the change in the next run.
    for (size_t k = i; k < staged_.size(); ++k) staged_[k]->Abandon();
    return -1;
  }
  if (FlushDirectoriesOf(targets) != 0) return -1;
  if (bRecord && unlinkat(record_.dirfd(), record_.name.c_str(), 0) != 0) {
    NoteFileFailure(record_.path, FileOperation::kRemove);
    return -1;
  }
  return 0;
}

int RecoverInterruptedChange(const char* pszDirectory, const std::vector<std::string>& recordable,
                             const std::vector<std::string>& others) {
  Place recordPlace;
  const int nOpened = OpenRecordDirectory(pszDirectory, &recordPlace);
  if (nOpened != 0) return nOpened > 0 ? 0 : -1;
  Record record;
  const RecordRead read = ReadRecord(recordPlace, &record);
  if (read == RecordRead::kFailed) return -1;
  const std::vector<OwnFile> own = OwnFilesOf(recordPlace.directory, recordable);
  if (read == RecordRead::kComplete) {
    std::vector<Place> targets;
    if (CheckRecord(recordPlace, record, own, &targets) != 0) return -1;
    for (const Place& target : targets) {
      const Place staging = StagingPlaceOf(target);
      if (!IsRegularFile(staging)) continue;  // renamed already
      if (RetryOnInterrupt(renameat, staging.dirfd(), staging.name.c_str(), target.dirfd(),
                           target.name.c_str()) != 0) {
        NoteFileFailure(target.path, FileOperation::kReplace);
        return -1;
      }
    }
    if (FlushDirectoriesOf(targets) != 0) return -1;
    if (unlinkat(recordPlace.dirfd(), recordPlace.name.c_str(), 0) == 0) return 1;
    NoteFileFailure(recordPlace.path, FileOperation::kRemove);
    return -1;
  }
  // No change was committed: what staging files there are belong to a run
  // that ended before its commit. A record cut short goes with them.
  if (read == RecordRead::kCutShort &&
      unlinkat(recordPlace.dirfd(), recordPlace.name.c_str(), 0) != 0 && errno != ENOENT) {
    NoteFileFailure(recordPlace.path, FileOperation::kRemove);
    return -1;
  }
  std::vector<Place> places;
  for (const OwnFile& file : own) {
    if (file.bResolved) places.push_back(file.place);
  }
  for (const std::string& path : others) {
    Place place;
    // A link the run does not follow leads to no staging file of its own.
    if (ResolvePlace(path, &place, false) == 0) places.push_back(place);
  }
  for (const Place& place : places) {
    const Place staging = StagingPlaceOf(place);
    struct stat st;
    if (StatPlace(staging, &st) == 0 && !S_ISDIR(st.st_mode)) {
      unlinkat(staging.dirfd(), staging.name.c_str(), 0);
    }
  }
  return 0;
}

ReadableView ReadableViewOf(const char* pszDirectory, const std::vector<std::string>& recordable,
                            const std::vector<std::string>& paths) {
  ReadableView view;
  view.paths = paths;
  view.places.resize(paths.size());
  Place recordPlace;
  Record record;
  std::vector<Place> targets;
  if (OpenRecordDirectory(pszDirectory, &recordPlace) == 0) {
    view.stamp = StampOf(recordPlace);
    view.bRecordPresent = ReadRecord(recordPlace, &record) == RecordRead::kComplete &&
                          CheckRecord(recordPlace, record,
                                      OwnFilesOf(recordPlace.directory, recordable), &targets) == 0;
  } else {
    view.stamp = "-;";
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    Place& place = view.places[i];
    view.bResolved.push_back(ResolvePlace(paths[i], &place, false) == 0);
    if (!view.bResolved.back()) {
      view.stamp += paths[i] + "=?;";
      continue;
    }
    for (const Place& target : targets) {
      if (view.bRecordPresent && target.SameAs(place) && IsRegularFile(StagingPlaceOf(place))) {
        place = StagingPlaceOf(place);
        view.paths[i] = place.path;
        break;
      }
    }
    // The name counts too: a staging file renamed onto its data file keeps
    // its inode, size and time, yet the view that named it is gone.
    view.stamp += view.paths[i] + "=" + StampOf(place);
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
    // A file whose links the view does not follow is opened by its path, so
    // that the refusal is said.
    while (i < paths.size() && (pView->bResolved[i] ? pInputs[i].Open(pView->places[i])
                                                    : pInputs[i].Open(paths[i].c_str())) == 0) {
      ++i;
    }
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
  DataPath directory;
  std::vector<std::string> own;
  if (BuildDataDirectoryPath(&directory, pszRoot, pszModel) != 0 ||
      BuildModelDataPaths(pszRoot, pszModel, &own) != 0) {
    return -1;
  }
  SharedDirectory handle;
  // A directory that cannot be opened is the change's to report.
  if (OpenDirectoryHandle(directory.sz, &handle) != 0) return 0;
  std::vector<std::pair<Place, std::string>> places;
  for (const std::string& path : own) {
    Place place;
    if (ResolvePlaceIn(handle, BaseName(path.c_str()), &place) != 0) {
      if (EntryRefused()) return -1;
      continue;  // the change meets the same error and reports it
    }
    struct stat st;
    if (StatPlace(place, &st) == 0) {
      if (CheckDataFileStatus(place, st) != 0) return -1;
      if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        return RefuseEntry(place.path, "not a regular file: not read");
      }
    }
    places.emplace_back(place, path);
  }
  for (size_t m = 0; m < kModelCount; ++m) {
    const char* pszOther = kModelTable[m].pszDirectory;
    if (strcmp(pszOther, pszModel) == 0) continue;
    DataPath theirDirectory;
    std::vector<std::string> theirs;
    SharedDirectory theirHandle;
    if (BuildDataDirectoryPath(&theirDirectory, pszRoot, pszOther) != 0 ||
        BuildModelDataPaths(pszRoot, pszOther, &theirs) != 0 ||
        OpenDirectoryHandle(theirDirectory.sz, &theirHandle) != 0) {
      ForgetFileFailure();  // a model that is not installed shares nothing
      continue;
    }
    for (const std::string& path : theirs) {
      Place place;
      // Another model's link that its own runs would not follow shares
      // nothing: a member cannot block this model's changes with one.
      if (ResolvePlaceIn(theirHandle, BaseName(path.c_str()), &place, false) != 0) continue;
      for (const auto& ours : places) {
        if (ours.first.SameAs(place)) {
          return RefuseEntry(ours.second, "ends at the same file as " + path +
                                              ": a label format change writes only files of its "
                                              "own model (give each model its own copy)");
        }
      }
    }
  }
  return 0;
}
