// Keeping the printer's CUPS queue in step with the model's label formats.
//
// The companion tool registers each format in the queue's PPD. A single add
// or delete asks it for that one format (labelformat.h); a run that changes
// many formats, or finds the queue out of step, hands it the whole list
// instead, and the companion makes the PPD hold exactly those of the sizes it
// registers, with one fetch and at most one upload (companionargs.h). The
// driver's own sizes are never touched.
#ifndef SOLVIK_LABELTOOL_QUEUESYNC_H_
#define SOLVIK_LABELTOOL_QUEUESYNC_H_

#include <cstdint>
#include <string>
#include <vector>

#include "request.h"
#include "runprogram.h"
#include "storedlabels.h"

// What the companion changed in the queue's PPD.
struct QueueSyncCounts {
  int64_t lAdded = 0;
  int64_t lRemoved = 0;
  int64_t lKept = 0;  // registered sizes already in step
  // Whether the companion reported them: false for a queue that is not a
  // CUPS queue or has no PPD (all 0 then).
  bool bReported = false;
};

// Whether the companion's standard output reports a run that added and
// removed nothing ("0 0 <kept>"). A run that reports nothing (a queue
// outside CUPS, a companion that says nothing) may have changed the queue.
bool ReportsNoChange(const std::string& output);

// Results of SyncQueue.
enum QueueSyncResult {
  kQueueSynced = 0,       // the companion exited with status 0
  kQueueRefused = 2,      // it exited with status 2: its line says why
  kQueueSyncFailed = -1,  // it exited with another status or was ended by a signal
  kQueueNotRun = -2,      // it could not be started or handed the list (errno)
};

// Runs the companion of the request's model on the request's printer with
// `labels`. Its lines on standard error pass on once per run (pForwarded).
// *pCounts is what it reports; all 0 when it had nothing to do with the
// queue (a queue that is not a CUPS queue, or has no PPD: its line says so).
QueueSyncResult SyncQueue(const LabelRun& run, const std::vector<StoredLabel>& labels,
                          QueueSyncCounts* pCounts, ForwardedLines* pForwarded);

// SyncQueue as a check (companionargs.h): the companion makes every check of
// the sync and changes nothing, and the result is the one SyncQueue would
// have, as far as the queue can tell before anything is sent; *pCounts is
// what the sync would report.
QueueSyncResult CheckQueue(const LabelRun& run, const std::vector<StoredLabel>& labels,
                           QueueSyncCounts* pCounts, ForwardedLines* pForwarded);

// Puts the queue back in step with the model's files after a change that
// had asked the companion for something failed: SyncQueue with what the
// files hold now (a committed change counts as made). errno is kept. Returns
// whether the queue is in step again.
bool PutQueueBack(const LabelRun& run, ForwardedLines* pForwarded);

#endif  // SOLVIK_LABELTOOL_QUEUESYNC_H_
