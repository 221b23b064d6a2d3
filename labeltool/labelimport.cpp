#include "labelimport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "labelsize.h"
#include "linepass.h"
#include "queuesync.h"
#include "svfiletool.h"
#include "transaction.h"

namespace {

// How many times a new ID's time is moved on before no free ID counts as
// left: enough for every combination of the time digits an ID keeps.
constexpr int64_t kIdAttempts = int64_t{1} << 24;

void NextMicrosecond(CreationTime* pTime) {
  if (++pTime->lMicroseconds >= 1000000) {
    pTime->lMicroseconds = 0;
    ++pTime->lSeconds;
  }
}

// Whether the model's format keeps its ID through the plan so far: a format
// the file does not name unless it is pruned, one that stays unchanged (so
// far), and one replaced under its own ID. The others give their IDs up.
bool KeepsItsId(const StoredLabel& label,
                const std::unordered_map<const StoredLabel*, size_t>& stepOf,
                const ImportPlan& plan, bool bPrune) {
  const auto found = stepOf.find(&label);
  if (found == stepOf.end()) return !bPrune;
  const ImportStep& step = plan.steps[found->second];
  return step.action == ImportAction::kUnchanged ||
         (step.action == ImportAction::kReplace && strcmp(step.szId, label.szId) == 0);
}

}  // namespace

