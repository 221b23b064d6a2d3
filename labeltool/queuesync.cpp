#include "queuesync.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "companionargs.h"
#include "datapaths.h"

namespace {

// The counts on the companion's standard output; false when it gave none.
bool ParseCounts(const std::string& output, QueueSyncCounts* pCounts) {
  int64_t lAdded = 0, lRemoved = 0, lKept = 0;
  if (sscanf(output.c_str(), "%" SCNd64 " %" SCNd64 " %" SCNd64, &lAdded, &lRemoved, &lKept) != 3) {
    return false;
  }
  *pCounts = QueueSyncCounts{lAdded, lRemoved, lKept, true};
  return true;
}

// Hands the companion `labels` with the sync list, or with the check list
// when bCheck.
QueueSyncResult HandOver(const LabelRun& run, const std::vector<StoredLabel>& labels, bool bCheck,
                         QueueSyncCounts* pCounts, ForwardedLines* pForwarded) {
  *pCounts = QueueSyncCounts{};
  DataPath path;
  if (BuildDataPath(&path, run.pszRoot, run.request.szModel, DataFile::kCompanion) != 0) {
    return kQueueNotRun;
  }
  std::string input;
  input.reserve(labels.size() * 64);
  for (const StoredLabel& label : labels) {
    AppendCompanionSyncLine(&input, label.szId, label.szName, label.lWidth, label.lLength);
  }
  CompanionArgv argv;
  (bCheck ? BuildCompanionCheck : BuildCompanionSync)(&argv, path.sz, run.request.szPrinter,
                                                      labels.size());
  std::string output;
  const int nStatus =
      RunProgramForStatus(path.sz, argv.ppszArgv, pForwarded, ProgramIo{&input, &output});
  if (nStatus == 2) return kQueueRefused;
  if (nStatus == -1) return kQueueNotRun;
  if (nStatus != 0) return kQueueSyncFailed;
  // Nothing on standard output: the queue has no PPD to hold the sizes.
  ParseCounts(output, pCounts);
  return kQueueSynced;
}

}  // namespace

bool ReportsNoChange(const std::string& output) {
  QueueSyncCounts counts;
  return ParseCounts(output, &counts) && counts.lAdded == 0 && counts.lRemoved == 0;
}

QueueSyncResult SyncQueue(const LabelRun& run, const std::vector<StoredLabel>& labels,
                          QueueSyncCounts* pCounts, ForwardedLines* pForwarded) {
  return HandOver(run, labels, false, pCounts, pForwarded);
}

QueueSyncResult CheckQueue(const LabelRun& run, const std::vector<StoredLabel>& labels,
                           QueueSyncCounts* pCounts, ForwardedLines* pForwarded) {
  return HandOver(run, labels, true, pCounts, pForwarded);
}

bool PutQueueBack(const LabelRun& run, ForwardedLines* pForwarded) {
  const int nError = errno;
  StoredLabels stored;
  QueueSyncCounts counts;
  // The files as the next run will see them: a change whose commit record
  // is written counts as made.
  const bool bInStep = ReadModelLabels(run.pszRoot, run.request.szModel, false, &stored) == 0 &&
                       SyncQueue(run, stored.labels, &counts, pForwarded) == kQueueSynced;
  errno = nError;
  return bInStep;
}
