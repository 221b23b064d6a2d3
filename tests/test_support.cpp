/*
 * Runs programs in child processes for tests and prepares or inspects the files they work on.
 * RunProgram gives the child two pipes and passes the parent's read ends to DrainPipes, which
 * closes each at its end; the child is reaped only after that, since one blocked on a full pipe
 * could not exit. Lookups that fail show up as plain return values, so a test can compare them
 * directly.
 */
#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Reads both pipes to their ends. With a deadline, kills the process group
// `group` once it has passed, and goes on reading what the group's ends leave.
void DrainPipes(int out_fd, int err_fd, std::string* out, std::string* err, pid_t group,
                std::chrono::steady_clock::time_point deadline, bool* timed_out) {
  // Both pipes are polled together: reading one to its end first could deadlock with a child
  // blocked writing to the other.
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {out, err};
  int open_count = 2;
  char buf[65536];
  while (open_count > 0) {
    int wait_ms = -1;
    // After the kill, wait_ms stays -1, so the loop just blocks until the remaining writers are
    // gone.
    if (group > 0 && !*timed_out) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      // Milliseconds are truncated, so 0.4 ms left counts as 0 and kills now.
      if (left <= 0) {
        // The negative ID reaches descendants still in the group, which could otherwise hold the
        // pipes open.
        kill(-group, SIGKILL);
        *timed_out = true;
      } else {
        wait_ms = static_cast<int>(left);
      }
    }
    const int ready = poll(fds, 2, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hangup may set revents without POLLIN; read then returns 0 and the end is closed below.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll skips negative descriptors and clears their revents.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

}  // namespace

RunResult RunProgram(const std::string& exe, const std::vector<std::string>& argv,
                     const RunOptions& options) {
  RunResult result;
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return result;
  fflush(nullptr);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeout_ms);
  pid_t pid = fork();
  if (pid == 0) {
    if (options.timeout_ms > 0) setpgid(0, 0);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    if (!options.stdout_path.empty()) {
      int fd = open(options.stdout_path.c_str(), O_WRONLY);
      dup2(fd, 1);
    } else {
      dup2(out_pipe[1], 1);
    }
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    if (options.file_size_limit >= 0) {
      // Soft and hard limits are both set, and they survive execv, as does an ignored signal.
      rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                   static_cast<rlim_t>(options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
      signal(SIGXFSZ, options.ignore_sigxfsz ? SIG_IGN : SIG_DFL);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(exe.c_str(), args.data());
    // Reached only when execv fails; _exit skips the exit handlers and stdio buffers copied from
    // the test process.
    _exit(127);
  }
  // While the parent held a write end, read would never report the end of the pipe.
  close(out_pipe[1]);
  close(err_pipe[1]);
  // The parent sets the group too, so that a kill cannot come before the
  // child's own setpgid.
  if (options.timeout_ms > 0) setpgid(pid, pid);
  DrainPipes(out_pipe[0], err_pipe[0], &result.out, &result.err, options.timeout_ms > 0 ? pid : 0,
             deadline, &result.timed_out);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // A child killed by SIGKILL (9) gives 137, and so does a plain exit with 137; timed_out tells a
  // timeout apart.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteWholeFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

bool IsNewLabelId(const std::string& id, const std::string& prefix) {
  // The sizes are tested first, so the digit search covers exactly indexes 20 to 24.
  return prefix.size() == 20 && id.size() == 25 && id.compare(0, prefix.size(), prefix) == 0 &&
         id.find_first_not_of("0123456789ABCDEF", prefix.size()) == std::string::npos;
}

bool PathExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling link exists here, while InodeOf and FileMode give 0
  // for it.
  return lstat(path.c_str(), &st) == 0;
}

unsigned long long InodeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

unsigned FileMode(const std::string& path) {
  struct stat st;
  // Drops the file type but keeps set-ID and sticky bits: 0100644 becomes 0644.
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

void ResetDirectory(const std::string& dir) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
}

TempDir::TempDir(const std::string& prefix) {
  std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  // mkdtemp fills in the X characters in place; on failure path_ stays empty and the destructor
  // removes nothing.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
  if (!path_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
}

int MemoryFile(const std::string& content) {
  int fd = memfd_create("solvik-test", MFD_CLOEXEC);
  if (fd < 0) {
    ADD_FAILURE() << "memfd_create failed";
    return -1;
  }
  if (!content.empty() &&
      write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
    ADD_FAILURE() << "writing the memory file failed";
  }
  // Writing moved the offset to the end, where a reader would find nothing.
  lseek(fd, 0, SEEK_SET);
  return fd;
}

std::string FaultProgram(const std::string& built) {
  const char* other = getenv("SOLVIK_FAULT_PROGRAMS");
  if (other == nullptr || *other == '\0') return built;
  // Only the file name of `built` is kept: "/a/b/prog" with "/other" gives "/other/prog".
  return std::string(other) + "/" + std::filesystem::path(built).filename().string();
}

void CopyExecutable(const std::string& from, const std::string& to) {
  std::filesystem::create_directories(std::filesystem::path(to).parent_path());
  // Copied beside and renamed into place: another test may be running the
  // program under that name, and writing over a running program fails.
  const std::string copy = to + ".copy" + std::to_string(getpid());
  std::filesystem::copy_file(from, copy, std::filesystem::copy_options::overwrite_existing);
  // Set before the rename, so the final name never refers to a copy without its mode.
  chmod(copy.c_str(), 0755);
  std::filesystem::rename(copy, to);
}
