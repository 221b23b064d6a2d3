#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

const char kUsageLine[] =
    "svpapertoolcups: expected -P printer -n name -w width -h length -specid id -show 1"
    " or -P printer -d name -show 1 or -P printer -sync count -show 1"
    " or -P printer -check count -show 1\n";

TEST(Companion, AcceptsTheLabelToolsListsAndDoesNothingElse) {
  const std::vector<std::vector<std::string>> accepted = {
      {"-P", "lp0", "-n", "New Label Format", "-w", "29", "-h", "70", "-specid",
       "SvL_29X1_____101D0467E240", "-show", "1"},
      {"-P", "lp0", "-d", "New Label Format", "-show", "1"},
      {"-P", "lp0", "-d", "name it never saw", "-show", "1"},
      {"-P", "", "-d", "", "-show", "1"},
      {"-P", "lp0", "-sync", "0", "-show", "1"},
      {"-P", "lp0", "-check", "0", "-show", "1"},
  };
  for (std::vector<std::string> args : accepted) {
    args.insert(args.begin(), "svpapertoolcups");
    RunResult r = RunProgram(COMPANION_EXE, args);
    EXPECT_EQ(r.status, 0) << args[3];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
}

TEST(Companion, RefusesEveryOtherListWithOneLineAndStatusTwo) {
  const std::vector<std::vector<std::string>> refused = {
      {},
      {"-P", "lp0"},
      {"-P", "lp0", "-d", "Box", "-show"},
      {"-P", "lp0", "-d", "Box", "-show", "0"},
      {"-P", "lp0", "-d", "Box", "-show", "1", "extra"},
      {"-P", "lp0", "-x", "Box", "-show", "1"},
      {"-d", "Box", "-P", "lp0", "-show", "1"},
      {"-P", "lp0", "-n", "Box", "-w", "29", "-h", "70", "-specid", "ID", "-show", "2"},
      {"-P", "lp0", "-n", "Box", "-h", "70", "-w", "29", "-specid", "ID", "-show", "1"},
      {"-P", "lp0", "-n", "Box", "-w", "29", "-h", "70", "-show", "1"},
  };
  for (std::vector<std::string> args : refused) {
    args.insert(args.begin(), "svpapertoolcups");
    RunResult r = RunProgram(COMPANION_EXE, args);
    EXPECT_EQ(r.status, 2) << args.size();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kUsageLine);
  }
}

}  // namespace

namespace {

// The real companion, without a scheduler: it refuses what the double
// refuses, and tells a queue that CUPS does not know from one it does.
class RealCompanion : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDirectory(WORK_DIR);
    ResetDirectory(kServerRoot);
  }
  static RunResult Run(std::vector<std::string> args, const std::string& server,
                       const std::string& server_root) {
    args.insert(args.begin(), "svpapertoolcups");
    std::vector<std::string> env = {"/usr/bin/env",
                                    "-i",
                                    "PATH=/usr/bin:/bin",
                                    "CUPS_SERVER=" + server,
                                    "CUPS_SERVERROOT=" + server_root,
                                    "TMPDIR=" + std::string(WORK_DIR),
                                    REAL_COMPANION_EXE};
    env.insert(env.end(), args.begin() + 1, args.end());
    return RunProgram("/usr/bin/env", env);
  }
  const std::string kServerRoot = std::string(WORK_DIR) + "/etc";
  // A socket path where no scheduler listens.
  const std::string kNoServer = std::string(WORK_DIR) + "/no-scheduler.sock";
};

