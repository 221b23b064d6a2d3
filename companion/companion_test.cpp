#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "strace_log.h"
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
    ResetDirectory(kDir);
    ResetDirectory(kServerRoot);
  }
  RunResult Run(std::vector<std::string> args, const std::string& server,
                const std::string& server_root) const {
    args.insert(args.begin(), "svpapertoolcups");
    std::vector<std::string> env = {"/usr/bin/env",
                                    "-i",
                                    "PATH=/usr/bin:/bin",
                                    "CUPS_SERVER=" + server,
                                    "CUPS_SERVERROOT=" + server_root,
                                    "TMPDIR=" + kDir,
                                    REAL_COMPANION_EXE};
    env.insert(env.end(), args.begin() + 1, args.end());
    return RunProgram("/usr/bin/env", env);
  }
  // ctest runs the tests side by side: each has a directory of its own.
  const std::string kDir = std::string(WORK_DIR) + "/real-" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::string kServerRoot = kDir + "/etc";
  // A socket path where no scheduler listens.
  const std::string kNoServer = kDir + "/no-scheduler.sock";
};

TEST_F(RealCompanion, RefusesBadArgumentsWithTheUsageLine) {
  const std::vector<std::vector<std::string>> refused = {
      {},
      {"-P", "lp0", "-d", "Box", "-show", "0"},
      {"-P", "lp0", "-x", "Box", "-show", "1"},
      {"-P", "", "-d", "Box", "-show", "1"},
      {"-P", "lp0", "-d", "", "-show", "1"},
      {"-P", "lp0", "-d", std::string(33, 'n'), "-show", "1"},
      // A name the data files cannot hold, which the label tool never hands
      // over: a control character.
      {"-P", "lp0", "-n", "a\tb", "-w", "29", "-h", "70", "-specid", "SvL_ID", "-show", "1"},
      {"-P", "lp0", "-n", "Box\x7F", "-w", "29", "-h", "70", "-specid", "SvL_ID", "-show", "1"},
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
  // The shortest label with a printable length is taken: the run goes on to
  // the scheduler, which does not answer.
  RunResult r = Run({"-P", "lp0", "-n", "Box", "-w", "29", "-h", "7", "-specid",
                     "SvL_29X1_____031D007AAAAA", "-show", "1"},
                    kNoServer, kServerRoot);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.err, "svpapertoolcups: the scheduler at " + kNoServer +
                       " does not answer; nothing is changed for queue lp0\n");
  // A name to delete needs only its length, as the label tool's -d takes it,
  // so that a size registered under any name can go.
  r = Run({"-P", "lp0", "-d", "a\tb", "-show", "1"}, kNoServer, kServerRoot);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.err, "svpapertoolcups: the scheduler at " + kNoServer +
                       " does not answer; nothing is changed for queue lp0\n");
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