namespace {

// The state of one planning, from the first phase to the last. The IDs of
// the file and of the run are kept as views of IDs that stay where they are:
// in `file` and in the plan's steps, whose room is reserved first.
struct ImportPlanning {
  const StoredLabels& stored;
  const LabelFile& file;
  bool bPrune;
  ImportPlan& plan;
  std::unordered_map<const StoredLabel*, size_t> stepOf;  // the step of each format named
  // The lines that ask for each ID they may take, in the file's order.
  std::unordered_map<std::string_view, std::vector<size_t>> claims;
  std::vector<std::string_view> claimed;  // the IDs of `claims`, in the file's order
  std::unordered_set<std::string_view> fileIds;
  std::unordered_set<std::string_view> given;  // the IDs the plan hands out
};

// What each line asks for. A line asks for its ID when it may take it
// (FitLabelId) and its format does not have it already; a format replaced
// under its own ID keeps it.
void PlanLines(ImportPlanning* pPlanning) {
  ImportPlanning& p = *pPlanning;
  for (const LabelFileLine& line : p.file.lines) {
    const size_t nStep = p.plan.steps.size();
    ImportStep step{ImportAction::kUnchanged, &line, nullptr, {}};
    step.pStored = FindStoredLabelByName(p.stored, line.szName);
    const StoredLabel* pOld = step.pStored;
    if (pOld != nullptr) p.stepOf.emplace(pOld, nStep);
    if (line.szId[0] != '\0') p.fileIds.insert(line.szId);
    const bool bSameSize =
        pOld != nullptr && pOld->lWidth == line.lWidth && pOld->lLength == line.lLength;
    if (!bSameSize) step.action = pOld != nullptr ? ImportAction::kReplace : ImportAction::kAdd;
    if (line.szId[0] != '\0') step.idFit = FitLabelId(line.szId, FormatOfLine(line));
    const bool bFits = line.szId[0] != '\0' && step.idFit == LabelIdFit::kFits;
    const bool bOwnId = pOld != nullptr && strcmp(line.szId, pOld->szId) == 0;
    if (bFits && bOwnId && step.action == ImportAction::kReplace) {
      memcpy(step.szId, line.szId, sizeof step.szId);
    } else if (bFits && !bOwnId) {
      std::vector<size_t>& lines = p.claims[line.szId];
      if (lines.empty()) p.claimed.push_back(line.szId);
      lines.push_back(nStep);
    }
    p.plan.steps.push_back(step);
  }
}

// Each ID asked for goes to the first line that asks for it, once no format
// keeps it. Whether a format keeps its ID depends on the plan as a whole: a
// format of the same size that takes the ID its line asks for gives up its
// own, which a line before it may have asked for. So the IDs are handed out
// until nothing changes, each one looked at again when its format gives it
// up. The result is the plan that an import of the same file into the model
// it makes finds nothing to change in: an ID a line asks for and does not
// get, another format has afterwards.
void HandOutClaimedIds(ImportPlanning* pPlanning) {
  ImportPlanning& p = *pPlanning;
  std::vector<std::string_view> pending(p.claimed.rbegin(), p.claimed.rend());
  while (!pending.empty()) {
    const std::string_view id = pending.back();
    pending.pop_back();
    if (p.given.count(id) != 0) continue;
    const StoredLabel* pHolder = FindStoredLabelById(p.stored, id.data());
    if (pHolder != nullptr && KeepsItsId(*pHolder, p.stepOf, p.plan, p.bPrune)) continue;
    ImportStep& step = p.plan.steps[p.claims[id].front()];
    memcpy(step.szId, id.data(), kLabelIdLength);
    step.szId[kLabelIdLength] = '\0';
    p.given.insert(id);
    if (step.action != ImportAction::kUnchanged) continue;
    step.action = ImportAction::kReId;
    // Its own ID is free now, for a line that asks for it.
    const auto own = p.claims.find(step.pStored->szId);
    if (own != p.claims.end()) pending.push_back(own->first);
  }
}

// A line that asked for an ID and did not get it: the format that has it,
// the line that got it first or a format of the model that keeps it.
void NameIdHolders(ImportPlanning* pPlanning) {
  ImportPlanning& p = *pPlanning;
  for (const std::string_view id : p.claimed) {
    const std::vector<size_t>& lines = p.claims[id];
    const char* pszHolder = nullptr;
    if (p.given.count(id) != 0) {
      pszHolder = p.plan.steps[lines.front()].pLine->szName;
    } else {
      const StoredLabel* pHolder = FindStoredLabelById(p.stored, id.data());
      pszHolder = pHolder != nullptr ? pHolder->szName : nullptr;
    }
    for (const size_t nStep : lines) {
      ImportStep& step = p.plan.steps[nStep];
      if (strcmp(step.szId, id.data()) != 0) step.pszIdHolder = pszHolder;
    }
  }
}

// A format added or replaced without an ID of the file's gets a new one,
// distinct from every ID of the model, of the run and of the file, made at
// `time` or the next free microsecond; the steps are counted. Returns 0, or
// -1 with EOVERFLOW when no ID is free.
int GiveNewIds(ImportPlanning* pPlanning, CreationTime time) {
  ImportPlanning& p = *pPlanning;
  for (ImportStep& step : p.plan.steps) {
    if (step.szId[0] != '\0') p.given.insert(step.szId);
  }
  auto taken = [&](const char* pszId) {
    return FindStoredLabelById(p.stored, pszId) != nullptr || p.given.count(pszId) != 0 ||
           p.fileIds.count(pszId) != 0;
  };
  for (ImportStep& step : p.plan.steps) {
    if (step.action == ImportAction::kUnchanged) {
      ++p.plan.lUnchanged;
      continue;
    }
    ++(step.action == ImportAction::kAdd ? p.plan.lAdded : p.plan.lReplaced);
    if (step.szId[0] != '\0') continue;
    const LabelFormat format = FormatOfLine(*step.pLine);
    char szId[kIdFormatBufferSize];
    for (int64_t lAttempt = 0;; ++lAttempt) {
      if (lAttempt == kIdAttempts) {
        errno = EOVERFLOW;
        return -1;
      }
      FormatCustomLabelId(szId, format, time);
      if (!taken(szId)) break;
      NextMicrosecond(&time);
    }
    memcpy(step.szId, szId, sizeof step.szId);
    p.given.insert(step.szId);  // the view points into the step, whose room is reserved
  }
  return 0;
}

// With pruning, the model's formats that the file does not name are deleted:
// those with a size first, then the entries without one.
void PlanPrunes(ImportPlanning* pPlanning) {
  ImportPlanning& p = *pPlanning;
  std::unordered_set<std::string_view> named;
  named.reserve(p.file.lines.size());
  for (const LabelFileLine& line : p.file.lines) named.insert(line.szName);
  for (const std::vector<StoredLabel>* pLabels : {&p.stored.labels, &p.stored.unsized}) {
    for (const StoredLabel& label : *pLabels) {
      if (named.count(label.szName) != 0) continue;
      p.plan.steps.push_back(ImportStep{ImportAction::kDelete, nullptr, &label, {}});
      ++p.plan.lDeleted;
    }
  }
}

}  // namespace

int PlanImport(const StoredLabels& stored, const LabelFile& file, bool bPrune, CreationTime time,
               ImportPlan* pPlan) {
  *pPlan = ImportPlan{};
  ImportPlanning planning{stored, file, bPrune, *pPlan, {}, {}, {}, {}, {}};
  const size_t nStored = stored.labels.size() + stored.unsized.size();
  pPlan->steps.reserve(file.lines.size() + (bPrune ? nStored : 0));
  planning.stepOf.reserve(file.lines.size());
  planning.fileIds.reserve(file.lines.size());
  planning.given.reserve(file.lines.size());
  PlanLines(&planning);
  HandOutClaimedIds(&planning);
  NameIdHolders(&planning);
  if (GiveNewIds(&planning, time) != 0) return -1;
  if (bPrune) PlanPrunes(&planning);
  return 0;
}

