// The line reader of both programs. Every data file is plain text with lines
// ended by a line feed; a LineInput reads one in large chunks, so that a file
// of a million lines costs a few hundred system calls, not one per line.
//
// It hands out lines three ways:
//   ReadLine       pieces of at most nSize - 1 bytes with the line feed
//                  removed, as the settings files are read;
//   ReadFileLine   pieces of at most 1023 bytes with the line feed kept and
//                  every byte counted, as the label format tool reads;
//   ReadLineBlock  all the whole lines the chunk holds at once, for passes
//                  that search a block rather than look at every line.
// They may be mixed on one input. Results follow the C library: a count (or
// the buffer) for success, 0 (or null) at the end of the file, -1 (or null
// with Failed() true) when a read fails, with errno of that read.
#ifndef SOLVIK_CORE_LINEREADER_H_
#define SOLVIK_CORE_LINEREADER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "owners.h"
#include "place.h"

// Size of a line buffer: a piece of at most 1023 bytes and its NUL.
constexpr size_t kLineBufferSize = 1024;
// Longest piece that ReadFileLine stores.
constexpr int64_t kMaxLinePiece = static_cast<int64_t>(kLineBufferSize) - 1;

// A data file open for reading.
class LineInput {
 public:
  static constexpr size_t kChunkCapacity = 1 << 16;

  LineInput() = default;
  // Takes ownership of an open descriptor. nChunkSize (1 to kChunkCapacity)
  // bounds each read, which lets the tests cut a file anywhere.
  explicit LineInput(int nFd, size_t nChunkSize = kChunkCapacity);
  LineInput(const LineInput&) = delete;
  LineInput& operator=(const LineInput&) = delete;

  // Opens the data file at pszPath for reading, as OpenDataFileForReading
  // (entrytrust.h) allows. Returns 0, or -1 with errno.
  int Open(const char* pszPath);
  // Opens the data file at a place already resolved, as OpenPlaceForReading
  // (place.h) allows. Returns 0, or -1 with errno.
  int Open(const Place& place);

  int fd() const { return fd_.get(); }
  // Whether a read has failed; every later read fails alike.
  bool Failed() const { return nError_ != 0; }

 private:
  friend int64_t ReadPiece(char* pszLine, size_t nRoom, LineInput& input);
  friend int64_t ReadLineBlock(LineInput& input, std::string& longLine, const char** ppBlock);

  // Moves the unread bytes to the front of the chunk buffer and reads more
  // after them. Returns the number of bytes read, 0 at the end of the file,
  // or -1 with errno.
  int64_t Fill();

  UniqueFd fd_;
  std::string path_;  // of the file opened, for the failure line; empty for a descriptor
  size_t nChunkSize_ = kChunkCapacity;
  size_t nPos_ = 0;  // next unread byte of chunk_
  size_t nEnd_ = 0;  // end of the valid bytes of chunk_
  bool bEof_ = false;
  int nError_ = 0;  // errno of the first failed read, 0 while none failed
  char chunk_[kChunkCapacity];
};

// Reads the next piece into pszLine: the bytes up to and including the next
// line feed, but at most nRoom of them, then a NUL. Every byte is stored and
// counted, NUL bytes included. Returns the number of bytes stored (> 0), 0 at
// the end of the file, or -1 with errno (pszLine then holds an empty string).
int64_t ReadPiece(char* pszLine, size_t nRoom, LineInput& input);

// ReadPiece into a line buffer of kLineBufferSize bytes: a longer line comes
// back in pieces of kMaxLinePiece bytes, the last one ending with its line
// feed; a last line without a line feed comes back without one.
int64_t ReadFileLine(char* pszLine, LineInput& input);

// Reads the next piece of at most nSize - 1 bytes into pszBuf and replaces its
// line feed by the terminator. Returns pszBuf, or null at the end of the file
// or when a read fails (input.Failed() tells which).
char* ReadLine(char* pszBuf, int nSize, LineInput& input);

// Reads the next block of whole lines: all the lines that the chunk buffer
// holds completely, or, for a line longer than the chunk buffer, that line
// alone, gathered in longLine. On success *ppBlock points at the block's bytes,
// valid until the next read; they end with a line feed, unless the block ends
// with a last line that has none. Returns the block's byte count (> 0), 0 at
// the end of the file, or -1 with errno.
int64_t ReadLineBlock(LineInput& input, std::string& longLine, const char** ppBlock);

// The line of a block that holds the byte at pAt: from just after the last
// line feed before pAt (or pBegin) to just after the next line feed from pAt
// on (or pEnd).
struct LineSpan {
  const char* pBegin;
  const char* pEnd;
};
LineSpan LineAround(const char* pBegin, const char* pAt, const char* pEnd);

#endif  // SOLVIK_CORE_LINEREADER_H_
