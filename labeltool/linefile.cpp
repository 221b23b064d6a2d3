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
  size_t kept = end_ - pos_;
  if (kept > 0 && pos_ > 0) memmove(chunk_, chunk_ + pos_, kept);
  pos_ = 0;
  end_ = kept;
  ssize_t n;
  do {
    n = read(fd_.get(), chunk_ + kept, kChunkSize - kept);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    // A failed read must not pass for the end of the file, or a pass would put
    // a shortened copy in the data file's place.
    error_ = errno;
    return -1;
  }
  end_ += static_cast<size_t>(n);
  if (n == 0) eof_ = true;
  return n;
}

int64_t ReadLineBlock(LineInput& input, std::string& long_line, const char** ppBlock) {
  for (;;) {
    const char* from = input.chunk_ + input.pos_;
    size_t avail = input.end_ - input.pos_;
    const void* last_feed = avail > 0 ? memrchr(from, '\n', avail) : nullptr;
    if (last_feed != nullptr || (input.eof_ && avail > 0)) {
      // Every line up to the last line feed, or the last line of the file.
      size_t n = last_feed != nullptr
                     ? static_cast<size_t>(static_cast<const char*>(last_feed) - from) + 1
                     : avail;
      input.pos_ += n;
      *ppBlock = from;
      return static_cast<int64_t>(n);
    }
    if (avail == LineInput::kChunkSize) break;  // a line longer than the buffer
    int64_t filled = input.Fill();
    if (filled < 0) return -1;
    if (filled == 0 && avail == 0) return 0;
  }
  // The buffer holds the start of one long line: gather it up to its line
  // feed or the end of the file.
  long_line.assign(input.chunk_, input.end_);
  input.pos_ = input.end_;
  for (;;) {
    int64_t filled = input.Fill();
    if (filled < 0) return -1;
    if (filled == 0) break;
    const char* from = input.chunk_;
    const void* feed = memchr(from, '\n', input.end_);
    size_t n = feed != nullptr ? static_cast<size_t>(static_cast<const char*>(feed) - from) + 1
                               : input.end_;
    long_line.append(from, n);
    input.pos_ = n;
    if (feed != nullptr) break;
  }
  *ppBlock = long_line.data();
  return static_cast<int64_t>(long_line.size());
}

LineSpan LineAround(const char* pBegin, const char* pAt, const char* pEnd) {
  LineSpan line{pBegin, pEnd};
  if (pAt > pBegin) {
    const void* before = memrchr(pBegin, '\n', static_cast<size_t>(pAt - pBegin));
    if (before != nullptr) line.pBegin = static_cast<const char*>(before) + 1;
  }
  const void* after = memchr(pAt, '\n', static_cast<size_t>(pEnd - pAt));
  if (after != nullptr) line.pEnd = static_cast<const char*>(after) + 1;
  return line;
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

// The output of a pass, which remembers whether it ends inside a line (after
// a last line without a line feed): text added after it then needs a line
// feed first.
class PassOutput {
 public:
  explicit PassOutput(StagedFile& staged) : staged_(staged) {}

  // Writes lines as they are.
  int Copy(const char* pBegin, const char* pEnd) {
    if (pEnd == pBegin) return 0;
    open_line_ = pEnd[-1] != '\n';
    return WriteAll(pBegin, pEnd - pBegin, staged_);
  }
  // Writes a text the pass supplies itself (replacement, inserted text,
  // trailer) with its string length; with `own_line`, on a line of its own.
  int Add(const char* pszText, bool own_line) {
    if (pszText == nullptr || pszText[0] == '\0') return 0;
    if (own_line && open_line_ && WriteAll("\n", 1, staged_) != 0) return -1;
    size_t length = strlen(pszText);
    open_line_ = pszText[length - 1] != '\n';
    return WriteAll(pszText, static_cast<int64_t>(length), staged_);
  }

 private:
  StagedFile& staged_;
  bool open_line_ = false;
};

// Whether the line [pBegin, pEnd), found to hold the rule's text at pAt,
// holds it as a string: a NUL byte before the text ends the line's text.
bool TextBeforeNul(const char* pBegin, const char* pAt) {
  return memchr(pBegin, '\0', static_cast<size_t>(pAt - pBegin)) == nullptr;
}

}  // namespace

int RewriteLineInput(LineInput& input, const char* pszPath, const LineRule& rule,
                     const char* pszTrailer) {
  StagedFile staged(pszPath);
  if (staged.Open() != 0) return -1;

  bool test = rule.pszMatch != nullptr && rule.pszMatch[0] != '\0';
  const size_t match_length = test ? strlen(rule.pszMatch) : 0;
  // A line feed can only stand at the end of a line, so a text with one before
  // its end is in no line.
  if (test) {
    const char* feed = strchr(rule.pszMatch, '\n');
    if (feed != nullptr && feed[1] != '\0') test = false;
  }
  PassOutput out(staged);
  std::string long_line;
  const char* block = nullptr;
  int64_t n;
  // Lines are copied in runs straight from the read buffer; the block is
  // searched for the rule's text as a whole, and only a line that holds it is
  // looked at by itself. Every early return below leaves `staged`
  // uncommitted; its destructor removes the staging file and keeps errno of
  // the failed call.
  while ((n = ReadLineBlock(input, long_line, &block)) > 0) {
    const char* const end = block + n;
    const char* run = block;  // start of the lines not yet written
    for (const char* from = block; test && from < end;) {
      const char* hit = static_cast<const char*>(
          memmem(from, static_cast<size_t>(end - from), rule.pszMatch, match_length));
      if (hit == nullptr) break;
      LineSpan line = LineAround(from, hit, end);
      from = line.pEnd;
      if (!TextBeforeNul(line.pBegin, hit)) continue;
      if (out.Copy(run, line.pBegin) != 0) return -1;
      run = line.pEnd;
      switch (rule.action) {
        case LineAction::kCopy:
          if (out.Copy(line.pBegin, line.pEnd) != 0) return -1;
          break;
        case LineAction::kDrop:
          break;
        case LineAction::kReplace:
          if (out.Add(rule.pszText, false) != 0) return -1;
          break;
        case LineAction::kCopyAndInsert:
          if (out.Copy(line.pBegin, line.pEnd) != 0 || out.Add(rule.pszText, true) != 0) {
            return -1;
          }
          break;
      }
    }
    if (out.Copy(run, end) != 0) return -1;
  }
  if (n < 0) return -1;  // a read error: the copy would be short

  if (out.Add(pszTrailer, true) != 0) return -1;
  return staged.Commit();
}

int RewriteLineFile(const char* pszPath, const LineRule& rule, const char* pszTrailer) {
  LineInput input;
  if (input.Open(pszPath) != 0) return -1;
  return RewriteLineInput(input, pszPath, rule, pszTrailer);
}
