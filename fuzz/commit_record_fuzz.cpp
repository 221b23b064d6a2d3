// Fuzz target: the commit record reader, ParseCommitRecord, against the
// record's format: a header line "solvik commit 2" (or "solvik commit 1", the
// form of earlier releases, read the same way), one line "<length>:<target>"
// for each target, then the end line "end".
//
// The input is read three times:
//  - as the bytes of a record: a complete parse names only targets of one to
//    9999 bytes, and written out again in the record's format gives back the
//    input byte for byte (the format has one way of writing each record);
//    a text that lacks the header or the end line is never complete, and a
//    parse that is not complete leaves no target behind;
//  - as a list of targets, separated by NUL bytes: the record a run writes
//    for them is complete with the same targets, and every shorter piece of
//    it, all that a power cut can leave of it on the disk, is cut short;
//  - as an edit of that record, a record changed by hand: its first four
//    bytes give a place in the record (two bytes), a number of bytes taken
//    out there, and a byte put in there instead; the changed record is read
//    by the rules of the first reading, once with the bytes taken out and
//    once with the byte put in.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "transaction.h"

namespace {

const std::string kHeader = "solvik commit 2\n";
const std::string kEarlierHeader = "solvik commit 1\n";
const std::string kEnd = "end\n";
constexpr size_t kMaxTarget = 9999;  // a length has at most four digits

// The record of `targets`, written from the format above.
std::string Record(const std::vector<std::string>& targets, const std::string& header = kHeader) {
  std::string text = header;
  for (const std::string& target : targets) {
    text += std::to_string(target.size()) + ":" + target + "\n";
  }
  return text + kEnd;
}

bool StartsWith(const std::string& text, const std::string& start) {
  return text.size() >= start.size() && text.compare(0, start.size(), start) == 0;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string Shown(const std::vector<std::string>& targets) {
  std::string shown;
  for (const std::string& target : targets) shown += "[" + target + "]";
  return shown;
}

// The targets that the input's pieces between NUL bytes name: each that is
// not empty, cut to the longest a record holds.
std::vector<std::string> TargetsOf(const uint8_t* data, size_t size) {
  std::vector<std::string> targets;
  for (std::string& piece : fuzz::SplitArguments(data, size, 16)) {
    if (piece.empty()) continue;
    if (piece.size() > kMaxTarget) piece.resize(kMaxTarget);
    targets.push_back(piece);
  }
  return targets;
}

// The bytes of a record. `text` holds no room beyond its bytes, so that
// AddressSanitizer catches a read past its end.
void CheckText(const std::string& text) {
  // What the caller passed in must not survive the parse.
  std::vector<std::string> targets = {"/left/over"};
  const RecordState state = ParseCommitRecord(text, &targets);
  if (state != RecordState::kComplete) {
    FUZZ_CHECK(state == RecordState::kCutShort, "an unknown state for:\n" + text);
    FUZZ_CHECK(targets.empty(), "targets " + Shown(targets) + " of a record cut short:\n" + text);
    return;
  }
  const bool bEarlier = StartsWith(text, kEarlierHeader);
  FUZZ_CHECK(bEarlier || StartsWith(text, kHeader), "complete without the header:\n" + text);
  FUZZ_CHECK(EndsWith(text, kEnd), "complete without the end line:\n" + text);
  for (const std::string& target : targets) {
    FUZZ_CHECK(!target.empty() && target.size() <= kMaxTarget,
               "a target of " + std::to_string(target.size()) + " bytes in:\n" + text);
  }
  const std::string again = Record(targets, bEarlier ? kEarlierHeader : kHeader);
  FUZZ_CHECK(again == text, "the targets " + Shown(targets) + " written again differ:\n" + text +
                                "----\n" + again);
}

// The input as the targets of a record that a run writes.
void CheckWritten(const uint8_t* data, size_t size) {
  const std::vector<std::string> targets = TargetsOf(data, size);
  std::string text = Record(targets);
  std::vector<std::string> parsed;
  FUZZ_CHECK(ParseCommitRecord(text, &parsed) == RecordState::kComplete,
             "a written record is not complete:\n" + text);
  FUZZ_CHECK(parsed == targets,
             "a written record gives " + Shown(parsed) + " for " + Shown(targets) + ":\n" + text);
  // Shorter and shorter, one byte at a time: each piece is what a power cut
  // before the record's flush can leave of it.
  while (!text.empty()) {
    text.pop_back();
    parsed = {"/left/over"};
    FUZZ_CHECK(ParseCommitRecord(text, &parsed) == RecordState::kCutShort,
               "the first " + std::to_string(text.size()) + " bytes of the record of " +
                   Shown(targets) + " are complete, as " + Shown(parsed) + ":\n" + text);
    FUZZ_CHECK(parsed.empty(), "targets left by a record cut short:\n" + text);
  }
}

// The record of the input's targets, changed by hand as its first bytes say.
void CheckEdited(const uint8_t* data, size_t size) {
  if (size < 4) return;
  const std::string record = Record(TargetsOf(data, size));
  const size_t at = (data[0] | static_cast<size_t>(data[1]) << 8) % (record.size() + 1);
  const size_t out = data[2] % 64;
  std::string taken = record;
  taken.erase(at, out);
  std::string put = record;
  put.insert(at, 1, static_cast<char>(data[3]));
  // Copies, each of exactly its bytes.
  CheckText(std::string(taken.begin(), taken.end()));
  CheckText(std::string(put.begin(), put.end()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckText(std::string(reinterpret_cast<const char*>(data), size));
  CheckWritten(data, size);
  CheckEdited(data, size);
  return 0;
}
