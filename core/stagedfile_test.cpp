#include "stagedfile.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class SafeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    ASSERT_FALSE(dir_.empty());
    path_ = dir_ + "/data";
    staging_ = path_ + ".$$$";
  }


  TempDir temp_{"safefile-test"};
  std::string dir_, path_, staging_;
};

TEST_F(SafeFileTest, ReplacesContentWithMode0666WhateverTheUmask) {
  WriteWholeFile(path_, "old\n");
  chmod(path_.c_str(), 0600);
  mode_t old_mask = umask(077);
  ASSERT_EQ(ReplaceFileContents(path_.c_str(), "new\n", 4), 0);
  umask(old_mask);
  EXPECT_EQ(ReadWholeFile(path_), "new\n");
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  EXPECT_FALSE(PathExists(staging_));
}

TEST_F(SafeFileTest, LargeAndSmallWritesKeepTheirOrder) {
  std::string expected;
  StagedFile staged(path_.c_str());
  ASSERT_EQ(staged.Open(), 0);
  for (int i = 0; i < 5000; ++i) {
    std::string piece = std::to_string(i) + (i % 997 == 0 ? std::string(100000, 'x') : "") + "\n";
    expected += piece;
    ASSERT_EQ(staged.Write(piece), 0);
  }
  ASSERT_EQ(staged.Commit(), 0);
  EXPECT_EQ(ReadWholeFile(path_), expected);
}

TEST_F(SafeFileTest, StagingLeftByAnEarlierRunIsEmptiedAndReused) {
  WriteWholeFile(path_, "old\n");
  WriteWholeFile(staging_, "stale content that is longer\n");
  ASSERT_EQ(ReplaceFileContents(path_.c_str(), "new\n", 4), 0);
  EXPECT_EQ(ReadWholeFile(path_), "new\n");
  EXPECT_FALSE(PathExists(staging_));
}

TEST_F(SafeFileTest, SymbolicLinkAtStagingPathIsRefusedAndItsTargetUntouched) {
  WriteWholeFile(path_, "old\n");
  std::string victim = dir_ + "/victim";
  WriteWholeFile(victim, "precious\n");
  ASSERT_EQ(symlink(victim.c_str(), staging_.c_str()), 0);
  errno = 0;
  EXPECT_EQ(ReplaceFileContents(path_.c_str(), "new\n", 4), -1);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(ReadWholeFile(victim), "precious\n");
  EXPECT_EQ(ReadWholeFile(path_), "old\n");
}

TEST_F(SafeFileTest, DirectoryAtStagingPathFailsAndLeavesDataFile) {
  WriteWholeFile(path_, "old\n");
  ASSERT_EQ(mkdir(staging_.c_str(), 0755), 0);
  EXPECT_EQ(ReplaceFileContents(path_.c_str(), "new\n", 4), -1);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(ReadWholeFile(path_), "old\n");
}

TEST_F(SafeFileTest, FailedRenameRemovesStagingAndKeepsDataFile) {
  // A directory at the data path cannot be replaced by a file.
  ASSERT_EQ(mkdir(path_.c_str(), 0755), 0);
  EXPECT_EQ(ReplaceFileContents(path_.c_str(), "new\n", 4), -1);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(PathExists(staging_));
}

TEST_F(SafeFileTest, DiscardedStagingFileIsRemoved) {
  WriteWholeFile(path_, "old\n");
  {
    StagedFile staged(path_.c_str());
    ASSERT_EQ(staged.Open(), 0);
    ASSERT_EQ(staged.Write("partial", 7), 0);
    EXPECT_TRUE(PathExists(staging_));
  }
  EXPECT_FALSE(PathExists(staging_));
  EXPECT_EQ(ReadWholeFile(path_), "old\n");
}

// A full disk at every offset of the new content: the data file keeps its old
// bytes, no staging file is left and the failure carries the write's errno.
TEST_F(SafeFileTest, FullDiskAtEveryOffsetLeavesDataFileIntact) {
  const std::string old_content = "old content\n";
  std::string new_content;
  for (int i = 0; i < 40; ++i) new_content += "line " + std::to_string(i) + "\n";
  for (size_t limit = 0; limit < new_content.size(); ++limit) {
    WriteWholeFile(path_, old_content);
    pid_t pid = fork();
    if (pid == 0) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit rl{limit, limit};
      setrlimit(RLIMIT_FSIZE, &rl);
      int rc = ReplaceFileContents(path_.c_str(), new_content.data(), new_content.size());
      _exit(rc == -1 && errno == EFBIG ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "limit " << limit;
    ASSERT_EQ(ReadWholeFile(path_), old_content) << "limit " << limit;
    ASSERT_FALSE(PathExists(staging_)) << "limit " << limit;
  }
}

}  // namespace
