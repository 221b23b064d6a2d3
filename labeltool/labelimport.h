// Importing a label format file (labelfile.h) into a model's data files.
//
// Each format of the file is compared with the model's format of its name
// (storedlabels.h):
//   - same width and length, and the same ID or none in the file: unchanged;
//   - same size under another ID that the format may take (see below): the
//     format takes it in every file, and rc file lines that select the old
//     ID select the new one (counted as replaced); an ID it may not take
//     leaves it unchanged;
//   - another size, or an entry without one: replaced as an add replaces it
//     (its lines go, rc file lines that select it fall back to the default
//     media size, the new lines come);
//   - no format of that name: added.
// With pruning, the model's formats that the file does not name are deleted
// as a delete does it.
//
// A format may take the file's ID when it is an ID the add could have made
// for it (LabelIdFitsFormat) and no other format has it after the import: the
// model's formats that are replaced, pruned or take another ID give theirs
// up, and of the lines that ask for the same ID the first one gets it. A
// format that is replaced may also keep its own. Otherwise it gets a new ID
// as an add makes one, distinct from every ID of the model, of the file and
// of the run. The whole file is planned at once, so that the plan is a fixed
// point: an import of the same file into the model it leaves changes
// nothing. (Two formats of the same size that ask for each other's IDs keep
// their own: each gives its ID up only once it has the other's.)
//
// The whole import is one change: each data file is read and staged once,
// the queue is handed the model's new list of formats (queuesync.h), and one
// commit replaces the files (transaction.h).
#ifndef SOLVIK_LABELTOOL_LABELIMPORT_H_
#define SOLVIK_LABELTOOL_LABELIMPORT_H_

#include <cstdint>
#include <vector>

#include "labelfile.h"
#include "labelformat.h"
#include "queuesync.h"
#include "request.h"
#include "runprogram.h"
#include "storedlabels.h"

enum class ImportAction {
  kUnchanged,
  kAdd,
  kReplace,  // a new size, or an entry without one
  kReId,     // the same size under the file's ID
  kDelete,   // pruned
};

// What the import does with one format.
struct ImportStep {
  ImportAction action;
  const LabelFileLine* pLine;     // the file's format; null for kDelete
  const StoredLabel* pStored;     // the model's format of that name, or null
  char szId[kLabelIdLength + 1];  // the ID it gets: kAdd, kReplace, kReId
  // For a line with an ID: how the ID compares with the format's, and when
  // it fits but the format does not get it, the name of the format that has
  // it after the import.
  LabelIdFit idFit = LabelIdFit::kFits;
  const char* pszIdHolder = nullptr;

  // Whether the format is added or replaced under a new ID although its line
  // gives one.
  bool LosesFileId() const;
};

struct ImportPlan {
  // The file's formats in its order, then the deleted ones in the model's
  // (those with a size first, then the entries without one).
  std::vector<ImportStep> steps;
  int64_t lAdded = 0;
  int64_t lReplaced = 0;
  int64_t lDeleted = 0;
  int64_t lUnchanged = 0;
  bool Changes() const { return lAdded + lReplaced + lDeleted > 0; }
};

// Works out the import of `file` into a model that holds `stored`, with new
// IDs made at `time` and, where one is taken, at the next microseconds.
// Returns 0; or -1 with EOVERFLOW when a format finds no free ID. The plan
// points into `stored` and `file`.
int PlanImport(const StoredLabels& stored, const LabelFile& file, bool bPrune, CreationTime time,
               ImportPlan* pPlan);

// The model's formats with a size after the plan, as the function file will
// list them: the added and replaced ones first, in the plan's order (they are
// inserted after its section line), then the others in the model's order,
// under their new IDs where they take one.
std::vector<StoredLabel> LabelsAfterImport(const StoredLabels& stored, const ImportPlan& plan);

// Makes the plan's changes in the files of the request's model, which must
// hold `stored`, and hands the queue of the request's printer the new list
// between the staging and the commit. Call it holding the model's lock.
// Returns kLabelDone; kLabelCompanionFailed when the companion failed
// (nothing changed; its lines on standard error say why); kLabelFileFailed
// with errno when a file could not be read or staged (nothing changed, the
// companion not run), the companion could not be started or handed the list
// (nothing changed), or the commit failed (the queue is then put back in
// step with what the files hold; kLabelFileFailedQueueChanged when it could
// not be). *pCounts is what the queue reported (queuesync.h).
LabelResult ApplyImport(const LabelRun& run, const StoredLabels& stored, const ImportPlan& plan,
                        QueueSyncCounts* pCounts, ForwardedLines* pForwarded);

// Brings the queue of the request's printer in step with the model's formats
// for an import that changes no data file: the queue may have been made anew
// since. Returns as ApplyImport, with nothing of the files changed.
LabelResult SyncImportQueue(const LabelRun& run, const StoredLabels& stored, const ImportPlan& plan,
                            QueueSyncCounts* pCounts, ForwardedLines* pForwarded);

// Asks the queue of the request's printer whether it would take the list
// ApplyImport would hand it (CheckQueue, queuesync.h), changing nothing.
// Returns what ApplyImport would make of the queue's answer: kLabelDone,
// kLabelCompanionFailed, or kLabelFileFailed with errno; *pCounts is what the
// queue would report.
LabelResult CheckImportQueue(const LabelRun& run, const StoredLabels& stored,
                             const ImportPlan& plan, QueueSyncCounts* pCounts,
                             ForwardedLines* pForwarded);

#endif  // SOLVIK_LABELTOOL_LABELIMPORT_H_
