// Reading the logs that strace writes with -y (descriptor paths shown).
#ifndef SOLVIK_FAULT_STRACE_LOG_H_
#define SOLVIK_FAULT_STRACE_LOG_H_

#include <string>
#include <vector>

namespace fault {

// One system call of a log.
struct TracedCall {
  std::string name;                  // "openat", "write", ...
  std::string args;                  // the argument text as logged
  std::vector<std::string> strings;  // its quoted strings, in order, unescaped
  std::string fd_path;               // the path of a first argument that is a descriptor
  long long ret = 0;                 // the return value (-1 on failure)
  std::string ret_path;              // the path of a returned descriptor
  bool injected = false;             // strace injected a fault here
  std::string line;                  // the whole line, for messages
};

// The calls of a log, in order. Signal and exit lines are skipped.
std::vector<TracedCall> ParseStraceLog(const std::string& text);

}  // namespace fault

#endif  // SOLVIK_FAULT_STRACE_LOG_H_
