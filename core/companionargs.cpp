/*
 * Writes and reads the argument vectors and the standard-input lines that pass between the label
 * tool and its companion. Both directions work from the same option tables: the builders hand a
 * table and its values to Build, and the parser tries the tables in turn through Matches, so a
 * change to a table reaches writer and reader together. Numbers are turned into text here but
 * never read back as numbers; a reader gets them as they were given. The sync lines carry the name
 * in hexadecimal, so a blank or line feed in it cannot split a line.
 */
#include "companionargs.h"

#include <charconv>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "textutil.h"

const char kCompanionUsage[] =
    "expected -P printer -n name -w width -h length -specid id -show 1"
    " or -P printer -d name -show 1 or -P printer -sync count -show 1"
    " or -P printer -check count -show 1";

namespace {

// The options of each list, in their order; "-show" "1" ends every one.
const char* const kAddOptions[] = {"-P", "-n", "-w", "-h", "-specid"};
// This list, the sync list and the check list all make an argc of 7, so only the second option
// tells them apart.
const char* const kDeleteOptions[] = {"-P", "-d"};
const char* const kSyncOptions[] = {"-P", "-sync"};
const char* const kCheckOptions[] = {"-P", "-check"};
constexpr size_t kAddCount = sizeof kAddOptions / sizeof kAddOptions[0];
constexpr size_t kDeleteCount = sizeof kDeleteOptions / sizeof kDeleteOptions[0];
constexpr size_t kSyncCount = sizeof kSyncOptions / sizeof kSyncOptions[0];
constexpr size_t kCheckCount = sizeof kCheckOptions / sizeof kCheckOptions[0];
const char kShowOption[] = "-show";
const char kShowValue[] = "1";

// Whether argv[1 ..] holds exactly the options of ppszOptions, each followed
// by its value, and then "-show" "1". The values go to ppszValues.
bool Matches(int argc, const char* const* argv, const char* const* ppszOptions, size_t nCount,
             const char** ppszValues) {
  // The count is checked first, which keeps every index below within argv: five options need 1 + 2
  // * 5 + 2 = 13 arguments, two need 7.
  if (argc < 0 || static_cast<size_t>(argc) != 1 + 2 * nCount + 2) return false;
  for (size_t i = 0; i < nCount; ++i) {
    if (strcmp(argv[1 + 2 * i], ppszOptions[i]) != 0) return false;
    // A later mismatch leaves the values stored so far in place, so they count only when the
    // result is true.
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
  // For an add, n is 13 here, the last element of ppszArgv[14]; a sixth option would need a larger
  // array.
  pArgv->ppszArgv[n] = nullptr;
}

}  // namespace

CompanionArgs ParseCompanionArgs(int argc, const char* const* argv) {
  CompanionArgs args;
  // Shared by all four attempts, so it has the size of the longest list, the add.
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
  } else if (Matches(argc, argv, kSyncOptions, kSyncCount, ppszValues)) {
    args.command = CompanionCommand::kSync;
    args.pszPrinter = ppszValues[0];
    args.pszCount = ppszValues[1];
  } else if (Matches(argc, argv, kCheckOptions, kCheckCount, ppszValues)) {
    args.command = CompanionCommand::kCheck;
    args.pszPrinter = ppszValues[0];
    args.pszCount = ppszValues[1];
  }
  return args;
}

// The vector points into pArgv's own number buffers, so a copy of the structure would still refer
// to the original's texts.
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

void BuildCompanionSync(CompanionArgv* pArgv, const char* pszProgram, const char* pszPrinter,
                        size_t nCount) {
  // The count borrows the width's buffer, which a sync has no other use for; 20 digits and the
  // null fit in its 24 bytes.
  snprintf(pArgv->szWidth, sizeof pArgv->szWidth, "%zu", nCount);
  const char* const ppszValues[kSyncCount] = {pszPrinter, pArgv->szWidth};
  Build(pArgv, pszProgram, kSyncOptions, ppszValues, kSyncCount);
}

void BuildCompanionCheck(CompanionArgv* pArgv, const char* pszProgram, const char* pszPrinter,
                         size_t nCount) {
  snprintf(pArgv->szWidth, sizeof pArgv->szWidth, "%zu", nCount);
  const char* const ppszValues[kCheckCount] = {pszPrinter, pArgv->szWidth};
  Build(pArgv, pszProgram, kCheckOptions, ppszValues, kCheckCount);
}

void AppendCompanionSyncLine(std::string* pOut, const char* pszId, const char* pszName,
                             int64_t lWidth, int64_t lLength) {
  // A whole list can hold a hundred thousand lines: each goes straight onto
  // the end of the text.
  char szLine[128];  // the ID, the two numbers and their blanks
  char* p = szLine;
  char* const pEnd = szLine + sizeof szLine;
  // Cuts a longer ID at 40 characters, so the line needs at most 40 + 2 * 20 + 3 = 83 bytes of
  // szLine.
  const size_t nIdLength = strnlen(pszId, 40);
  memcpy(p, pszId, nIdLength);
  p += nIdLength;
  for (int64_t lNumber : {lWidth, lLength}) {
    *p++ = ' ';
    // to_chars writes no terminating null, so the length comes from p alone.
    p = std::to_chars(p, pEnd, lNumber).ptr;
  }
  *p++ = ' ';
  pOut->append(szLine, static_cast<size_t>(p - szLine));
  AppendHex(pOut, pszName, strlen(pszName));
  pOut->push_back('\n');
}

bool ParseCompanionSyncLine(const std::string& line, CompanionSyncSize* pSize) {
  std::string* const pFields[] = {&pSize->id, &pSize->width, &pSize->length};
  size_t nAt = 0;
  for (std::string* pField : pFields) {
    const size_t nBlank = line.find(' ', nAt);
    // A blank found right at nAt means an empty field, from a leading or doubled blank.
    if (nBlank == std::string::npos || nBlank == nAt) return false;
    pField->assign(line, nAt, nBlank - nAt);
    nAt = nBlank + 1;
  }
  // In "7 62 100 4142" the third blank is at 8, so nAt is 9 and nHex 4. An empty name is refused,
  // and the fields already assigned stay in *pSize.
  const size_t nHex = line.size() - nAt;
  return nHex != 0 && DecodeHex(line.data() + nAt, nHex, &pSize->name);
}
