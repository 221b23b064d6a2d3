// The settings module (svfiletool, the name it has had from the start): the
// in-memory settings of one printer model, the function file and rc file that
// hold them between runs, and the queries that other programs of the package
// ask of them.
//
// Results of the operations on one setting and the status codes of the
// settings tool are named in status.h; the custom label ID and entry in
// labelid.h; the line reader in linereader.h.
//
// The module is single-threaded; its record and custom label list are
// process-wide.
#ifndef SOLVIK_CORE_SVFILETOOL_H_
#define SOLVIK_CORE_SVFILETOOL_H_

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "customtape.h"
#include "labelid.h"
#include "linereader.h"
#include "status.h"

// ---------------------------------------------------------------------------
// Settings record and parameter table

constexpr int kMaxItems = 40;    // room for list items per row
constexpr int kParamCount = 17;  // rows of the parameter table

// One row of the parameter table.
struct ParamDef {
  int16_t nId;                         // equals the row's index
  const char* pszKey;                  // key in the rc file and the function file
  const char* pszOption;               // command-line option, or nullptr
  int16_t nItemCount;                  // 0 for a numerical row
  const char* const* ppszDisplayName;  // nItemCount names, or nullptr
  const char* const* ppszValueName;    // nItemCount values, or nullptr
  const int16_t* pnItemCode;           // nItemCount codes, or nullptr
  int16_t nAvailable[kMaxItems];       // 1: the model offers the item
  int16_t nMax;
  int16_t nMin;
  int16_t nValue;     // current value of a numerical row
  int16_t nSelected;  // selected item of a list row, -1 none
};

// The settings record (RcInfo: the record an rc file is read into and
// written from).
struct RcInfo {
  char szName[32];        // printer model name, at most 31 characters
  int32_t nCount;         // rows of pParam
  ParamDef* pParam;       // the parameter table (not owned)
  char szMediaSize[512];  // rc MediaSize value that named no standard item
};

// Row indexes of the parameter table.
enum ParamIndex {
  kCopies = 0,
  kLanguage,
  kCollate,
  kAutoCut,
  kCutLabel,
  kCutAtEnd,
  kTrimtape,
  kCompress,
  kVladst,
  kBrightness,
  kContrast,
  kHalftone,
  kMirrorPrinting,
  kQuality,
  kResolution,
  kFeed,
  kMediaSize
};

// Parameter types, decided by the row's index.
enum ParamType { kTypeList = 0, kTypeNumerical = 1, kTypeLanguage = 2, kTypeInvalid = 3 };

// The module-wide record, its table and the custom label list, statically
// initialised to the starting values.
extern RcInfo g_RcInfo;
extern CustomTapeList g_CustomTapeList;

// Restores the record, the table and the custom label list to their starting
// values. For programs and tests that run the module more than once.
void ResetSettings();

// A settings record of the caller's own, with the parameter table and the
// custom label list it works on, at the starting values. The functions that
// take a record and a list work on it as on the module-wide ones, which it
// leaves alone: for code that checks settings against a function file of its
// choosing in a process whose record holds something else.
struct SettingsRecord {
  SettingsRecord();
  SettingsRecord(const SettingsRecord&) = delete;
  SettingsRecord& operator=(const SettingsRecord&) = delete;

  ParamDef table[kParamCount];  // the table rcInfo.pParam points to
  RcInfo rcInfo;
  CustomTapeList customTapes;
};

// Splits `pszLine` (key "=" value, blanks already removed) at its first "=".
// The text after it is copied into `pszValue`, which must hold kLineBufferSize bytes,
// whether or not a row matches. Returns the index of the row whose key equals
// the key (with case), -1 if none does, -2 if the line has no "=" (then
// `pszValue` is left alone).
int FindParamByKey(const char* pszLine, char* pszValue);

// Returns the index of the row whose option equals `pszOption` exactly, or -1.
// The Language row has no option and is never found.
int FindParamByOption(const char* pszOption);

// Returns the parameter type (ParamType) of row `nIndex`; 3 for an index that is
// negative, not below pRcInfo->nCount, or above 16. Asserts pRcInfo.
int GetParamType(int nIndex, const RcInfo* pRcInfo);

