#include "stagedfile.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

class StagedFileTest : public ::testing::Test {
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

unsigned ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 01000000;
}

// The replaced file keeps the permission bits the administrator gave it,
// whatever the umask; a file that did not exist is made 0666.
TEST_F(StagedFileTest, ReplacedFileKeepsItsModeWhateverTheUmask) {
  struct Case {
    int mode;  // of the data file before, or -1 for none
    mode_t umask;
    unsigned want;
  } cases[] = {
      {0640, 022, 0640u}, {0640, 077, 0640u},        {0666, 077, 0666u}, {0600, 0, 0600u},
      {0604, 022, 0604u}, {0444 | 0200, 027, 0644u}, {-1, 077, 0666u},   {-1, 022, 0666u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + ", umask " + std::to_string(c.umask));
    unlink(path_.c_str());
    if (c.mode >= 0) {
      WriteWholeFile(path_, "old\n");
      ASSERT_EQ(chmod(path_.c_str(), static_cast<mode_t>(c.mode)), 0);
    }
    const auto before = c.mode >= 0 ? InodeOf(path_) : 0;
    mode_t old_mask = umask(c.umask);
    int rc = ReplaceFileContents(path_.c_str(), "new\n", 4);
    umask(old_mask);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(ReadWholeFile(path_), "new\n");
    EXPECT_EQ(ModeOf(path_), c.want);
    if (c.mode >= 0) {
      EXPECT_NE(InodeOf(path_), before) << "replaced, not rewritten in place";
    }
    EXPECT_FALSE(PathExists(staging_));
  }
}

// A caller may choose the mode of a file that did not exist; one that exists
// still keeps its own.
TEST_F(StagedFileTest, NewFileModeIsForNewFilesOnly) {
  for (const int mode : {-1, 0640}) {
    SCOPED_TRACE("mode before " + std::to_string(mode));
    unlink(path_.c_str());
    if (mode >= 0) {
      WriteWholeFile(path_, "old\n");
      ASSERT_EQ(chmod(path_.c_str(), static_cast<mode_t>(mode)), 0);
    }
    StagedFile staged(path_.c_str());
    staged.SetNewFileMode(0604);
    ASSERT_EQ(staged.Open(), 0);
    ASSERT_EQ(staged.Write("new\n"), 0);
    ASSERT_EQ(staged.Commit(), 0);
    EXPECT_EQ(ModeOf(path_), mode >= 0 ? 0640u : 0604u);
  }
}

// ReplaceFileContents takes the mode of a file it creates, whatever the
// umask, from either of its forms; a file that exists still keeps its own.
TEST_F(StagedFileTest, ReplaceFileContentsCreatesWithTheModeGiven) {
  for (const bool bText : {false, true}) {
    for (const int mode : {-1, 0640}) {
      SCOPED_TRACE(std::string(bText ? "text" : "bytes") + ", mode before " + std::to_string(mode));
      unlink(path_.c_str());
      if (mode >= 0) {
        WriteWholeFile(path_, "old\n");
        ASSERT_EQ(chmod(path_.c_str(), static_cast<mode_t>(mode)), 0);
      }
      const mode_t old_mask = umask(077);
      const int rc = bText ? ReplaceFileContents(path_, std::string("new\n"), 0604)
                           : ReplaceFileContents(path_.c_str(), "new\n", 4, 0604);
      umask(old_mask);
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(ReadWholeFile(path_), "new\n");
      EXPECT_EQ(ModeOf(path_), mode >= 0 ? 0640u : 0604u);
      EXPECT_FALSE(PathExists(staging_));
    }
  }
}

