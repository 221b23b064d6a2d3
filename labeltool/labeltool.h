// The command line of the label format tool svpapertoollpr_<model>.
//
//   svpapertoollpr_<model> -P <printer> -n <name> -w <width> -h <length>
//     replaces or adds a custom label format (delete, then add);
//   svpapertoollpr_<model> -P <printer> -d <name>
//     deletes one.
// Anything else prints the usage text. All output goes to standard output.
#ifndef SOLVIK_LABELTOOL_LABELTOOL_H_
#define SOLVIK_LABELTOOL_LABELTOOL_H_

#include "request.h"

// What a command line asks for.
enum class PaperToolCommand {
  kUsage,   // refused: print the usage text
  kAdd,     // replace or add the format of -n
  kDelete,  // delete the format of -d
};

// Reads the option/value pairs argv[1] .. argv[argc - 1] into pRequest, which
// the caller has zero-filled and whose szModel is set. An option is known by
// its first two characters ("-P", "-n", "-d", "-w", "-h"); the last accepted
// value of an option counts. The first unknown option or bad value refuses the
// whole command line:
//   -P 1 to 1023 bytes; -n and -d 1 to 32 bytes, -n without control
//   characters; -w a decimal number > 0 that the width table of the name given
//   so far holds; -h a decimal number > 0 whose length dots fit 32 bits.
// Returns kAdd for -P and -n with -w and -h but no -d, kDelete for -P and -d
// without -n, kUsage for everything else (also an odd or too small count).
PaperToolCommand ParsePaperToolArgs(int argc, const char* const* argv, LabelFormatRequest* pRequest);

// Runs the tool: takes the model from argv[0], parses the command line and
// carries it out on the data files under pszRoot.
// Returns the exit status: 0, or -1 (seen by the shell as 255) when a data file
// could not be rewritten or the companion tool failed.
int RunPaperTool(int argc, char** argv, const char* pszRoot);

#endif  // SOLVIK_LABELTOOL_LABELTOOL_H_
