// The settings tool's status codes with their messages, and the results of
// the settings operations that the tool turns into them.
//
// A status is the settings tool's exit status; ReportError prints its message
// on standard error. Messages with a subject put the subject in place of
// "%s"; codes 1, 2, 11 and 12 also have a form without one.
#ifndef SOLVIK_CORE_STATUS_H_
#define SOLVIK_CORE_STATUS_H_

enum Status {
  kStatusOk = 0,
  kStatusCannotOpen = 1,          // "Error: %s :cannot open file !!"
  kStatusInvalidOption = 2,       // "Error: %s :invalid option !!"
  kStatusException = 3,           // "Error: exception handling !!"
  kStatusSectionNotFound = 4,     // "Error: section not found !!"
  kStatusInvalidPrinterName = 5,  // "Error: invalid printer name at rc-file !!"
  kStatusInvalidPaperinf = 6,     // "Error: %s :invalid format found in paperinf !!"
  kStatusPaperNotFound = 7,       // "Error: %s: paper info not found in paperinf !!"
  kStatusModelNotSupported = 8,   // "Error: %s: this model is not supported !!"
  kStatusNoMemory = 9,            // "Error: memory allocation failed !!"
  kStatusPrintPhase = 10,         // "Error: error occurred at print phase !!"
  kStatusProhibitedItem = 11,     // "Error: %s :prohibited item is selected !!"
  kStatusOutOfRange = 12,         // "Error: %s :out of setting range !!"
  // A file in the data directory that the run does not trust (entrytrust.h):
  // the line that names it was printed where it was refused.
  kStatusRefused = 255,
};

// Results of the operations on one setting.
enum SettingResult {
  kSettingOk = 0,
  kSettingNotFound = -1,    // no such row, item or custom label
  kSettingNotOffered = -2,  // not offered by the model, or malformed
  kSettingOutOfRange = -3,  // outside the model's range
};

// The status that reports a refused setting: -1 invalid option, -2 prohibited
// item, -3 out of range.
Status StatusOfSettingResult(int nResult);

// Prints the message of status nCode on standard error, with pszSubject in
// place of its "%s" where the code has such a form. Codes 6, 7 and 8 need a
// subject. Code 0 and unknown codes print nothing. Returns nCode.
int ReportError(unsigned nCode, const char* pszSubject);

#endif  // SOLVIK_CORE_STATUS_H_
