// svpapertoolcups: the CUPS-side companion of the label format tool. It
// registers a custom label size in the PPD of the printer's CUPS queue, or
// takes it out again, so that CUPS clients offer the label. Its two argument
// lists are the label tool's (companionargs.h); the label tool reads nothing
// but the exit status. Every outcome but success prints one line on standard
// error (see companionstatus.cpp for the table).
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "companionargs.h"
#include "companionstatus.h"
#include "cups_queue.h"
#include "labelgeometry.h"
#include "labelid.h"
#include "ppd_edit.h"

namespace {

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

// A format name as the label format tool takes it.
bool IsValidName(const std::string& name) { return !name.empty() && name.size() <= kLabelNameMax; }

bool ParseArguments(int argc, char** argv, QueueRequest* request) {
  const CompanionArgs args = ParseCompanionArgs(argc, argv);
  if (args.command == CompanionCommand::kInvalid) return false;
  request->queue = args.pszPrinter;
  request->size.name = args.pszName;
  if (args.command == CompanionCommand::kAdd) {
    request->add = true;
    request->size.id = args.pszId;
    // Only a size that the label geometry knows: a width of the name's tape
    // table and a length whose printer dots the data files can hold and that
    // leaves something to print on.
    if (!ParseMillimetres(args.pszWidth, LLONG_MAX, &request->size.width_mm) ||
        FindTapeCode(args.pszName, request->size.width_mm) == nullptr ||
        !ParseMillimetres(args.pszLength, kLabelLengthMax, &request->size.length_mm) ||
        !LeavesPrintableLength(request->size.length_mm) ||
        !IsValidOptionKeyword(request->size.id)) {
      return false;
    }
  }
  return !request->queue.empty() && IsValidName(request->size.name);
}

}  // namespace

int main(int argc, char** argv) {
  QueueRequest request;
  StatusSubject subject;
  CompanionStatus status = ParseArguments(argc, argv, &request) ? UpdateQueue(request, &subject)
                                                                : CompanionStatus::kUsage;
  std::string message = MessageOf(status, subject);
  if (!message.empty()) {
    // Nothing more can be reported when standard error fails; the exit
    // status still tells.
    if (std::fputs(message.c_str(), stderr) == EOF || std::fflush(stderr) != 0) return 2;
  }
  return ExitStatusOf(status);
}
