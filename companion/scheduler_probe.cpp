#include "scheduler_probe.h"

// IPP_PORT, libcups' default port: a constant of the header; nothing of the
// library is called here.
#include <cups/ipp.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "owners.h"

namespace {

// libcups' built-in answers: the server it falls back to, its ServerRoot and
// its domain socket. companion_test holds them to what libcups does: the
// files and addresses it looks at, and the name it gives in the message.
const char kFallbackServer[] = "localhost";
const char kDefaultServerRoot[] = "/etc/cups";
const char kDefaultSocket[] = "/run/cups/cups.sock";
// How long a connection to a loopback address may stay unanswered before the
// probe leaves the question to libcups. A refusal there comes at once.
const int kConnectWaitMs = 1000;

// Whether `path` may be there: false only when it is known not to be.
bool MayExist(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return true;
  return errno != ENOENT && errno != ENOTDIR;
}

enum class Home {
  kFound,
  kNone,     // the user has no passwd entry: libcups reads no ~/.cups
  kUnknown,  // the passwd entry cannot be read
};

// The directory that libcups takes for "~": HOME when it is set, even to
// nothing, else the home of the user's passwd entry.
Home UserHome(std::string* home) {
  if (const char* value = std::getenv("HOME")) {
    *home = value;
    return Home::kFound;
  }
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0) {
    return Home::kUnknown;
  }
  if (found == nullptr) return Home::kNone;
  *home = found->pw_dir;
  return Home::kFound;
}

// Whether anything may take a connection at `address`: false only when the
// kernel refuses it, or has no route or no such address for it.
bool MayAccept(const sockaddr* address, socklen_t length) {
  UniqueFd fd(socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return errno != EAFNOSUPPORT;
  if (connect(fd.get(), address, length) == 0) return true;
  int error = errno;
  if (error == EINPROGRESS || error == EINTR) {
    pollfd wait = {fd.get(), POLLOUT, 0};
    if (RetryOnInterrupt(poll, &wait, nfds_t{1}, kConnectWaitMs) != 1) return true;
    socklen_t size = sizeof error;
    if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error == 0) return true;
  }
  return error != ECONNREFUSED && error != ENETUNREACH && error != EHOSTUNREACH &&
         error != EADDRNOTAVAIL;
}

}  // namespace

SchedulerReach ProbeScheduler(std::string* server) {
  // A run with set IDs: libcups trusts less of the environment then, and the
  // probe does not follow it there.
  if (getuid() != geteuid() || getgid() != getegid()) return SchedulerReach::kMaybe;
  // A scheduler named outright, or the built-in one at another port.
  if (std::getenv("CUPS_SERVER") != nullptr || std::getenv("IPP_PORT") != nullptr) {
    return SchedulerReach::kMaybe;
  }
  // A client.conf, whatever it holds: libcups reads it.
  const char* server_root = std::getenv("CUPS_SERVERROOT");
  if (MayExist(std::string(server_root != nullptr ? server_root : kDefaultServerRoot) +
               "/client.conf")) {
    return SchedulerReach::kMaybe;
  }
  std::string home;
  const Home found = UserHome(&home);
  if (found == Home::kUnknown || (found == Home::kFound && MayExist(home + "/.cups/client.conf"))) {
    return SchedulerReach::kMaybe;
  }
  if (MayExist(kDefaultSocket)) return SchedulerReach::kMaybe;
  // localhost, as libcups reaches it: the IPv6 and the IPv4 loopback address.
  // Whatever listens there, libcups is loaded and talks to it, as it did
  // before; only a refusal at both lets the run end here.
  sockaddr_in6 ipv6 = {};
  ipv6.sin6_family = AF_INET6;
  ipv6.sin6_port = htons(IPP_PORT);
  ipv6.sin6_addr = in6addr_loopback;
  sockaddr_in ipv4 = {};
  ipv4.sin_family = AF_INET;
  ipv4.sin_port = htons(IPP_PORT);
  ipv4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (MayAccept(reinterpret_cast<const sockaddr*>(&ipv6), sizeof ipv6) ||
      MayAccept(reinterpret_cast<const sockaddr*>(&ipv4), sizeof ipv4)) {
    return SchedulerReach::kMaybe;
  }
  *server = std::string(kFallbackServer) + ":" + std::to_string(IPP_PORT);
  return SchedulerReach::kNone;
}
