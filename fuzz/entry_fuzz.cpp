// Fuzz target: IsValueInEntry against a plain reading of its documented
// steps, on the result and, for numbers, on the bytes it leaves in the entry.
// Input: a type byte, the value up to a NUL byte, the entry up to the next.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "svfiletool.h"

namespace {

int16_t Short(const char* text) {
  return static_cast<int16_t>(static_cast<int32_t>(strtol(text, nullptr, 10)));
}

// The documented steps, on a copy of the entry that receives the same NULs.
int Reference(int type, const std::string& value, std::string* entry) {
  size_t open = entry->find('{'), close = entry->find('}');
  if (open == std::string::npos || close == std::string::npos || open > close) return 0;
  if (type == 0 || type == 2) {
    size_t at = open;
    for (;;) {
      size_t item = at + 1;
      size_t comma = entry->find(',', item);
      if (comma == std::string::npos) return entry->compare(item, close - item, value) == 0 ? 1 : 0;
      if (entry->compare(item, comma - item, value) == 0) return 1;
      if (comma > close) return 0;
      at = comma;
    }
  }
  if (type != 1) return 0;
  const int16_t number = Short(value.c_str());
  std::string& e = *entry;
  size_t at = open;
  while (at < close) {
    size_t item = at + 1;
    size_t end = e.find(',', item);
    // The search stops at a NUL written before, like a string search.
    size_t nul = e.find('\0', item);
    if (end == std::string::npos || (nul != std::string::npos && nul < end)) end = close;
    e[end] = '\0';
    at = end;
    int16_t low, high;
    size_t tilde = e.find('~', item);
    if (tilde != std::string::npos && tilde < end) {
      e[tilde] = '\0';
      low = high = Short(e.c_str() + item);
      if (end > tilde + 1) {
        int16_t other = Short(e.c_str() + tilde + 1);
        low = std::min(low, other);
        high = std::max(high, other);
      }
    } else {
      low = high = Short(e.c_str() + item);
    }
    if (low <= number && number <= high) return 1;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    char entry[] = "{OFF,ON}";
    FUZZ_CHECK(IsValueInEntry(0, nullptr, entry) == 0 && IsValueInEntry(0, "ON", nullptr) == 0,
               "none");
    return 0;
  }
  const int type = data[0] % 4;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string value = rest.substr(0, rest.find('\0'));
  std::string entry = value.size() < rest.size() ? rest.substr(value.size() + 1) : std::string();
  entry = entry.substr(0, entry.find('\0'));
  // The entry in a buffer of exactly its size, so that a read past its end is
  // caught.
  std::unique_ptr<char[]> buffer(new char[entry.size() + 1]);
  memcpy(buffer.get(), entry.c_str(), entry.size() + 1);
  const int got = IsValueInEntry(type, value.c_str(), buffer.get());
  std::string expected_entry = entry;
  const int want = Reference(type, value, &expected_entry);
  FUZZ_CHECK(got == want,
             "type " + std::to_string(type) + " value \"" + value + "\" entry \"" + entry + "\"");
  FUZZ_CHECK(memcmp(buffer.get(), expected_entry.data(), entry.size()) == 0,
             "entry bytes: \"" + entry + "\"");
  return 0;
}
