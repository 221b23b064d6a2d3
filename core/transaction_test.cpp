#include "transaction.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "entrytrust.h"
#include "test_support.h"

namespace {

class TransactionTest : public ::testing::Test {
 protected:
  TransactionTest() : dir_("transaction") {
    for (const char* name : {"func", "paperinf", "rc"}) {
      paths_.push_back(dir_.path() + "/" + name);
      WriteWholeFile(paths_.back(), std::string("old ") + name + "\n");
    }
  }

  std::string Record() const { return CommitRecordPath(dir_.path().c_str()); }
  std::vector<std::string> Contents() const {
    std::vector<std::string> contents;
    for (const std::string& path : paths_) contents.push_back(ReadWholeFile(path));
    return contents;
  }
  const std::vector<std::string> kOld{"old func\n", "old paperinf\n", "old rc\n"};

  TempDir dir_;
  std::vector<std::string> paths_;
};

TEST_F(TransactionTest, CommitReplacesEveryStagedFileAndLeavesNothingBehind) {
  const unsigned long long nRcInode = InodeOf(paths_[2]);
  {
    FileTransaction change(dir_.path().c_str());
    for (int i = 0; i < 3; ++i) {
      StagedFile* pStaged = change.Stage(paths_[static_cast<size_t>(i)].c_str());
      ASSERT_NE(pStaged, nullptr);
      ASSERT_EQ(pStaged->Write("new\n"), 0);
      if (i == 2) change.Drop(pStaged);  // its bytes would not change
    }
    EXPECT_EQ(change.size(), 2u);
    ASSERT_EQ(change.Commit(), 0);
  }
  EXPECT_EQ(Contents(), (std::vector<std::string>{"new\n", "new\n", "old rc\n"}));
  EXPECT_EQ(InodeOf(paths_[2]), nRcInode);
  EXPECT_FALSE(PathExists(Record()));
  for (const std::string& path : paths_) EXPECT_FALSE(PathExists(path + ".$$$")) << path;
}

// A file that cannot be made ready stops the change before any rename.
TEST_F(TransactionTest, AFailureBeforeTheFirstRenameChangesNothing) {
  ASSERT_EQ(mkdir((paths_[1] + ".$$$").c_str(), 0755), 0);  // the staging path is taken
  {
    FileTransaction change(dir_.path().c_str());
    StagedFile* pFirst = change.Stage(paths_[0].c_str());
    ASSERT_NE(pFirst, nullptr);
    ASSERT_EQ(pFirst->Write("new\n"), 0);
    EXPECT_EQ(change.Stage(paths_[1].c_str()), nullptr);
  }
  EXPECT_EQ(Contents(), kOld);
  EXPECT_FALSE(PathExists(paths_[0] + ".$$$"));
  EXPECT_FALSE(PathExists(Record()));
}

// What a run killed between two renames leaves: the record, one file
// renamed, the others still staged. The next run finishes the change, from a
// record that names the files' entries in the directory as runs write it, or
// their paths, as runs of earlier releases wrote it.
TEST_F(TransactionTest, RecoveryFinishesARecordedChange) {
  for (const bool bPaths : {false, true}) {
    SCOPED_TRACE(bPaths ? "a record of paths" : "a record of entries");
    for (size_t i = 0; i < paths_.size(); ++i) WriteWholeFile(paths_[i], kOld[i]);
    WriteWholeFile(paths_[0], "new func\n");  // renamed before the kill
    WriteWholeFile(paths_[1] + ".$$$", "new paperinf\n");
    WriteWholeFile(paths_[2] + ".$$$", "new rc\n");
    std::string record = bPaths ? "solvik commit 1\n" : "solvik commit 2\n";
    for (const std::string& path : paths_) {
      const std::string named = bPaths ? path : path.substr(path.rfind('/') + 1);
      record += std::to_string(named.size()) + ":" + named + "\n";
    }
    WriteWholeFile(Record(), record + "end\n");

    // A reader without the lock already sees the new files.
    const ReadableView view = ReadableViewOf(dir_.path().c_str(), paths_, paths_);
    EXPECT_TRUE(view.bRecordPresent);
    EXPECT_EQ(view.paths,
              (std::vector<std::string>{paths_[0], paths_[1] + ".$$$", paths_[2] + ".$$$"}));

    EXPECT_EQ(RecoverInterruptedChange(dir_.path().c_str(), paths_), 1);
    EXPECT_EQ(Contents(), (std::vector<std::string>{"new func\n", "new paperinf\n", "new rc\n"}));
    EXPECT_FALSE(PathExists(Record()));
    EXPECT_EQ(RecoverInterruptedChange(dir_.path().c_str(), paths_), 0);
    EXPECT_NE(ReadableViewOf(dir_.path().c_str(), paths_, paths_).stamp, view.stamp);
  }
}

// The record a commit writes names the entries, so a killed commit's record
// is finished by a run that reaches the directory by another path.
TEST_F(TransactionTest, CommitRecordNamesEntriesOfItsDirectory) {
  const std::string alias = dir_.path() + "/alias";
  ASSERT_EQ(symlink(".", alias.c_str()), 0);
  FileTransaction change(dir_.path().c_str());
  for (size_t i = 0; i < 2; ++i) {
    StagedFile* pStaged = change.Stage(paths_[i].c_str());
    ASSERT_NE(pStaged, nullptr);
    ASSERT_EQ(pStaged->Write("new\n"), 0);
  }
  ASSERT_EQ(change.Commit(), 0);
  EXPECT_EQ(Contents(), (std::vector<std::string>{"new\n", "new\n", "old rc\n"}));

  WriteWholeFile(paths_[1] + ".$$$", "newer paperinf\n");
  WriteWholeFile(Record(), "solvik commit 2\n8:paperinf\nend\n");
  std::vector<std::string> aliased;
  for (const std::string& path : paths_) aliased.push_back(alias + path.substr(path.rfind('/')));
  EXPECT_EQ(RecoverInterruptedChange(alias.c_str(), aliased), 1);
  EXPECT_EQ(ReadWholeFile(paths_[1]), "newer paperinf\n");
  EXPECT_FALSE(PathExists(Record()));
}

// Staging files without a complete record belong to a run that never
// committed: they go, and the data files stay old.
TEST_F(TransactionTest, RecoveryDiscardsWhatWasNotCommitted) {
  const struct {
    const char* title;
    std::string record;  // "" for none
  } cases[] = {
      {"no record", ""},
      {"record cut short",
       "solvik commit 1\n" + std::to_string(paths_[0].size()) + ":" + paths_[0] + "\n"},
      {"record of another kind", "something else\nend\n"},
  };
  for (const auto& c : cases) {
    for (const std::string& path : paths_) WriteWholeFile(path + ".$$$", "half\n");
    if (!c.record.empty()) WriteWholeFile(Record(), c.record);
    EXPECT_EQ(ReadableViewOf(dir_.path().c_str(), paths_, paths_).paths, paths_) << c.title;
    EXPECT_EQ(RecoverInterruptedChange(dir_.path().c_str(), paths_), 0) << c.title;
    EXPECT_EQ(Contents(), kOld) << c.title;
    EXPECT_FALSE(PathExists(Record())) << c.title;
    for (const std::string& path : paths_) EXPECT_FALSE(PathExists(path + ".$$$")) << c.title;
  }
}

}  // namespace

