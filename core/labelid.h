// The custom label ID and the custom label entry.
//
// A custom label format is identified in every data file by a 25-character
// ID; positions count from the "S" of "SvL":
//    0  3  "SvL"
//    3 10  tape code of the label width, e.g. "_29X1_____"
//   13  2  byte length of the format name
//   15  2  label width in mm
//   17  3  label length in mm, low 12 bits
//   20  1  seconds of the creation time, low 4 bits
//   21  4  microseconds of the creation time, low 16 bits
// The numbers are upper-case hexadecimal with leading zeros. In the function
// file an entry is the ID, "/" and the name; paperinf lines start the same
// way, so the name stands at position 26 in both.
#ifndef SOLVIK_CORE_LABELID_H_
#define SOLVIK_CORE_LABELID_H_

#include <cstddef>
#include <cstdint>

constexpr char kLabelMark[] = "SvL";
constexpr size_t kLabelIdLength = 25;
constexpr size_t kTapeCodeLength = 10;
constexpr size_t kLabelNameMax = 32;  // longest format name, in bytes

// Positions within an ID and an entry.
constexpr size_t kIdTapeCodePos = 3;
constexpr size_t kIdNameLengthPos = 13;  // two hexadecimal digits
constexpr size_t kIdWidthPos = 15;       // two hexadecimal digits
constexpr size_t kIdLengthPos = 17;      // three hexadecimal digits
constexpr size_t kIdTimePos = 20;        // five hexadecimal digits
constexpr size_t kEntrySeparatorPos = 25;
constexpr size_t kEntryNamePos = 26;

// What goes into a new ID.
struct LabelIdFields {
  const char* pszTapeCode;  // 10 characters
  size_t nNameLength;       // fits two digits for every accepted name
  int64_t lWidth;           // fits two digits for every accepted width
  int64_t lLength;          // low 12 bits are kept
  int64_t lSeconds;         // low 4 bits are kept
  int64_t lMicroseconds;    // low 16 bits are kept
};

// Formats the ID into pszId (nSize bytes). Returns its length as snprintf
// does: 25 for the fields of every accepted format.
int FormatLabelId(char* pszId, size_t nSize, const LabelIdFields& fields);

// Formats the function file entry "<ID>/<name>\n" into pszOut (nSize bytes).
// Returns its length, or -1 when it does not fit.
int FormatCustomLabelEntry(char* pszOut, size_t nSize, const char* pszId, const char* pszName);

// The first "SvL" in pszLine, or null.
const char* FindLabelMark(const char* pszLine);

// The value of the nDigits hexadecimal digits at position nPos of pToken,
// or -1 when they are not all hexadecimal digits. pToken must hold
// nPos + nDigits characters.
int64_t ReadIdField(const char* pToken, size_t nPos, size_t nDigits);

// The name length that the two digits at position 13 of pToken give, or -1
// when they are not two hexadecimal digits. pToken must hold 15 characters.
int ReadNameLength(const char* pToken);

// Reads a function file entry from pszText, which starts at "SvL", the way
// the settings tool takes it: the ID, "/" at position 25, then as many name
// bytes as the name length says (or the rest of the text). szName and szId hold
// 33 bytes each. Returns 1 with both filled; 0 when the text is no entry (no
// "SvL", no "/" at position 25, no hexadecimal name length, or a name length
// above 32); -1 for an empty text.
int ParseCustomTapeEntry(const char* pszText, char* szName, char* szId);

// Whether the line [pBegin, pEnd) names the format pszName (nNameLength bytes)
// the way the label format tool finds it: the line is taken as a string (a NUL
// byte ends it), only its first "SvL" counts, the name length must be two
// hexadecimal digits, and the name at position 26 must equal pszName byte for
// byte and lie wholly within the line. The separator is not examined. On a
// match the ID and a NUL go to pszId (26 bytes).
bool LineNamesLabel(const char* pBegin, const char* pEnd, const char* pszName, size_t nNameLength,
                    char* pszId);

#endif  // SOLVIK_CORE_LABELID_H_
