// Small text helpers that the programs share.
#ifndef SOLVIK_CORE_TEXTUTIL_H_
#define SOLVIK_CORE_TEXTUTIL_H_

#include <cstddef>
#include <cstdint>
#include <string>

// The value of one hexadecimal digit (either case), or -1 for any other byte.
int HexDigitValue(char c);

// Appends the nLength bytes at pBytes to *pOut as upper-case hexadecimal, two
// digits a byte: how a name that may hold any byte travels in a line of text.
void AppendHex(std::string* pOut, const char* pBytes, size_t nLength);
std::string HexOf(const std::string& bytes);

// The bytes that the nLength hexadecimal digits at pText (either case) stand
// for, in *pBytes. False, *pBytes undefined, for an odd count or any other
// byte; no digits give no bytes.
bool DecodeHex(const char* pText, size_t nLength, std::string* pBytes);

// How a text reads as a whole decimal number.
enum class DecimalRead {
  kInRange,     // digits only, and the number lies in the range
  kOutOfRange,  // digits only, but the number does not (or has no 64 bits)
  kNotDigits,   // empty, or a byte that is no digit: no blank, sign or unit
};

// Reads pszText as a whole decimal number from lMinimum to lMaximum: only the
// digits 0 to 9, leading zeros allowed. *plValue is set for kInRange only.
DecimalRead ReadDecimal(const char* pszText, int64_t lMinimum, int64_t lMaximum, int64_t* plValue);

// printf into a string of any length.
std::string StringPrintf(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

// Whether c is a control character: a byte below 0x20, or 0x7F.
bool IsControlByte(char c);

// Two ways of showing a text in a message, for two kinds of text. A name an
// administrator gave (a format, a printer, a file) is shown as it reads, its
// control characters as "?", so that the message stays one line and keeps
// the name's length (ShownText). A line of a data file is shown with its
// bytes made visible, the backslash and control characters as escapes ("\t",
// "\r", "\x01"), since what the line holds is the point (EscapedText).
std::string ShownText(const char* pszText);
std::string EscapedText(const std::string& text);

// `text` as a JSON string, quotes included: '"', '\\' and the control
// characters escaped, every other byte as it is, so that a name comes out
// byte for byte (one that is not UTF-8 too, for a reader that keeps such
// bytes, as Python does with surrogateescape).
std::string JsonString(const std::string& text);

#endif  // SOLVIK_CORE_TEXTUTIL_H_
