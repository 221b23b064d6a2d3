// The command line between the label format tool and its CUPS-side companion
// svpapertoolcups, which registers a label size in the printer's queue:
//
//   add:    -P <printer> -n <name> -w <width mm> -h <length mm> -specid <ID> -show 1
//   delete: -P <printer> -d <name> -show 1
//
// Each value is one argument, passed unaltered with no shell in between. The
// label tool builds the lists with BuildCompanionAdd and BuildCompanionDelete;
// the companion and its test double read them with ParseCompanionArgs. The
// label tool relies on nothing but the companion's exit status: 0 lets it go
// on with the model's data files.
#ifndef SOLVIK_CORE_COMPANIONARGS_H_
#define SOLVIK_CORE_COMPANIONARGS_H_

#include <cstdint>

// What the companion prints, after its name, for any other argument list.
extern const char kCompanionUsage[];

enum class CompanionCommand {
  kInvalid,  // neither list
  kAdd,
  kDelete,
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
};

// Reads argv[1] .. argv[argc - 1]: exactly one of the two lists, options in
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

#endif  // SOLVIK_CORE_COMPANIONARGS_H_