TEST_F(RealCompanion, RefusesBadArgumentsWithTheUsageLine) {
  const std::vector<std::vector<std::string>> refused = {
      {},
      {"-P", "lp0", "-d", "Box", "-show", "0"},
      {"-P", "lp0", "-x", "Box", "-show", "1"},
      {"-P", "", "-d", "Box", "-show", "1"},
      {"-P", "lp0", "-d", "", "-show", "1"},
      {"-P", "lp0", "-d", std::string(33, 'n'), "-show", "1"},
      {"-P", "lp0", "-n", "Box", "-w", "0", "-h", "70", "-specid", "SvL_ID", "-show", "1"},
      {"-P", "lp0", "-n", "Box", "-w", "29", "-h", "-70", "-specid", "SvL_ID", "-show", "1"},
      {"-P", "lp0", "-n", "Box", "-w", "29", "-h", "6", "-specid", "SvL_ID", "-show", "1"},
      {"-P", "lp0", "-n", "Box", "-w", "29", "-h", "1", "-specid", "SvL_ID", "-show", "1"},
      {"-P", "lp0", "-n", "Box", "-w", "29", "-h", "7x", "-specid", "SvL_ID", "-show", "1"},
      {"-P", "lp0", "-n", "Box", "-w", "29", "-h", "2147483648", "-specid", "SvL_ID", "-show", "1"},
      {"-P", "lp0", "-n", "Box", "-w", "29", "-h", "70", "-specid", "Sv L", "-show", "1"},
      {"-P", "lp0", "-n", "Box", "-w", "29", "-h", "70", "-specid", std::string(41, 'S'), "-show",
       "1"},
      {"-P", "lp0", "-check", "-1", "-show", "1"},
      {"-P", "lp0", "-check", "1x", "-show", "1"},
  };
  for (const std::vector<std::string>& args : refused) {
    RunResult r = Run(args, kNoServer, kServerRoot);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kUsageLine) << ::testing::PrintToString(args);
  }
  // The shortest label with a printable length is taken: without a scheduler
  // there is just nothing to register.
  RunResult r = Run({"-P", "lp0", "-n", "Box", "-w", "29", "-h", "7", "-specid",
                     "SvL_29X1_____031D007AAAAA", "-show", "1"},
                    kNoServer, kServerRoot);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "svpapertoolcups: no CUPS scheduler at " + kNoServer +
                       "; nothing to register for queue lp0\n");
}

// --version alone names the build and the data root, as the two tools do,
// under the last element of any name it is started under; with anything
// beside it, it is an argument list like any other.
TEST_F(RealCompanion, VersionNamesTheBuildAndTheDataRoot) {
  const std::string version =
      "svpapertoolcups " SOLVIK_VERSION "\ndata root: " SOLVIK_DATA_ROOT "\n";
  for (const std::string& name :
       {std::string("svpapertoolcups"), std::string("/opt/x/vx810/bin/lpd/svpapertoolcups")}) {
    RunResult r = RunProgram(REAL_COMPANION_EXE, {name, "--version"});
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(r.out, version) << name;
    EXPECT_EQ(r.err, "") << name;
  }
  RunResult r = Run({"--version", "-show", "1"}, kNoServer, kServerRoot);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kUsageLine);
}

TEST_F(RealCompanion, WithoutASchedulerOnlyAConfiguredCupsQueueFails) {
  const std::vector<std::string> add = {
      "-P",    "Label", "-n", "Box", "-w", "29", "-h", "70", "-specid", "SvL_29X1_____033D0467E240",
      "-show", "1"};
  const std::vector<std::string> del = {"-P", "Label", "-d", "Box", "-show", "1"};
  const std::vector<std::string> check = {"-P", "Label", "-check", "0", "-show", "1"};
  const std::string not_cups = "svpapertoolcups: no CUPS scheduler at " + kNoServer +
                               "; nothing to register for queue Label\n";
  const std::string down = "svpapertoolcups: queue Label is a CUPS queue but the scheduler at " +
                           kNoServer + " is not reachable\n";
  const struct {
    const char* printers_conf;  // nullptr: none
    int status;
    const std::string& err;
  } cases[] = {
      {nullptr, 0, not_cups},
      {"<Printer Other>\nDeviceURI file:///dev/null\n</Printer>\n", 0, not_cups},
      {"<Printer Label>\nDeviceURI file:///dev/null\n</Printer>\n", 2, down},
      {"<DefaultPrinter label>\n</DefaultPrinter>\n", 2, down},
  };
  for (const auto& c : cases) {
    ResetDirectory(kServerRoot);
    if (c.printers_conf) WriteWholeFile(kServerRoot + "/printers.conf", c.printers_conf);
    for (const auto& args : {add, del, check}) {
      RunResult r = Run(args, kNoServer, kServerRoot);
      EXPECT_EQ(r.status, c.status) << (c.printers_conf ? c.printers_conf : "none");
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.out, "");
    }
  }
  // A class configured in CUPS counts as well.
  ResetDirectory(kServerRoot);
  WriteWholeFile(kServerRoot + "/classes.conf", "<Class Label>\n</Class>\n");
  RunResult r = Run(del, kNoServer, kServerRoot);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, down);
}

}  // namespace
