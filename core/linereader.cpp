#include "linereader.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "entrytrust.h"

LineInput::LineInput(int nFd, size_t nChunkSize) : fd_(nFd), nChunkSize_(nChunkSize) {
  assert(nChunkSize > 0 && nChunkSize <= kChunkCapacity);
}

int LineInput::Open(const char* pszPath) {
  Place place;
  if (ResolvePlace(pszPath, &place) != 0) return -1;
  return Open(place);
}

int LineInput::Open(const Place& place) {
  const int nFd = OpenPlaceForReading(place);
  if (nFd < 0) return -1;
  fd_.Reset(nFd);
  path_ = place.path;
  nPos_ = nEnd_ = 0;
  bEof_ = false;
  nError_ = 0;
  return 0;
}

int64_t LineInput::Fill() {
  if (nError_ != 0) {
    errno = nError_;
    return -1;
  }
  if (bEof_) return 0;
  if (fd_.get() < 0) {
    nError_ = EBADF;
    errno = nError_;
    return -1;
  }
  size_t nKept = nEnd_ - nPos_;
  if (nKept > 0 && nPos_ > 0) memmove(chunk_, chunk_ + nPos_, nKept);
  nPos_ = 0;
  nEnd_ = nKept;
  size_t nWant = std::min(nChunkSize_, kChunkCapacity - nKept);
  const ssize_t n = RetryOnInterrupt(read, fd_.get(), static_cast<void*>(chunk_ + nKept), nWant);
  if (n < 0) {
    // A failed read must not pass for the end of the file, or a rewrite would
    // put a shortened copy in the data file's place.
    nError_ = errno;
    NoteFileFailure(path_, FileOperation::kRead);
    return -1;
  }
  nEnd_ += static_cast<size_t>(n);
  if (n == 0) bEof_ = true;
  return n;
}

int64_t ReadPiece(char* pszLine, size_t nRoom, LineInput& input) {
  size_t nStored = 0;
  while (nStored < nRoom) {
    if (input.nPos_ == input.nEnd_) {
      int64_t nFilled = input.Fill();
      if (nFilled < 0) {
        pszLine[0] = '\0';
        return -1;
      }
      if (nFilled == 0) break;
    }
    // The rest of the piece in one copy: up to the line feed if the chunk
    // holds it, else as much as the piece has room for.
    const char* pFrom = input.chunk_ + input.nPos_;
    size_t nTake = std::min(input.nEnd_ - input.nPos_, nRoom - nStored);
    const void* pFeed = memchr(pFrom, '\n', nTake);
    if (pFeed != nullptr) nTake = static_cast<size_t>(static_cast<const char*>(pFeed) - pFrom) + 1;
    memcpy(pszLine + nStored, pFrom, nTake);
    nStored += nTake;
    input.nPos_ += nTake;
    if (pFeed != nullptr) break;
  }
  pszLine[nStored] = '\0';
  return static_cast<int64_t>(nStored);
}

int64_t ReadFileLine(char* pszLine, LineInput& input) {
  return ReadPiece(pszLine, static_cast<size_t>(kMaxLinePiece), input);
}

char* ReadLine(char* pszBuf, int nSize, LineInput& input) {
  assert(pszBuf != nullptr && nSize > 1);
  int64_t n = ReadPiece(pszBuf, static_cast<size_t>(nSize) - 1, input);
  if (n <= 0) return nullptr;
  // The line feed can only be the piece's last byte. (Were a NUL byte before
  // it, the text would end there either way.)
  if (pszBuf[n - 1] == '\n') pszBuf[n - 1] = '\0';
  return pszBuf;
}

int64_t ReadLineBlock(LineInput& input, std::string& longLine, const char** ppBlock) {
  for (;;) {
    const char* pFrom = input.chunk_ + input.nPos_;
    size_t nAvail = input.nEnd_ - input.nPos_;
    const void* pLastFeed = nAvail > 0 ? memrchr(pFrom, '\n', nAvail) : nullptr;
    if (pLastFeed != nullptr || (input.bEof_ && nAvail > 0)) {
      // Every line up to the last line feed, or the last line of the file.
      size_t n = pLastFeed != nullptr
                     ? static_cast<size_t>(static_cast<const char*>(pLastFeed) - pFrom) + 1
                     : nAvail;
      input.nPos_ += n;
      *ppBlock = pFrom;
      return static_cast<int64_t>(n);
    }
    if (nAvail == LineInput::kChunkCapacity) break;  // a line longer than the buffer
    int64_t nFilled = input.Fill();
    if (nFilled < 0) return -1;
    if (nFilled == 0 && nAvail == 0) return 0;
  }
  // The buffer holds the start of one long line: gather it up to its line
  // feed or the end of the file.
  longLine.assign(input.chunk_, input.nEnd_);
  input.nPos_ = input.nEnd_;
  for (;;) {
    int64_t nFilled = input.Fill();
    if (nFilled < 0) return -1;
    if (nFilled == 0) break;
    const char* pFrom = input.chunk_;
    const void* pFeed = memchr(pFrom, '\n', input.nEnd_);
    size_t n = pFeed != nullptr ? static_cast<size_t>(static_cast<const char*>(pFeed) - pFrom) + 1
                                : input.nEnd_;
    longLine.append(pFrom, n);
    input.nPos_ = n;
    if (pFeed != nullptr) break;
  }
  *ppBlock = longLine.data();
  return static_cast<int64_t>(longLine.size());
}

LineSpan LineAround(const char* pBegin, const char* pAt, const char* pEnd) {
  LineSpan line{pBegin, pEnd};
  if (pAt > pBegin) {
    const void* pBefore = memrchr(pBegin, '\n', static_cast<size_t>(pAt - pBegin));
    if (pBefore != nullptr) line.pBegin = static_cast<const char*>(pBefore) + 1;
  }
  const void* pAfter = memchr(pAt, '\n', static_cast<size_t>(pEnd - pAt));
  if (pAfter != nullptr) line.pEnd = static_cast<const char*>(pAfter) + 1;
  return line;
}
