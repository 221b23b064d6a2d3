#include "linefile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int LineInput::Open(const char* pszPath) {
  int fd;
  do {
    fd = open(pszPath, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  fd_.Reset(fd);
  pos_ = end_ = 0;
  eof_ = false;
  error_ = 0;
  return 0;
}

int64_t LineInput::Fill() {
  if (error_ != 0) {
    errno = error_;
    return -1;
  }
  if (eof_) return 0;
  if (fd_.get() < 0) {
    error_ = EBADF;
    errno = error_;
    return -1;
  }
  ssize_t n;
  do {
    n = read(fd_.get(), chunk_, kChunkSize);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    // A failed read must not pass for the end of the file, or a pass would put
    // a shortened copy in the data file's place.
    error_ = errno;
    return -1;
  }
  pos_ = 0;
  end_ = static_cast<size_t>(n);
  if (n == 0) eof_ = true;
  return n;
}

int64_t ReadFileLine(char* pszLine, LineInput& input) {
  size_t stored = 0;
  const size_t limit = static_cast<size_t>(kMaxLinePiece);
  while (stored < limit) {
    if (input.pos_ == input.end_) {
      int64_t filled = input.Fill();
      if (filled < 0) {
        pszLine[0] = '\0';
        return -1;
      }
      if (filled == 0) break;
    }
    // Take the rest of the line from the chunk in one copy: up to the line
    // feed if the chunk holds it, else as much as the piece has room for.
    const char* from = input.chunk_ + input.pos_;
    size_t take = std::min(input.end_ - input.pos_, limit - stored);
    const void* lf = memchr(from, '\n', take);
    if (lf != nullptr) take = static_cast<size_t>(static_cast<const char*>(lf) - from) + 1;
    memcpy(pszLine + stored, from, take);
    stored += take;
    input.pos_ += take;
    if (lf != nullptr) break;
  }
  pszLine[stored] = '\0';
  return static_cast<int64_t>(stored);
}

int64_t LineReader::Next(const char** ppszLine) {
  int64_t n = ReadFileLine(szLine_, input_);
  if (n <= 0) return n;
  // The common case: the whole line fits the line buffer.
  if (n < kMaxLinePiece || szLine_[n - 1] == '\n') {
    *ppszLine = szLine_;
    return n;
  }
  // A full piece without a line feed: the line goes on in the next pieces,
  // up to a piece that ends with a line feed, a short piece or the end of the
  // file. They are gathered so that the rule sees and acts on the whole line.
  long_line_.assign(szLine_, static_cast<size_t>(n));
  for (;;) {
    int64_t m = ReadFileLine(szLine_, input_);
    if (m < 0) return -1;
    if (m == 0) break;
    long_line_.append(szLine_, static_cast<size_t>(m));
    if (m < kMaxLinePiece || szLine_[m - 1] == '\n') break;
  }
  *ppszLine = long_line_.c_str();
  return static_cast<int64_t>(long_line_.size());
}

int WriteAll(const void* pData, int64_t nSize, StagedFile& out) {
  if (nSize <= 0) return 0;
  return out.Write(pData, static_cast<size_t>(nSize));
}

namespace {

// Writes a text the pass supplies itself (replacement, inserted text, trailer)
// with its string length.
int WriteText(const char* pszText, StagedFile& out) {
  if (pszText == nullptr) return 0;
  return WriteAll(pszText, static_cast<int64_t>(strlen(pszText)), out);
}

}  // namespace

int RewriteLineInput(LineInput& input, const char* pszPath, const LineRule& rule,
                     const char* pszTrailer) {
  StagedFile staged(pszPath);
  if (staged.Open() != 0) return -1;

  const bool test = rule.pszMatch != nullptr && rule.pszMatch[0] != '\0';
  // Whether the output so far ends inside a line (a last line without a line
  // feed); text added after it then needs a line feed first.
  bool open_line = false;
  LineReader reader(input);
  const char* pszLine = nullptr;
  int64_t n;
  // Every early return below leaves `staged` uncommitted; its destructor
  // removes the staging file and keeps errno of the failed call.
  while ((n = reader.Next(&pszLine)) > 0) {
    LineAction action = LineAction::kCopy;
    if (test && strstr(pszLine, rule.pszMatch) != nullptr) action = rule.action;
    switch (action) {
      case LineAction::kCopy:
        if (WriteAll(pszLine, n, staged) != 0) return -1;
        open_line = pszLine[n - 1] != '\n';
        break;
      case LineAction::kDrop:
        break;
      case LineAction::kReplace:
        if (WriteText(rule.pszText, staged) != 0) return -1;
        if (rule.pszText != nullptr && rule.pszText[0] != '\0') {
          open_line = rule.pszText[strlen(rule.pszText) - 1] != '\n';
        }
        break;
      case LineAction::kCopyAndInsert:
        if (WriteAll(pszLine, n, staged) != 0) return -1;
        open_line = pszLine[n - 1] != '\n';
        if (rule.pszText != nullptr && rule.pszText[0] != '\0') {
          if (open_line && WriteAll("\n", 1, staged) != 0) return -1;
          if (WriteText(rule.pszText, staged) != 0) return -1;
          open_line = rule.pszText[strlen(rule.pszText) - 1] != '\n';
        }
        break;
    }
  }
  if (n < 0) return -1;  // a read error: the copy would be short

  if (pszTrailer != nullptr && pszTrailer[0] != '\0') {
    if (open_line && WriteAll("\n", 1, staged) != 0) return -1;
    if (WriteText(pszTrailer, staged) != 0) return -1;
  }
  return staged.Commit();
}

int RewriteLineFile(const char* pszPath, const LineRule& rule, const char* pszTrailer) {
  LineInput input;
  if (input.Open(pszPath) != 0) return -1;
  return RewriteLineInput(input, pszPath, rule, pszTrailer);
}
