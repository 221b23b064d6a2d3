// The command line of the label format tool svpapertoollpr_<model>.
//
//   svpapertoollpr_<model> -P <printer> -n <name> -w <width> -h <length>
//     replaces or adds a custom label format (delete, then add);
//   svpapertoollpr_<model> -P <printer> -d <name>
//     deletes one;
//   svpapertoollpr_<model> -P <printer> --sync
//     makes the printer's CUPS queue hold exactly the model's label formats;
//   svpapertoollpr_<model> -P <printer> --export
//     prints the model's label formats, one a line;
//   svpapertoollpr_<model> -P <printer> --import <file> [--dry-run] [--prune]
//     makes the formats of a file exist (--dry-run: only says what it would
//     change; --prune: deletes the formats the file does not hold).
// A refused command line prints the usage text on standard output and one line
// on standard error that names what was refused, and ends with status 2. No
// arguments print the usage text; the single argument --help prints it with
// a description of the long options and the label format file after it;
// --version prints the version and the data root. Everything else goes to
// standard output.
#ifndef SOLVIK_LABELTOOL_COMMANDLINE_H_
#define SOLVIK_LABELTOOL_COMMANDLINE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "request.h"

// Exit status of a refused command line and of a name without a model.
constexpr int kPaperToolRefused = 2;

// What a command line asks for.
enum class PaperToolCommand {
  kUsage,    // no arguments: print the usage text
  kHelp,     // --help: the usage text and the long options
  kVersion,  // --version
  kAdd,      // replace or add the format of -n
  kDelete,   // delete the format of -d
  kSync,     // --sync
  kExport,   // --export
  kImport,   // --import, with or without --dry-run and --prune
  kRefused,  // refused: the usage text and the reason
};

// Why a command line was refused. Each has one message (RefusalMessage).
enum class PaperToolRefusal {
  kNone,
  kOddArgumentCount,  // options and values do not pair up
  kUnknownOption,     // an option that is none of -P -n -d -w -h
  kEmptyValue,
  kValueTooLong,      // longer than the option's field
  kControlCharacter,  // in a name to add
  kNotAWidth,         // not in the standard width table
  kNotADtWidth,       // not in the DT width table that a DT name chooses
  kNotALength,        // not greater than 0
  kLengthTooShort,    // leaves no printable length (LeavesPrintableLength)
  kLengthTooLong,     // its length in printer dots overflows
  kNoPrinter,         // no -P
  kNothingToDo,       // neither -n nor -d
  kAddAndDelete,      // -n with -d
  kAddWithoutSize,    // -n without -w or -h
  kMissingValue,      // --import as the last argument
  kCommandsExclude,   // two of -n or -d, --sync, --export, --import
  kImportOnly,        // --dry-run, --prune or --json without --import
};

// The outcome of reading a command line.
struct PaperToolArgs {
  PaperToolCommand command;
  PaperToolRefusal refusal;  // kNone unless command is kRefused
  int nOption;               // argv index of the refused option, 0 for none
  // argv indexes of the -w and -h that count whose values hold more than
  // their number ("30.9", "62mm"), 0 for none: read as strtol reads them,
  // which the run says (ReadShortNotice).
  int nShortWidth = 0;
  int nShortLength = 0;
};

// Reads the option/value pairs argv[1] .. argv[argc - 1] into pRequest, which
// the caller has zero-filled and whose szModel is set. An option is known by
// its first two characters ("-P", "-n", "-d", "-w", "-h"), or, with two
// dashes, by its whole name: "--sync", "--export", "--dry-run" and "--prune"
// take no value, "--import" takes a path of 1 to 4095 bytes. A command line
// without any of these long options is read as pairs, as it always was. The
// last accepted value of an option counts. The first unknown option or bad value refuses the
// whole command line:
//   -P 1 to 1023 bytes; -n and -d 1 to 32 bytes, -n without control
//   characters; -w a decimal number > 0 that the width table of the name given
//   so far holds; -h a decimal number > 0 whose length dots fit 32 bits and
//   that leaves a printable length (ShortestLabelLength() and up).
// Returns kAdd for -P and -n with -w and -h but no -d, kDelete for -P and -d
// without -n, kSync, kExport or kImport for -P and that option alone among
// -n, -d, --sync, --export and --import (-w and -h are read and checked, and
// count only for -n), kUsage for no arguments, kHelp for the single argument
// --help, kVersion for the single argument --version, and kRefused with its
// reason for everything else.
PaperToolArgs ParsePaperToolArgs(int argc, const char* const* argv, LabelFormatRequest* pRequest);

// How the -w or -h at argv[nOption] was read, without the program name:
// "-h 30.9: read as 30 mm".
std::string ReadShortNotice(int nOption, const char* const* argv, int64_t lValue);

// The text of a refusal, without the program name: for example
// "-w 63: not a label width (12 29 38 50 54 62 102 103)". The refused option
// and value are shown as given, control characters as "?".
std::string RefusalMessage(const PaperToolArgs& args, int argc, const char* const* argv);

// The checks of a format's name, width and length that the add makes, for
// every other place a format comes from (a label format file, labelfile.h):
// the core's format check (formatcheck.h), which the companion makes too, in
// the command line's refusals. Each returns kNone or the refusal.
//   name: 1 to 32 bytes without control characters (kEmptyValue,
//     kValueTooLong, kControlCharacter);
//   width: in the tape table the name chooses (kNotAWidth, kNotADtWidth);
//     *ppszTapeCode gets its tape code, or null;
//   length: above 0, its length dots fit 32 bits, it leaves a printable
//     length (kNotALength, kLengthTooLong, kLengthTooShort).
PaperToolRefusal CheckFormatName(const char* pszName);
PaperToolRefusal CheckFormatWidth(const char* pszName, int64_t lWidth, const char** ppszTapeCode);
PaperToolRefusal CheckFormatLength(int64_t lLength);

// The text of a refusal of one value, in the command line's words with
// pszSubject in the option's place: ValueRefusalMessage(kNotAWidth, "width",
// "63", 0) is "width 63: not a label width (12 29 38 50 54 62 102 103)".
// nLongest is the longest value allowed, for kValueTooLong.
std::string ValueRefusalMessage(PaperToolRefusal refusal, const char* pszSubject,
                                const char* pszValue, size_t nLongest);

#endif  // SOLVIK_LABELTOOL_COMMANDLINE_H_
