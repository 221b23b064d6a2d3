// svpapertoolcups: the CUPS-side companion of the label format tool. It
// registers a custom label size in the PPD of the printer's CUPS queue, or
// takes it out again, so that CUPS clients offer the label. Its four argument
// lists are the label tool's (companionargs.h); the label tool reads the exit
// status, and a sync's counts on standard output. Every outcome but success
// prints one line on standard error (see companionstatus.cpp for the table).
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "companionargs.h"
#include "companionstatus.h"
#include "cups_queue.h"
#include "formatcheck.h"
#include "owners.h"
#include "ppd_edit.h"
#include "textutil.h"
#include "version.h"

namespace {

// A decimal number from `minimum` to `maximum`, digits only.
bool ParseDecimal(const char* text, int64_t minimum, int64_t maximum, long long* value) {
  int64_t read = 0;
  if (ReadDecimal(text, minimum, maximum, &read) != DecimalRead::kInRange) return false;
  *value = read;
  return true;
}

// Only a format that the core's check makes, as the label tool checks its
// own (formatcheck.h): a name the data files can hold, a width of the
// name's tape table and a length whose printer dots the data files can hold
// and that leaves something to print on; under an ID that can be a PPD
// keyword.
// A sync's sizes mirror the model's data files, and take their names as the
// files hold them (MakeStoredLabelFormat).
bool ParseSize(const char* id, const std::string& name, const char* width, const char* length,
               bool stored, LabelSize* size) {
  long long width_mm = 0, length_mm = 0;
  LabelFormat format;
  if (!ParseDecimal(width, 0, INT64_MAX, &width_mm) ||
      !ParseDecimal(length, 0, INT64_MAX, &length_mm) ||
      (stored ? MakeStoredLabelFormat : MakeLabelFormat)(name, width_mm, length_mm, &format) !=
          FormatFault::kNone ||
      !IsValidOptionKeyword(id)) {
    return false;
  }
  size->id = id;
  size->name = format.name;
  size->width_mm = format.lWidth;
  size->length_mm = format.lLength;
  return true;
}

// The sizes of a sync: exactly `count` lines on standard input, each ID once.
bool ReadSyncSizes(long long count, std::vector<LabelSize>* sizes) {
  std::string input;
  if (ReadFully(0, &input) != 0) return false;
  std::set<std::string> ids;
  std::size_t at = 0;
  while (at < input.size()) {
    std::size_t feed = input.find('\n', at);
    if (feed == std::string::npos) return false;
    CompanionSyncSize line;
    LabelSize size;
    if (!ParseCompanionSyncLine(input.substr(at, feed - at), &line) ||
        !ParseSize(line.id.c_str(), line.name, line.width.c_str(), line.length.c_str(), true,
                   &size) ||
        !ids.insert(size.id).second) {
      return false;
    }
    sizes->push_back(size);
    at = feed + 1;
  }
  return sizes->size() == static_cast<std::size_t>(count);
}

// The model whose companion this is, from the name it was started under, as
// the label tool starts it: <root>/<model>/bin/lpd/svpapertoolcups. "" for
// any other name.
std::string ModelOfInvocation(const char* invocation) {
  const std::string path = invocation != nullptr ? invocation : "";
  const std::string tail = "/bin/lpd/svpapertoolcups";
  if (path.size() <= tail.size() ||
      path.compare(path.size() - tail.size(), tail.size(), tail) != 0) {
    return "";
  }
  const std::string head = path.substr(0, path.size() - tail.size());
  const std::string model = head.substr(head.rfind('/') + 1);
  return IsModelToken(model) ? model : "";
}

bool ParseArguments(int argc, char** argv, QueueRequest* request) {
  const CompanionArgs args = ParseCompanionArgs(argc, argv);
  if (args.command == CompanionCommand::kInvalid) return false;
  request->model = ModelOfInvocation(argc > 0 ? argv[0] : nullptr);
  request->queue = args.pszPrinter;
  if (request->queue.empty()) return false;
  switch (args.command) {
    case CompanionCommand::kAdd:
      request->add = true;
      return ParseSize(args.pszId, args.pszName, args.pszWidth, args.pszLength, false,
                       &request->size);
    case CompanionCommand::kSync:
    case CompanionCommand::kCheck: {
      long long count = 0;
      if (!ParseDecimal(args.pszCount, 0, INT_MAX, &count)) return false;
      request->sync = true;
      request->check = args.command == CompanionCommand::kCheck;
      request->read_sizes = [count](std::vector<LabelSize>* sizes) {
        return ReadSyncSizes(count, sizes);
      };
      return true;
    }
    case CompanionCommand::kDelete:
      // The label tool's rule for -d: any name it could delete from the
      // data files, or that a queue still holds, may go from the queue too.
      request->size.name = args.pszName;
      return CheckLabelNameLength(request->size.name) == FormatFault::kNone;
    case CompanionCommand::kInvalid:
      break;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // As the label tool and the settings tool answer it: which build this is.
  SetProgramName(argc > 0 ? argv[0] : "svpapertoolcups");
  if (argc == 2 && std::string(argv[1]) == "--version") {
    return PrintVersion(stdout, SOLVIK_DATA_ROOT);
  }
  QueueRequest request;
  StatusSubject subject;
  SyncCounts counts;
  CompanionStatus status = ParseArguments(argc, argv, &request)
                               ? UpdateQueue(request, &subject, &counts)
                               : CompanionStatus::kUsage;
  // A run that reached the PPD says what it changed (a check: what the sync
  // would change); the label tool reads it, and puts the queue back after a
  // failure only where a run of its own changed the queue.
  if (status == CompanionStatus::kDone && counts.reached &&
      (std::printf("%lld %lld %lld\n", counts.added, counts.removed, counts.kept) < 0 ||
       std::fflush(stdout) != 0)) {
    status = CompanionStatus::kLocalFailure;
    subject.detail = "cannot write to standard output";
  }
  std::string message = MessageOf(status, subject);
  if (!message.empty()) {
    // Nothing more can be reported when standard error fails; the exit
    // status still tells.
    if (std::fputs(message.c_str(), stderr) == EOF || std::fflush(stderr) != 0) return 2;
  }
  return ExitStatusOf(status);
}
