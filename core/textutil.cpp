/*
 * Converts bytes to and from hexadecimal, reads bounded decimal numbers, formats in printf style
 * and makes control characters visible in text. The functions keep no state between calls, so they
 * can be called in any order. IsControlByte decides for ShownText, EscapedText and JsonString
 * alike which bytes count as control characters, so a change there reaches all three.
 */
#include "textutil.h"

#include <cstdarg>
#include <cstdio>

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void AppendHex(std::string* pOut, const char* pBytes, size_t nLength) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < nLength; ++i) {
    // Where char is signed, byte 0x80 is negative and c >> 4 would index before kDigits; as
    // unsigned it gives 8 and 0, "80".
    const unsigned char c = static_cast<unsigned char>(pBytes[i]);
    pOut->push_back(kDigits[c >> 4]);
    pOut->push_back(kDigits[c & 15]);
  }
}

std::string HexOf(const std::string& bytes) {
  std::string hex;
  hex.reserve(2 * bytes.size());
  AppendHex(&hex, bytes.data(), bytes.size());
  return hex;
}

bool DecodeHex(const char* pText, size_t nLength, std::string* pBytes) {
  if (nLength % 2 != 0) return false;
  pBytes->clear();
  for (size_t i = 0; i < nLength; i += 2) {
    const int nHigh = HexDigitValue(pText[i]), nLow = HexDigitValue(pText[i + 1]);
    // A bad digit leaves the earlier bytes in place: "414G" fails with "A" already in *pBytes.
    if (nHigh < 0 || nLow < 0) return false;
    pBytes->push_back(static_cast<char>(nHigh * 16 + nLow));
  }
  return true;
}

DecimalRead ReadDecimal(const char* pszText, int64_t lMinimum, int64_t lMaximum, int64_t* plValue) {
  if (*pszText == '\0') return DecimalRead::kNotDigits;
  uint64_t uValue = 0;
  bool bFits = true;
  for (const char* p = pszText; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return DecimalRead::kNotDigits;
    const uint64_t uDigit = static_cast<uint64_t>(*p - '0');
    // Past INT64_MAX the digits are still read, so that a later letter
    // still makes the text no number at all.
    if (uValue > (static_cast<uint64_t>(INT64_MAX) - uDigit) / 10) bFits = false;
    // The bound is divided so that the test cannot wrap: after 922337203685477580 a 7 still fits
    // (INT64_MAX exactly), but an 8 lowers the bound to 922337203685477579 and clears bFits for
    // good.
    if (bFits) uValue = uValue * 10 + uDigit;
  }
  if (!bFits) return DecimalRead::kOutOfRange;
  const int64_t lValue = static_cast<int64_t>(uValue);
  if (lValue < lMinimum || lValue > lMaximum) return DecimalRead::kOutOfRange;
  *plValue = lValue;
  return DecimalRead::kInRange;
}

std::string StringPrintf(const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  va_list copy;
  va_copy(copy, args);
  // Measuring uses up its argument list, so it gets the copy and args stays fresh for the second
  // call.
  const int nLength = vsnprintf(nullptr, 0, pszFormat, copy);
  va_end(copy);
  std::string text(nLength > 0 ? static_cast<size_t>(nLength) : 0, '\0');
  if (nLength > 0) vsnprintf(text.data(), text.size() + 1, pszFormat, args);
  va_end(args);
  return text;
}

bool IsControlByte(char c) {
  // A signed 0x80 would compare below 0x20, and UTF-8 text would count as control characters.
  const unsigned char u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F;
}

std::string ShownText(const char* pszText) {
  std::string text(pszText);
  for (char& c : text) {
    if (IsControlByte(c)) c = '?';
  }
  return text;
}

std::string EscapedText(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (IsControlByte(c)) {
      // A line feed has no branch of its own and comes out here as \x0a.
      out += StringPrintf("\\x%02x", static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out;
}

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (IsControlByte(c)) {
      json += StringPrintf("\\u%04x", byte);
    } else {
      json += c;
    }
  }
  return json + "\"";
}
