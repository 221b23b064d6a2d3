// private_host: runs a program as on a print server where CUPS was never
// installed, for the companion's tests. The program gets a network of its own
// with only the loopback interface, up, on which nothing listens, and empty
// /run and /etc/cups (mounts of its own), so that no scheduler's socket or
// configuration is there: the machine's own scheduler, if it has one, is
// neither seen nor reached. The rest of the file system is the machine's.
//
//   private_host [--socket PATH] [--listen PORT] [--empty FILE] [--name NAME]
//                -- PROGRAM [ARG...]
//
//   --socket PATH  leaves a Unix socket at PATH that nobody listens on, making
//                  its directories (under /run, say) as needed
//   --listen PORT  listens on 127.0.0.1 and ::1 at PORT and closes every
//                  connection as it comes, until the program ends
//   --empty FILE   shows FILE empty (/dev/null mounted over it)
//   --name NAME    starts PROGRAM under the name NAME (argv[0]), as the label
//                  tool must be to know its model
//
// Ends with the program's exit status (128 + the signal that ended it), or
// with status 125 and one line on standard error when the host cannot be
// made: "private_host: no namespaces: ..." when the system lets this user
// make none, which a test takes as its reason to skip.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const int kSetupFailed = 125;

int Fail(const std::string& what) {
  std::fprintf(stderr, "private_host: %s: %s\n", what.c_str(), std::strerror(errno));
  return kSetupFailed;
}

bool WriteFile(const char* path, const std::string& text) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && written;
}

// A network and mounts of its own: directly where this user may make them
// (root, mostly), else in a user namespace of its own in which it keeps its
// IDs.
bool Unshare() {
  if (unshare(CLONE_NEWNET | CLONE_NEWNS) == 0) return true;
  if (errno != EPERM) return false;
  const std::string uid = std::to_string(geteuid()), gid = std::to_string(getegid());
  if (unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) != 0) return false;
  return WriteFile("/proc/self/setgroups", "deny") &&
         WriteFile("/proc/self/uid_map", uid + " " + uid + " 1") &&
         WriteFile("/proc/self/gid_map", gid + " " + gid + " 1");
}

bool IsDirectory(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool LoopbackUp() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request = {};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  close(fd);
  return up;
}

// Makes every directory above `path`.
bool MakeParents(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    if (mkdir(path.substr(0, slash).c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool LeaveSocket(const std::string& path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (!MakeParents(path)) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}

// A listening socket at the loopback address of `family`, or -1; IPv6 may be
// missing, which counts as no listener there.
int Listen(int family, int port, bool* failed) {
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *failed = family == AF_INET || errno != EAFNOSUPPORT;
    return -1;
  }
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  int bound;
  if (family == AF_INET6) {
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_in6 address = {};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(static_cast<uint16_t>(port));
    address.sin6_addr = in6addr_loopback;
    bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } else {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }
  if (bound != 0 || listen(fd, 16) != 0) {
    *failed = family == AF_INET || errno != EADDRNOTAVAIL;
    close(fd);
    return -1;
  }
  return fd;
}

int StatusOf(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> sockets, empties;
  int port = 0;
  const char* name = nullptr;
  int at = 1;
  for (; at + 1 < argc && std::strcmp(argv[at], "--") != 0; at += 2) {
    const std::string option = argv[at];
    if (option == "--socket") {
      sockets.push_back(argv[at + 1]);
    } else if (option == "--listen") {
      port = std::atoi(argv[at + 1]);
    } else if (option == "--empty") {
      empties.push_back(argv[at + 1]);
    } else if (option == "--name") {
      name = argv[at + 1];
    } else {
      break;
    }
  }
  if (at + 1 >= argc || std::strcmp(argv[at], "--") != 0) {
    std::fprintf(stderr,
                 "usage: private_host [--socket PATH] [--listen PORT] [--empty FILE] [--name NAME] "
                 "-- PROGRAM [ARG...]\n");
    return 2;
  }
  char** program = argv + at + 1;
  const std::string program_path = program[0];
  if (name != nullptr) program[0] = const_cast<char*>(name);

  if (!Unshare()) return Fail("no namespaces: unshare");
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return Fail("private mounts");
  }
  for (const char* dir : {"/run", "/etc/cups"}) {
    if (IsDirectory(dir) && mount("private_host", dir, "tmpfs", 0, "mode=0755") != 0) {
      return Fail(std::string("an empty ") + dir);
    }
  }
  for (const std::string& file : empties) {
    if (mount("/dev/null", file.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return Fail("/dev/null over " + file);
    }
  }
  if (!LoopbackUp()) return Fail("loopback up");
  for (const std::string& path : sockets) {
    if (!LeaveSocket(path)) return Fail("a socket at " + path);
  }
  if (port == 0) {
    execv(program_path.c_str(), program);
    return Fail("cannot run " + program_path);
  }

  std::vector<pollfd> listeners;
  for (int family : {AF_INET, AF_INET6}) {
    bool failed = false;
    int fd = Listen(family, port, &failed);
    if (failed) return Fail("listening at port " + std::to_string(port));
    if (fd >= 0) listeners.push_back({fd, POLLIN, 0});
  }
  std::fflush(nullptr);
  pid_t child = fork();
  if (child < 0) return Fail("fork");
  if (child == 0) {
    for (const pollfd& listener : listeners) close(listener.fd);
    execv(program_path.c_str(), program);
    std::fprintf(stderr, "private_host: cannot run %s: %s\n", program_path.c_str(),
                 std::strerror(errno));
    _exit(127);
  }
  for (;;) {
    int wait_status = 0;
    pid_t ended = waitpid(child, &wait_status, WNOHANG);
    if (ended == child) return StatusOf(wait_status);
    if (ended < 0 && errno != EINTR) return Fail("waiting for " + program_path);
    if (poll(listeners.data(), listeners.size(), 50) > 0) {
      for (const pollfd& listener : listeners) {
        int connection = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection >= 0) close(connection);
      }
    }
  }
}
