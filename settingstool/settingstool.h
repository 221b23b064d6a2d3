// The settings tool: one run from the program name to the rewritten rc file.
#ifndef SOLVIK_SETTINGSTOOL_SETTINGSTOOL_H_
#define SOLVIK_SETTINGSTOOL_SETTINGSTOOL_H_

#include <cstdio>

// Runs the tool on its argument vector. The model comes from argv[0]; every
// path starts from pszDataRoot. Returns the exit status: 0, or the status code
// of the failure after its message was printed; 2 for a name without a model.
//
// Besides the option/value pairs it takes the single arguments --help (usage
// line and where the manual page is) and --version, and
// "-P <printer> [-rcfile <file>]... --show", which prints the current settings
// (PrintCurrentSettings) and writes nothing, and the same with "--json" in
// place of "--show" (PrintCurrentSettingsJson).
int RunSettingsTool(int argc, char** argv, const char* pszDataRoot);

// Prints the usage line and, with nMode 0, the listing of every option with
// its values and the custom label names. Returns 0.
int PrintUsage(const char* pszProgramName, FILE* out, const char* pszPrinter, int nMode);

// Prints the current settings of the loaded record, one line per settable
// option: "<option>/<key>:" and then, for a list option, each value the model
// offers (and the current one, offered or not), the current one marked "*"; the
// media sizes are followed by the custom label names, double-quoted when they
// hold a blank, a quote or a backslash, begin with "*" or are empty. A
// numerical option shows "*<value> (<min>~<max>)".
// Returns 0.
int PrintCurrentSettings(FILE* out);

// Prints the current settings of the loaded record as one JSON object and a
// line feed, for programs: {"settings":{"<option>":<value>,...}}, one member
// per option that --show lists, named as the option without its dash, in the
// same order. A numerical option's value is a number; a list option's is the
// value name as the option takes it, for the media size a custom label's
// name where one is chosen; null where nothing is chosen. Returns 0, or 1
// after "<program>: standard output: <error text>" on standard error when
// the object cannot be written.
int PrintCurrentSettingsJson(FILE* out);

// Whether a command-line number is a whole decimal number: leading blanks
// (space, tab), one optional sign, at least one digit and nothing after the
// digits. Not the core's ReadDecimal, which takes digits alone: the settings
// module reads the value as strtol does, blanks and sign included, and the
// settings tool has always taken "-5", "+7" and " 7"; this only refuses a value
// that strtol would read in part.
bool IsWholeDecimal(const char* pszText);

// Applies the option/value pairs that follow "-P <printer>" to the settings
// record. Returns 0 when every pair was accepted, else the status of the first
// refused pair (2, 11 or 12) after reporting it.
int ApplyCommandParameters(int argc, char** argv);

#endif  // SOLVIK_SETTINGSTOOL_SETTINGSTOOL_H_
