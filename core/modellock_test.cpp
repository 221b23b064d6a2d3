#include "modellock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "test_support.h"
#include "version.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Runs `body` in a child process and returns its exit status, or -1 when it
// has not ended within nTimeoutMs (it is killed then): a deadlock fails the
// test instead of hanging it.
int RunInChild(const std::function<int()>& body, int nTimeoutMs) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  Clock::time_point start = Clock::now();
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (MsSince(start) > nTimeoutMs) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A process that holds an exclusive flock on a directory for a while.
class LockHolder {
 public:
  LockHolder(const std::string& dir, int nHoldMs) {
    int pipe_fds[2];
    EXPECT_EQ(pipe(pipe_fds), 0);
    fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
      char ok = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      (void)!write(pipe_fds[1], &ok, 1);
      usleep(static_cast<useconds_t>(nHoldMs) * 1000);
      _exit(0);
    }
    close(pipe_fds[1]);
    char ok = 'n';
    EXPECT_EQ(read(pipe_fds[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y') << "the holder could not lock " << dir;
    close(pipe_fds[0]);
  }
  ~LockHolder() {
    int status;
    waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
};

// Whether another process can take the lock on `dir` right now.
bool LockIsFree(const std::string& dir) {
  return RunInChild(
             [&] {
               int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
               return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1;
             },
             5000) == 0;
}

std::string ReadStream(FILE* fp) {
  fflush(fp);
  rewind(fp);
  std::string text;
  char buffer[256];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, fp)) > 0) text.append(buffer, n);
  return text;
}

class ModelLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model_dir_ = temp_.path() + "/vx810/bin/inf";
    other_dir_ = temp_.path() + "/elsewhere";
    WriteWholeFile(model_dir_ + "/svvx810rc", "[lp0]\n");
    WriteWholeFile(other_dir_ + "/rc", "[lp0]\n");
    err_ = tmpfile();
    ASSERT_NE(err_, nullptr);
    // The notice names the program by the last element of its name.
    SetProgramName("/opt/x/bin/svconflpr_vx810");
  }
  void TearDown() override { fclose(err_); }

  TempDir temp_{"modellock-test"};
  std::string model_dir_, other_dir_;
  FILE* err_ = nullptr;
};

const char kNotice[] = "svconflpr_vx810: waiting for another change of vx810 to finish\n";

TEST_F(ModelLockTest, FreeLockIsTakenAtOnceWithoutAWord) {
  ModelLock lock;
  Clock::time_point start = Clock::now();
  EXPECT_EQ(lock.Acquire("vx810", model_dir_.c_str(), nullptr, err_, 0), ModelLockResult::kLocked);
  EXPECT_LT(MsSince(start), 500);
  EXPECT_EQ(ReadStream(err_), "");
  EXPECT_FALSE(LockIsFree(model_dir_));
  lock.Release();
  EXPECT_TRUE(LockIsFree(model_dir_));
}

TEST_F(ModelLockTest, WaitsForTheHolderAndSaysSoOnceAfterTheNoticeTime) {
  struct Case {
    int nHoldMs;
    int nNoticeAfterMs;
    bool bNotice;
  } cases[] = {
      {150, 2000, false},  // a short wait passes silently
      {900, 200, true},    // a long one is announced, once
      {1600, 1000, true},  // the programs' own notice time
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("hold " + std::to_string(c.nHoldMs) + " ms, notice after " +
                 std::to_string(c.nNoticeAfterMs) + " ms");
    FILE* err = tmpfile();
    ASSERT_NE(err, nullptr);
    {
      LockHolder holder(model_dir_, c.nHoldMs);
      Clock::time_point start = Clock::now();
      ModelLock lock;
      ModelLockResult result =
          lock.Acquire("vx810", model_dir_.c_str(), nullptr, err, c.nNoticeAfterMs);
      EXPECT_GE(MsSince(start), c.nHoldMs - 100) << "the lock was taken while held";
      EXPECT_EQ(result, c.bNotice ? ModelLockResult::kLockedAfterWait : ModelLockResult::kLocked);
      EXPECT_EQ(ReadStream(err), c.bNotice ? kNotice : "");
    }
    fclose(err);
  }
}