// A scheduler that CUPS_SERVER names and that does not answer fails every
// change; where the scheduler's configuration names the queue, the line says
// it is a CUPS queue.
TEST_F(RealCompanion, ANamedSchedulerThatDoesNotAnswerFailsTheRun) {
  const std::vector<std::string> add = {
      "-P",    "Label", "-n", "Box", "-w", "29", "-h", "70", "-specid", "SvL_29X1_____033D0467E240",
      "-show", "1"};
  const std::vector<std::string> del = {"-P", "Label", "-d", "Box", "-show", "1"};
  const std::vector<std::string> check = {"-P", "Label", "-check", "0", "-show", "1"};
  const std::string silent = "svpapertoolcups: the scheduler at " + kNoServer +
                             " does not answer; nothing is changed for queue Label\n";
  const std::string down = "svpapertoolcups: queue Label is a CUPS queue but the scheduler at " +
                           kNoServer + " is not reachable\n";
  const struct {
    const char* printers_conf;  // nullptr: none
    int status;
    const std::string& err;
  } cases[] = {
      {nullptr, 2, silent},
      {"<Printer Other>\nDeviceURI file:///dev/null\n</Printer>\n", 2, silent},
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

namespace {

// What the loader's log of a run says about libcups.
enum class Libcups {
  kNoLog,  // the log holds no start of the companion
  kNotLoaded,
  kLoaded,
};

void PrintTo(Libcups libcups, std::ostream* out) {
  *out << (libcups == Libcups::kNoLog       ? "no log of the companion"
           : libcups == Libcups::kNotLoaded ? "libcups not loaded"
                                            : "libcups loaded");
}

// The real companion on a host where CUPS was never installed (private_host:
// a network of its own on which nothing listens, empty /run and /etc/cups),
// with an environment of its own. The loader's log of each run
// (LD_DEBUG=libs) tells whether it loaded libcups.
class CompanionWithoutCups : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDirectory(kDir);
    for (const std::string& dir : {kHome, kServerRoot, kLogs}) ResetDirectory(dir);
    RunResult host = RunProgram(PRIVATE_HOST, {"private_host", "--", "/bin/true"});
    if (host.status == 125 && host.err.rfind("private_host: no namespaces", 0) == 0) {
      GTEST_SKIP() << host.err;
    }
    ASSERT_EQ(host.status, 0) << host.err;
  }

  // The sanitizers' options of this test's environment, for a run with an
  // environment of its own; a traced run gets no leak check, which cannot run
  // under a tracer.
  static std::vector<std::string> SanitizerOptions(bool traced) {
    std::vector<std::string> options;
    for (const std::string name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      const char* value = getenv(name.c_str());
      std::string option = value != nullptr ? value : "";
      if (traced && name == "ASAN_OPTIONS") {
        option += option.empty() ? "detect_leaks=0" : ":detect_leaks=0";
      }
      if (!option.empty()) options.push_back(name + "=" + option);
    }
    return options;
  }

  // Runs `command` on a private host made with the options `host`, with only
  // PATH, the sanitizers' options and `env` in its environment.
  static RunResult OnHost(const std::vector<std::string>& host, const std::vector<std::string>& env,
                          const std::vector<std::string>& command) {
    std::vector<std::string> argv = {"private_host"};
    argv.insert(argv.end(), host.begin(), host.end());
    for (const char* word : {"--", "/usr/bin/env", "-i", "PATH=/usr/bin:/bin"})
      argv.push_back(word);
    for (const std::string& option : SanitizerOptions(false)) argv.push_back(option);
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), command.begin(), command.end());
    return RunProgram(PRIVATE_HOST, argv);
  }

  // The companion with `args`, as OnHost runs it, its loader logging the
  // libraries it loads.
  RunResult Companion(const std::vector<std::string>& args, const std::vector<std::string>& host,
                      std::vector<std::string> env) const {
    env.push_back("LD_DEBUG=libs");
    env.push_back("LD_DEBUG_OUTPUT=" + kLogs + "/ld");
    std::vector<std::string> command = {REAL_COMPANION_EXE};
    command.insert(command.end(), args.begin(), args.end());
    return OnHost(host, env, command);
  }

  // Whether the runs since the last call loaded libcups; empties the logs.
  Libcups LibcupsOfLastRun() const {
    std::string log;
    for (const auto& entry : std::filesystem::directory_iterator(kLogs)) {
      log += ReadWholeFile(entry.path().string());
    }
    ResetDirectory(kLogs);
    if (log.find("initialize program: " REAL_COMPANION_EXE) == std::string::npos) {
      return Libcups::kNoLog;
    }
    return log.find("libcups.so") == std::string::npos ? Libcups::kNotLoaded : Libcups::kLoaded;
  }

  // A directory of each test's own, since ctest runs them side by side, and
  // beside RealCompanion's, which it empties.
  const std::string kDir = std::string(WORK_DIR) + "-without-cups/" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::string kHome = kDir + "/cups-home";
  const std::string kServerRoot = kDir + "/cups-root";
  const std::string kLogs = kDir + "/loader";
  // HOME and CUPS_SERVERROOT of the test's own, empty at first.
  const std::vector<std::string> kOwnConfig = {"HOME=" + kHome, "CUPS_SERVERROOT=" + kServerRoot};
};

const std::vector<std::string> kAddList = {
    "-P",    "Label", "-n", "Box", "-w", "29", "-h", "70", "-specid", "SvL_29X1_____033D0467E240",
    "-show", "1"};
