#include "transaction.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "datapaths.h"
#include "owners.h"

namespace {

// The record: a header line, one line "<length>:<path>" for each replaced
// file (the file its links end at), and an end line. A record without its end
// line was cut short by a power cut before its flush, and no file had been
// renamed yet.
const char kRecordHeader[] = "solvik commit 1\n";
const char kRecordEnd[] = "end\n";

std::string RecordText(const std::vector<std::string>& targets) {
  std::string text = kRecordHeader;
  for (const std::string& target : targets) {
    text += std::to_string(target.size()) + ":" + target + "\n";
  }
  return text + kRecordEnd;
}

// Reads the record at `path` into *pTargets. Returns 1 for a complete record,
// 0 for none or an incomplete one, -1 with errno when it cannot be read.
int ReadRecord(const std::string& path, std::vector<std::string>* pTargets) {
  pTargets->clear();
  const int nRaw = RetryOnInterrupt(open, path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (nRaw < 0) return errno == ENOENT ? 0 : -1;
  UniqueFd fd(nRaw);
  std::string text;
  if (ReadFully(fd.get(), &text) != 0) return -1;
  const size_t nHeader = sizeof kRecordHeader - 1;
  const size_t nEnd = sizeof kRecordEnd - 1;
  if (text.size() < nHeader + nEnd || text.compare(0, nHeader, kRecordHeader) != 0 ||
      text.compare(text.size() - nEnd, nEnd, kRecordEnd) != 0) {
    return 0;
  }
  for (size_t nPos = nHeader; nPos < text.size() - nEnd;) {
    const size_t nColon = text.find(':', nPos);
    if (nColon == std::string::npos) return 0;
    char* pEnd = nullptr;
    const unsigned long long nLength = strtoull(text.c_str() + nPos, &pEnd, 10);
    if (pEnd != text.c_str() + nColon || nLength == 0 ||
        nLength > text.size() - nEnd - nColon - 2 || text[nColon + 1 + nLength] != '\n') {
      return 0;
    }
    pTargets->push_back(text.substr(nColon + 1, nLength));
    nPos = nColon + 2 + nLength;
  }
  return 1;
}

// Writes the record and flushes it and its directory. Returns 0 or -1.
int WriteRecord(const std::string& path, const std::vector<std::string>& targets) {
  const std::string text = RecordText(targets);
  const int nRaw = RetryOnInterrupt(open, path.c_str(),
                                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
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

}  // namespace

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

int RecoverInterruptedChange(const char* pszDirectory, const std::vector<std::string>& paths) {
  const std::string record = CommitRecordPath(pszDirectory);
  std::vector<std::string> targets;
  const int nRecord = ReadRecord(record, &targets);
  if (nRecord < 0) return -1;
  if (nRecord == 1) {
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
  if (unlink(record.c_str()) != 0 && errno != ENOENT) return -1;
  for (const std::string& path : paths) {
    std::string target;
    if (ResolveFinalLink(path, &target) != 0) continue;
    const std::string staging = StagingPathOf(target);
    if (IsRegularFile(staging)) unlink(staging.c_str());
  }
  return 0;
}

ReadableView ReadableViewOf(const char* pszDirectory, const std::vector<std::string>& paths) {
  ReadableView view;
  view.paths = paths;
  const std::string record = CommitRecordPath(pszDirectory);
  view.stamp = StampOf(record);
  std::vector<std::string> targets;
  view.bRecordPresent = ReadRecord(record, &targets) == 1;
  for (size_t i = 0; i < paths.size(); ++i) {
    std::string target;
    if (view.bRecordPresent && ResolveFinalLink(paths[i], &target) == 0 &&
        std::find(targets.begin(), targets.end(), target) != targets.end() &&
        IsRegularFile(StagingPathOf(target))) {
      view.paths[i] = StagingPathOf(target);
    }
    view.stamp += StampOf(view.paths[i]);
  }
  return view;
}

int RecoverModelChange(const char* pszRoot, const char* pszModel, const char* pszOtherFile) {
  DataPath directory;
  if (BuildDataDirectoryPath(&directory, pszRoot, pszModel) != 0) return -1;
  std::vector<std::string> paths;
  for (DataFile file :
       {DataFile::kFunction, DataFile::kPaperinf, DataFile::kRc, DataFile::kImagingArea}) {
    DataPath path;
    if (BuildDataPath(&path, pszRoot, pszModel, file) != 0) return -1;
    paths.push_back(path.sz);
  }
  if (pszOtherFile != nullptr) paths.push_back(pszOtherFile);
  return RecoverInterruptedChange(directory.sz, paths);
}
