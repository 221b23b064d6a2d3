/*
 * Turns the negative result of a refused setting into an exit status, and prints a status's
 * message on standard error from a table indexed by the code, handing the code back so that a
 * caller can report and return in one step.
 */
#include "status.h"

#include <cstdio>

Status StatusOfSettingResult(int nResult) {
  switch (nResult) {
    case kSettingOutOfRange:
      return kStatusOutOfRange;
    case kSettingNotOffered:
      return kStatusProhibitedItem;
    // Takes -1, and 0 as well, so call this only with the result of a refused setting.
    default:
      return kStatusInvalidOption;
  }
}

int ReportError(unsigned nCode, const char* pszSubject) {
  struct Message {
    const char* pszWithSubject;
    const char* pszWithout;
  };
  // A code is its row's position, so a new status needs its row at that index. Codes 3, 4, 5, 9
  // and 10 have no "%s" form and ignore the subject.
  static const Message kMessages[] = {
      {nullptr, nullptr},
      {"Error: %s :cannot open file !!\n", "Error: cannot open file !!\n"},
      {"Error: %s :invalid option !!\n", "Error: invalid option !!\n"},
      {nullptr, "Error: exception handling !!\n"},
      {nullptr, "Error: section not found !!\n"},
      {nullptr, "Error: invalid printer name at rc-file !!\n"},
      {"Error: %s :invalid format found in paperinf !!\n", nullptr},
      {"Error: %s: paper info not found in paperinf !!\n", nullptr},
      {"Error: %s: this model is not supported !!\n", nullptr},
      {nullptr, "Error: memory allocation failed !!\n"},
      {nullptr, "Error: error occurred at print phase !!\n"},
      {"Error: %s :prohibited item is selected !!\n", "Error: prohibited item is selected !!\n"},
      {"Error: %s :out of setting range !!\n", "Error: out of setting range !!\n"},
  };
  if (nCode >= sizeof kMessages / sizeof kMessages[0]) return static_cast<int>(nCode);
  const Message& message = kMessages[nCode];
  // Codes 6, 7 and 8 have no form without a subject; a null one is printed as an empty string.
  if (message.pszWithSubject != nullptr &&
      (pszSubject != nullptr || message.pszWithout == nullptr)) {
    fprintf(stderr, message.pszWithSubject, pszSubject != nullptr ? pszSubject : "");
  } else if (message.pszWithout != nullptr) {
    fputs(message.pszWithout, stderr);
  }
  return static_cast<int>(nCode);
}