bool ImportStep::LosesFileId() const {
  return (action == ImportAction::kAdd || action == ImportAction::kReplace) && pLine != nullptr &&
         pLine->szId[0] != '\0' && strcmp(szId, pLine->szId) != 0;
}

std::vector<StoredLabel> LabelsAfterImport(const StoredLabels& stored, const ImportPlan& plan) {
  std::vector<StoredLabel> labels;
  labels.reserve(plan.steps.size() + stored.labels.size());
  std::unordered_map<const StoredLabel*, const ImportStep*> changed;
  for (const ImportStep& step : plan.steps) {
    if (step.pStored != nullptr && step.action != ImportAction::kUnchanged) {
      changed.emplace(step.pStored, &step);
    }
    if (step.action != ImportAction::kAdd && step.action != ImportAction::kReplace) continue;
    StoredLabel label;
    memcpy(label.szId, step.szId, sizeof label.szId);
    memcpy(label.szName, step.pLine->szName, sizeof label.szName);
    label.lWidth = step.pLine->lWidth;
    label.lLength = step.pLine->lLength;
    labels.push_back(label);
  }
  for (const StoredLabel& label : stored.labels) {
    const auto found = changed.find(&label);
    if (found == changed.end()) {
      labels.push_back(label);
    } else if (found->second->action == ImportAction::kReId) {
      labels.push_back(label);
      memcpy(labels.back().szId, found->second->szId, sizeof label.szId);
    }
  }
  return labels;
}

namespace {

// What the queue's answer to the new list makes of the import. A companion
// that could not be run, or not be handed the list, is a failure of this
// run's own (a full disk, say): errno tells it.
LabelResult ResultOfQueue(QueueSyncResult result) {
  if (result == kQueueNotRun) return kLabelFileFailed;
  return result == kQueueSynced ? kLabelDone : kLabelCompanionFailed;
}

}  // namespace

LabelResult CheckImportQueue(const LabelRun& run, const StoredLabels& stored,
                             const ImportPlan& plan, QueueSyncCounts* pCounts,
                             ForwardedLines* pForwarded) {
  return ResultOfQueue(CheckQueue(run, LabelsAfterImport(stored, plan), pCounts, pForwarded));
}

LabelResult SyncImportQueue(const LabelRun& run, const StoredLabels& stored, const ImportPlan& plan,
                            QueueSyncCounts* pCounts, ForwardedLines* pForwarded) {
  return ResultOfQueue(SyncQueue(run, LabelsAfterImport(stored, plan), pCounts, pForwarded));
}

LabelResult ApplyImport(const LabelRun& run, const StoredLabels& stored, const ImportPlan& plan,
                        QueueSyncCounts* pCounts, ForwardedLines* pForwarded) {
  LabelChangeSet change;
  for (const ImportStep& step : plan.steps) {
    if (step.pStored != nullptr && step.action != ImportAction::kUnchanged) {
      if (step.action == ImportAction::kReId) {
        change.ReIdFormat(step.pStored->szId, step.szId);
      } else {
        change.DropFormat(step.pStored->szId);
      }
      // Selections follow a format to its new ID; only a deleted one's go
      // back to the default media size.
      if (step.action == ImportAction::kDelete) {
        change.ResetSelection(step.pStored->szId);
      } else {
        change.FollowSelection(step.pStored->szId, step.szId);
      }
    }
    if (step.action != ImportAction::kAdd && step.action != ImportAction::kReplace) continue;
    if (change.AddFormat(step.szId, FormatOfLine(*step.pLine)) != kLabelDone) {
      return kLabelFileFailed;
    }
  }
  const std::vector<StoredLabel> labels = LabelsAfterImport(stored, plan);

  DataPath directory;
  if (BuildDataDirectoryPath(&directory, run.pszRoot, run.request.szModel) != 0)
    return kLabelFileFailed;
  FileTransaction transaction(directory.sz);
  if (change.Stage(run.pszRoot, run.request.szModel, &transaction) != kLabelDone)
    return kLabelFileFailed;
  const LabelResult synced = ResultOfQueue(SyncQueue(run, labels, pCounts, pForwarded));
  if (synced != kLabelDone) return synced;
  if (transaction.Commit() != 0) {
    return PutQueueBack(run, pForwarded) ? kLabelFileFailed : kLabelFileFailedQueueChanged;
  }
  return kLabelDone;
}