const std::vector<std::string> kDeleteList = {"-P", "Label", "-d", "Box", "-show", "1"};
const std::vector<std::string> kCheckList = {"-P", "Label", "-check", "0", "-show", "1"};
// Two sizes announced that standard input (/dev/null) does not hold: without
// a scheduler the list is never read.
const std::vector<std::string> kSyncList = {"-P", "Label", "-sync", "2", "-show", "1"};

// Where nothing could name a scheduler, every list ends as libcups ends it
// there (no scheduler at localhost:631, which on a server without CUPS is
// nothing to say; a queue that the scheduler's own configuration names is
// not changed without it, nor one that LPRng's printcap lacks), byte for
// byte, and libcups is not loaded.
// IPP_PORT=631 names libcups' own default port, which leaves the same run to
// libcups: the two runs must say the same.
TEST_F(CompanionWithoutCups, WithNothingToNameASchedulerItEndsAsLibcupsWouldWithoutIt) {
  const std::string not_cups;
  const std::string down =
      "svpapertoolcups: queue Label is a CUPS queue but the scheduler at localhost:631 is not "
      "reachable\n";
  const std::string no_entry =
      "svpapertoolcups: LPRng's printcap has no queue Label; nothing is changed\n";
  const char* const kOther = "other|lp1:sd=/var/spool/lpd/other\n";
  const struct {
    const char* file;  // in the server root; nullptr: none
    const char* content;
    const char* printcap;  // nullptr: none
    int status;
    const std::string& err;
  } cases[] = {
      {nullptr, "", nullptr, 0, not_cups},
      {"printers.conf", "<Printer Other>\nDeviceURI file:///dev/null\n</Printer>\n", nullptr, 0,
       not_cups},
      {"printers.conf", "<Printer Label>\nDeviceURI file:///dev/null\n</Printer>\n", nullptr, 2,
       down},
      {"classes.conf", "<Class label>\n</Class>\n", nullptr, 2, down},
      {nullptr, "", "lp|Label:sd=/var/spool/lpd/lp\n", 0, not_cups},
      {nullptr, "", kOther, 2, no_entry},
      // no entries: no LPRng queues to tell a mistyped name by
      {nullptr, "", "", 0, not_cups},
      {nullptr, "", "# printers\n\n", 0, not_cups},
      // printcap names are case-sensitive to lpd
      {nullptr, "", "label:sd=/var/spool/lpd/label\n", 2, no_entry},
      {"printers.conf", "<Printer Label>\n</Printer>\n", kOther, 2, down},
      // Entries in a file it includes: this one cannot tell.
      {nullptr, "", "other:lp=/dev/null:\ninclude /etc/lprng/more.printcap\n", 0, not_cups},
  };
  const std::string printcap = kDir + "/printcap";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file != nullptr ? c.content : "no configuration");
    SCOPED_TRACE(c.printcap != nullptr ? c.printcap : "no printcap");
    ResetDirectory(kServerRoot);
    if (c.file != nullptr) WriteWholeFile(kServerRoot + "/" + c.file, c.content);
    std::filesystem::remove(printcap);
    if (c.printcap != nullptr) WriteWholeFile(printcap, c.printcap);
    for (const auto& args : {kAddList, kDeleteList, kCheckList, kSyncList}) {
      SCOPED_TRACE(args[2]);
      std::vector<std::string> own = kOwnConfig;
      own.push_back("SVPAPERTOOLCUPS_PRINTCAP=" + printcap);
      RunResult r = Companion(args, {}, own);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(LibcupsOfLastRun(), Libcups::kNotLoaded);

      std::vector<std::string> env = own;
      env.push_back("IPP_PORT=631");
      RunResult asked = Companion(args, {}, env);
      EXPECT_EQ(LibcupsOfLastRun(), Libcups::kLoaded);
      EXPECT_EQ(asked.status, r.status);
      EXPECT_EQ(asked.err, r.err);
      EXPECT_EQ(asked.out, r.out);
    }
  }
  // A queue of another host, as LPRng names one, is no name typed wrong.
  ResetDirectory(kServerRoot);
  WriteWholeFile(printcap, kOther);
  std::vector<std::string> own = kOwnConfig;
  own.push_back("SVPAPERTOOLCUPS_PRINTCAP=" + printcap);
  RunResult remote = Companion({"-P", "Label@print2", "-d", "Box", "-show", "1"}, {}, own);
  EXPECT_EQ(remote.status, 0);
  EXPECT_EQ(remote.err, "");
}

