#include "transaction.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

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
// renamed, the others still staged. The next run finishes the change.
TEST_F(TransactionTest, RecoveryFinishesARecordedChange) {
  WriteWholeFile(paths_[0], "new func\n");  // renamed before the kill
  WriteWholeFile(paths_[1] + ".$$$", "new paperinf\n");
  WriteWholeFile(paths_[2] + ".$$$", "new rc\n");
  std::string record = "solvik commit 1\n";
  for (const std::string& path : paths_) record += std::to_string(path.size()) + ":" + path + "\n";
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
