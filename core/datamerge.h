// The three-way merge of a model's data files that an upgrade of the package
// makes: the live file (bin/inf, the administrator's), the shipped copy it was
// made from (the base) and the new shipped copy.
//
// A file is a sequence of lines, each known by an identity that stays when
// its value changes:
//   function file  a key line by its section and key ("Copies" in
//                  "[SelectionItem]"), a section line by its text;
//   rc file        a key line by its key, the "[name]" header as the header;
//   paperinf, ImagingArea
//                  a size line by the name before its ":";
// any other line (comments, blank lines) by its whole text; a repeated
// identity counts its occurrences. In the function file, paperinf and
// ImagingArea a line that holds the custom label mark "SvL" is the
// administrator's custom label line: the package ships none, so it is kept
// whole, and the lines of one file keep their order.
//
// For each identity:
//   - a line the administrator never changed (live as base) follows the
//     package: its new text, or it goes when the package no longer ships it;
//   - a line the administrator changed, added or removed and the package did
//     not keeps the administrator's text, or stays removed;
//   - a line the package added comes;
//   - where both changed it, the administrator's line wins (a conflict note);
//   - rc file: a value the administrator set that the merged function file
//     no longer offers goes back to the new default (a reset note).
// The order is the package's, with the administrator's own lines after the
// line they followed (and after what the package added there); where only
// the administrator reordered lines, the order is the administrator's. So a
// package that changed nothing gives back the live file byte for byte, and a
// live file that was never changed becomes the new shipped file.
//
// Merging the result again against the same base gives the same result for
// files whose lines are not repeated, as the shipped ones are not; a file
// that repeats a line the package removed may lose one more copy. So a merge
// cut short after its commit must be finished against the new base, not run
// again against the old one (mergetool.cpp keeps the new base aside for it).
//
// Bytes are kept as they are: a carriage return, a NUL or any other byte is
// part of its line's text, and a live file's last line without a line feed
// keeps going without one while it stays last.
#ifndef SOLVIK_CORE_DATAMERGE_H_
#define SOLVIK_CORE_DATAMERGE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "datapaths.h"

// What the merge did with one line, for the administrator.
enum class MergeNoteKind {
  kFollowed,       // a line never changed here: the package's new text
  kAdded,          // a line the package added
  kRemoved,        // a line never changed here that the package no longer ships
  kKept,           // changed here and by the package: this line stays
  kKeptUnshipped,  // changed here, no longer shipped: this line stays
  kStaysRemoved,   // removed here, changed by the package: stays removed
  kReset,          // an rc value no longer offered: the new default
};

struct MergeNote {
  MergeNoteKind kind;
  size_t nLine;         // the line in the merged file, from 1; 0 when it is not there
  size_t nLiveLine;     // the line in the live file, from 1; 0 when it had none
  size_t nShippedLine;  // the line in the new shipped file, from 1; 0 when it has none
  std::string live;     // the live line, without its line feed
  std::string shipped;  // the new shipped line, without its line feed
};

struct MergedFile {
  std::string text;
  std::vector<MergeNote> notes;  // in the order of the merged file
};

// Merges the live data file `file` (DataFile::kCompanion is no data file).
// pBase is the shipped file the live one was made from, or null when no
// shipped release is known to match it: then every line that differs from
// the new shipped one is kept as the administrator's, and no line the live
// file lacks comes back (but a new rc setting, which gets its default).
// pMergedFunction, for the rc file, is the merged function file, which
// decides which values are offered; it is loaded into a settings record of
// the merge's own (SettingsRecord, svfiletool.h), so the settings module's
// process-wide record stays as it was. Without it no value is reset.
MergedFile MergeDataFile(DataFile file, const std::string* pBase, const std::string& live,
                         const std::string& shipped, const std::string* pMergedFunction);

// The merged file as pieces of `live` and `shipped` (and line feeds), in
// order: together they are MergeDataFile's text, byte for byte. A line is
// never copied, and lines that follow each other in their file make one
// piece, so a large live file is held once, not again as its merged copy.
// The pieces view `live` and `shipped`, which must outlive them.
struct MergedPieces {
  std::vector<std::string_view> pieces;
  std::vector<MergeNote> notes;  // in the order of the merged file
};

// The merged file's text: its pieces joined.
std::string TextOf(const MergedPieces& merged);

MergedPieces MergeDataFileInPieces(DataFile file, const std::string* pBase, const std::string& live,
                                   const std::string& shipped, const std::string* pMergedFunction);

// Which of `releases`, shipped copies of `file` in the order of preference,
// the live file was made from: one whose lines have the same identities in
// the same order as the live file's, its custom label lines left out; of
// several, the one with the fewest lines whose text differs, the first on a
// tie. Returns its index, or -1 when none matches.
int FindMadeFrom(DataFile file, const std::string& live,
                 const std::vector<const std::string*>& releases);

#endif  // SOLVIK_CORE_DATAMERGE_H_
