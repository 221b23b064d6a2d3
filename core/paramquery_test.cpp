/*
 * Checks the settings queries, the braced-entry test and the debug log file. The query tests share
 * the global record g_RcInfo, so they reset it first and then set just the fields they depend on.
 * The log tests each work in a temporary directory. Where a log failure is expected to end the
 * process, the call runs in a child, and the test judges its exit status and what it left on disk.
 */
#include <gtest/gtest.h>

#include "test_support.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "svfiletool.h"

namespace {

class ParamQueryTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSettings(); }
  ParamDef& Row(int i) { return g_RcInfo.pParam[i]; }
};

TEST_F(ParamQueryTest, GetParamValueCode) {
  Row(kHalftone).nSelected = 2;
  EXPECT_EQ(GetParamValueCode(kHalftone, &g_RcInfo), 2);
  // A language parameter has display text but no code: only list and numerical types pass the
  // function's first check.
  EXPECT_EQ(GetParamValueCode(kLanguage, &g_RcInfo), -1);
  // A selection of -1 lies below the first item, so the row is passed over and the search ends
  // with -1.
  Row(kMediaSize).nSelected = -1;
  EXPECT_EQ(GetParamValueCode(kMediaSize, &g_RcInfo), -1);
  Row(kMediaSize).nSelected = 28;
  EXPECT_EQ(GetParamValueCode(kMediaSize, &g_RcInfo), 28);
  Row(kCopies).nValue = 5;
  EXPECT_EQ(GetParamValueCode(kCopies, &g_RcInfo), 5);
  // Values come back as unsigned 16-bit numbers, without a range test.
  Row(kBrightness).nValue = -1;
  EXPECT_EQ(GetParamValueCode(kBrightness, &g_RcInfo), 65535);
  EXPECT_EQ(GetParamValueCode(17, &g_RcInfo), -1);
  EXPECT_EQ(GetParamValueCode(-1, &g_RcInfo), -1);
}

TEST_F(ParamQueryTest, GetParamItemValue) {
  Row(kCollate).nSelected = 1;
  // Gives the row a range that holds 12. The kCopies row keeps its reset range, which makes its
  // case below fail.
  Row(kCutLabel).nMin = 1;
  Row(kCutLabel).nMax = 99;
  Row(kCutLabel).nValue = 12;
  Row(kMediaSize).nSelected = 7;
  struct Case {
    int index;
    int size;
    int result;
    const char* text;
  } cases[] = {
      {kCollate, 4, 0, "ON"},         {kCollate, 3, -1, "unchanged"},
      {kCutLabel, 4, 0, "12"},        {kCutLabel, 3, -1, "unchanged"},
      {kLanguage, 10, 0, "LANG_USA"}, {kMediaSize, 11, 0, "62mmx29mm"},
      {kCopies, 10, -1, "unchanged"},  // value 1 outside the range 0 to 0
      {17, 10, -1, "unchanged"},      {kCollate, -5, -1, "unchanged"},
  };
  for (const Case& c : cases) {
    // The filler text shows that a refused call writes nothing to the buffer.
    char buf[64] = "unchanged";
    EXPECT_EQ(GetParamItemValue(c.index, &g_RcInfo, buf, c.size), c.result)
        << c.index << "/" << c.size;
    EXPECT_STREQ(buf, c.text) << c.index << "/" << c.size;
  }
  Row(kCollate).nSelected = 0;
  char buf[8];
  // "OFF" has three characters, so size 4 is refused (3 >= 3) and size 5 is the smallest that
  // works.
  EXPECT_EQ(GetParamItemValue(kCollate, &g_RcInfo, buf, 4), -1);
  EXPECT_EQ(GetParamItemValue(kCollate, &g_RcInfo, buf, 5), 0);
  // 0 now lies below the minimum of 1 set above.
  Row(kCutLabel).nValue = 0;
  EXPECT_EQ(GetParamItemValue(kCutLabel, &g_RcInfo, buf, 8), -1);
  Row(kCutLabel).nMin = 100;  // an empty range has no valid value
  Row(kCutLabel).nValue = 99;
  EXPECT_EQ(GetParamItemValue(kCutLabel, &g_RcInfo, buf, 8), -1);
}

