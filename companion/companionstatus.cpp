#include "companionstatus.h"

#include <cstddef>
#include <cstring>

#include "companionargs.h"

namespace {

// One row per status: its exit status and its message, in which {queue},
// {server} and {detail} stand for the subject's fields. The label format
// tool goes by the exit status, so a status of 0 means the label may be
// added to the model's data files: every situation in which the queue simply
// is not a CUPS queue with a PPD must not stop that.
struct StatusRow {
  CompanionStatus status;
  int exit_status;
  const char* message;  // nullptr: nothing is printed
};

const StatusRow kStatusTable[] = {
    {CompanionStatus::kDone, 0, nullptr},
    // No CUPS here at all, as on an LPRng print server: nothing to say.
    {CompanionStatus::kNoScheduler, 0, nullptr},
    {CompanionStatus::kSchedulerDown, 2,
     "queue {queue} is a CUPS queue but the scheduler at {server} is not reachable"},
    {CompanionStatus::kNotCupsQueue, 0, "{queue} is not a CUPS queue; nothing to register"},
    {CompanionStatus::kUnknownQueue, 2,
     "the scheduler at {server} has no queue {queue}, nor has LPRng's printcap; nothing is "
     "changed"},
    // Said without CUPS: the print server may have none.
    {CompanionStatus::kNotInPrintcap, 2,
     "LPRng's printcap has no queue {queue}; nothing is changed"},
    {CompanionStatus::kSchedulerSilent, 2,
     "the scheduler at {server} does not answer; nothing is changed for queue {queue}"},
    {CompanionStatus::kNoPpd, 0, "{queue} has no PPD; the size is not registered in CUPS"},
    {CompanionStatus::kClassQueue, 2,
     "{queue} is a CUPS class; register the size on its member queues"},
    {CompanionStatus::kRemoteQueue, 2,
     "{queue} is a remote CUPS queue; register the size on the scheduler that hosts it"},
    {CompanionStatus::kIdClash, 2,
     "{detail} names a size of the PPD of {queue}; the PPD is not changed"},
    {CompanionStatus::kRefused, 2, "the scheduler at {server} refused: {detail}"},
    {CompanionStatus::kSchedulerFailed, 2, "the scheduler at {server} failed: {detail}"},
    {CompanionStatus::kNoPageSize, 2,
     "the PPD of {queue} has no PageSize option; the size is not registered"},
    {CompanionStatus::kBadPpd, 2,
     "the edited PPD of {queue} does not parse ({detail}); the PPD is not changed"},
    {CompanionStatus::kStillBusy, 2,
     "{queue} is still printing after {detail} seconds; the PPD is not changed"},
    {CompanionStatus::kPpdChanged, 2,
     "the PPD of {queue} changed while it was edited, {detail} times; the PPD is not changed"},
    {CompanionStatus::kLockFailed, 2, "cannot lock {detail}"},
    {CompanionStatus::kLocalFailure, 2, "{detail}"},
    {CompanionStatus::kUsage, 2, kCompanionUsage},
};

const StatusRow& RowOf(CompanionStatus status) {
  for (const StatusRow& row : kStatusTable) {
    if (row.status == status) return row;
  }
  // Every enumerator has a row; a missing one is a programming error that
  // must still end the run as a failure.
  static const StatusRow kMissing = {status, 2, "internal error: unknown status"};
  return kMissing;
}

// The message with its placeholders filled in, in one pass, so that a queue
// name or a scheduler text holding "{...}" comes through as it is.
std::string Expand(const char* message, const StatusSubject& subject) {
  const struct {
    const char* placeholder;
    const std::string* value;
  } fields[] = {
      {"{queue}", &subject.queue}, {"{server}", &subject.server}, {"{detail}", &subject.detail}};
  std::string text;
  for (const char* p = message; *p != '\0';) {
    bool replaced = false;
    for (const auto& field : fields) {
      std::size_t length = std::strlen(field.placeholder);
      if (std::strncmp(p, field.placeholder, length) == 0) {
        text += *field.value;
        p += length;
        replaced = true;
        break;
      }
    }
    if (!replaced) text += *p++;
  }
  return text;
}

}  // namespace

int ExitStatusOf(CompanionStatus status) { return RowOf(status).exit_status; }

std::string MessageOf(CompanionStatus status, const StatusSubject& subject) {
  const StatusRow& row = RowOf(status);
  if (row.message == nullptr) return "";
  std::string text = Expand(row.message, subject);
  // One line, whatever the scheduler's text holds.
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return "svpapertoolcups: " + text + "\n";
}
