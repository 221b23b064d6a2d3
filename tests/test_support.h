// Helpers for the tests: run a built program under a chosen invocation name,
// and make and look at the files it works on.
#ifndef SOLVIK_TESTS_TEST_SUPPORT_H_
#define SOLVIK_TESTS_TEST_SUPPORT_H_

#include <string>
#include <vector>

// Whether this build runs under AddressSanitizer: its programs cost several
// times more, and reserve address space in terabytes.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

struct RunResult {
  int status = -1;         // exit status, or 128 + signal number
  std::string out;         // standard output
  std::string err;         // standard error
  bool timed_out = false;  // killed when RunOptions::timeout_ms ran out
};

struct RunOptions {
  // RLIMIT_FSIZE for the child in bytes; negative leaves it alone.
  long long file_size_limit = -1;
  // With a file size limit: ignore SIGXFSZ, so that a write past the limit
  // fails with EFBIG like a full disk instead of killing the process.
  bool ignore_sigxfsz = true;
  // Standard output goes to this path instead of the capture (e.g. /dev/full).
  std::string stdout_path;
  // With a positive value the child runs in a process group of its own, and
  // the group is killed (SIGKILL) when it has not ended this many
  // milliseconds after the start: a run that hangs fails the test instead of
  // blocking it.
  int timeout_ms = 0;
};

// Runs `exe` with the argument vector `argv`; argv[0] is the invocation name the
// program sees, so a test chooses the model without creating links. Standard
// input is /dev/null.
RunResult RunProgram(const std::string& exe, const std::vector<std::string>& argv,
                     const RunOptions& options = {});

// Whole-file helpers; a missing file reads as "<missing>".
std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& content);
bool PathExists(const std::string& path);
unsigned long long InodeOf(const std::string& path);
unsigned FileMode(const std::string& path);  // permission bits

// Whether `id` is a custom label ID just made: the 20 characters `prefix`
// (SvL, the tape code, the name length, the width and the length), then five
// upper-case hexadecimal digits of the time.
bool IsNewLabelId(const std::string& id, const std::string& prefix);

// A descriptor of an unnamed file in memory that holds `content`, positioned
// at its start, for readers that take a descriptor.
int MemoryFile(const std::string& content);

// Empties `dir`, creating it if needed.
void ResetDirectory(const std::string& dir);

// A program of this build, or of the build whose program directory
// SOLVIK_FAULT_PROGRAMS names (the fault tests' way to run another build's
// programs on the same cases).
std::string FaultProgram(const std::string& built);

// Copies the executable `from` to `to`, mode 0755, making its directory; the
// copy replaces whatever `to` was in one step.
void CopyExecutable(const std::string& from, const std::string& to);

// A new directory under /tmp named after `prefix`, removed with everything in
// it when the object goes out of scope.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

#endif  // SOLVIK_TESTS_TEST_SUPPORT_H_
