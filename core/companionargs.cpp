#include "companionargs.h"

#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>

const char kCompanionUsage[] =
    "expected -P printer -n name -w width -h length -specid id -show 1"
    " or -P printer -d name -show 1";

namespace {

// The options of each list, in their order; "-show" "1" ends both.
const char* const kAddOptions[] = {"-P", "-n", "-w", "-h", "-specid"};
const char* const kDeleteOptions[] = {"-P", "-d"};
constexpr size_t kAddCount = sizeof kAddOptions / sizeof kAddOptions[0];
constexpr size_t kDeleteCount = sizeof kDeleteOptions / sizeof kDeleteOptions[0];
const char kShowOption[] = "-show";
const char kShowValue[] = "1";

// Whether argv[1 ..] holds exactly the options of ppszOptions, each followed
// by its value, and then "-show" "1". The values go to ppszValues.
bool Matches(int argc, const char* const* argv, const char* const* ppszOptions, size_t nCount,
             const char** ppszValues) {
  if (argc < 0 || static_cast<size_t>(argc) != 1 + 2 * nCount + 2) return false;
  for (size_t i = 0; i < nCount; ++i) {
    if (strcmp(argv[1 + 2 * i], ppszOptions[i]) != 0) return false;
    ppszValues[i] = argv[2 + 2 * i];
  }
  return strcmp(argv[argc - 2], kShowOption) == 0 && strcmp(argv[argc - 1], kShowValue) == 0;
}

// Fills pArgv with argv[0], each option and its value, "-show" "1" and null.
void Build(CompanionArgv* pArgv, const char* pszProgram, const char* const* ppszOptions,
           const char* const* ppszValues, size_t nCount) {
  size_t n = 0;
  pArgv->ppszArgv[n++] = pszProgram;
  for (size_t i = 0; i < nCount; ++i) {
    pArgv->ppszArgv[n++] = ppszOptions[i];
    pArgv->ppszArgv[n++] = ppszValues[i];
  }
  pArgv->ppszArgv[n++] = kShowOption;
  pArgv->ppszArgv[n++] = kShowValue;
  pArgv->ppszArgv[n] = nullptr;
}

}  // namespace

CompanionArgs ParseCompanionArgs(int argc, const char* const* argv) {
  CompanionArgs args;
  const char* ppszValues[kAddCount] = {};
  if (Matches(argc, argv, kAddOptions, kAddCount, ppszValues)) {
    args.command = CompanionCommand::kAdd;
    args.pszPrinter = ppszValues[0];
    args.pszName = ppszValues[1];
    args.pszWidth = ppszValues[2];
    args.pszLength = ppszValues[3];
    args.pszId = ppszValues[4];
  } else if (Matches(argc, argv, kDeleteOptions, kDeleteCount, ppszValues)) {
    args.command = CompanionCommand::kDelete;
    args.pszPrinter = ppszValues[0];
    args.pszName = ppszValues[1];
  }
  return args;
}

void BuildCompanionAdd(CompanionArgv* pArgv, const char* pszProgram, const char* pszPrinter,
                       const char* pszName, int64_t lWidth, int64_t lLength, const char* pszId) {
  snprintf(pArgv->szWidth, sizeof pArgv->szWidth, "%" PRId64, lWidth);
  snprintf(pArgv->szLength, sizeof pArgv->szLength, "%" PRId64, lLength);
  const char* const ppszValues[kAddCount] = {pszPrinter, pszName, pArgv->szWidth, pArgv->szLength,
                                             pszId};
  Build(pArgv, pszProgram, kAddOptions, ppszValues, kAddCount);
}

void BuildCompanionDelete(CompanionArgv* pArgv, const char* pszProgram, const char* pszPrinter,
                          const char* pszName) {
  const char* const ppszValues[kDeleteCount] = {pszPrinter, pszName};
  Build(pArgv, pszProgram, kDeleteOptions, ppszValues, kDeleteCount);
}
