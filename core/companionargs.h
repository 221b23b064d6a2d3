// The command line between the label format tool and its CUPS-side companion
// svpapertoolcups, which registers a label size in the printer's queue:
//
//   add:    -P <printer> -n <name> -w <width mm> -h <length mm> -specid <ID> -show 1
//   delete: -P <printer> -d <name> -show 1
//   sync:   -P <printer> -sync <count> -show 1
//   check:  -P <printer> -check <count> -show 1
//
// A sync hands over every size the queue is to hold, <count> lines on
// standard input, each "<ID> <width mm> <length mm> <name in hexadecimal>"
// and a line feed (the name may hold any byte). The companion then writes
// "<added> <removed> <kept>" and a line feed on standard output once the
// queue holds them, or nothing when the queue has no PPD to hold them.
//
// A check is a sync that changes nothing: the companion asks the queue and
// makes every check of the sync, and ends with the status and the line the
// sync would end with, but it neither waits for a printing queue nor uploads
// anything; the counts are those the sync would write. A dry run of an import
// asks it.
//
// Each value is one argument, passed unaltered with no shell in between. The
// label tool builds the lists with BuildCompanionAdd, BuildCompanionDelete,
// BuildCompanionSync and BuildCompanionCheck; the companion and its test
// double read them with ParseCompanionArgs. The label tool relies on the
// companion's exit status (0 lets it go on with the model's data files, 2 is
// a refusal) and on a sync's counts.
#ifndef SOLVIK_CORE_COMPANIONARGS_H_
#define SOLVIK_CORE_COMPANIONARGS_H_

#include <cstddef>
#include <cstdint>
#include <string>

// What the companion prints, after its name, for any other argument list.
extern const char kCompanionUsage[];

enum class CompanionCommand {
  kInvalid,  // neither list
  kAdd,
  kDelete,
  kSync,
  kCheck,
};

// A parsed list. The texts point into the argument vector; width, length and
// ID are set for an add only, as given (the companion checks them).
struct CompanionArgs {
  CompanionCommand command = CompanionCommand::kInvalid;
  const char* pszPrinter = nullptr;
  const char* pszName = nullptr;
  const char* pszWidth = nullptr;
  const char* pszLength = nullptr;
  const char* pszId = nullptr;
  const char* pszCount = nullptr;  // sync and check: the number of lines to read
};

// Reads argv[1] .. argv[argc - 1]: exactly one of the four lists, options in
// their order, or kInvalid.
CompanionArgs ParseCompanionArgs(int argc, const char* const* argv);

// An argument vector for starting the companion: argv[0], one list and a null
// pointer. It owns the texts of the numbers; the other texts must outlive it.
struct CompanionArgv {
  const char* ppszArgv[14];
  char szWidth[24];
  char szLength[24];
};

void BuildCompanionAdd(CompanionArgv* pArgv, const char* pszProgram, const char* pszPrinter,
                       const char* pszName, int64_t lWidth, int64_t lLength, const char* pszId);
void BuildCompanionDelete(CompanionArgv* pArgv, const char* pszProgram, const char* pszPrinter,
                          const char* pszName);
void BuildCompanionSync(CompanionArgv* pArgv, const char* pszProgram, const char* pszPrinter,
                        size_t nCount);
void BuildCompanionCheck(CompanionArgv* pArgv, const char* pszProgram, const char* pszPrinter,
                         size_t nCount);

// One size of a sync: the line that hands it over, appended to *pOut (an ID
// of at most 40 characters), and the line read back.
void AppendCompanionSyncLine(std::string* pOut, const char* pszId, const char* pszName,
                             int64_t lWidth, int64_t lLength);
struct CompanionSyncSize {
  std::string id;
  std::string name;
  std::string width;  // as given: the companion checks the numbers
  std::string length;
};
// Reads a line without its line feed. Returns false for anything but four
// fields separated by single blanks with a name of whole hexadecimal bytes.
bool ParseCompanionSyncLine(const std::string& line, CompanionSyncSize* pSize);

#endif  // SOLVIK_CORE_COMPANIONARGS_H_
