// The label format tool with the real companion against a real CUPS
// scheduler: a private one that each test starts under the build tree with
// scripts/private-cupsd, never the system's. What counts is the PPD that the
// scheduler serves and what its clients list; a job's acceptance proves
// nothing, since the scheduler takes any PageSize value.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kRoot = E2E_ROOT;
const std::string kInf = kRoot + "/vx810/bin/inf/";
const std::string kFunc = kInf + "svvx810func";
const std::string kPaperinf = kInf + "paperinfvx810";
const std::string kArea = kInf + "ImagingArea";
const std::string kCompanion = kRoot + "/vx810/bin/lpd/svpapertoolcups";
const std::string kCupsDir = CUPS_WORK_DIR;
const std::string kQueue = "Label";

// Sets the private scheduler's client variables in this process, so that
// every program the test runs finds it.
void ExportClientEnvironment(const std::string& assignments, std::string* tcp_server) {
  std::istringstream in(assignments);
  std::string line;
  const std::string keyword = "export ";
  while (std::getline(in, line)) {
    // export NAME=value, NAME of capitals and underscores.
    if (line.compare(0, keyword.size(), keyword) != 0) continue;
    const size_t equals = line.find('=', keyword.size());
    if (equals == std::string::npos || equals == keyword.size()) continue;
    const std::string name = line.substr(keyword.size(), equals - keyword.size());
    if (name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_") != std::string::npos) continue;
    const std::string value = line.substr(equals + 1);
    if (name == "PRIVATE_CUPSD_TCP") {
      *tcp_server = value;
    } else {
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
}

class CupsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDirectory(kCupsDir);
    RunResult start = RunProgram(PRIVATE_CUPSD, {"private-cupsd", "start", kCupsDir});
    ASSERT_EQ(start.status, 0) << start.err;
    started_ = true;
    RunResult env = RunProgram(PRIVATE_CUPSD, {"private-cupsd", "env", kCupsDir});
    ASSERT_EQ(env.status, 0) << env.err;
    ExportClientEnvironment(env.out, &tcp_server_);
    ASSERT_FALSE(tcp_server_.empty());
    ASSERT_EQ(std::string(getenv("CUPS_SERVER")), kCupsDir + "/cupsd.sock");
    setenv("TMPDIR", kCupsDir.c_str(), 1);

    RunResult add = Lp("lpadmin", {"-p", kQueue, "-E", "-v", "file:///dev/null", "-P", TEST_PPD});
    ASSERT_EQ(add.status, 0) << add.err;

    ResetDirectory(kRoot);
    fs::create_directories(kInf);
    fs::create_directories(kRoot + "/vx810/bin/lpd");
    for (const auto& entry : fs::directory_iterator(std::string(DATA_DIR) + "/vx810")) {
      fs::copy_file(entry.path(), kInf + entry.path().filename().string());
    }
    fs::copy_file(COMPANION_EXE, kCompanion);
    chmod(kCompanion.c_str(), 0755);
  }

  void TearDown() override {
    if (started_) RunProgram(PRIVATE_CUPSD, {"private-cupsd", "stop", kCupsDir});
  }

  // A CUPS client program, by name.
  static RunResult Lp(const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), program);
    std::string path = "/usr/sbin/" + program;
    if (access(path.c_str(), X_OK) != 0) path = "/usr/bin/" + program;
    return RunProgram(path, args);
  }

  // `lpoptions -p <queue> -l`; it reconnects to the printer's URI, which a
  // scheduler on a socket gives as localhost:631, so it talks TCP here.
  RunResult ListOptions(const std::string& queue) const {
    return RunProgram("/usr/bin/env",
                      {"env", "CUPS_SERVER=" + tcp_server_, "lpoptions", "-p", queue, "-l"});
  }

  static RunResult Tool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"svpapertoollpr_vx810"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(PAPERTOOL_EXE, argv);
  }

  static RunResult Companion(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"svpapertoolcups"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(kCompanion, argv);
  }

  // The PPD as the scheduler serves it.
  static std::string ServedPpd(const std::string& queue) {
    std::string socket = kCupsDir + "/cupsd.sock";
    http_t* http = httpConnect2(socket.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1,
                                10000, nullptr);
    if (http == nullptr) return "<no scheduler>";
    std::string path = kCupsDir + "/served.ppd";
    FILE* out = fopen(path.c_str(), "w+");
    std::string text = "<not served>";
    if (out != nullptr) {
      if (cupsGetFd(http, ("/printers/" + queue + ".ppd").c_str(), fileno(out)) == HTTP_STATUS_OK) {
        text = ReadWholeFile(path);
      }
      fclose(out);
    }
    httpClose(http);
    return text;
  }

  // The ID of the custom label entry named `name` in the function file.
  static std::string IdOf(const std::string& name) {
    const std::string func = ReadWholeFile(kFunc);
    // The first "/<name>" and line feed after an ID: "SvL" and 22 more
    // characters, none of them a line feed or a slash.
    const std::string tail = "/" + name + "\n";
    for (size_t slash = func.find(tail); slash != std::string::npos;
         slash = func.find(tail, slash + 1)) {
      if (slash < 25 || func.compare(slash - 25, 3, "SvL") != 0) continue;
      const std::string id = func.substr(slash - 25, 25);
      if (id.find_first_of("\n/", 3) == std::string::npos) return id;
    }
    return "<none>";
  }

  // The PageSize line of `lpoptions -l`, split into its choices.
  std::vector<std::string> PageSizeChoices(const std::string& queue) const {
    RunResult r = ListOptions(queue);
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream in(r.out);
    std::string line;
    std::vector<std::string> choices;
    while (std::getline(in, line)) {
      if (line.rfind("PageSize/", 0) != 0) continue;
      std::istringstream words(line.substr(line.find(':') + 1));
      std::string word;
      while (words >> word) choices.push_back(word[0] == '*' ? word.substr(1) : word);
    }
    return choices;
  }

  static bool Has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  }

  static std::string Entries(const std::string& id, const std::string& name,
                             const std::string& paper, const std::string& area) {
    const std::string code = "\"<</PageSize[" + paper + "]/ImagingBBox null>>setpagedevice\"";
    return "*PageSize " + id + "/" + name + ": " + code + "\n" + "*PageRegion " + id + "/" + name +
           ": " + code + "\n" + "*ImageableArea " + id + "/" + name + ": \"" + area + "\"\n" +
           "*PaperDimension " + id + "/" + name + ": \"" + paper + "\"\n";
  }

  // The lines of `ppd` that name `id`, in order.
  static std::string LinesWith(const std::string& ppd, const std::string& id) {
    std::istringstream in(ppd);
    std::string line, out;
    while (std::getline(in, line)) {
      if (line.find(" " + id + "/") != std::string::npos) out += line + "\n";
    }
    return out;
  }

  bool started_ = false;
  std::string tcp_server_;
};

