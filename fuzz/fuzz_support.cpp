/*
 * Gives fuzz targets real files to work on and a way to stop at a broken check. Paths come from
 * one scratch directory per process, made on the first call and removed at normal exit. A helper
 * that cannot create or write its file ends the process through Fail, so callers get no error to
 * handle.
 */
#include "fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzz {

const std::string& ScratchDir() {
  static const std::string dir = [] {
    struct stat st;
    std::string base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/solvik-fuzz-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) Fail("mkdtemp", pattern);
    // mkdtemp creates the directory with mode 0700; this lets other users enter and read it.
    chmod(buf.data(), 0755);
    std::string made = buf.data();
    // The scratch directory goes with the process, whichever way it ends
    // normally.
    static std::string to_remove = made;
    // Registered after to_remove is constructed, so it runs before that string is destroyed. The
    // abort in Fail skips it.
    atexit([] { std::system(("rm -rf '" + to_remove + "'").c_str()); });
    return made;
  }();
  return dir;
}

void PutFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) Fail("PutFile", path);
}

std::string GetFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symlink counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

void Fail(const char* what, const std::string& detail) {
  fprintf(stderr, "\nfuzz invariant failed: %s\n%s\n", what, detail.c_str());
  fflush(stderr);
  abort();
}

std::vector<std::string> SplitArguments(const uint8_t* data, size_t size, size_t max_args) {
  std::vector<std::string> args;
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
      if (args.size() == max_args) return args;
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  // "a\0" gives "a" and "", "a\0b" gives "a" and "b", and empty input gives one empty argument.
  if (!current.empty() || size == 0 || data[size - 1] == 0) args.push_back(current);
  // Matters only when max_args is 0, which the loop's equality test never meets.
  if (args.size() > max_args) args.resize(max_args);
  return args;
}

int MemoryFile(const std::string& bytes) {
  int fd = memfd_create("solvik-fuzz", MFD_CLOEXEC);
  if (fd < 0) Fail("memfd_create", "");
  if (!bytes.empty() &&
      write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    Fail("write", "memory file");
  }
  // The write left the offset at the end, where a reader would see an empty file.
  lseek(fd, 0, SEEK_SET);
  return fd;
}

}  // namespace fuzz
