// Helpers shared by the fuzz targets: a private scratch directory, and
// argument vectors decoded from a fuzz input.
#ifndef SOLVIK_FUZZ_FUZZ_SUPPORT_H_
#define SOLVIK_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fuzz {

// A directory of this process, created on first use: in memory (/dev/shm)
// where the machine has it, so that the fsyncs of the programs cost nothing.
const std::string& ScratchDir();

// Writes `text` to `path`, replacing it (no staging: fixtures only).
void PutFile(const std::string& path, const std::string& text);
std::string GetFile(const std::string& path);  // "<missing>" when absent
bool Exists(const std::string& path);

// Stops the fuzzer with a report when an invariant does not hold.
[[noreturn]] void Fail(const char* what, const std::string& detail);
#define FUZZ_CHECK(condition, detail)                     \
  do {                                                    \
    if (!(condition)) ::fuzz::Fail(#condition, (detail)); \
  } while (0)

// Splits the input at NUL bytes into at most `max_args` arguments.
std::vector<std::string> SplitArguments(const uint8_t* data, size_t size, size_t max_args);

// A descriptor of an unnamed file in memory holding `bytes`, at its start.
int MemoryFile(const std::string& bytes);

}  // namespace fuzz

#endif  // SOLVIK_FUZZ_FUZZ_SUPPORT_H_