TEST_F(CupsEndToEnd, AddReplaceAndDeleteReachTheQueuesPpd) {
  const std::string before = ServedPpd(kQueue);
  ASSERT_EQ(before.rfind("*PPD-Adobe", 0), 0u) << before;
  ASSERT_EQ(PageSizeChoices(kQueue), (std::vector<std::string>{"29x90", "62x29"}));

  // Add: the size is a PageSize choice, with the four entries.
  RunResult add = Tool({"-P", kQueue, "-n", "Versand 29x70", "-w", "29", "-h", "70"});
  ASSERT_EQ(add.status, 0) << add.out << add.err;
  EXPECT_EQ(add.err, "");
  const std::string id = IdOf("Versand 29x70");
  ASSERT_NE(id, "<none>") << ReadWholeFile(kFunc);
  EXPECT_TRUE(Has(PageSizeChoices(kQueue), id));
  std::string served = ServedPpd(kQueue);
  EXPECT_EQ(LinesWith(served, id),
            Entries(id, "Versand 29x70", "82.20 198.43", "4.32 8.40 77.76 189.72"));
  // The ImagingArea line of the model carries the same numbers.
  EXPECT_NE(ReadWholeFile(kArea).find(id + ":\t4.32\t8.40\t77.76\t189.72\n"), std::string::npos);

  // Replace: one size of that name remains, with the new length.
  RunResult replace = Tool({"-P", kQueue, "-n", "Versand 29x70", "-w", "29", "-h", "80"});
  ASSERT_EQ(replace.status, 0) << replace.out << replace.err;
  const std::string new_id = IdOf("Versand 29x70");
  ASSERT_NE(new_id, id);
  std::vector<std::string> choices = PageSizeChoices(kQueue);
  EXPECT_TRUE(Has(choices, new_id));
  EXPECT_FALSE(Has(choices, id));
  EXPECT_EQ(choices.size(), 3u);
  served = ServedPpd(kQueue);
  EXPECT_EQ(LinesWith(served, id), "");
  EXPECT_EQ(LinesWith(served, new_id),
            Entries(new_id, "Versand 29x70", "82.20 226.77", "4.32 8.40 77.76 218.03"));

  // Delete: the PPD is what it was, byte for byte.
  RunResult del = Tool({"-P", kQueue, "-d", "Versand 29x70"});
  ASSERT_EQ(del.status, 0) << del.out << del.err;
  EXPECT_EQ(ServedPpd(kQueue), before);
  EXPECT_EQ(PageSizeChoices(kQueue), (std::vector<std::string>{"29x90", "62x29"}));
  EXPECT_EQ(IdOf("Versand 29x70"), "<none>");
}