// Reads `pszValue` as a decimal number (leading blanks, a sign, digits up to the
// first other character; no digits read as 0) and stores it in row `nIndex`,
// which must be a numerical row. With `nCheck` set the number must lie within
// nMin..nMax, else nValue is kept and the result is -3. Without the check the
// low 16 bits are stored. Returns 0 or -3.
int SetNumericalParam(int nIndex, const char* pszValue, RcInfo* pRcInfo, int nCheck);

// Selects the item of list row `nIndex` whose value name equals `pszValue`
// (with case). Returns 0 when selected; -1 when no item has that name (the
// selection is kept); -2 when `nCheck` is set and the model does not offer the
// item (the selection becomes -1).
int SelectParamItem(int nIndex, const char* pszValue, RcInfo* pRcInfo, int nCheck);

// SelectParamItem with the check set: what the command line may select.
int SelectAvailableItem(int nIndex, const char* pszValue, RcInfo* pRcInfo);

// The value name of the row's selected item; empty when none is selected.
const char* SelectedValueName(const ParamDef& row);

// The trace sink (TraceLog, the debug log's entry point): accepts a trace
// point and discards it. Returns 0.
int TraceLog(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------------------
// Settings files

// Reports that the file at pszPath cannot be opened, read or replaced, with
// errno telling why: status 1 with the path as subject, then the line that
// says which file failed, in which operation and why (SayFileFailure,
// entrytrust.h). Returns 1, or kStatusRefused without a word for a file the
// run refused (its refusal said why).
int ReportCannotOpen(const char* pszPath);

// Deletes every space and tab of pszLine in place. Returns pszLine.
char* RemoveBlanks(char* pszLine);

// Loads the function file: availability lists and ranges of the
// "[SelectionItem]" section into pRcInfo, custom label entries of every line
// into pList. Returns 0; or status 1, reported with the path as subject, when
// the file cannot be opened or read.
int LoadFuncFile(const char* pszPath, RcInfo* pRcInfo, CustomTapeList* pList);

// LoadFuncFile on an open input; pszPath names it in messages. Returns 0, or
// status 1 after reporting a read error.
int LoadFuncStream(LineInput& input, const char* pszPath, RcInfo* pRcInfo, CustomTapeList* pList);

// LoadFuncStream on the text of a function file in memory, read in the
// pieces a file is read in.
void LoadFuncText(const std::string& text, RcInfo* pRcInfo, CustomTapeList* pList);

// The rows of the parameter table an rc file gave a value, a bit per row
// index.
using RcRowSet = uint32_t;

// Reads the rc file into pRcInfo: the header line "[name]" and key=value
// entries. Returns 0; status 1 (reported, subject the path) when it cannot be
// opened or read; status 5 (reported) for a missing or invalid header line or a
// second section line.
int ReadRcFile(const char* pszPath, RcInfo* pRcInfo);

// ReadRcFile on an open input. Returns 0, 1 or 5 as ReadRcFile. With
// pRowsRead, the rows whose value a line gave go there (a value that is no
// item of its row gives none).
int ReadRcStream(LineInput& input, const char* pszPath, RcInfo* pRcInfo,
                 RcRowSet* pRowsRead = nullptr);

// Gives each row the rc file holds but its file gave no value (not among
// rowsRead) a value the function file loaded into pRcInfo offers: the one of
// the package's shipped rc file at pszShippedPath where it gives an offered
// one, else the table's starting value where it is offered, else the first
// the function file offers (the first item available, the low end of the
// range). A list row the function file offers nothing for keeps its value.
// The shipped file is read without a word when it is missing or malformed.
void CompleteRcSettings(const char* pszShippedPath, RcRowSet rowsRead, RcInfo* pRcInfo);

// The rc line that replaces every line naming a custom label format when the
// format is deleted: the default media size.
constexpr char kRcMediaResetLine[] = "MediaSize=29x90\n";

// The rc file's content as the writer produces it: the header and 15 rows.
std::string FormatRcText(const RcInfo* pRcInfo, const CustomTapeList* pList);

// Replaces the rc file at pszPath by FormatRcText through a staging file beside
// it, so that the rc file is never missing or partial. Returns 0; or status 1,
// reported with the rc path as subject, with the rc file left as it was.
int WriteRcFile(const char* pszPath, const RcInfo* pRcInfo, const CustomTapeList* pList);

// ---------------------------------------------------------------------------
// The media size
//
// The rc file names a standard size by its value name and a custom label by
// its ID. While a custom label is chosen, the MediaSize row selects nothing
// and the custom label list's nSelected is the label's position.

// The MediaSize item chosen when the rc file names a custom label that the
// function file no longer has: "102x152".
constexpr int kFallbackMediaItem = 10;

// The rc reader's MediaSize value that is no value name: kept in
// pRcInfo->szMediaSize (cut to 511 characters) until the custom labels are
// known; the row selects nothing.
void KeepCustomMediaText(RcInfo* pRcInfo, const char* pszValue);

// Chooses the custom label that the rc file named, once the function file is
// loaded: the entry whose ID equals szMediaSize, or kFallbackMediaItem when
// none does. Does nothing when the rc file named a standard size.
void ResolveCustomMedia(RcInfo* pRcInfo, CustomTapeList* pList);

// Selects the media size that the command line names: a standard size the
// model offers, else a custom label by its name. Returns 0, or the result of
// SelectAvailableItem (-1 no such size, -2 not offered).
int SelectMediaSize(const char* pszValue, RcInfo* pRcInfo, CustomTapeList* pList);

// Whether pszName is the value name of an item of the MediaSize row, offered
// by the model or not: -media takes such a name for that item, never for a
// custom label of the same name.
bool IsMediaSizeName(const char* pszName);

// The MediaSize value to write: the chosen custom label's ID, else the value
// name of the selected item (empty when none is selected).
const char* CurrentMediaValue(const RcInfo* pRcInfo, const CustomTapeList* pList);

// ---------------------------------------------------------------------------
// Queries and debug log

// Returns the code of the selected item of a list row, or the value of a
// numerical row, as an unsigned 16-bit number (0..65535); -1 when there is
// none (no row with that id, no valid selection, the Language row, an invalid
// id).
int GetParamValueCode(int nId, const RcInfo* pRcInfo);

// Writes the current value of row nIndex as text into pszBuf: the display name
// of the selected item of a list or Language row, the decimal value of a
// numerical row within its range. A text of n characters needs nSize of at
// least n + 2. Returns 0, or -1 when there is no valid value or it does not fit
// (then pszBuf is untouched). Asserts pRcInfo, pszBuf and nSize.
int GetParamItemValue(int nIndex, const RcInfo* pRcInfo, char* pszBuf, int nSize);

// Tests pszValue against a braced entry: items for types 0 and 2 ("{OFF,ON}"),
// numbers and ranges for type 1 ("{1~9,12}"). Type 1 writes NULs into
// pszEntry at every item end and "~" it reaches, so an entry can be tested once.
// Returns 1 when the value is in the entry, else 0.
int IsValueInEntry(int nType, const char* pszValue, char* pszEntry);

// Appends a printf-style message to "/tmp/VX_lprng_debuglog.txt" and flushes it.
// The file is opened on first use, append-only, never through a symbolic link;
// anything but a regular file is refused. On an open or write failure prints
// its message on standard output and ends the process with status 1. Returns
// the number of characters written.
int DebugLog(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

// The debug log's path.
extern const char kDebugLogPath[];

// DebugLog's core on a log file of the caller's choosing: the same open rules,
// messages and exit. The stream is opened on the first message and kept open.
class DebugLogFile {
 public:
  explicit DebugLogFile(const char* pszPath) : pszPath_(pszPath) {}
  ~DebugLogFile();
  DebugLogFile(const DebugLogFile&) = delete;
  DebugLogFile& operator=(const DebugLogFile&) = delete;
  int Write(const char* pszFormat, va_list args);

 private:
  const char* pszPath_;
  FILE* fp_ = nullptr;
};

#endif  // SOLVIK_CORE_SVFILETOOL_H_
