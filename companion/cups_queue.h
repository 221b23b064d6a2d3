// The CUPS side of a custom label size: fetches a queue's PPD from the
// scheduler that cupsServer() names, edits it and uploads it again.
#ifndef SOLVIK_COMPANION_CUPS_QUEUE_H_
#define SOLVIK_COMPANION_CUPS_QUEUE_H_

#include <functional>
#include <string>
#include <vector>

#include "companionstatus.h"
#include "ppd_edit.h"

struct QueueRequest {
  bool add = false;   // add (or replace) `size`
  bool sync = false;  // register exactly `sizes`
  // neither: delete size.name
  // With sync: only find out whether the sync would go through. Every check
  // of it is made, but a printing queue is not waited for (the sync would
  // wait for it) and nothing is uploaded.
  bool check = false;
  std::string queue;
  // The model whose formats these are ("" when the companion was started
  // under a name that does not tell): another model's sizes stay as they are.
  std::string model;
  LabelSize size;
  // A sync's sizes, read only once the queue has a PPD to hold them, since
  // the list may be long; false for a list that is not one.
  std::function<bool(std::vector<LabelSize>*)> read_sizes;
};

// Carries out `request`. The status and *subject make the run's exit status
// and message; a sync that reached the PPD sets *counts (kDone).
CompanionStatus UpdateQueue(const QueueRequest& request, StatusSubject* subject,
                            SyncCounts* counts);

#endif  // SOLVIK_COMPANION_CUPS_QUEUE_H_