// The label reaches the model's data files even where there is nothing to
// register in CUPS.
TEST_F(CupsEndToEnd, QueuesOutsideCupsStillGetTheLabel) {
  const std::string unreachable = kCupsDir + "/nowhere.sock";
  const struct {
    std::string server;  // "" keeps the private scheduler
    std::string queue;
    std::string err;
  } cases[] = {
      {"", "lp0", "svpapertoolcups: lp0 is not a CUPS queue; nothing to register\n"},
      {unreachable, "lp0",
       "svpapertoolcups: no CUPS scheduler at " + unreachable +
           "; nothing to register for queue lp0\n"},
  };
  const std::string before = ServedPpd(kQueue);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server + " " + c.queue);
    if (!c.server.empty()) setenv("CUPS_SERVER", c.server.c_str(), 1);
    RunResult add = Tool({"-P", c.queue, "-n", "Shelf", "-w", "62", "-h", "100"});
    EXPECT_EQ(add.status, 0) << add.out;
    // The companion runs twice, for the delete before the add and for the
    // add, and says the same both times: the run prints it once.
    EXPECT_EQ(add.err, c.err);
    const std::string id = IdOf("Shelf");
    EXPECT_NE(id, "<none>");
    EXPECT_NE(ReadWholeFile(kPaperinf).find(id + "/Shelf:"), std::string::npos);
    RunResult del = Tool({"-P", c.queue, "-d", "Shelf"});
    EXPECT_EQ(del.status, 0) << del.out;
    EXPECT_EQ(del.err, c.err);
    EXPECT_EQ(IdOf("Shelf"), "<none>");
    setenv("CUPS_SERVER", (kCupsDir + "/cupsd.sock").c_str(), 1);
  }
  EXPECT_EQ(ServedPpd(kQueue), before);

  // A CUPS queue whose scheduler is down is not skipped: the label is not
  // added, so that the two sides never disagree.
  RunResult stop = RunProgram(PRIVATE_CUPSD, {"private-cupsd", "stop", kCupsDir});
  ASSERT_EQ(stop.status, 0);
  const std::string func = ReadWholeFile(kFunc);
  RunResult add = Tool({"-P", kQueue, "-n", "Shelf", "-w", "62", "-h", "100"});
  EXPECT_NE(add.status, 0);
  EXPECT_EQ(add.err, "svpapertoolcups: queue Label is a CUPS queue but the scheduler at " +
                         kCupsDir + "/cupsd.sock is not reachable\n");
  EXPECT_EQ(ReadWholeFile(kFunc), func);
}

