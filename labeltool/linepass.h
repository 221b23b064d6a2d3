// Line file passes of the label format tool: rewriting a data file in one
// pass through a staging file, line by line (the lines come from the line
// reader of linereader.h).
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
#ifndef SOLVIK_LABELTOOL_LINEPASS_H_
#define SOLVIK_LABELTOOL_LINEPASS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "labelid.h"
#include "linereader.h"
#include "stagedfile.h"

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
  kReplaceMatch,   // write the line with the text it matched replaced by the rule's text
};

// The rule of a pass: lines that contain pszMatch get `action`, all other
// lines are copied. A line contains the text when it occurs anywhere in the
// line taken as a NUL-terminated string (bytes after a NUL are not searched);
// kReplaceMatch replaces its first occurrence. pszMatch null or empty: no
// line is tested and every line is copied.
struct LineRule {
  const char* pszMatch = nullptr;
  LineAction action = LineAction::kCopy;
  const char* pszText = nullptr;  // replacement or inserted text, or null
};

// Rules keyed by a custom label ID, for a pass that changes many formats at
// once: a line whose first "SvL" (labelid.h), taken as a string, starts the 25
// bytes of a rule's ID gets that rule's action, and for kReplaceMatch those
// 25 bytes are what is replaced. Each line with a "SvL" costs one hash look-up
// however many rules there are.
class LabelIdRules {
 public:
  // Adds the rule for the ID pszId (25 characters). A later rule for an ID
  // already held is ignored. The rule's text is copied.
  void Add(const char* pszId, LineAction action, const char* pszText);
  // The rule for the 25 bytes at pId, or null. Its pszMatch is null.
  const LineRule* Find(const char* pId) const;
  bool empty() const { return rules_.empty(); }
  size_t size() const { return rules_.size(); }

 private:
  using Key = std::array<char, kLabelIdLength>;
  struct KeyHash {
    size_t operator()(const Key& key) const;
  };
  struct Entry {
    std::string text;
    LineRule rule;  // pszText points into `text`
  };
  std::unordered_map<Key, Entry, KeyHash> rules_;
};

// The rules of one pass: the ID rules, then up to two rules, tested in that
// order on each line (the first that the line meets decides), and text
// written after the last line.
struct LinePass {
  const LabelIdRules* pIdRules = nullptr;  // or null
  LineRule rules[2];
  const char* pszTrailer = nullptr;  // or null
};

// Runs `pass` over `input` into `out` (not committed): each line is copied,
// dropped, replaced or followed by inserted text as the rules say, then the
// trailer (null for none) is written after the last line. Inserted text and
// the trailer start on a line of their own: after a last line without a line
// feed, a line feed is written first. *pbChanged tells whether the output
// differs from the input: a rule other than copying met a line, or a trailer
// was written. Returns 0, or -1 with errno when reading or writing failed.
// The tool's changes stage their passes through StageLinePass
// (labelformat.h).
int RunLinePass(LineInput& input, StagedFile& out, const LinePass& pass, bool* pbChanged);

#endif  // SOLVIK_LABELTOOL_LINEPASS_H_