// Each call aborts in a child process, and the pattern must occur in the assertion's message,
// which quotes the tested expression. The test therefore needs a build with assert enabled.
TEST(ParamQueryDeathTest, GetParamItemValueAsserts) {
  ResetSettings();
  char buf[8];
  EXPECT_DEATH(GetParamItemValue(0, nullptr, buf, 8), "pRcInfo");
  EXPECT_DEATH(GetParamItemValue(0, &g_RcInfo, nullptr, 8), "pszBuf");
  EXPECT_DEATH(GetParamItemValue(0, &g_RcInfo, buf, 0), "nSize");
}

// Types 0 and 2 compare item text, type 1 compares numbers and ranges, and 3 and -1 match nothing.
// In the row with "65537" the value wraps to 1 in 16 bits and so matches "{1}".
TEST(IsValueInEntryTest, Cases) {
  struct Case {
    int type;
    const char* value;
    const char* entry;
    int result;
  } cases[] = {
      {0, "ON", "{OFF,ON}", 1}, {0, "O", "{OFF,ON}", 0},   {0, "OFF", "{OFF,ON}", 1},
      {2, "us", "x{us}", 1},    {0, "ON", "OFF,ON}", 0},   {0, "ON", "}{OFF,ON", 0},
      {0, "", "{}", 1},         {0, "ON", "{OFF}ON,x", 0}, {0, "ON", "{OF,ON}", 1},
      {1, "50", "{1~99}", 1},   {1, "100", "{1~99}", 0},   {1, "3", "{5~1}", 1},
      {1, "8", "{3,7~9}", 1},   {1, "3", "{3,7~9}", 1},    {1, "5", "{3,7~9}", 0},
      {1, "5", "{5~}", 1},      {1, "6", "{5~}", 0},       {1, "-2", "{-5~-1}", 1},
      {1, "12abc", "{12}", 1},  {1, "1", "1~9", 0},        {1, "65537", "{1}", 1},
      {3, "ON", "{OFF,ON}", 0}, {-1, "ON", "{ON}", 0},
  };
  for (const Case& c : cases) {
    // The function takes a writable entry and puts NULs into it for type 1, so each case gets its
    // own copy of the literal.
    std::string entry = c.entry;
    EXPECT_EQ(IsValueInEntry(c.type, c.value, entry.data()), c.result)
        << c.type << " " << c.value << " " << c.entry;
  }
  char entry[] = "{1}";
  EXPECT_EQ(IsValueInEntry(1, nullptr, entry), 0);
  EXPECT_EQ(IsValueInEntry(1, "1", nullptr), 0);
}

TEST(IsValueInEntryTest, NumbersOverwriteTheEntryInPlace) {
  char entry[] = "{3,7~9}";
  EXPECT_EQ(IsValueInEntry(1, "8", entry), 1);
  // The length is given explicitly because the text now contains NULs. The comma after 3 goes
  // first, then the closing brace that ends the second item, then that item's "~". In the literal,
  // \000 is one NUL and the digit after it is plain text.
  EXPECT_EQ(std::string(entry, sizeof entry - 1), std::string("{3\0007\0009\0", 7));
  // The same text cannot be tested a second time.
  EXPECT_EQ(IsValueInEntry(1, "8", entry), 0);
  char items[] = "{OFF,ON}";
  // Matching items only reads the entry, so the text survives whole.
  EXPECT_EQ(IsValueInEntry(0, "ON", items), 1);
  EXPECT_STREQ(items, "{OFF,ON}");
}

class DebugLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    ASSERT_FALSE(dir_.empty());
    path_ = dir_ + "/log.txt";
  }
  // Write takes a va_list; this wrapper builds one from ordinary arguments and passes back the
  // count that Write returns.
  static int Log(DebugLogFile* log, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = log->Write(format, args);
    va_end(args);
    return n;
  }
  TempDir temp_{"debuglog-test"};
  std::string dir_, path_;
};

TEST_F(DebugLogTest, AppendsExactBytesAndNeverTruncates) {
  std::ofstream(path_) << "earlier\n";
  {
    DebugLogFile log(path_.c_str());
    EXPECT_EQ(Log(&log, "value(%d) %s", 42, "text"), 14);
    // Flushed after every message: visible before the log is closed.
    EXPECT_EQ(ReadWholeFile(path_), "earlier\nvalue(42) text");
    EXPECT_EQ(Log(&log, "\n"), 1);
  }
  // A second object on the same path must continue after the existing text, as the first did after
  // "earlier".
  DebugLogFile again(path_.c_str());
  EXPECT_EQ(Log(&again, "more\n"), 5);
  EXPECT_EQ(ReadWholeFile(path_), "earlier\nvalue(42) text\nmore\n");
}

TEST_F(DebugLogTest, NewLogFileIsPrivate) {
  DebugLogFile log(path_.c_str());
  EXPECT_EQ(Log(&log, "x"), 1);
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // The comparison is exact: no permission for group or others, and read and write for the owner.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DebugLogTest, PlantedLinkIsRefusedAndItsTargetUntouched) {
  std::string target = dir_ + "/target";
  std::ofstream(target) << "precious\n";
  ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0);
  DebugLogFile log(path_.c_str());
  // EXPECT_EXIT runs the statement in a child, so the exit with status 1 does not end the test
  // program, and the target can be read afterwards.
  EXPECT_EXIT(Log(&log, "attack\n"), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(ReadWholeFile(target), "precious\n");
}

TEST_F(DebugLogTest, OpenErrorMessageOnStandardOutput) {
  // Two ways for the open to fail: a parent directory that does not exist, and a path that is
  // itself a directory.
  for (const std::string& path : {dir_ + "/missing/log.txt", dir_}) {
    std::string out_path = dir_ + "/out";
    pid_t pid = fork();
    if (pid == 0) {
      // Only the child's standard output is redirected; the parent reads the message from this
      // file once the child has ended.
      freopen(out_path.c_str(), "w", stdout);
      DebugLogFile log(path.c_str());
      Log(&log, "x");
      // Reached only if Log returns, so the status of 1 expected below shows that Log itself ended
      // the process.
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << path;
    EXPECT_EQ(ReadWholeFile(out_path), "\n!!! log file open error.!!! [" + path + "]\n") << path;
  }
}

TEST_F(DebugLogTest, FifoIsRefusedWithoutBlocking) {
  // Nobody reads from this FIFO, so an ordinary blocking open for writing would wait forever and
  // the test would hang.
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  DebugLogFile log(path_.c_str());
  EXPECT_EXIT(Log(&log, "x"), ::testing::ExitedWithCode(1), "");
}

TEST_F(DebugLogTest, WriteErrorMessageOnStandardOutput) {
  std::string out_path = dir_ + "/out";
  std::ofstream(path_) << std::string(4096, 'x');
  pid_t pid = fork();
  if (pid == 0) {
    freopen(out_path.c_str(), "w", stdout);
    // A file size limit below the log's size makes every write to the log
    // fail, like a full disk, and leaves room for the message.
    signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit returns an error. Otherwise the signal would
    // kill the child and the WIFEXITED check below would fail.
    rlimit limit{1024, 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    DebugLogFile log(path_.c_str());
    Log(&log, "x");
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadWholeFile(out_path), "\n!!! log file write error.!!! [" + path_ + "]\n");
}

}  // namespace