// As root the replaced file keeps its owner and group; an unprivileged user
// who may write a file of someone else's replaces it as their own, with its
// mode, instead of failing, and keeps its group when they belong to it, so
// that the next member of the group may still change the file.
TEST_F(StagedFileTest, ReplacedFileKeepsOwnerAndGroupWhereTheRunMay) {
  if (geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
  constexpr gid_t kShared = 12345;  // a group the unprivileged run belongs to besides its own
  struct Case {
    uid_t uid;
    gid_t gid;
    mode_t mode;
    uid_t run_as;     // 0: root
    gid_t member_of;  // the run's one supplementary group, 0: none
    uid_t want_uid;
    gid_t want_gid;
  } cases[] = {
      {1234, 5678, 0640, 0, 0, 1234, 5678},
      {0, 5678, 0660, 0, 0, 0, 5678},
      {1234, 0, 0666, 0, 0, 1234, 0},
      {0, 0, 0666, 65534, 0, 65534, 65534},
      {0, 0, 0666, 65534, kShared, 65534, 65534},
      {12346, kShared, 0664, 65534, kShared, 65534, kShared},
      {0, kShared, 0664, 65534, kShared, 65534, kShared},
      {65534, kShared, 0664, 65534, kShared, 65534, kShared},
      {12346, kShared, 0666, 65534, 0, 65534, 65534},
  };
  chmod(dir_.c_str(), 0777);
  for (const Case& c : cases) {
    SCOPED_TRACE("owner " + std::to_string(c.uid) + ":" + std::to_string(c.gid) + ", run as " +
                 std::to_string(c.run_as) + " in group " + std::to_string(c.member_of));
    WriteWholeFile(path_, "old\n");
    ASSERT_EQ(chown(path_.c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(chmod(path_.c_str(), c.mode), 0);
    pid_t pid = fork();
    if (pid == 0) {
      if (c.run_as != 0 && (setgroups(c.member_of != 0 ? 1 : 0, &c.member_of) != 0 ||
                            setresgid(c.run_as, c.run_as, c.run_as) != 0 ||
                            setresuid(c.run_as, c.run_as, c.run_as) != 0)) {
        _exit(2);
      }
      _exit(ReplaceFileContents(path_.c_str(), "new\n", 4) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    struct stat st;
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(ReadWholeFile(path_), "new\n");
    EXPECT_EQ(st.st_uid, c.want_uid);
    EXPECT_EQ(st.st_gid, c.want_gid);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
  }
}

// A data file that is a symbolic link, or a chain of them, relative or
// absolute: the file the links end at is replaced, staged beside it, and every
// link stays as it was.
TEST_F(StagedFileTest, LinkedDataFileChangesItsTargetAndKeepsTheLink) {
  const std::string shared = dir_ + "/shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
  const std::string target = shared + "/real";
  const std::string hop = dir_ + "/hop";
  struct Case {
    const char* title;
    std::vector<std::pair<std::string, std::string>> links;  // name, what it points to
    bool target_exists;
  } cases[] = {
      {"relative link", {{path_, "shared/real"}}, true},
      {"absolute link", {{path_, target}}, true},
      {"chain of two links", {{path_, "hop"}, {hop, "shared/../shared/real"}}, true},
      {"dangling link", {{path_, "shared/real"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    unlink(path_.c_str());
    unlink(hop.c_str());
    unlink(target.c_str());
    if (c.target_exists) {
      WriteWholeFile(target, "old\n");
      chmod(target.c_str(), 0640);
    }
    for (const auto& link : c.links) ASSERT_EQ(symlink(link.second.c_str(), link.first.c_str()), 0);
    StagedFile staged(path_.c_str());
    ASSERT_EQ(staged.Open(), 0);
    EXPECT_EQ(staged.staging_path(), staged.target_path() + ".$$$");
    EXPECT_TRUE(PathExists(target + ".$$$")) << "staged beside the target";
    EXPECT_FALSE(PathExists(staging_));
    ASSERT_EQ(staged.Write("new\n"), 0);
    ASSERT_EQ(staged.Commit(), 0);
    for (const auto& link : c.links) {
      struct stat st;
      ASSERT_EQ(lstat(link.first.c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << link.first << " is no longer a link";
      char buffer[1024] = {};
      ASSERT_GT(readlink(link.first.c_str(), buffer, sizeof buffer - 1), 0);
      EXPECT_EQ(std::string(buffer), link.second);
    }
    EXPECT_EQ(ReadWholeFile(target), "new\n");
    EXPECT_EQ(ModeOf(target), c.target_exists ? 0640u : 0666u);
    EXPECT_FALSE(PathExists(target + ".$$$"));
  }
}

TEST_F(StagedFileTest, LinkLoopIsRefusedAndNothingIsCreated) {
  const std::string other = dir_ + "/other";
  ASSERT_EQ(symlink("other", path_.c_str()), 0);
  ASSERT_EQ(symlink("data", other.c_str()), 0);
  errno = 0;
  EXPECT_EQ(ReplaceFileContents(path_.c_str(), "new\n", 4), -1);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_FALSE(PathExists(staging_));
  EXPECT_FALSE(PathExists(other + ".$$$"));
}

TEST_F(StagedFileTest, LargeAndSmallWritesKeepTheirOrder) {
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

// Whatever stands at the staging name is removed and the staging file is
// created anew: a file left there, or a hard link to another file, is never
// written through, a link never followed, at the data file's own staging
// path as at that of the file its link ends at.
TEST_F(StagedFileTest, WhatStandsAtTheStagingPathIsReplacedNeverWrittenThrough) {
  const std::string victim = dir_ + "/victim";
  const std::string real = dir_ + "/real";
  const struct {
    const char* what;
    bool bDataFileIsLink;
    int (*plant)(const char* pszVictim, const char* pszStaging);
  } cases[] = {
      {"a stale file", false,
       [](const char*, const char* pszStaging) {
         WriteWholeFile(pszStaging, "stale content that is longer\n");
         return 0;
       }},
      {"a hard link", false,
       [](const char* pszVictim, const char* pszStaging) { return link(pszVictim, pszStaging); }},
      {"a symbolic link", false,
       [](const char* pszVictim, const char* pszStaging) {
         return symlink(pszVictim, pszStaging);
       }},
      {"a symbolic link beside a linked data file's target", true,
       [](const char* pszVictim, const char* pszStaging) {
         return symlink(pszVictim, pszStaging);
       }},
  };
  for (const auto& c : cases) {
    unlink(path_.c_str());
    std::string target = path_;
    if (c.bDataFileIsLink) {
      target = real;
      ASSERT_EQ(symlink("real", path_.c_str()), 0);
    }
    WriteWholeFile(target, "old\n");
    WriteWholeFile(victim, "precious\n");
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    const std::string staging = target + ".$$$";
    ASSERT_EQ(c.plant(victim.c_str(), staging.c_str()), 0) << c.what;
    ASSERT_EQ(ReplaceFileContents(path_.c_str(), "new\n", 4), 0) << c.what;
    EXPECT_EQ(ReadWholeFile(path_), "new\n") << c.what;
    EXPECT_EQ(ReadWholeFile(victim), "precious\n") << c.what;
    struct stat st;
    ASSERT_EQ(stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << c.what;
    EXPECT_EQ(st.st_nlink, 1u) << c.what;
    EXPECT_FALSE(PathExists(staging)) << c.what;
  }
}

TEST_F(StagedFileTest, DirectoryAtStagingPathFailsAndLeavesDataFile) {
  WriteWholeFile(path_, "old\n");
  ASSERT_EQ(mkdir(staging_.c_str(), 0755), 0);
  EXPECT_EQ(ReplaceFileContents(path_.c_str(), "new\n", 4), -1);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(ReadWholeFile(path_), "old\n");
}

TEST_F(StagedFileTest, FailedRenameRemovesStagingAndKeepsDataFile) {
  // A directory at the data path cannot be replaced by a file.
  ASSERT_EQ(mkdir(path_.c_str(), 0755), 0);
  EXPECT_EQ(ReplaceFileContents(path_.c_str(), "new\n", 4), -1);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(PathExists(staging_));
}

TEST_F(StagedFileTest, DiscardedStagingFileIsRemoved) {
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
TEST_F(StagedFileTest, FullDiskAtEveryOffsetLeavesDataFileIntact) {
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
