#include "textutil.h"

#include <cstdarg>
#include <cstdio>

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string StringPrintf(const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  va_list copy;
  va_copy(copy, args);
  const int nLength = vsnprintf(nullptr, 0, pszFormat, copy);
  va_end(copy);
  std::string text(nLength > 0 ? static_cast<size_t>(nLength) : 0, '\0');
  if (nLength > 0) vsnprintf(text.data(), text.size() + 1, pszFormat, args);
  va_end(args);
  return text;
}

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      json += StringPrintf("\\u%04x", byte);
    } else {
      json += c;
    }
  }
  return json + "\"";
}
