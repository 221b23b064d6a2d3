#include "strace_log.h"

#include <cctype>
#include <cstdlib>

namespace fault {

namespace {

// Reads an escaped text that starts after text[*pos] and ends at
// `terminator`; leaves *pos after the terminator.
std::string ReadEscaped(const std::string& text, size_t* pos, char terminator) {
  std::string out;
  size_t i = *pos + 1;
  while (i < text.size() && text[i] != terminator) {
    char c = text[i++];
    if (c != '\\' || i >= text.size()) {
      out += c;
      continue;
    }
    char e = text[i++];
    switch (e) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'x': {
        std::string hex = text.substr(i, 2);
        out += static_cast<char>(strtol(hex.c_str(), nullptr, 16));
        i += 2;
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          size_t end = i - 1;
          while (end < text.size() && end < i + 2 && text[end] >= '0' && text[end] <= '7') ++end;
          out += static_cast<char>(strtol(text.substr(i - 1, end - (i - 1)).c_str(), nullptr, 8));
          i = end;
        } else {
          out += e;
        }
    }
  }
  *pos = i + 1;
  return out;
}

// Reads a quoted string starting at text[*pos] == '"'; leaves *pos after the
// closing quote.
std::string ReadQuoted(const std::string& text, size_t* pos) { return ReadEscaped(text, pos, '"'); }

// The path in "<...>" at text[pos] (escaped as strings are, in hexadecimal
// with -xx), or "" when there is none.
std::string AnglePath(const std::string& text, size_t pos) {
  if (pos >= text.size() || text[pos] != '<' || text.find('>', pos) == std::string::npos) return "";
  return ReadEscaped(text, &pos, '>');
}

// Calls whose path arguments each follow a directory descriptor.
bool TakesDirectoryDescriptors(const std::string& name) {
  static const char* const kNames[] = {"openat",     "unlinkat",  "renameat",   "renameat2",
                                       "linkat",     "mkdirat",   "fchmodat",   "fchownat",
                                       "newfstatat", "faccessat", "faccessat2", "readlinkat",
                                       "utimensat",  "mknodat",   "statx"};
  for (const char* known : kNames) {
    if (name == known) return true;
  }
  return false;
}

// A path argument resolved against the path of the directory descriptor
// before it ("" when that was AT_FDCWD or unknown).
std::string Resolved(const std::string& directory, const std::string& path) {
  if (directory.empty() || (!path.empty() && path[0] == '/')) return path;
  if (path.empty() || path == ".") return directory;
  return directory == "/" ? "/" + path : directory + "/" + path;
}

}  // namespace

bool IsRename(const TracedCall& call) {
  return call.name == "rename" || call.name == "renameat" || call.name == "renameat2";
}

bool IsUnlink(const TracedCall& call) { return call.name == "unlink" || call.name == "unlinkat"; }

std::vector<TracedCall> ParseStraceLog(const std::string& text) {
  std::vector<TracedCall> calls;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // The process ID before each call when strace follows forks into one log:
    // "N " or "[pid N] ".
    size_t pid_at = line.compare(0, 5, "[pid ") == 0 ? 5 : 0;
    size_t after = pid_at;
    while (after < line.size() && isdigit(static_cast<unsigned char>(line[after]))) ++after;
    if (after > pid_at) {
      if (pid_at > 0 && line.compare(after, 2, "] ") == 0) {
        line.erase(0, after + 2);
      } else if (pid_at == 0 && line.compare(after, 1, " ") == 0) {
        while (after < line.size() && line[after] == ' ') ++after;  // aligned
        line.erase(0, after);
      }
    }
    size_t open = line.find('(');
    if (open == std::string::npos || open == 0 || !isalpha(static_cast<unsigned char>(line[0]))) {
      continue;
    }
    TracedCall call;
    call.line = line;
    call.name = line.substr(0, open);
    // The argument list ends at the parenthesis that closes the first one,
    // outside quoted strings.
    size_t i = open + 1;
    int depth = 1;
    const bool bAt = TakesDirectoryDescriptors(call.name);
    std::string directory;  // the path of the descriptor argument before
    while (i < line.size() && depth > 0) {
      char c = line[i];
      if (c == '"') {
        std::string quoted = ReadQuoted(line, &i);
        call.strings.push_back(bAt && depth == 1 ? Resolved(directory, quoted) : quoted);
        directory.clear();
        continue;
      }
      if (bAt && depth == 1 && isdigit(static_cast<unsigned char>(c)) &&
          (line[i - 1] == '(' || line[i - 1] == ' ')) {
        size_t k = i;
        while (k < line.size() && isdigit(static_cast<unsigned char>(line[k]))) ++k;
        const std::string path = AnglePath(line, k);
        if (!path.empty()) {
          directory = path;
          i = line.find('>', k) + 1;
          continue;
        }
      }
      if (bAt && depth == 1 && line.compare(i, 8, "AT_FDCWD") == 0) directory.clear();
      if (c == '(' || c == '[' || c == '{') ++depth;
      if (c == ')' || c == ']' || c == '}') --depth;
      ++i;
    }
    call.args = line.substr(open + 1, i - open - 2);
    size_t digits = 0;
    while (digits < call.args.size() && isdigit(static_cast<unsigned char>(call.args[digits]))) {
      ++digits;
    }
    if (digits > 0) call.fd_path = AnglePath(call.args, digits);
    size_t equals = line.find(" = ", i - 1);
    if (equals != std::string::npos) {
      size_t r = equals + 3;
      call.ret = strtoll(line.c_str() + r, nullptr, 10);
      while (r < line.size() && (line[r] == '-' || isdigit(static_cast<unsigned char>(line[r])))) {
        ++r;
      }
      call.ret_path = AnglePath(line, r);
    }
    call.injected = line.find("(INJECTED)") != std::string::npos;
    calls.push_back(call);
  }
  return calls;
}

}  // namespace fault
