// Every way a run of svpapertoolcups can end: its exit status and the one
// line it prints on standard error.
#ifndef SOLVIK_COMPANION_COMPANIONSTATUS_H_
#define SOLVIK_COMPANION_COMPANIONSTATUS_H_

#include <string>

enum class CompanionStatus {
  kDone,             // registered, replaced or deleted; nothing printed
  kNoScheduler,      // no scheduler, and the queue is not a CUPS queue
  kSchedulerDown,    // no scheduler, but printers.conf names the queue
  kNotCupsQueue,     // the scheduler does not know the queue, LPRng's printcap does
  kUnknownQueue,     // neither the scheduler nor LPRng's printcap knows the queue
  kNotInPrintcap,    // no scheduler, and LPRng's printcap lacks the queue
  kSchedulerSilent,  // the scheduler named for libcups does not answer
  kNoPpd,            // raw or driverless queue
  kClassQueue,       // a class: sizes belong to its member queues
  kRemoteQueue,      // a queue that another scheduler hosts
  kIdClash,          // the ID names one of the PPD's own sizes
  kRefused,          // the scheduler refused a request
  kSchedulerFailed,  // a request failed for another reason
  kNoPageSize,       // the PPD has no PageSize option
  kBadPpd,           // the edited PPD does not parse
  kStillBusy,        // still printing after the wait
  kPpdChanged,       // another client kept changing the PPD while it was edited
  kLockFailed,       // the lock file cannot be opened or locked
  kLocalFailure,     // a temporary file cannot be made, written or read
  kUsage,            // bad arguments
};

// What a message names: the queue, the scheduler and a reason.
struct StatusSubject {
  std::string queue;
  std::string server;
  std::string detail;
};

// The exit status of `status`.
int ExitStatusOf(CompanionStatus status);

// The line `status` prints on standard error, "svpapertoolcups: ..." and a
// line feed, or "" for a status that prints nothing.
std::string MessageOf(CompanionStatus status, const StatusSubject& subject);

#endif  // SOLVIK_COMPANION_COMPANIONSTATUS_H_
