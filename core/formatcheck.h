// A custom label format as a value, and the one check that makes it: the
// label tool checks its command line, a label format file and the formats it
// hands the companion by these rules, and the companion its arguments, so
// that a queue can only be asked to hold a format the model's data files can
// hold too.
#ifndef SOLVIK_CORE_FORMATCHECK_H_
#define SOLVIK_CORE_FORMATCHECK_H_

#include <cstdint>
#include <string>

// A format that MakeLabelFormat accepted: its name, the tape code its width
// has in the tape table the name chooses, its width and its length in mm.
struct LabelFormat {
  std::string name;
  const char* pszTapeCode = nullptr;  // 10 characters, from the tape table
  int64_t lWidth = 0;
  int64_t lLength = 0;
};

// What is wrong with a format, or kNone.
enum class FormatFault {
  kNone,
  kEmptyName,
  kNameTooLong,       // above kLabelNameMax bytes
  kControlCharacter,  // a byte below 0x20, or 0x7F, NUL included
  kNotAWidth,         // not in the standard tape table
  kNotADtWidth,       // not in the DT tape table that a DT name chooses
  kNotALength,        // not above 0
  kLengthTooShort,    // leaves no printable length (LeavesPrintableLength)
  kLengthTooLong,     // above kLabelLengthMax
};

// The length of a name: 1 to kLabelNameMax bytes. Every name the label tool
// takes has it; a name to delete needs no more, so that whatever a data file
// or a queue holds can be deleted by its name.
FormatFault CheckLabelNameLength(const std::string& name);

// A name a format can have: its length, and no control character, which
// would break the lines of the data files.
FormatFault CheckLabelName(const std::string& name);

// A width of the tape table that pszName chooses (labelgeometry.h); its tape
// code, or null, in *ppszTapeCode.
FormatFault CheckLabelWidth(const char* pszName, int64_t lWidth, const char** ppszTapeCode);

// A length above 0, at most kLabelLengthMax, that leaves a printable length.
FormatFault CheckLabelLength(int64_t lLength);

// The three checks in that order; the first fault, or kNone with *pFormat
// filled in. *pFormat is left as it was on a fault.
FormatFault MakeLabelFormat(const std::string& name, int64_t lWidth, int64_t lLength,
                            LabelFormat* pFormat);

// The same for a format as a model's data files hold it, which a sync hands
// the queue: its name needs its length and no NUL only. An edit by hand may
// have given a stored name a control character that the label tool never
// writes; the queue mirrors the files, and one such line must not keep it
// from every other format.
FormatFault MakeStoredLabelFormat(const std::string& name, int64_t lWidth, int64_t lLength,
                                  LabelFormat* pFormat);

#endif  // SOLVIK_CORE_FORMATCHECK_H_