TEST_F(CupsEndToEnd, QueuesWithoutARegistrablePpdAreReported) {
  ASSERT_EQ(Lp("lpadmin", {"-p", "Raw", "-E", "-v", "file:///dev/null"}).status, 0);
  ASSERT_EQ(Lp("lpadmin", {"-p", kQueue, "-c", "Group"}).status, 0);
  const std::string id = "SvL_29X1_____033D0467E240";
  const std::string before = ServedPpd(kQueue);
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"-P", "Raw", "-n", "Box", "-w", "29", "-h", "70", "-specid", id, "-show", "1"},
       0,
       "svpapertoolcups: Raw has no PPD; the size is not registered in CUPS\n"},
      {{"-P", "Group", "-n", "Box", "-w", "29", "-h", "70", "-specid", id, "-show", "1"},
       2,
       "svpapertoolcups: Group is a CUPS class; register the size on its member queues\n"},
      {{"-P", kQueue, "-n", "Box", "-w", "29", "-h", "90", "-specid", "29x90", "-show", "1"},
       2,
       "svpapertoolcups: 29x90 names a size of the PPD of Label; the PPD is not changed\n"},
      {{"-P", kQueue, "-d", "Never added", "-show", "1"}, 0, ""},
  };
  for (const auto& c : cases) {
    RunResult r = Companion(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(ServedPpd(kQueue), before);
}

// Runs on one queue at the same time never lose each other's size.
TEST_F(CupsEndToEnd, ConcurrentAddsAllArrive) {
  const std::string before = ServedPpd(kQueue);
  const int kRuns = 6;
  std::vector<pid_t> pids;
  std::vector<std::string> ids;
  for (int i = 0; i < kRuns; ++i) {
    ids.push_back("SvL_29X1_____0629046" + std::to_string(i) + "AAAA");
    std::vector<std::string> args = {"svpapertoolcups",
                                     "-P",
                                     kQueue,
                                     "-n",
                                     "Run " + std::to_string(i),
                                     "-w",
                                     "29",
                                     "-h",
                                     "70",
                                     "-specid",
                                     ids.back(),
                                     "-show",
                                     "1"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, kCompanion.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::vector<std::string> choices = PageSizeChoices(kQueue);
  for (const std::string& id : ids) EXPECT_TRUE(Has(choices, id)) << id;
  for (int i = 0; i < kRuns; ++i) {
    RunResult r = Companion({"-P", kQueue, "-d", "Run " + std::to_string(i), "-show", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(ServedPpd(kQueue), before);
}

}  // namespace

// A queue re-created with its driver's PPD loses every label; --sync brings
// them back under their IDs and names, uploads nothing when the queue is in
// step, and takes out a size the tool registered that the files no longer
// hold. The driver's own sizes stay.
TEST_F(CupsEndToEnd, SyncBringsTheLabelsBackAfterTheQueueIsRecreated) {
  const std::string driver = ServedPpd(kQueue);
  const std::vector<std::string> names = {"Box", "Shelf 62", "K\xC3\xBChl/a:b"};
  const char* const sizes[][2] = {{"29", "70"}, {"62", "100"}, {"29", "42"}};
  for (size_t i = 0; i < names.size(); ++i) {
    RunResult add = Tool({"-P", kQueue, "-n", names[i], "-w", sizes[i][0], "-h", sizes[i][1]});
    ASSERT_EQ(add.status, 0) << add.out << add.err;
  }
  const std::string with_labels = ServedPpd(kQueue);
  std::vector<std::string> ids;
  for (const std::string& name : names) ids.push_back(IdOf(name));

  RunResult recreate =
      Lp("lpadmin", {"-p", kQueue, "-E", "-v", "file:///dev/null", "-P", TEST_PPD});
  ASSERT_EQ(recreate.status, 0) << recreate.err;
  ASSERT_EQ(ServedPpd(kQueue), driver);

  RunResult sync = Tool({"-P", kQueue, "--sync"});
  EXPECT_EQ(sync.status, 0);
  EXPECT_EQ(sync.out, "Label: 3 added, 0 removed, 0 kept\n");
  EXPECT_EQ(sync.err, "");
  std::string served = ServedPpd(kQueue);
  std::vector<std::string> choices = PageSizeChoices(kQueue);
  for (const std::string& id : ids) {
    EXPECT_EQ(LinesWith(served, id), LinesWith(with_labels, id)) << id;
    EXPECT_TRUE(Has(choices, id)) << id;
  }
  EXPECT_TRUE(Has(choices, "29x90") && Has(choices, "62x29"));

  // In step: the scheduler's copy of the PPD is not written again.
  const std::string stored = kCupsDir + "/etc/ppd/" + kQueue + ".ppd";
  struct stat before_sync;
  ASSERT_EQ(stat(stored.c_str(), &before_sync), 0);
  RunResult again = Tool({"-P", kQueue, "--sync"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "Label: 0 added, 0 removed, 3 kept\n");
  struct stat after_sync;
  ASSERT_EQ(stat(stored.c_str(), &after_sync), 0);
  EXPECT_EQ(after_sync.st_mtim.tv_sec, before_sync.st_mtim.tv_sec);
  EXPECT_EQ(after_sync.st_mtim.tv_nsec, before_sync.st_mtim.tv_nsec);
  EXPECT_EQ(after_sync.st_ino, before_sync.st_ino);
  EXPECT_EQ(ServedPpd(kQueue), served);

  // A size the tool registered once, which the files no longer hold.
  RunResult stale = Companion(
      {"-P", kQueue, "-n", "Gone", "-w", "29", "-h", "50", "-specid", "SvLstale", "-show", "1"});
  ASSERT_EQ(stale.status, 0) << stale.err;
  ASSERT_TRUE(Has(PageSizeChoices(kQueue), "SvLstale"));
  RunResult prune = Tool({"-P", kQueue, "--sync"});
  EXPECT_EQ(prune.status, 0);
  EXPECT_EQ(prune.out, "Label: 0 added, 1 removed, 3 kept\n");
  EXPECT_EQ(ServedPpd(kQueue), served);
}

// The companion has changed the queue, then the model's files cannot be
// changed: the queue is put back, byte for byte, and the files keep theirs.
TEST_F(CupsEndToEnd, AFailedChangePutsTheQueueBack) {
  RunResult add = Tool({"-P", kQueue, "-n", "Box", "-w", "29", "-h", "70"});
  ASSERT_EQ(add.status, 0) << add.out << add.err;
  const std::string with_box = ServedPpd(kQueue);
  // After the companion's add (or delete), the commit cannot write its
  // record: a directory stands in its place.
  const std::string real = kCompanion + ".real";
  fs::rename(kCompanion, real);
  const std::string record = kInf + "commit.$$$";
  WriteWholeFile(kCompanion, "#!/bin/sh\n'" + real + "' \"$@\" || exit $?\n" +
                                 "case \"$3\" in -n|-d) [ \"$4\" = Box ] && mkdir -p '" + record +
                                 "';; esac\nexit 0\n");
  chmod(kCompanion.c_str(), 0755);
  const std::vector<std::string> runs[] = {
      {"-P", kQueue, "-n", "Box", "-w", "29", "-h", "80"},
      {"-P", kQueue, "-d", "Box"},
  };
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args[2]);
    const std::string func = ReadWholeFile(kFunc), paperinf = ReadWholeFile(kPaperinf);
    const std::string area = ReadWholeFile(kArea);
    RunResult r = Tool(args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "Is a directory\n");
    EXPECT_EQ(ServedPpd(kQueue), with_box);
    EXPECT_EQ(ReadWholeFile(kFunc), func);
    EXPECT_EQ(ReadWholeFile(kPaperinf), paperinf);
    EXPECT_EQ(ReadWholeFile(kArea), area);
    fs::remove(record);
  }
}
