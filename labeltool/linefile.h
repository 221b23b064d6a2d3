// Line files of the label format tool: reading a data file line by line and
// rewriting it in one pass through a staging file.
//
// Every data file the tool edits (function file, paperinf, ImagingArea, rc
// file) is plain text with lines ended by a line feed. A change is always one
// pass: the data file is read from start to end, what is to remain is written
// to the staging file "<path>.$$$" with lines dropped, replaced or added on the
// way, and the staging file then takes the data file's place in one rename.
// The data file is never edited in place, removed first or left partial.
//
// Results follow the C library: 0 (or a count) for success, -1 for failure
// with errno set by the call that failed.
#ifndef SOLVIK_PAPERTOOL_LINEFILE_H_
#define SOLVIK_PAPERTOOL_LINEFILE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "safefile.h"

// Size of a line buffer: a line piece of at most 1023 bytes and its NUL.
constexpr size_t kLineBufferSize = 1024;
// Longest piece that ReadFileLine stores.
constexpr int64_t kMaxLinePiece = static_cast<int64_t>(kLineBufferSize) - 1;

// A data file open for reading. Reads go to the file in large chunks, so that
// a pass over a file of a million lines costs a few hundred system calls, not
// one per byte.
class LineInput {
 public:
  LineInput() = default;
  // Takes ownership of an open descriptor (used by the tests to read from
  // descriptors that fail part way).
  explicit LineInput(int fd) : fd_(fd) {}
  LineInput(const LineInput&) = delete;
  LineInput& operator=(const LineInput&) = delete;

  // Opens `pszPath` for reading. Returns 0, or -1 with errno.
  int Open(const char* pszPath);

 private:
  friend int64_t ReadFileLine(char* pszLine, LineInput& input);
  friend int64_t ReadLineBlock(LineInput& input, std::string& long_line, const char** ppBlock);

  // Moves the unread bytes to the front of the chunk buffer and reads more
  // after them. Returns the number of bytes read, 0 at the end of the file,
  // or -1 with errno (and every later call fails alike).
  int64_t Fill();

  static constexpr size_t kChunkSize = 1 << 16;
  UniqueFd fd_;
  size_t pos_ = 0;   // next unread byte of chunk_
  size_t end_ = 0;   // end of the valid bytes of chunk_
  bool eof_ = false;
  int error_ = 0;    // errno of the first failed read, 0 while none failed
  char chunk_[kChunkSize];
};

// Reads the next line piece into `pszLine` (kLineBufferSize bytes): the bytes up
// to and including the next line feed, but at most kMaxLinePiece of them, then
// a NUL. Every byte is stored and counted, NUL bytes included, so the count and
// not the string length gives the extent of the piece. A last line without a
// line feed comes back without one; a longer line comes back in pieces of
// kMaxLinePiece bytes, the last piece ending with its line feed.
// Returns the number of bytes stored (> 0), 0 at the end of the file, or -1
// with errno when a read fails (pszLine then holds an empty string).
int64_t ReadFileLine(char* pszLine, LineInput& input);

// Reads the next block of whole lines: all the lines that the chunk buffer
// holds completely, or, for a line longer than the chunk buffer, that line
// alone, gathered in `long_line`. On success *ppBlock points at the block's
// bytes, valid until the next read; they end with a line feed, unless the
// block ends with a last line that has none. Returns the block's byte count
// (> 0), 0 at the end of the file, or -1 with errno when a read fails.
// A pass over a large file looks at a block at a time instead of a line at a
// time; ReadFileLine and ReadLineBlock may be mixed on one input.
int64_t ReadLineBlock(LineInput& input, std::string& long_line, const char** ppBlock);

// The line of a block that holds the byte at pAt: from just after the last
// line feed before pAt (or pBegin) to just after the next line feed from pAt
// on (or pEnd).
struct LineSpan {
  const char* pBegin;
  const char* pEnd;
};
LineSpan LineAround(const char* pBegin, const char* pAt, const char* pEnd);

// Reads whole lines, however long, on top of ReadFileLine. A line that fits the
// line buffer is handed out from it without copying; a longer one is gathered
// in a growing buffer, so memory grows with the longest line only.
class LineReader {
 public:
  explicit LineReader(LineInput& input) : input_(input) {}

  // Reads the next whole line. On success *ppszLine points at its bytes (line
  // feed included, if it has one), followed by a NUL, valid until the next
  // call. Returns the line's byte count (> 0), 0 at the end of the file, or -1
  // with errno when a read fails.
  int64_t Next(const char** ppszLine);

 private:
  LineInput& input_;
  char szLine_[kLineBufferSize];
  std::string long_line_;
};

// Writes `nSize` bytes from `pData` to the staging file. A count of 0 or less
// writes nothing. Short writes are continued by the staging file. Returns 0,
// or -1 with errno (a full disk, an I/O error).
int WriteAll(const void* pData, int64_t nSize, StagedFile& out);

// What a pass does with a line.
enum class LineAction {
  kCopy,           // write the line unchanged
  kDrop,           // write nothing
  kReplace,        // write the rule's text instead of the line
  kCopyAndInsert,  // write the line, then the rule's text
};

// The rule of a pass: lines that contain pszMatch get `action`, all other
// lines are copied. A line contains the text when it occurs anywhere in the
// line taken as a NUL-terminated string (bytes after a NUL are not searched).
// pszMatch null or empty: no line is tested and every line is copied.
struct LineRule {
  const char* pszMatch = nullptr;
  LineAction action = LineAction::kCopy;
  const char* pszText = nullptr;  // replacement or inserted text, or null
};

// One pass over the data file at pszPath: each line is copied, dropped,
// replaced or followed by inserted text as `rule` says, then pszTrailer (null
// for none) is written after the last line. Inserted text and the trailer
// start on a line of their own: after a last line without a line feed, a line
// feed is written first. The staging file "<path>.$$$" is created or emptied,
// written, set to mode 0666, flushed and renamed onto pszPath.
// Returns 0 when the data file has been replaced. Returns -1 with errno of the
// call that failed when the data file cannot be opened or read, or the staging
// file cannot be opened, written, flushed or renamed; the staging file is then
// removed and the data file is left byte for byte as it was.
int RewriteLineFile(const char* pszPath, const LineRule& rule, const char* pszTrailer);

// The same pass reading from an input already open (RewriteLineFile opens
// pszPath and calls this); pszPath names the data file to replace.
int RewriteLineInput(LineInput& input, const char* pszPath, const LineRule& rule,
                     const char* pszTrailer);

#endif  // SOLVIK_PAPERTOOL_LINEFILE_H_
