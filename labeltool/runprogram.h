// Running the companion tool: a program started by path with an argument
// list, no shell in between, and waited for.
#ifndef SOLVIK_LABELTOOL_RUNPROGRAM_H_
#define SOLVIK_LABELTOOL_RUNPROGRAM_H_

#include <cstddef>
#include <set>
#include <string>

// The lines of standard error that the programs of one run have passed on.
// The companion runs twice for an add (the delete before it, then the add)
// and says the same thing both times; the run says it once.
class ForwardedLines {
 public:
  // Records `line` (with its line feed). Returns whether it is new to the run.
  bool Admit(const std::string& line) { return lines_.insert(line).second; }

 private:
  std::set<std::string> lines_;
};

// Starts the program at pszPath with the argument vector ppszArgv (argv[0]
// first, ended by a null pointer) and the current environment, and waits for
// it to end. Each element reaches the program as one argument, unaltered.
// Returns 0 when the program ran and exited with status 0; -1 when it could
// not be started (errno tells why), exited with another status or was ended
// by a signal.
//
// With pForwarded, the program's standard error comes through a pipe and is
// passed on to this process's standard error line by line, in order, leaving
// out every line pForwarded already holds and recording the others; a last
// line without a line feed, and a line longer than kLongestForwardedLine,
// pass on as they are. Its standard output is this process's. Without
// pForwarded, or when this process has no standard error, the program writes
// to this process's standard error itself.
int RunProgramAndWait(const char* pszPath, const char* const* ppszArgv, ForwardedLines* pForwarded);

// What a program reads and writes besides its standard error: each through a
// temporary file of its own when set, else this process's.
struct ProgramIo {
  const std::string* pInput = nullptr;  // its standard input
  std::string* pOutput = nullptr;       // all of its standard output
};

// RunProgramAndWait with `io`. Returns the program's exit status (0 to
// 255); -1 when it could not be started, or a temporary file could not be
// made, written or read (errno tells why); kProgramKilled when it was ended
// by a signal.
int RunProgramForStatus(const char* pszPath, const char* const* ppszArgv,
                        ForwardedLines* pForwarded, const ProgramIo& io);
constexpr int kProgramKilled = -2;

// The longest line, line feed included, that is held back to be compared.
constexpr size_t kLongestForwardedLine = 65536;

#endif  // SOLVIK_LABELTOOL_RUNPROGRAM_H_