// A record is input from whoever may write the directory: it is used only
// when it names the model's own files and their staging files are plain
// files of one link. Anything else is refused as a whole (nothing renamed,
// the record kept for the administrator to see) and a reader reads the files
// as they are.
class PlantedRecordTest : public TransactionTest {
 protected:
  // A record of the first form (paths), or with bEntries of the form runs
  // write now (entries of the directory).
  std::string RecordNaming(const std::vector<std::string>& targets, bool bEntries = false) const {
    std::string text = bEntries ? "solvik commit 2\n" : "solvik commit 1\n";
    for (const std::string& t : targets) text += std::to_string(t.size()) + ":" + t + "\n";
    return text + "end\n";
  }
};

TEST_F(PlantedRecordTest, ARecordThatNamesAnythingElseRenamesNothing) {
  const std::string victim = dir_.path() + "/elsewhere/victim";
  ASSERT_EQ(mkdir((dir_.path() + "/elsewhere").c_str(), 0755), 0);
  const struct {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"a file outside the model",
       [&] {
         WriteWholeFile(paths_[1] + ".$$$", "new paperinf\n");
         WriteWholeFile(victim + ".$$$", "planted\n");
         WriteWholeFile(Record(), RecordNaming({paths_[1], victim}));
       }},
      {"a staging file with a second link",
       [&] {
         ASSERT_EQ(link(victim.c_str(), (paths_[0] + ".$$$").c_str()), 0);
         WriteWholeFile(Record(), RecordNaming({paths_[0]}));
       }},
      {"a staging file that is a symbolic link",
       [&] {
         ASSERT_EQ(symlink(victim.c_str(), (paths_[0] + ".$$$").c_str()), 0);
         WriteWholeFile(Record(), RecordNaming({paths_[0]}));
       }},
      {"an entry outside the directory",
       [&] {
         WriteWholeFile(victim + ".$$$", "planted\n");
         WriteWholeFile(Record(), RecordNaming({"elsewhere/victim"}, true));
       }},
      {"an entry that is no data file",
       [&] {
         WriteWholeFile(victim + ".$$$", "planted\n");
         WriteWholeFile(Record(),
                        RecordNaming({"../" + dir_.path().substr(dir_.path().rfind('/') + 1) +
                                      "/elsewhere/victim"},
                                     true));
       }},
      {"a fifo", [&] { ASSERT_EQ(mkfifo(Record().c_str(), 0644), 0); }},
      {"a symbolic link", [&] { ASSERT_EQ(symlink(victim.c_str(), Record().c_str()), 0); }},
      {"a file far larger than a record",
       [&] { WriteWholeFile(Record(), RecordNaming({paths_[0]}) + std::string(100000, '\n')); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteWholeFile(victim, "precious\n");
    c.plant();
    const unsigned long long nVictim = InodeOf(victim);
    const ReadableView view = ReadableViewOf(dir_.path().c_str(), paths_, paths_);
    EXPECT_FALSE(view.bRecordPresent);
    EXPECT_EQ(view.paths, paths_);
    errno = 0;
    EXPECT_EQ(RecoverInterruptedChange(dir_.path().c_str(), paths_), -1);
    EXPECT_TRUE(EntryRefused());
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(ReadWholeFile(victim), "precious\n");
    EXPECT_EQ(InodeOf(victim), nVictim);
    EXPECT_EQ(Contents(), kOld);
    EXPECT_TRUE(PathExists(Record()));
    unlink(Record().c_str());
    for (const std::string& path : paths_) unlink((path + ".$$$").c_str());
    unlink((victim + ".$$$").c_str());
  }
}

TEST(CommitRecord, ParsesOnlyWholeRecords) {
  std::vector<std::string> targets;
  EXPECT_EQ(ParseCommitRecord("solvik commit 1\n3:/ab\n2:/c\nend\n", &targets),
            RecordState::kComplete);
  EXPECT_EQ(targets, (std::vector<std::string>{"/ab", "/c"}));
  EXPECT_EQ(ParseCommitRecord("solvik commit 2\n2:ab\n1:c\nend\n", &targets),
            RecordState::kComplete);
  EXPECT_EQ(targets, (std::vector<std::string>{"ab", "c"}));
  for (const char* text :
       {"", "solvik commit 1\n", "solvik commit 1\n3:/ab\n", "solvik commit 1\n4:/ab\nend\n",
        "solvik commit 1\n0:\nend\n", "solvik commit 1\n-3:/ab\nend\n",
        "solvik commit 1\n+3:/ab\nend\n", "solvik commit 1\n99999:/ab\nend\n",
        "solvik commit 3\nend\n", "solvik commit 1\n5:end\n", "solvik commit 1\n3:end\n",
        "solvik commit 1\n100:end\n", "solvik commit 1\n03:/ab\nend\n"}) {
    EXPECT_EQ(ParseCommitRecord(text, &targets), RecordState::kCutShort) << text;
    EXPECT_TRUE(targets.empty()) << text;
  }
}
