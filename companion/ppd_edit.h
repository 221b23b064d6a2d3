// Registering a custom label size in the text of a PPD file and taking it out
// again. Pure functions on strings: nothing here reads files or talks to a
// scheduler.
//
// A size registered by add is four entries, each with the custom label ID as
// option keyword and the format name as translation text:
//   *PageSize <ID>/<name>: "<</PageSize[w h]/ImagingBBox null>>setpagedevice"
//   *PageRegion <ID>/<name>: the same code
//   *ImageableArea <ID>/<name>: "left bottom right top"
//   *PaperDimension <ID>/<name>: "w h"
// and a marker comment right before the PageSize entry,
//   *%svpapertoolcups <ID> <name's bytes in upper-case hexadecimal> <model>
// by which a delete finds the sizes registered under a name, byte for byte,
// without ever touching a size the driver's PPD brought itself. The model is
// the one whose data files hold the format: one queue may carry the formats
// of several models, and each model's changes leave the others' sizes
// alone. A marker without a model (written by an earlier version) counts as
// every model's; a sync that lists its size writes it anew with its model.
// The functions below take the model ("" for none known: every registered
// size is then the run's, and markers get no model).
//
// A PPD with languages (*cupsLanguages: "de fr pt_BR ...", as CUPS' PPD
// compiler writes them) also gets the size's translation for each language
// it lists, the name in UTF-8 (the name is the administrator's own, in no
// language), since the library's PPD checker wants one for every PageSize
// choice:
//   *de.PageSize <ID>/<name>: ""
// after that language's last *de.PageSize line, else after its last
// translation line, else at the end of the file. "en" gets none: the main
// text is the English one. A delete takes out the translations of a
// registered ID in every language, so a driver's translation of a size with
// the wanted ID counts as a clash.
//
// A registered size can become the queue's default: lpadmin -o
// PageSize=<ID> sets *DefaultPageSize, *DefaultPageRegion,
// *DefaultImageableArea and *DefaultPaperDimension to it. A default that
// names a size that is gone makes the PPD fail the library's checks, and
// jobs without a size come out on the library's fallback paper. So while any
// size is registered, a record of the driver's defaults stands right before
// the first marker:
//   *%svpapertoolcups-defaults PageSize=29x90 PageRegion=29x90 ...
// It holds each of the four defaults as the last edit found it naming a
// size of the driver's. An edit that takes a size out (a delete, a replace, a
// sync) sets every default that named it back to the recorded one, or,
// where the record has none that still names an entry of the driver's (a
// PPD an older companion edited has no record), to the driver's first
// PageSize, or else to that option's first entry of the driver's. The record
// goes with the last registered size.
//
// Every added line is a whole line with the file's own line ending, so taking
// the lines out again gives back the original bytes (and the defaults, when
// a registered size had been made the default, the driver's again).
#ifndef SOLVIK_COMPANION_PPD_EDIT_H_
#define SOLVIK_COMPANION_PPD_EDIT_H_

#include <string>
#include <vector>

#include "companionstatus.h"

struct LabelSize {
  std::string id;  // custom label ID: the option keyword
  // Format name: the edits here take any bytes but NUL; the companion
  // registers only a name that the core's format check takes (formatcheck.h).
  std::string name;
  long long width_mm = 0;
  long long length_mm = 0;
};

// The size's numbers in the PPD come from the shared label geometry
// (labelgeometry.h): the paper is the label's true size, and the imageable
// area carries the same numbers as the model's ImagingArea line, so that CUPS
// and the driver agree on where printing may go.

// Whether `id` can be a PPD option keyword: 1 to 40 printable ASCII
// characters other than ":" and "/".
bool IsValidOptionKeyword(const std::string& id);

// The translation string that makes the library's PPD reader give back
// `name` as UTF-8, in a PPD whose *LanguageEncoding is `language_encoding`
// ("" when the PPD has none, which the reader takes as ISOLatin1): the name
// in that encoding (ISOLatin1, ISOLatin2, ISOLatin5, WindowsANSI,
// MacStandard, JIS83-RKSJ; UTF-8 for any other). ":", "<", ">", "/", '"',
// leading and trailing blanks and every byte outside printable ASCII are
// written as <hex>. A character the encoding lacks is written as "?", so
// that the name reads back as NameAsShown gives it, never garbled.
std::string EncodeTranslation(const std::string& name, const std::string& language_encoding);

// What the reader gives back of `name` written by EncodeTranslation: the
// name itself, or the name with "?" for each character the encoding lacks.
std::string NameAsShown(const std::string& name, const std::string& language_encoding);

// The value of the PPD's *LanguageEncoding, or "" without one.
std::string LanguageEncodingOf(const std::string& ppd);

// A size that a marker comment registers.
struct RegisteredSize {
  std::string id;
  std::string name;
  std::string model;  // "" in a marker without one
};

// Whether `model` can stand in a marker: 1 to 32 lower-case letters and
// digits, as model directories are named.
bool IsModelToken(const std::string& model);

// Whether a run for `model` may change `size`: its marker names that model
// or none, or the run knows no model.
bool OwnsSize(const RegisteredSize& size, const std::string& model);

// Every registered size, in the PPD's order.
std::vector<RegisteredSize> RegisteredSizes(const std::string& ppd);

// The custom label IDs registered under `name` (by their marker comments)
// that a run for `model` owns.
std::vector<std::string> RegisteredIds(const std::string& ppd, const std::string& name,
                                       const std::string& model = "");

// `ppd` with `size` registered in *out; any size registered under the same
// name before is replaced (a default that named it goes back, as above), and
// the record of the defaults is written; a size registered as it would be,
// under that name and ID alone, stays where it stands (*out equals `ppd`).
// kDone, kNoPageSize (no PageSize option at all) or kIdClash (a size with
// that keyword is already in the PPD and was not registered under this
// name); *out is set only on kDone.
CompanionStatus AddLabelSize(const std::string& ppd, const LabelSize& size, std::string* out,
                             const std::string& model = "");

// `ppd` without any size registered under `name`, in *out, a default that
// named one of them set back as above; returns how many sizes were taken out
// (0 leaves *out equal to `ppd`).
int DeleteLabelSize(const std::string& ppd, const std::string& name, std::string* out,
                    const std::string& model = "");

// What SyncLabelSizes changed: the sizes it registered, the registered ones
// it took out, and the registered ones it left as they were.
struct SyncCounts {
  long long added = 0;
  long long removed = 0;
  long long kept = 0;
  bool reached = false;  // the run edited the PPD (set by the queue's update)
};

// `ppd` with exactly `sizes` registered, in *out: a size registered under an
// ID and name of the list stays as it is, every other registered size goes,
// and the list's other sizes are added (after the registered ones); a
// default that named a size that went is set back as above. The driver's own
// sizes stay. The IDs of `sizes` must differ from each other.
// kDone, kNoPageSize (none to add to) or kIdClash (*clash_id names a size of
// the list whose ID is one of the driver's); *out is set only on kDone, and
// equals `ppd` when nothing was added or removed.
CompanionStatus SyncLabelSizes(const std::string& ppd, const std::vector<LabelSize>& sizes,
                               std::string* out, SyncCounts* counts, std::string* clash_id,
                               const std::string& model = "");

#endif  // SOLVIK_COMPANION_PPD_EDIT_H_