// Whatever could make libcups name a scheduler, or find one at its built-in
// address, leaves the run to libcups, which then says what it found: a
// scheduler named (CUPS_SERVER, a client.conf's ServerName) that does not
// answer fails the run; the built-in choices that find none mean no CUPS
// here, which is nothing to say.
TEST_F(CompanionWithoutCups, AnySignOfASchedulerLeavesTheRunToLibcups) {
  const std::string socket = kDir + "/nobody-listens.sock";
  const std::string silent = "svpapertoolcups: the scheduler at " + socket +
                             " does not answer; nothing is changed for "
                             "queue Label\n";
  const std::string server_name = "ServerName " + socket + "\n";
  const struct {
    const char* sign;
    std::vector<std::string> host;  // private_host's options
    std::vector<std::string> env;   // beside kOwnConfig
    std::string file;               // written with `content` when not empty
    std::string content;
    int status;
    std::string err;  // the whole of standard error, or its start for a failure
  } cases[] = {
      {"CUPS_SERVER", {}, {"CUPS_SERVER=" + socket}, "", "", 2, silent},
      {"IPP_PORT", {}, {"IPP_PORT=631"}, "", "", 0, ""},
      {"client.conf of the server root, empty", {}, {}, kServerRoot + "/client.conf", "", 0, ""},
      {"client.conf of the server root",
       {},
       {},
       kServerRoot + "/client.conf",
       server_name,
       2,
       silent},
      {"client.conf of the home", {}, {}, kHome + "/.cups/client.conf", server_name, 2, silent},
      {"the default socket", {"--socket", "/run/cups/cups.sock"}, {}, "", "", 0, ""},
      {"a listener at localhost:631",
       {"--listen", "631"},
       {},
       "",
       "",
       2,
       "svpapertoolcups: the scheduler at localhost:631 failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sign);
    ResetDirectory(kHome);
    ResetDirectory(kServerRoot);
    if (!c.file.empty()) WriteWholeFile(c.file, c.content);
    std::vector<std::string> env = kOwnConfig;
    env.insert(env.end(), c.env.begin(), c.env.end());
    RunResult r = Companion(kDeleteList, c.host, env);
    EXPECT_EQ(LibcupsOfLastRun(), Libcups::kLoaded);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 0) {
      EXPECT_EQ(r.err, c.err);
    } else {
      EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }
}

// The paths of the calls in `log` that look at a file of CUPS' (a path that
// holds "cups", shared objects and the programs started aside: libcups' own
// files and sockets, and the test's home and server root), and the
// addresses of its IPv4 and IPv6 connections, as "<family> <address> <port>".
void CupsPlaces(const std::string& log, std::set<std::string>* files,
                std::set<std::string>* addresses) {
  for (const fault::TracedCall& call : fault::ParseStraceLog(log)) {
    if (call.name == "connect") {
      for (const char* family : {"AF_INET6", "AF_INET"}) {
        if (call.args.find(std::string("sa_family=") + family + ",") == std::string::npos) continue;
        const std::size_t port = call.args.find("htons(");
        ASSERT_NE(port, std::string::npos) << call.line;
        ASSERT_FALSE(call.strings.empty()) << call.line;
        addresses->insert(std::string(family) + " " + call.strings[0] + " " +
                          call.args.substr(port + 6, call.args.find(')', port) - port - 6));
      }
      continue;
    }
    if (call.name == "execve" || call.strings.empty()) continue;
    const std::string& path = call.strings[0];
    const std::size_t so = path.rfind(".so");
    const bool shared_object =
        so != std::string::npos && (so + 3 == path.size() || path[so + 3] == '.');
    if (path.find("cups") != std::string::npos && !shared_object) files->insert(path);
  }
}

// The companion without libcups looks at every file of CUPS' that libcups
// looks at when it names a scheduler, tries every address that libcups
// tries, and says what libcups says: in the test's own HOME and server root,
// and with neither set (the passwd entry's home, /etc/cups). IPP_PORT=631
// leaves the same run to libcups.
TEST_F(CompanionWithoutCups, LooksWhereLibcupsLooks) {
  ASSERT_EQ(access(STRACE_EXE, X_OK), 0) << "strace is needed (Debian package strace): " STRACE_EXE;
  const struct {
    const char* what;
    std::vector<std::string> env;
    std::vector<std::string> expected;  // files of CUPS' that libcups must be seen to look at
  } cases[] = {
      {"own HOME and server root",
       kOwnConfig,
       {kHome + "/.cups/client.conf", kServerRoot + "/client.conf", "/run/cups/cups.sock"}},
      {"neither set", {}, {"/etc/cups/client.conf", "/run/cups/cups.sock"}},
  };
  const std::string log = kDir + "/strace.log";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::set<std::string> files[2], addresses[2];
    std::string err[2];
    for (int libcups = 0; libcups < 2; ++libcups) {
      std::vector<std::string> env = c.env;
      if (libcups == 1) env.push_back("IPP_PORT=631");
      std::vector<std::string> command = {STRACE_EXE,     "-o", log, "-e", "trace=%file,%network",
                                          "/usr/bin/env", "-i"};
      for (const std::string& option : SanitizerOptions(true)) command.push_back(option);
      command.insert(command.end(), env.begin(), env.end());
      command.insert(command.end(), {REAL_COMPANION_EXE, "-P", "Label", "-d", "Box", "-show", "1"});
      RunResult r = OnHost({}, {}, command);
      EXPECT_EQ(r.status, 0) << r.err;
      err[libcups] = r.err;
      CupsPlaces(ReadWholeFile(log), &files[libcups], &addresses[libcups]);
    }
    EXPECT_EQ(err[0], "");
    EXPECT_EQ(err[1], err[0]);
    for (const std::string& file : c.expected) EXPECT_EQ(files[1].count(file), 1u) << file;
    for (const std::string& file : files[1]) EXPECT_EQ(files[0].count(file), 1u) << file;
    EXPECT_EQ(addresses[1], (std::set<std::string>{"AF_INET6 ::1 631", "AF_INET 127.0.0.1 631"}));
    EXPECT_EQ(addresses[0], addresses[1]);
  }
}