TEST_F(ModelLockTest, OtherFileLocksItsDirectoryToo) {
  const std::string rc = other_dir_ + "/rc";
  ModelLock lock;
  EXPECT_EQ(lock.Acquire("vx810", model_dir_.c_str(), rc.c_str(), err_), ModelLockResult::kLocked);
  EXPECT_FALSE(LockIsFree(model_dir_));
  EXPECT_FALSE(LockIsFree(other_dir_));
  lock.Release();
  EXPECT_TRUE(LockIsFree(model_dir_));
  EXPECT_TRUE(LockIsFree(other_dir_));
}

// A file in the model directory, named directly, through another spelling or
// through a link from elsewhere, is locked once: a second flock of the same
// directory would wait for this very run.
TEST_F(ModelLockTest, OtherFileInTheModelDirectoryIsLockedOnce) {
  const std::string link = other_dir_ + "/link-to-model-rc";
  ASSERT_EQ(symlink((model_dir_ + "/svvx810rc").c_str(), link.c_str()), 0);
  for (const std::string& other :
       {model_dir_ + "/svvx810rc", model_dir_ + "/../inf/svvx810rc", link}) {
    int status = RunInChild(
        [&] {
          ModelLock lock;
          return lock.Acquire("vx810", model_dir_.c_str(), other.c_str(), err_, 0) ==
                         ModelLockResult::kLocked
                     ? 0
                     : 1;
        },
        3000);
    EXPECT_EQ(status, 0) << other << (status < 0 ? ": deadlocked" : "");
  }
}

// Runs that name each other's directories in opposite roles never deadlock.
TEST_F(ModelLockTest, OppositeOrdersNeverDeadlock) {
  const std::string model_b = temp_.path() + "/vx210/bin/inf";
  WriteWholeFile(model_b + "/svvx210rc", "[lp0]\n");
  const std::string rc_in_a = model_dir_ + "/svvx810rc", rc_in_b = model_b + "/svvx210rc";
  auto loop = [&](const std::string& dir, const std::string& other) {
    return [dir, other] {
      for (int i = 0; i < 300; ++i) {
        ModelLock lock;
        if (lock.Acquire("m", dir.c_str(), other.c_str(), nullptr, 60000) !=
                ModelLockResult::kLocked &&
            errno != 0) {
          return 2;
        }
        usleep(200);
      }
      return 0;
    };
  };
  fflush(nullptr);
  pid_t first = fork();
  if (first == 0) _exit(loop(model_dir_, rc_in_b)());
  int second = RunInChild(loop(model_b, rc_in_a), 20000);
  int status = 0;
  if (second < 0) kill(first, SIGKILL);
  waitpid(first, &status, 0);
  EXPECT_EQ(second, 0) << "deadlock or failure of the second run";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "deadlock or failure of the first run";
}

// A directory that cannot be opened is not locked; the run goes on at once and
// silently, and its reads report the cause as they always have.
TEST_F(ModelLockTest, MissingDirectoryIsNotLockedAndNotWaitedFor) {
  const std::string missing = temp_.path() + "/vx999/bin/inf";
  ModelLock lock;
  errno = 0;
  EXPECT_EQ(lock.Acquire("vx999", missing.c_str(), nullptr, err_, 0), ModelLockResult::kNotLocked);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(ReadStream(err_), "");
  // The model directory is still locked when only the other file's is missing.
  EXPECT_EQ(lock.Acquire("vx810", model_dir_.c_str(), (missing + "/rc").c_str(), err_, 0),
            ModelLockResult::kNotLocked);
  EXPECT_FALSE(LockIsFree(model_dir_));
}

}  // namespace
