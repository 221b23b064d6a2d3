// Small text helpers that the programs share.
#ifndef SOLVIK_CORE_TEXTUTIL_H_
#define SOLVIK_CORE_TEXTUTIL_H_

#include <string>

// The value of one hexadecimal digit (either case), or -1 for any other byte.
int HexDigitValue(char c);

// printf into a string of any length.
std::string StringPrintf(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

// `text` as a JSON string, quotes included: '"', '\\' and the control
// characters escaped, every other byte as it is, so that a name comes out
// byte for byte (one that is not UTF-8 too, for a reader that keeps such
// bytes, as Python does with surrogateescape).
std::string JsonString(const std::string& text);

#endif  // SOLVIK_CORE_TEXTUTIL_H_