// On a host without libcups (an empty file where the loader finds it), a run
// that can reach no scheduler still ends quietly with status 0; one that
// needs the library fails with the loader's reason and status 2.
TEST_F(CompanionWithoutCups, WithoutLibcupsOnlyARunThatNeedsItFails) {
  // Where the loader finds libcups: the library whose constructor a run
  // that loads it calls.
  std::vector<std::string> env = kOwnConfig;
  env.push_back("IPP_PORT=631");
  Companion(kDeleteList, {}, env);
  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(kLogs)) {
    log += ReadWholeFile(entry.path().string());
  }
  std::istringstream lines(log);
  std::string line, library;
  const std::string init = "calling init: ";
  while (std::getline(lines, line)) {
    const std::size_t at = line.find(init);
    if (at == std::string::npos) continue;
    const std::string path = line.substr(at + init.size());
    if (std::filesystem::path(path).filename().string().rfind("libcups.so", 0) == 0) library = path;
  }
  ASSERT_NE(library, "") << log;
  ResetDirectory(kLogs);

  RunResult bare = Companion(kDeleteList, {"--empty", library}, kOwnConfig);
  EXPECT_EQ(bare.status, 0);
  EXPECT_EQ(bare.err, "");
  RunResult needed = Companion(kDeleteList, {"--empty", library}, env);
  EXPECT_EQ(needed.status, 2);
  EXPECT_EQ(needed.err.rfind("svpapertoolcups: " + library + ": ", 0), 0u) << needed.err;
  EXPECT_EQ(std::count(needed.err.begin(), needed.err.end(), '\n'), 1) << needed.err;
}

}  // namespace
