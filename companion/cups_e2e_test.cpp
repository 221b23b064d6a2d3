// The label format tool with the real companion against a real CUPS
// scheduler: a private one that each test starts under the build tree with
// scripts/private-cupsd, never the system's. What counts is the PPD that the
// scheduler serves and what its clients list; a job's acceptance proves
// nothing, since the scheduler takes any PageSize value.
#include <cups/cups.h>
#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <map>
#include <netinet/in.h>
#include <pwd.h>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "ppd_test_support.h"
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
// The LPRng printcap the companion reads in these tests: none unless a test
// writes it.
const std::string kPrintcap = kCupsDir + "/printcap";

// Who a program runs as, when not as the test itself.
struct Account {
  uid_t uid;
  gid_t gid;
};

// A program running in the background. Its standard output and error go to
// files in memory, which the test can read while it runs.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }

  // Starts `exe` with `argv`, this process's environment with the `env`
  // assignments (NAME=value) in it, and as `account` with no other groups
  // when that is given.
  bool Start(const std::string& exe, const std::vector<std::string>& argv,
             const std::vector<std::string>& env, const Account* account) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& a) {
        const size_t name_end = a.find('=');
        return name_end != std::string::npos &&
               entry.compare(0, name_end + 1, a, 0, name_end + 1) == 0;
      });
      if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    out_ = MemoryFile("");
    err_ = MemoryFile("");
    if (out_ < 0 || err_ < 0) return false;
    fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      int in = open("/dev/null", O_RDONLY);
      if (in < 0 || dup2(in, 0) < 0 || dup2(out_, 1) < 0 || dup2(err_, 2) < 0) _exit(127);
      if (account != nullptr &&
          (setgroups(0, nullptr) != 0 || setgid(account->gid) != 0 || setuid(account->uid) != 0)) {
        _exit(126);
      }
      execve(exe.c_str(), args.data(), envp.data());
      _exit(127);
    }
    return pid_ > 0;
  }

  // Standard error so far.
  std::string Err() const { return Contents(err_); }

  RunResult Wait() {
    RunResult result;
    int wstatus = 0;
    while (waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.out = Contents(out_);
    result.err = Contents(err_);
    return result;
  }

 private:
  static std::string Contents(int fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    for (off_t at = 0; (n = pread(fd, buf, sizeof buf, at)) > 0; at += n) {
      text.append(buf, static_cast<size_t>(n));
    }
    return text;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

// Runs a program to its end, as Child starts it.
RunResult RunWith(const std::string& exe, const std::vector<std::string>& argv,
                  const std::vector<std::string>& env, const Account* account = nullptr) {
  Child child;
  if (!child.Start(exe, argv, env, account)) return RunResult{};
  return child.Wait();
}

// Polls `done` until it holds, for at most half a minute.
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 600; ++i) {
    if (done()) return true;
    struct timespec pause = {0, 50 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return done();
}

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

// private-cupsd --help prints its usage on standard output and succeeds; a
// command line it cannot take gets the same text on standard error, status
// 2, and nothing is made for it.
TEST(PrivateCupsd, HelpIsNoUsageError) {
  RunResult help = RunProgram(PRIVATE_CUPSD, {"private-cupsd", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: private-cupsd start ", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("private-cupsd --help\n"), std::string::npos) << help.out;
  EXPECT_EQ(help.err, "");
  const std::string dir = kCupsDir + "-usage";
  fs::remove_all(dir);
  const std::vector<std::string> refused[] = {
      {},
      {"--help", dir},
      {"start"},
      {"restart", dir},
      {"start", "--bogus", dir},
      {"stop", dir, dir},
  };
  for (std::vector<std::string> args : refused) {
    SCOPED_TRACE(::testing::PrintToString(args));
    args.insert(args.begin(), "private-cupsd");
    RunResult r = RunProgram(PRIVATE_CUPSD, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, help.out);
    EXPECT_FALSE(PathExists(dir));
  }
}

class CupsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDirectory(kCupsDir);
    std::vector<std::string> start_args{"private-cupsd", "start"};
    start_args.insert(start_args.end(), start_options_.begin(), start_options_.end());
    start_args.push_back(kCupsDir);
    RunResult start = RunProgram(PRIVATE_CUPSD, start_args);
    ASSERT_EQ(start.status, 0) << start.err;
    started_ = true;
    RunResult env = RunProgram(PRIVATE_CUPSD, {"private-cupsd", "env", kCupsDir});
    ASSERT_EQ(env.status, 0) << env.err;
    ExportClientEnvironment(env.out, &tcp_server_);
    ASSERT_FALSE(tcp_server_.empty());
    ASSERT_EQ(std::string(getenv("CUPS_SERVER")), kCupsDir + "/cupsd.sock");
    setenv("TMPDIR", kCupsDir.c_str(), 1);
    // Runs that want another idle wait say so, and a printcap of their own.
    unsetenv("SVPAPERTOOLCUPS_IDLE_WAIT");
    setenv("SVPAPERTOOLCUPS_PRINTCAP", kPrintcap.c_str(), 1);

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

  // The PageSize choice that `lpoptions -l` marks as the default.
  std::string DefaultPageSize(const std::string& queue) const {
    RunResult r = ListOptions(queue);
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("PageSize/", 0) != 0) continue;
      std::istringstream words(line.substr(line.find(':') + 1));
      std::string word;
      while (words >> word) {
        if (word[0] == '*') return word.substr(1);
      }
    }
    return "<none>";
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

  // The printer-state of `queue`, or 0 when it cannot be asked.
  static int PrinterState(const std::string& queue) {
    http_t* http = httpConnect2((kCupsDir + "/cupsd.sock").c_str(), 0, nullptr, AF_UNSPEC,
                                HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
    if (http == nullptr) return 0;
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                     "/printers/%s", queue.c_str());
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ipp_t* response = cupsDoRequest(http, request, "/");
    ipp_attribute_t* attr = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM);
    const int state = attr != nullptr ? ippGetInteger(attr, 0) : 0;
    ippDelete(response);
    httpClose(http);
    return state;
  }

  // Options of `private-cupsd start`, which fixtures of their own set.
  std::vector<std::string> start_options_;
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

// A queue name that a URL must encode reaches the scheduler encoded once:
// the add registers the size, the delete gives the PPD back as it was.
TEST_F(CupsEndToEnd, QueueNamesWithUrlCharactersAreRegistered) {
  for (const std::string queue : {"a+b", "x=y&z", "Lab%41",
                                  "L\xC3\xA4"
                                  "bel",
                                  "q;@1"}) {
    SCOPED_TRACE(queue);
    RunResult made = Lp("lpadmin", {"-p", queue, "-E", "-v", "file:///dev/null", "-P", TEST_PPD});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string before = ServedPpd(queue);
    ASSERT_EQ(before.rfind("*PPD-Adobe", 0), 0u) << before;
    RunResult add = Tool({"-P", queue, "-n", "Box", "-w", "62", "-h", "80"});
    EXPECT_EQ(add.status, 0) << add.out << add.err;
    EXPECT_EQ(add.err, "");
    const std::string id = IdOf("Box");
    ASSERT_NE(id, "<none>");
    EXPECT_EQ(PageSizeChoices(queue), (std::vector<std::string>{"29x90", "62x29", id}));
    RunResult del = Tool({"-P", queue, "-d", "Box"});
    EXPECT_EQ(del.status, 0) << del.out << del.err;
    EXPECT_EQ(del.err, "");
    EXPECT_EQ(ServedPpd(queue), before);
  }
  // Names that CUPS takes for no queue (a blank, a slash) are no queue here
  // either, and a slash does not lead the request to another queue's PPD.
  const std::string before = ServedPpd(kQueue);
  for (const std::string queue : {"a b", "x/../Label", "Label/", "/Label"}) {
    SCOPED_TRACE(queue);
    EXPECT_NE(Lp("lpadmin", {"-p", queue, "-E", "-v", "file:///dev/null"}).status, 0);
    const std::string func = ReadWholeFile(kFunc);
    RunResult add = Tool({"-P", queue, "-n", "Box", "-w", "62", "-h", "80"});
    EXPECT_EQ(add.status, 255) << add.out;
    EXPECT_EQ(add.err, "svpapertoolcups: the scheduler at " + kCupsDir +
                           "/cupsd.sock has no queue " + queue +
                           ", nor has LPRng's printcap; nothing is changed\n");
    EXPECT_EQ(ReadWholeFile(kFunc), func);
  }
  EXPECT_EQ(ServedPpd(kQueue), before);
}

// A name goes into the PPD in the PPD's own *LanguageEncoding and comes back
// from the library's reader as it was given; a name the encoding cannot hold
// whole comes back with "?" for what it lacks, which the run says.
TEST_F(CupsEndToEnd, NamesAreWrittenInThePpdsOwnEncoding) {
  const std::string gruesse =
      "Gr\xC3\xBC\xC3\x9F"
      "e";
  const std::string lodz =
      "\xC5\x81\xC3\xB3"
      "dz";
  const struct {
    std::string encoding;
    std::string name;
    std::string shown;
  } cases[] = {
      {"WindowsANSI", gruesse, gruesse},
      {"MacStandard", gruesse, gruesse},
      {"ISOLatin2", lodz, lodz},
      {"WindowsANSI", lodz,
       "?\xC3\xB3"
       "dz"},
      {"ISOLatin1",
       "\xE2\x82\xAC"
       "uro",
       "?uro"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding + " " + c.name);
    std::string ppd = ReadWholeFile(TEST_PPD);
    const std::string from = "*LanguageEncoding: ISOLatin1";
    ppd.replace(ppd.find(from), from.size(), "*LanguageEncoding: " + c.encoding);
    const std::string queue = "Enc" + std::to_string(n++);
    WriteWholeFile(kCupsDir + "/" + queue + ".ppd", ppd);
    RunResult made = Lp("lpadmin", {"-p", queue, "-E", "-v", "file:///dev/null", "-P",
                                    kCupsDir + "/" + queue + ".ppd"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string before = ServedPpd(queue);
    RunResult add = Tool({"-P", queue, "-n", c.name, "-w", "62", "-h", "80"});
    EXPECT_EQ(add.status, 0) << add.err;
    EXPECT_EQ(add.err, c.shown == c.name
                           ? ""
                           : "svpapertoolcups: the PPD of " + queue + " is in " + c.encoding +
                                 ", which lacks characters of \"" + c.name +
                                 "\"; CUPS shows that size as \"" + c.shown + "\"\n");
    const std::string path = kCupsDir + "/served-" + queue + ".ppd";
    WriteWholeFile(path, ServedPpd(queue));
    ppd_file_t* read = ppdOpenFile(path.c_str());
    ASSERT_NE(read, nullptr);
    ppd_choice_t* choice = ppdFindChoice(ppdFindOption(read, "PageSize"), IdOf(c.name).c_str());
    EXPECT_NE(choice, nullptr);
    if (choice != nullptr) {
      EXPECT_EQ(std::string(choice->text), c.shown);
    }
    ppdClose(read);
    RunResult del = Tool({"-P", queue, "-d", c.name});
    EXPECT_EQ(del.status, 0) << del.err;
    EXPECT_EQ(ServedPpd(queue), before);
  }
}

// Two models' tools on one queue: each one's add, delete, sync and pruning
// import leave the other's sizes in the queue.
TEST_F(CupsEndToEnd, TwoModelsOnOneQueueKeepEachOthersSizes) {
  const std::string inf410 = kRoot + "/vx410/bin/inf/";
  fs::create_directories(inf410);
  fs::create_directories(kRoot + "/vx410/bin/lpd");
  for (const auto& entry : fs::directory_iterator(std::string(DATA_DIR) + "/vx410")) {
    fs::copy_file(entry.path(), inf410 + entry.path().filename().string());
  }
  fs::copy_file(COMPANION_EXE, kRoot + "/vx410/bin/lpd/svpapertoolcups");
  const auto tool410 = [](const std::vector<std::string>& args) {
    std::vector<std::string> argv{"svpapertoollpr_vx410"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(PAPERTOOL_EXE, argv);
  };
  ASSERT_EQ(Tool({"-P", kQueue, "-n", "Box", "-w", "29", "-h", "70"}).status, 0);
  RunResult shelf = tool410({"-P", kQueue, "-n", "Shelf", "-w", "29", "-h", "90"});
  ASSERT_EQ(shelf.status, 0) << shelf.err;
  const std::string box = IdOf("Box");
  const std::string func410 = ReadWholeFile(inf410 + "svvx410func");
  const std::string shelf_id = func410.substr(func410.find("/Shelf\n") - 25, 25);
  ASSERT_EQ(PageSizeChoices(kQueue), (std::vector<std::string>{"29x90", "62x29", box, shelf_id}));
  const std::string served = ServedPpd(kQueue);
  EXPECT_NE(served.find(" 426F78 vx810\n"), std::string::npos) << served;
  EXPECT_NE(served.find(" 5368656C66 vx410\n"), std::string::npos) << served;

  RunResult sync = Tool({"-P", kQueue, "--sync"});
  EXPECT_EQ(sync.out, "Label: 0 added, 0 removed, 1 kept\n");
  sync = tool410({"-P", kQueue, "--sync"});
  EXPECT_EQ(sync.out, "Label: 0 added, 0 removed, 1 kept\n");
  EXPECT_EQ(ServedPpd(kQueue), served);

  const std::string empty = kCupsDir + "/empty.tsv";
  WriteWholeFile(empty, "# none\n");
  RunResult pruned = Tool({"-P", kQueue, "--import", empty, "--prune"});
  EXPECT_EQ(pruned.status, 0) << pruned.err;
  EXPECT_EQ(pruned.out,
            "Label: CUPS queue: 0 added, 1 removed, 0 kept\n"
            "Label: 0 added, 0 replaced, 1 deleted, 0 unchanged\n");
  EXPECT_EQ(PageSizeChoices(kQueue), (std::vector<std::string>{"29x90", "62x29", shelf_id}));
  RunResult del = tool410({"-P", kQueue, "-d", "Shelf"});
  EXPECT_EQ(del.status, 0) << del.err;
  EXPECT_EQ(PageSizeChoices(kQueue), (std::vector<std::string>{"29x90", "62x29"}));
}

// A scheduler that CUPS_SERVER names is asked through libcups, which the
// companion loads for it (the loader's log, LD_DEBUG=libs, tells).
TEST_F(CupsEndToEnd, ANamedSchedulerIsAskedThroughLibcups) {
  const std::string logs = kCupsDir + "/loader";
  ResetDirectory(logs);
  const std::vector<std::string> log_env = {"LD_DEBUG=libs", "LD_DEBUG_OUTPUT=" + logs + "/ld"};
  const auto loader_log = [&logs] {
    std::string log;
    for (const auto& entry : fs::directory_iterator(logs)) log += ReadWholeFile(entry.path());
    ResetDirectory(logs);
    return log;
  };
  const std::string before = ServedPpd(kQueue);
  // The ID as the label tool makes one for "Loader Box", 29 x 70 mm.
  const std::string id = "SvL_29X1_____0A1D046000001";
  RunResult add = RunWith(kCompanion,
                          {"svpapertoolcups", "-P", kQueue, "-n", "Loader Box", "-w", "29", "-h",
                           "70", "-specid", id, "-show", "1"},
                          log_env);
  EXPECT_EQ(add.status, 0) << add.err;
  EXPECT_EQ(add.err, "");
  std::string log = loader_log();
  EXPECT_NE(log.find("initialize program: svpapertoolcups"), std::string::npos) << log;
  EXPECT_NE(log.find("libcups.so"), std::string::npos) << log;
  EXPECT_EQ(LinesWith(ServedPpd(kQueue), id),
            Entries(id, "Loader Box", "82.20 198.43", "4.32 8.40 77.76 189.72"));

  RunResult del = RunWith(
      kCompanion, {"svpapertoolcups", "-P", kQueue, "-d", "Loader Box", "-show", "1"}, log_env);
  EXPECT_EQ(del.status, 0) << del.err;
  EXPECT_NE(loader_log().find("libcups.so"), std::string::npos);
  EXPECT_EQ(ServedPpd(kQueue), before);
}

// The label reaches the model's data files even where there is nothing to
// register in CUPS.
TEST_F(CupsEndToEnd, QueuesOutsideCupsStillGetTheLabel) {
  // An LPRng queue that the printcap names gets the label, with the notice
  // that CUPS does not know it; a queue that neither the answering scheduler
  // nor the printcap knows does not, nor does any queue where the scheduler
  // that CUPS_SERVER names does not answer, and nothing changes.
  WriteWholeFile(kPrintcap,
                 "# LPRng\nlp0|shelf printer\\\n  :lp=/dev/null:\nother:lp=/dev/null:\n");
  const std::string unreachable = kCupsDir + "/nowhere.sock";
  // A loopback port that is bound but never listened on refuses every
  // connection, and stays this test's while the socket is open.
  const int bound = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(bound, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(bound, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string silent_port = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  const struct {
    std::string server;  // "" keeps the private scheduler
    std::string queue;
    int status;
    std::string err;
  } cases[] = {
      {"", "lp0", 0, "svpapertoolcups: lp0 is not a CUPS queue; nothing to register\n"},
      {"", "shelf printer", 0,
       "svpapertoolcups: shelf printer is not a CUPS queue; nothing to register\n"},
      {"", "lp9", 255,
       "svpapertoolcups: the scheduler at " + kCupsDir +
           "/cupsd.sock has no queue lp9, nor has LPRng's printcap; nothing is changed\n"},
      {"", "lp:", 255,
       "svpapertoolcups: the scheduler at " + kCupsDir +
           "/cupsd.sock has no queue lp:, nor has LPRng's printcap; nothing is changed\n"},
      {unreachable, "lp0", 255,
       "svpapertoolcups: the scheduler at " + unreachable +
           " does not answer; nothing is changed for queue lp0\n"},
      {silent_port, "lp0", 255,
       "svpapertoolcups: the scheduler at " + silent_port +
           " does not answer; nothing is changed for queue lp0\n"},
  };
  const std::string before = ServedPpd(kQueue);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server + " " + c.queue);
    if (!c.server.empty()) setenv("CUPS_SERVER", c.server.c_str(), 1);
    const std::string func = ReadWholeFile(kFunc);
    RunResult add = Tool({"-P", c.queue, "-n", "Shelf", "-w", "62", "-h", "100"});
    EXPECT_EQ(add.status, c.status) << add.out;
    // The companion runs twice, for the delete before the add and for the
    // add, and says the same both times: the run prints it once.
    EXPECT_EQ(add.err, c.err);
    if (c.status != 0) {
      EXPECT_EQ(add.out, "");
      EXPECT_EQ(ReadWholeFile(kFunc), func);
      RunResult sync = Tool({"-P", c.queue, "--sync"});
      EXPECT_EQ(sync.status, 2);
      EXPECT_EQ(sync.err, c.err);
      setenv("CUPS_SERVER", (kCupsDir + "/cupsd.sock").c_str(), 1);
      continue;
    }
    const std::string id = IdOf("Shelf");
    EXPECT_NE(id, "<none>");
    EXPECT_NE(ReadWholeFile(kPaperinf).find(id + "/Shelf:"), std::string::npos);
    RunResult del = Tool({"-P", c.queue, "-d", "Shelf"});
    EXPECT_EQ(del.status, 0) << del.out;
    EXPECT_EQ(del.err, c.err);
    EXPECT_EQ(IdOf("Shelf"), "<none>");
    setenv("CUPS_SERVER", (kCupsDir + "/cupsd.sock").c_str(), 1);
  }
  close(bound);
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

// On a host without CUPS (private_host), where nothing names a scheduler
// (CUPS_SERVER unset, an empty home; CUPS_SERVERROOT stays the private
// scheduler's, whose printers.conf names Label), the label tool adds and
// deletes the label of a queue that CUPS does not know, passing the
// companion's notice on once per run, and refuses that of a queue that
// printers.conf names; once an LPRng printcap is there, a queue that it lacks
// is refused too, without a word of CUPS.
TEST_F(CupsEndToEnd, OnAHostWithoutCupsOnlyAConfiguredQueueIsRefused) {
  RunResult host = RunProgram(PRIVATE_HOST, {"private_host", "--", "/bin/true"});
  if (host.status == 125 && host.err.rfind("private_host: no namespaces", 0) == 0) {
    GTEST_SKIP() << host.err;
  }
  const std::string home = kCupsDir + "/home";
  fs::create_directories(home);
  const std::string scheduler = getenv("CUPS_SERVER");
  const char* own_home = getenv("HOME");
  const std::string saved_home = own_home != nullptr ? own_home : "";
  unsetenv("CUPS_SERVER");
  setenv("HOME", home.c_str(), 1);
  const auto tool = [](const std::vector<std::string>& args) {
    std::vector<std::string> argv{"private_host", "--name", "svpapertoollpr_vx810", "--",
                                  PAPERTOOL_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(PRIVATE_HOST, argv);
  };
  // No CUPS here: nothing to say about it.
  const std::string notice;
  RunResult add = tool({"-P", "lp0", "-n", "Shelf", "-w", "62", "-h", "100"});
  EXPECT_EQ(add.status, 0) << add.out;
  EXPECT_EQ(add.err, notice);
  const std::string id = IdOf("Shelf");
  EXPECT_NE(id, "<none>");
  EXPECT_NE(ReadWholeFile(kPaperinf).find(id + "/Shelf:"), std::string::npos);
  RunResult del = tool({"-P", "lp0", "-d", "Shelf"});
  EXPECT_EQ(del.status, 0) << del.out;
  EXPECT_EQ(del.err, notice);
  EXPECT_EQ(IdOf("Shelf"), "<none>");

  const std::string func = ReadWholeFile(kFunc);
  RunResult refused = tool({"-P", kQueue, "-n", "Shelf", "-w", "62", "-h", "100"});
  EXPECT_EQ(refused.status, 255);
  EXPECT_EQ(
      refused.err,
      "svpapertoolcups: queue Label is a CUPS queue but the scheduler at localhost:631 is not "
      "reachable\n");
  EXPECT_EQ(ReadWholeFile(kFunc), func);

  WriteWholeFile(kPrintcap, "lp0:lp=/dev/null:\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-P", "lp9", "-n", "Shelf", "-w", "62", "-h", "100"},
        {"-P", "lp9", "-d", "Shelf"},
        {"-P", "lp9", "--sync"}}) {
    SCOPED_TRACE(args[2]);
    RunResult mistyped = tool(args);
    EXPECT_NE(mistyped.status, 0);
    EXPECT_EQ(mistyped.out, "");
    EXPECT_EQ(mistyped.err,
              "svpapertoolcups: LPRng's printcap has no queue lp9; nothing is changed\n");
    EXPECT_EQ(ReadWholeFile(kFunc), func);
  }
  add = tool({"-P", "lp0", "-n", "Shelf", "-w", "62", "-h", "100"});
  EXPECT_EQ(add.status, 0) << add.out;
  EXPECT_EQ(add.err, notice);
  setenv("CUPS_SERVER", scheduler.c_str(), 1);
  if (own_home != nullptr) {
    setenv("HOME", saved_home.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

TEST_F(CupsEndToEnd, QueuesWithoutARegistrablePpdAreReported) {
  ASSERT_EQ(Lp("lpadmin", {"-p", "Raw", "-E", "-v", "file:///dev/null"}).status, 0);
  ASSERT_EQ(Lp("lpadmin", {"-p", kQueue, "-c", "Group"}).status, 0);
  const std::string id = "SvL_29X1_____033D0467E240";
  const std::string before = ServedPpd(kQueue);
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;  // what the PPD needed: added, removed, kept
    std::string err;
  } cases[] = {
      {{"-P", "Raw", "-n", "Box", "-w", "29", "-h", "70", "-specid", id, "-show", "1"},
       0,
       "",
       "svpapertoolcups: Raw has no PPD; the size is not registered in CUPS\n"},
      {{"-P", "Group", "-n", "Box", "-w", "29", "-h", "70", "-specid", id, "-show", "1"},
       2,
       "",
       "svpapertoolcups: Group is a CUPS class; register the size on its member queues\n"},
      {{"-P", kQueue, "-n", "Box", "-w", "29", "-h", "90", "-specid", "29x90", "-show", "1"},
       2,
       "",
       "svpapertoolcups: 29x90 names a size of the PPD of Label; the PPD is not changed\n"},
      {{"-P", kQueue, "-d", "Never added", "-show", "1"}, 0, "0 0 0\n", ""},
  };
  for (const auto& c : cases) {
    RunResult r = Companion(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
    EXPECT_EQ(r.out, c.out) << c.args[1];
  }
  EXPECT_EQ(ServedPpd(kQueue), before);
}

// --sync on queues that cannot hold the sizes: the companion's line says why,
// a class is refused with status 2, the others have nothing to hold them.
TEST_F(CupsEndToEnd, SyncSaysWhyAQueueCannotHoldTheSizes) {
  ASSERT_EQ(Tool({"-P", kQueue, "-n", "Box", "-w", "29", "-h", "70"}).status, 0);
  ASSERT_EQ(Lp("lpadmin", {"-p", "Raw", "-E", "-v", "file:///dev/null"}).status, 0);
  ASSERT_EQ(Lp("lpadmin", {"-p", kQueue, "-c", "Group"}).status, 0);
  const std::string before = ServedPpd(kQueue);
  const struct {
    std::string queue;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"Group", 2, "",
       "svpapertoolcups: Group is a CUPS class; register the size on its member queues\n"},
      {"Raw", 0, "Raw: 0 added, 0 removed, 0 kept\n",
       "svpapertoolcups: Raw has no PPD; the size is not registered in CUPS\n"},
      {"lp0", 2, "",
       "svpapertoolcups: the scheduler at " + kCupsDir +
           "/cupsd.sock has no queue lp0, nor has LPRng's printcap; nothing is changed\n"},
  };
  for (const auto& c : cases) {
    RunResult r = Tool({"-P", c.queue, "--sync"});
    EXPECT_EQ(r.status, c.status) << c.queue;
    EXPECT_EQ(r.out, c.out) << c.queue;
    EXPECT_EQ(r.err, c.err) << c.queue;
  }
  EXPECT_EQ(ServedPpd(kQueue), before);
}

// How many PPDs the scheduler has been sent: one CUPS-Add-Modify-Printer
// request each in its access log. The scheduler writes the line after it
// answers, so the count is read once it has stopped changing.
int UploadCount() {
  int last = -1;
  for (int settled = 0; settled < 3;) {
    std::istringstream log(ReadWholeFile(kCupsDir + "/log/access_log"));
    int count = 0;
    std::string line;
    while (std::getline(log, line))
      count += line.find("CUPS-Add-Modify-Printer") != std::string::npos;
    settled = count == last ? settled + 1 : 0;
    last = count;
    usleep(100000);
  }
  return last;
}

// A change that fails on a queue it never changed gives no advice: the
// replace on a queue whose PPD has no page sizes fails with the companion's
// line alone (its delete found nothing to take out), and nothing changes.
TEST_F(CupsEndToEnd, AFailureOnAnUnchangedQueueGivesNoAdvice) {
  ASSERT_EQ(Tool({"-P", kQueue, "-n", "Box", "-w", "29", "-h", "70"}).status, 0);
  std::string bare;
  std::istringstream in(ReadWholeFile(TEST_PPD));
  for (std::string line; std::getline(in, line);) {
    if (line.find("PageSize") == std::string::npos &&
        line.find("PageRegion") == std::string::npos &&
        line.find("ImageableArea") == std::string::npos &&
        line.find("PaperDimension") == std::string::npos) {
      bare += line + "\n";
    }
  }
  const std::string bare_file = kCupsDir + "/bare.ppd";
  WriteWholeFile(bare_file, bare);
  RunResult made = Lp("lpadmin", {"-p", "Bare", "-E", "-v", "file:///dev/null", "-P", bare_file});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string served = ServedPpd("Bare");
  const std::string func = ReadWholeFile(kFunc);
  const int uploads = UploadCount();
  RunResult r = Tool({"-P", "Bare", "-n", "Box", "-w", "29", "-h", "80"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(
      r.err,
      "svpapertoolcups: the PPD of Bare has no PageSize option; the size is not registered\n");
  EXPECT_EQ(ReadWholeFile(kFunc), func);
  EXPECT_EQ(ServedPpd("Bare"), served);
  EXPECT_EQ(UploadCount(), uploads);
}

// An import of several formats reaches the queue in one upload, and a second
// import of the same file sends none.
TEST_F(CupsEndToEnd, AnImportUploadsThePpdOnce) {
  ASSERT_EQ(Tool({"-P", kQueue, "-n", "Old", "-w", "29", "-h", "70"}).status, 0);
  const std::string file = kCupsDir + "/labels.tsv";
  WriteWholeFile(file, "Box\t29\t70\nShelf 62\t62\t100\nOld\t29\t80\n");
  const int before = UploadCount();
  RunResult import = Tool({"-P", kQueue, "--import", file, "--prune"});
  EXPECT_EQ(import.status, 0) << import.err;
  EXPECT_EQ(import.out,
            "Label: CUPS queue: 3 added, 1 removed, 0 kept\n"
            "Label: 2 added, 1 replaced, 0 deleted, 0 unchanged\n");
  EXPECT_EQ(import.err, "");
  EXPECT_EQ(UploadCount(), before + 1);
  const std::vector<std::string> choices = PageSizeChoices(kQueue);
  for (const std::string name : {"Box", "Shelf 62", "Old"}) {
    EXPECT_TRUE(Has(choices, IdOf(name))) << name;
  }
  EXPECT_EQ(choices.size(), 5u);  // the driver's two and the three labels

  const std::string served = ServedPpd(kQueue);
  RunResult again = Tool({"-P", kQueue, "--import", file, "--prune"});
  EXPECT_EQ(again.out,
            "Label: CUPS queue: 0 added, 0 removed, 3 kept\n"
            "Label: 0 added, 0 replaced, 0 deleted, 3 unchanged\n");
  EXPECT_EQ(UploadCount(), before + 1);
  EXPECT_EQ(ServedPpd(kQueue), served);
}

// An import asks the named queue even when no data file changes: a queue
// made anew, without the formats, is brought in step (its dry run says it
// would be, and sends nothing), and the next import finds it in step.
TEST_F(CupsEndToEnd, AnImportBringsAQueueMadeAnewInStep) {
  const std::string file = kCupsDir + "/labels.tsv";
  WriteWholeFile(file, "Box\t29\t70\nShelf\t62\t100\n");
  ASSERT_EQ(Tool({"-P", kQueue, "--import", file}).status, 0);
  // A second queue of the model, made after the formats were imported.
  RunResult made = Lp("lpadmin", {"-p", "Lab2", "-E", "-v", "file:///dev/null", "-P", TEST_PPD});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string bare = ServedPpd("Lab2");
  const std::string unchanged = "Lab2: 0 added, 0 replaced, 0 deleted, 2 unchanged\n";
  const int uploads = UploadCount();
  RunResult dry = Tool({"-P", "Lab2", "--import", file, "--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out, "Lab2: CUPS queue: 2 added, 0 removed, 0 kept\n" + unchanged);
  EXPECT_EQ(dry.err, "");
  EXPECT_EQ(ServedPpd("Lab2"), bare);
  RunResult r = Tool({"-P", "Lab2", "--import", file});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Lab2: CUPS queue: 2 added, 0 removed, 0 kept\n" + unchanged);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(UploadCount(), uploads + 1);
  EXPECT_EQ(PageSizeChoices("Lab2"),
            (std::vector<std::string>{"29x90", "62x29", IdOf("Box"), IdOf("Shelf")}));
  const std::string served = ServedPpd("Lab2");
  r = Tool({"-P", "Lab2", "--import", file});
  EXPECT_EQ(r.out, "Lab2: CUPS queue: 0 added, 0 removed, 2 kept\n" + unchanged);
  EXPECT_EQ(UploadCount(), uploads + 1);
  EXPECT_EQ(ServedPpd("Lab2"), served);
  // The same in JSON lines, for a third queue made anew.
  made = Lp("lpadmin", {"-p", "Lab3", "-E", "-v", "file:///dev/null", "-P", TEST_PPD});
  ASSERT_EQ(made.status, 0) << made.err;
  const int made_uploads = UploadCount();
  const std::string summary =
      "{\"type\":\"summary\",\"queue\":\"Lab3\",\"dry_run\":%s,\"added\":0,\"replaced\":0,"
      "\"deleted\":0,\"unchanged\":2}\n";
  const auto json = [&](int added, int kept, const char* dry_run) {
    char line[512];
    snprintf(line, sizeof line, summary.c_str(), dry_run);
    return "{\"type\":\"cups_queue\",\"queue\":\"Lab3\",\"added\":" + std::to_string(added) +
           ",\"removed\":0,\"kept\":" + std::to_string(kept) + "}\n" + line;
  };
  dry = Tool({"-P", "Lab3", "--import", file, "--dry-run", "--json"});
  EXPECT_EQ(dry.out, json(2, 0, "true"));
  r = Tool({"-P", "Lab3", "--import", file, "--json"});
  EXPECT_EQ(r.out, json(2, 0, "false"));
  r = Tool({"-P", "Lab3", "--import", file, "--json"});
  EXPECT_EQ(r.out, json(0, 2, "false"));
  EXPECT_EQ(UploadCount(), made_uploads + 1);
}

// A dry run of an import asks the queue, through the companion's check list,
// and ends as the import would: on a class with the import's refusal and
// status, having printed nothing; on the queue itself with its plan and
// summary, and no PPD sent. Against a class an add, a delete and an import
// end with 255, --sync with 2, each with the companion's line.
TEST_F(CupsEndToEnd, ADryRunEndsAsTheImportWouldOnARefusingQueue) {
  ASSERT_EQ(Lp("lpadmin", {"-p", kQueue, "-c", "Group"}).status, 0);
  ASSERT_EQ(Tool({"-P", kQueue, "-n", "Old", "-w", "29", "-h", "70"}).status, 0);
  const std::string file = kCupsDir + "/labels.tsv";
  WriteWholeFile(file, "Box\t29\t70\n");
  const std::string refusal =
      "svpapertoolcups: Group is a CUPS class; register the size on its member queues\n";
  const std::string served = ServedPpd(kQueue);
  const std::string func = ReadWholeFile(kFunc);
  const int uploads = UploadCount();
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"-P", "Group", "--import", file, "--dry-run"}, 255, "", refusal},
      {{"-P", "Group", "--import", file}, 255, "", refusal},
      {{"-P", "Group", "--import", file, "--prune", "--dry-run"}, 255, "", refusal},
      {{"-P", "Group", "-n", "Box", "-w", "29", "-h", "70"}, 255, "", refusal},
      {{"-P", "Group", "-d", "Old"}, 255, "", refusal},
      {{"-P", "Group", "--sync"}, 2, "", refusal},
      {{"-P", kQueue, "--import", file, "--prune", "--dry-run"},
       0,
       "add Box\ndelete Old\nLabel: CUPS queue: 1 added, 1 removed, 0 kept\n"
       "Label: 1 added, 0 replaced, 1 deleted, 0 unchanged\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult r = Tool(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(UploadCount(), uploads);
  EXPECT_EQ(ServedPpd(kQueue), served);
  EXPECT_EQ(ReadWholeFile(kFunc), func);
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

// The scheduler with the packaged operation policy: only its system group
// (root's group here) may change a queue.
class CupsEndToEndStockPolicy : public CupsEndToEnd {
 protected:
  CupsEndToEndStockPolicy() { start_options_ = {"--stock-policy"}; }

  // Every file of the model's data directory, by name.
  static std::map<std::string, std::string> DataFiles() {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(kInf)) {
      files[entry.path().filename().string()] = ReadWholeFile(entry.path().string());
    }
    return files;
  }
};

// A user outside that group: the scheduler refuses the upload, the companion
// says so and fails, the queue's PPD stays as it was, and the label tool,
// which may write the data files, leaves them as they were.
TEST_F(CupsEndToEndStockPolicy, AnotherUsersChangeIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run the programs as another user";
  const passwd* pw = getpwnam("nobody");
  ASSERT_NE(pw, nullptr);
  const Account nobody{pw->pw_uid, pw->pw_gid};
  // The scheduler's temporary directory is one that everyone may write; the
  // scheduler's texts stay untranslated.
  const std::vector<std::string> env{"TMPDIR=" + kCupsDir + "/tmp", "LC_ALL=C"};
  // The scheduler's socket, the programs and the data files lie in the build
  // tree; a checkout in a directory closed to other users hides them.
  for (const std::string& path : {kCompanion, kCupsDir + "/cupsd.sock", kInf}) {
    if (RunWith("/usr/bin/test", {"test", "-e", path}, env, &nobody).status != 0) {
      GTEST_SKIP() << "nobody cannot reach " << path << ": the build tree is closed to others";
    }
  }

  // Root may: a size to delete, in the PPD and in the data files. Its run
  // also makes the companion's lock file root's, as on an installed system: a
  // lock file of that user's making would stop root's runs.
  RunResult add = Tool({"-P", kQueue, "-n", "Kept", "-w", "29", "-h", "70"});
  ASSERT_EQ(add.status, 0) << add.err;
  const std::string kept = IdOf("Kept");
  const std::string before = ServedPpd(kQueue);
  ASSERT_NE(LinesWith(before, kept), "");
  // The label tool may change the data files as that user.
  ASSERT_EQ(chown(kInf.c_str(), nobody.uid, nobody.gid), 0);
  for (const auto& entry : fs::directory_iterator(kInf)) {
    ASSERT_EQ(chown(entry.path().c_str(), nobody.uid, nobody.gid), 0);
  }
  const std::map<std::string, std::string> files = DataFiles();

  const std::string refused =
      "svpapertoolcups: the scheduler at " + kCupsDir + "/cupsd.sock refused: ";
  const struct {
    std::string exe;
    std::vector<std::string> argv;
  } cases[] = {
      {kCompanion,
       {"svpapertoolcups", "-P", kQueue, "-n", "Box", "-w", "29", "-h", "70", "-specid",
        "SvL_29X1_____033D0467E240", "-show", "1"}},
      {kCompanion, {"svpapertoolcups", "-P", kQueue, "-d", "Kept", "-show", "1"}},
      {PAPERTOOL_EXE, {"svpapertoollpr_vx810", "-P", kQueue, "-n", "Box", "-w", "29", "-h", "70"}},
      {PAPERTOOL_EXE, {"svpapertoollpr_vx810", "-P", kQueue, "-d", "Kept"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv[0] + " " + c.argv[3]);
    RunResult r = RunWith(c.exe, c.argv, env, &nobody);
    EXPECT_EQ(r.status, c.exe == kCompanion ? 2 : 255);
    // The scheduler's word for it: it knows who asks and turns them away.
    EXPECT_EQ(r.err, refused + "Forbidden\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ServedPpd(kQueue), before);
    EXPECT_EQ(DataFiles(), files);
  }

  // A sync that has to upload is refused alike, and ends with the status of
  // the companion's refusals.
  ASSERT_EQ(Companion({"-P", kQueue, "-d", "Kept", "-show", "1"}).status, 0);
  const std::string without = ServedPpd(kQueue);
  RunResult sync =
      RunWith(PAPERTOOL_EXE, {"svpapertoollpr_vx810", "-P", kQueue, "--sync"}, env, &nobody);
  EXPECT_EQ(sync.status, 2);
  EXPECT_EQ(sync.err, refused + "Forbidden\n");
  EXPECT_EQ(sync.out, "");
  EXPECT_EQ(ServedPpd(kQueue), without);
  EXPECT_EQ(DataFiles(), files);
}

// A queue whose jobs go to the holdjob backend (companion/testdata), which
// keeps each job printing until the test releases it.
class CupsEndToEndBusyQueue : public CupsEndToEnd {
 protected:
  CupsEndToEndBusyQueue() { start_options_ = {"--backend", HOLDJOB_BACKEND}; }

  void SetUp() override {
    CupsEndToEnd::SetUp();
    if (HasFatalFailure()) return;
    fs::create_directories(kHold);
    RunResult uri = Lp("lpadmin", {"-p", kQueue, "-v", "holdjob:" + kHold});
    ASSERT_EQ(uri.status, 0) << uri.err;
    WriteWholeFile(kJob, "a label\n");
  }

  // Sends a job and returns when the backend holds it.
  static void StartHeldJob() {
    for (const char* file : {"/held", "/release", "/ppd-at-end"}) fs::remove(kHold + file);
    RunResult lp = Lp("lp", {"-d", kQueue, "-o", "raw", kJob});
    ASSERT_EQ(lp.status, 0) << lp.err;
    ASSERT_TRUE(WaitFor([] { return PathExists(kHold + "/held"); }))
        << "the job never reached the backend; the scheduler's log says:\n"
        << ReadWholeFile(kCupsDir + "/log/error_log");
    ASSERT_EQ(PrinterState(kQueue), IPP_PSTATE_PROCESSING);
  }

  // Lets the held job end, and returns when the queue is idle.
  static void ReleaseJob() {
    WriteWholeFile(kHold + "/release", "");
    ASSERT_TRUE(WaitFor([] { return PrinterState(kQueue) == IPP_PSTATE_IDLE; }))
        << "the queue never became idle";
  }

  static std::string Notice(const std::string& seconds) {
    return "svpapertoolcups: " + kQueue + " is printing; waiting up to " + seconds +
           " seconds for it\n";
  }

  static std::vector<std::string> AddArgs(const std::string& name, const std::string& id) {
    std::vector<std::string> args{"svpapertoolcups", "-P", kQueue, "-n", name, "-w", "29"};
    args.insert(args.end(), {"-h", "70", "-specid", id, "-show", "1"});
    return args;
  }

  static inline const std::string kHold = kCupsDir + "/hold";
  static inline const std::string kJob = kCupsDir + "/job.txt";
  static inline const std::string kPpdFile = kCupsDir + "/etc/ppd/" + kQueue + ".ppd";
};

// A job that outlives the wait: the PPD is not changed under it.
TEST_F(CupsEndToEndBusyQueue, QueueStillPrintingAfterTheWaitKeepsItsPpd) {
  const struct {
    std::string wait;
    std::string err;
  } cases[] = {
      {"0", ""},
      {"1", Notice("1")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wait);
    StartHeldJob();
    if (HasFatalFailure()) return;
    const std::string served = ServedPpd(kQueue);
    const std::string file = ReadWholeFile(kPpdFile);
    RunResult r = RunWith(kCompanion, AddArgs("Box", "SvL_29X1_____033D0467E240"),
                          {"SVPAPERTOOLCUPS_IDLE_WAIT=" + c.wait});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err + "svpapertoolcups: " + kQueue + " is still printing after " + c.wait +
                         " seconds; the PPD is not changed\n");
    // It gave up while the job was still held.
    EXPECT_FALSE(PathExists(kHold + "/ppd-at-end"));
    EXPECT_EQ(ServedPpd(kQueue), served);
    ReleaseJob();
    if (HasFatalFailure()) return;
    EXPECT_EQ(ReadWholeFile(kHold + "/ppd-at-end"), file);
    EXPECT_EQ(ReadWholeFile(kPpdFile), file);
  }
}

// A dry run of an import does not wait for a printing queue: the import
// would wait for it, so the queue's being busy is no answer to give.
TEST_F(CupsEndToEndBusyQueue, ADryRunDoesNotWaitForAPrintingQueue) {
  StartHeldJob();
  if (HasFatalFailure()) return;
  const std::string file = ReadWholeFile(kPpdFile);
  WriteWholeFile(kCupsDir + "/labels.tsv", "Box\t29\t70\n");
  RunResult r = Tool({"-P", kQueue, "--import", kCupsDir + "/labels.tsv", "--dry-run"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "add Box\nLabel: CUPS queue: 1 added, 0 removed, 0 kept\n"
            "Label: 1 added, 0 replaced, 0 deleted, 0 unchanged\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(PrinterState(kQueue), IPP_PSTATE_PROCESSING);
  ReleaseJob();
  if (HasFatalFailure()) return;
  EXPECT_EQ(ReadWholeFile(kPpdFile), file);
}

// A job that ends within the wait: the PPD changes after it, not while it
// prints. A wait that is not a whole number of seconds up to an hour is the
// usual minute.
TEST_F(CupsEndToEndBusyQueue, QueueThatBecomesIdleGetsThePpdAfterTheJob) {
  const struct {
    const char* wait;  // nullptr: not set
    std::string seconds;
  } cases[] = {
      {nullptr, "60"},
      {"30", "30"},
      {"3601", "60"},
      {"+5", "60"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wait != nullptr ? c.wait : "not set");
    const std::string id = "SvL_29X1_____033D0467E24" + std::to_string(n);
    const std::string name = "Box " + std::to_string(n++);
    StartHeldJob();
    if (HasFatalFailure()) return;
    const std::string file = ReadWholeFile(kPpdFile);
    Child companion;
    std::vector<std::string> env;
    if (c.wait != nullptr) env.push_back(std::string("SVPAPERTOOLCUPS_IDLE_WAIT=") + c.wait);
    ASSERT_TRUE(companion.Start(kCompanion, AddArgs(name, id), env, nullptr));
    ASSERT_TRUE(WaitFor([&] { return companion.Err() == Notice(c.seconds); })) << companion.Err();
    // Waiting, it has not touched the PPD.
    EXPECT_EQ(ReadWholeFile(kPpdFile), file);
    ReleaseJob();
    if (HasFatalFailure()) return;
    RunResult r = companion.Wait();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, Notice(c.seconds));
    // The backend's last look at the PPD, as the job ended: still the old one.
    EXPECT_EQ(ReadWholeFile(kHold + "/ppd-at-end"), file);
    EXPECT_EQ(LinesWith(ServedPpd(kQueue), id),
              Entries(id, name, "82.20 198.43", "4.32 8.40 77.76 189.72"));
  }
}

// A queue that is in step is not waited for, printing or not: an import
// that changes nothing on it ends at once.
TEST_F(CupsEndToEndBusyQueue, AnInStepQueueIsNotWaitedFor) {
  const std::string file = kCupsDir + "/labels.tsv";
  WriteWholeFile(file, "Box\t29\t70\n");
  ASSERT_EQ(Tool({"-P", kQueue, "--import", file}).status, 0);
  StartHeldJob();
  if (HasFatalFailure()) return;
  Child tool;
  ASSERT_TRUE(tool.Start(PAPERTOOL_EXE, {"svpapertoollpr_vx810", "-P", kQueue, "--import", file},
                         {"SVPAPERTOOLCUPS_IDLE_WAIT=30"}, nullptr));
  RunResult r = tool.Wait();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "Label: CUPS queue: 0 added, 0 removed, 1 kept\n"
            "Label: 0 added, 0 replaced, 0 deleted, 1 unchanged\n");
  EXPECT_EQ(PrinterState(kQueue), IPP_PSTATE_PROCESSING);
  ReleaseJob();
}

// An administrator's change to the queue made while the companion waits
// for it to become idle stays: the PPD is fetched after the wait, and the
// upload carries both that change and the size.
TEST_F(CupsEndToEndBusyQueue, AChangeMadeDuringTheWaitIsKept) {
  const std::string id = "SvL_29X1_____033D0467E24A";
  StartHeldJob();
  if (HasFatalFailure()) return;
  ASSERT_NE(ServedPpd(kQueue).find("*DefaultPageSize: 29x90"), std::string::npos);
  Child companion;
  ASSERT_TRUE(
      companion.Start(kCompanion, AddArgs("Box", id), {"SVPAPERTOOLCUPS_IDLE_WAIT=30"}, nullptr));
  ASSERT_TRUE(WaitFor([&] { return companion.Err() == Notice("30"); })) << companion.Err();
  RunResult changed = Lp("lpadmin", {"-p", kQueue, "-o", "PageSize=62x29"});
  ASSERT_EQ(changed.status, 0) << changed.err;
  ReleaseJob();
  if (HasFatalFailure()) return;
  RunResult r = companion.Wait();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, Notice("30"));
  const std::string served = ServedPpd(kQueue);
  EXPECT_NE(served.find("*DefaultPageSize: 62x29"), std::string::npos) << served;
  EXPECT_EQ(LinesWith(served, id), Entries(id, "Box", "82.20 198.43", "4.32 8.40 77.76 189.72"));
  EXPECT_EQ(DefaultPageSize(kQueue), "62x29");
}

}  // namespace

// A queue re-created with its driver's PPD loses every label; --sync brings
// them back under their IDs and names, uploads nothing when the queue is in
// step, and takes out a size the tool registered that the files no longer
// hold. The driver's own sizes stay.
// A name that an edit by hand gave a control character, which the label tool
// never writes, still reaches the queue with the model's other formats: a
// sync mirrors the files.
TEST_F(CupsEndToEnd, SyncTakesANameAsTheFilesHoldIt) {
  for (const char* name : {"Box", "Crate"}) {
    RunResult add = Tool({"-P", kQueue, "-n", name, "-w", "29", "-h", "70"});
    ASSERT_EQ(add.status, 0) << add.out << add.err;
  }
  const std::string id = IdOf("Box");
  for (const std::string& file : {kFunc, kPaperinf}) {
    std::string text = ReadWholeFile(file);
    const size_t at = text.find(id + "/Box");
    ASSERT_NE(at, std::string::npos) << file;
    text.replace(at, id.size() + 4, id + "/Bo\x01");
    WriteWholeFile(file, text);
  }
  RunResult sync = Tool({"-P", kQueue, "--sync"});
  EXPECT_EQ(sync.status, 0) << sync.err;
  EXPECT_EQ(sync.err, "");
  // Box under its new name: the old size goes, the new one comes.
  EXPECT_EQ(sync.out, "Label: 1 added, 1 removed, 1 kept\n");
  EXPECT_NE(ServedPpd(kQueue).find("*PageSize " + id + "/Bo<01>:"), std::string::npos);
}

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

namespace {

// The values of the PPD's four size defaults: PageSize, PageRegion,
// ImageableArea, PaperDimension.
std::vector<std::string> DefaultsOf(const std::string& ppd) {
  std::vector<std::string> values;
  for (const char* keyword : {"PageSize", "PageRegion", "ImageableArea", "PaperDimension"}) {
    const std::string head = std::string("\n*Default") + keyword + ": ";
    const size_t at = ppd.find(head);
    values.push_back(at == std::string::npos
                         ? "<none>"
                         : ppd.substr(at + head.size(), ppd.find('\n', at + 1) - at - head.size()));
  }
  return values;
}

// cupstestppd's failure lines for `ppd`, written to a file of the test's.
std::set<std::string> CupstestppdFailures(const std::string& ppd, const std::string& what) {
  const std::string path = kCupsDir + "/" + what + ".ppd";
  WriteWholeFile(path, ppd);
  // The filters a PPD names need not be installed where it is judged.
  RunResult r = RunProgram(CUPSTESTPPD, {"cupstestppd", "-I", "filters", path});
  // 0: it passes; 4: it fails a conformance check, which the lines say.
  EXPECT_TRUE(r.status == 0 || r.status == 4) << what << ": " << r.out << r.err;
  return FailureLines(r.out);
}

}  // namespace

// lpadmin -o PageSize=<ID> makes a label the queue's default. Whatever takes
// the label out of the queue, a delete, a replace, --sync after a restore of
// the files or an import's --prune, sets the four defaults back to the
// driver's: clients see the driver's size as the default again, cupstestppd
// finds no failure that the driver's PPD did not have, and where no label is
// left the PPD is the driver's again, byte for byte.
TEST_F(CupsEndToEnd, TakingOutTheDefaultLabelSetsTheDriversDefaultBack) {
  ASSERT_EQ(access(CUPSTESTPPD, X_OK), 0)
      << "cupstestppd not found (\"" CUPSTESTPPD "\"): install cups-client and configure again";
  const std::string driver = ServedPpd(kQueue);
  const std::set<std::string> driver_failures = CupstestppdFailures(driver, "driver");
  const std::string file = kCupsDir + "/labels.tsv";
  WriteWholeFile(file, "Other\t29\t50\n");
  std::map<std::string, std::string> files;
  for (const std::string& path : {kFunc, kPaperinf, kArea, kInf + "svvx810rc"}) {
    files[path] = ReadWholeFile(path);
  }
  const struct {
    const char* what;
    std::vector<std::string> args;  // empty: the files are restored, then --sync
    bool driver_bytes;              // no label is left
  } cases[] = {
      {"delete", {"-P", kQueue, "-d", "Box"}, true},
      {"replace", {"-P", kQueue, "-n", "Box", "-w", "29", "-h", "80"}, false},
      {"sync", {}, true},
      {"import --prune", {"-P", kQueue, "--import", file, "--prune"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Lp("lpadmin", {"-p", kQueue, "-E", "-v", "file:///dev/null", "-P", TEST_PPD}).status,
              0);
    for (const auto& entry : files) WriteWholeFile(entry.first, entry.second);
    RunResult add = Tool({"-P", kQueue, "-n", "Box", "-w", "29", "-h", "70"});
    ASSERT_EQ(add.status, 0) << add.out << add.err;
    const std::string id = IdOf("Box");
    RunResult choose = Lp("lpadmin", {"-p", kQueue, "-o", "PageSize=" + id});
    ASSERT_EQ(choose.status, 0) << choose.err;
    ASSERT_EQ(DefaultsOf(ServedPpd(kQueue)), std::vector<std::string>(4, id));

    RunResult r;
    if (c.args.empty()) {
      for (const auto& entry : files) WriteWholeFile(entry.first, entry.second);
      r = Tool({"-P", kQueue, "--sync"});
      EXPECT_EQ(r.out, "Label: 0 added, 1 removed, 0 kept\n");
    } else {
      r = Tool(c.args);
    }
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const std::string served = ServedPpd(kQueue);
    EXPECT_EQ(LinesWith(served, id), "");
    EXPECT_EQ(DefaultsOf(served), std::vector<std::string>(4, "29x90")) << served;
    if (c.driver_bytes) {
      EXPECT_EQ(served, driver);
    }
    for (const std::string& failure : CupstestppdFailures(served, c.what)) {
      EXPECT_EQ(driver_failures.count(failure), 1u) << "new failure: " << failure;
    }
    // What clients see: the driver's size marked as the default.
    EXPECT_EQ(DefaultPageSize(kQueue), "29x90");
  }
}

// The companion has changed the queue, then the model's files cannot be
// changed: the queue is put back, byte for byte, and the files keep theirs.
TEST_F(CupsEndToEnd, AFailedChangePutsTheQueueBack) {
  RunResult add = Tool({"-P", kQueue, "-n", "Box", "-w", "29", "-h", "70"});
  ASSERT_EQ(add.status, 0) << add.out << add.err;
  const std::string with_box = ServedPpd(kQueue);
  // After the companion's add (or delete), the commit cannot write its
  // record: a directory stands in its place.
  // The real companion, under a path that names its model as the label
  // tool's does.
  const std::string real = kCupsDir + "/real/vx810/bin/lpd/svpapertoolcups";
  fs::create_directories(kCupsDir + "/real/vx810/bin/lpd");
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
