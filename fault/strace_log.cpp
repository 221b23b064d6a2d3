#include "strace_log.h"

#include <cctype>
#include <cstdlib>

namespace fault {

namespace {

// Reads a quoted string starting at text[*pos] == '"'; leaves *pos after the
// closing quote.
std::string ReadQuoted(const std::string& text, size_t* pos) {
  std::string out;
  size_t i = *pos + 1;
  while (i < text.size() && text[i] != '"') {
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

// The path in "<...>" at text[pos], or "" when there is none.
std::string AnglePath(const std::string& text, size_t pos) {
  if (pos >= text.size() || text[pos] != '<') return "";
  size_t end = text.find('>', pos);
  return end == std::string::npos ? "" : text.substr(pos + 1, end - pos - 1);
}

}  // namespace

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
    while (i < line.size() && depth > 0) {
      char c = line[i];
      if (c == '"') {
        call.strings.push_back(ReadQuoted(line, &i));
        continue;
      }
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
