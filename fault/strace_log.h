// Reading the logs that strace writes with -y (descriptor paths shown).
#ifndef SOLVIK_FAULT_STRACE_LOG_H_
#define SOLVIK_FAULT_STRACE_LOG_H_

#include <string>
#include <vector>

namespace fault {

// One system call of a log.
struct TracedCall {
  std::string name;  // "openat", "write", ...
  std::string args;  // the argument text as logged
  // Its quoted strings, in order, unescaped. A path argument of a call that
  // takes a directory descriptor before it (openat, renameat, unlinkat, ...)
  // comes resolved against that descriptor's path, so that a call on a name
  // in an open directory reads as one on the whole path.
  std::vector<std::string> strings;
  std::string fd_path;    // the path of a first argument that is a descriptor
  long long ret = 0;      // the return value (-1 on failure)
  std::string ret_path;   // the path of a returned descriptor
  bool injected = false;  // strace injected a fault here
  std::string line;       // the whole line, for messages
};

// Whether a call is the rename or the unlink of a name, in any of their
// forms.
bool IsRename(const TracedCall& call);
bool IsUnlink(const TracedCall& call);

// The calls of a log, in order. Signal and exit lines are skipped.
std::vector<TracedCall> ParseStraceLog(const std::string& text);

}  // namespace fault

#endif  // SOLVIK_FAULT_STRACE_LOG_H_
