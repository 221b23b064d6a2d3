// svpapertoolcups: the CUPS-side companion of the label format tool. It
// registers a custom label size in the PPD of the printer's CUPS queue, or
// takes it out again, so that CUPS clients offer the label:
//   -P <queue> -n <name> -w <width mm> -h <length mm> -specid <ID> -show 1
//   -P <queue> -d <name> -show 1
// The label format tool reads nothing but the exit status: 0 lets it go on
// with the model's data files. Every other outcome prints one line on
// standard error (see companionstatus.cpp for the table).
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cups_queue.h"
#include "ppd_edit.h"
#include "companionstatus.h"

namespace {

// Whether argv[1 ..] has exactly the options of `options` at the even
// positions, each followed by its value, and then "-show" "1".
bool Matches(int argc, char** argv, const char* const* options, int count) {
  if (argc != 1 + 2 * count + 2) return false;
  for (int i = 0; i < count; ++i) {
    if (std::strcmp(argv[1 + 2 * i], options[i]) != 0) return false;
  }
  return std::strcmp(argv[argc - 2], "-show") == 0 && std::strcmp(argv[argc - 1], "1") == 0;
}

// A decimal number of millimetres from 1 to `maximum`, digits only.
bool ParseMillimetres(const char* text, long long maximum, long long* value) {
  if (text[0] < '0' || text[0] > '9') return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < 1 || v > maximum) return false;
  *value = v;
  return true;
}

// A format name as the label format tool takes it: 1 to 32 bytes.
bool IsValidName(const std::string& name) { return !name.empty() && name.size() <= 32; }

bool ParseArguments(int argc, char** argv, QueueRequest* request) {
  static const char* const kAdd[] = {"-P", "-n", "-w", "-h", "-specid"};
  static const char* const kDelete[] = {"-P", "-d"};
  if (Matches(argc, argv, kAdd, 5)) {
    request->add = true;
    request->size.name = argv[4];
    request->size.id = argv[10];
    // A width beyond any label and a length beyond what a PPD number and the
    // label tool's own arithmetic hold are refused.
    if (!ParseMillimetres(argv[6], 1000, &request->size.width_mm) ||
        !ParseMillimetres(argv[8], INT_MAX, &request->size.length_mm) ||
        !IsValidOptionKeyword(request->size.id)) {
      return false;
    }
  } else if (Matches(argc, argv, kDelete, 2)) {
    request->size.name = argv[4];
  } else {
    return false;
  }
  request->queue = argv[2];
  return !request->queue.empty() && IsValidName(request->size.name);
}

}  // namespace

int main(int argc, char** argv) {
  QueueRequest request;
  StatusSubject subject;
  CompanionStatus status = ParseArguments(argc, argv, &request)
                               ? UpdateQueue(request, &subject)
                               : CompanionStatus::kUsage;
  std::string message = MessageOf(status, subject);
  if (!message.empty()) {
    // Nothing more can be reported when standard error fails; the exit
    // status still tells.
    if (std::fputs(message.c_str(), stderr) == EOF || std::fflush(stderr) != 0) return 2;
  }
  return ExitStatusOf(status);
}
