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

// The request an add of the file's format would make, in `request` (whose
// other fields are left as they are).
void DescribeFormat(const LabelFileLine& line, LabelFormatRequest* pRequest) {
  memcpy(pRequest->szName, line.szName, sizeof line.szName);
  snprintf(pRequest->szTapeCode, sizeof pRequest->szTapeCode, "%s", line.pszTapeCode);
  pRequest->lWidth = line.lWidth;
  pRequest->lHeight = line.lLength;
}

void NextMicrosecond(CreationTime* pTime) {
  if (++pTime->lMicroseconds >= 1000000) {
    pTime->lMicroseconds = 0;
    ++pTime->lSeconds;
  }
}

}  // namespace

int PlanImport(const StoredLabels& stored, const LabelFile& file, bool bPrune, CreationTime time,
               ImportPlan* pPlan) {
  ImportPlan& plan = *pPlan;
  plan = ImportPlan{};
  // The model's names and IDs are looked up in the index the reading made;
  // the IDs this run hands out are kept beside, as views of IDs that stay
  // where they are: in `file` and in the steps, whose room is reserved first.
  const size_t nStored = stored.labels.size() + stored.unsized.size();
  plan.steps.reserve(file.lines.size() + (bPrune ? nStored : 0));
  std::unordered_set<std::string_view> given;
  given.reserve(file.lines.size());
  auto taken = [&](const char* pszId) {
    return FindStoredLabelById(stored, pszId) != nullptr || given.count(pszId) != 0;
  };

  // The file's own IDs are given out first, in the file's order, so that no
  // new ID takes one that a later line brings.
  LabelFormatRequest request;
  memset(&request, 0, sizeof request);
  for (const LabelFileLine& line : file.lines) {
    ImportStep step{ImportAction::kUnchanged, &line, nullptr, {}};
    step.pStored = FindStoredLabelByName(stored, line.szName);
    const StoredLabel* pOld = step.pStored;
    const bool bSameSize =
        pOld != nullptr && pOld->lWidth == line.lWidth && pOld->lLength == line.lLength;
    if (bSameSize && (line.szId[0] == '\0' || strcmp(line.szId, pOld->szId) == 0)) {
      plan.steps.push_back(step);
      continue;
    }
    DescribeFormat(line, &request);
    const bool bFits = line.szId[0] != '\0' && LabelIdFitsFormat(line.szId, request);
    const bool bFree = bFits && !taken(line.szId);
    if (bSameSize) {
      if (bFree) step.action = ImportAction::kReId;
    } else {
      step.action = pOld != nullptr ? ImportAction::kReplace : ImportAction::kAdd;
    }
    const bool bOwnId = bFits && pOld != nullptr && strcmp(line.szId, pOld->szId) == 0;
    if (step.action != ImportAction::kUnchanged &&
        (bFree || (step.action == ImportAction::kReplace && bOwnId))) {
      memcpy(step.szId, line.szId, sizeof step.szId);
      given.insert(line.szId);  // the view points into `file`
    }
    plan.steps.push_back(step);
  }
  for (ImportStep& step : plan.steps) {
    if (step.action == ImportAction::kUnchanged) {
      ++plan.lUnchanged;
      continue;
    }
    ++(step.action == ImportAction::kAdd ? plan.lAdded : plan.lReplaced);
    if (step.szId[0] != '\0') continue;
    DescribeFormat(*step.pLine, &request);
    char szId[kIdFormatBufferSize];
    for (int64_t lAttempt = 0;; ++lAttempt) {
      if (lAttempt == kIdAttempts) {
        errno = EOVERFLOW;
        return -1;
      }
      FormatCustomLabelId(szId, request, time);
      if (!taken(szId)) break;
      NextMicrosecond(&time);
    }
    memcpy(step.szId, szId, sizeof step.szId);
    given.insert(step.szId);
  }

  if (bPrune) {
    std::unordered_set<std::string_view> named;
    named.reserve(file.lines.size());
    for (const LabelFileLine& line : file.lines) named.insert(line.szName);
    for (const std::vector<StoredLabel>* pLabels : {&stored.labels, &stored.unsized}) {
      for (const StoredLabel& label : *pLabels) {
        if (named.count(label.szName) != 0) continue;
        plan.steps.push_back(ImportStep{ImportAction::kDelete, nullptr, &label, {}});
        ++plan.lDeleted;
      }
    }
  }
  return 0;
}

std::vector<StoredLabel> ImportedLabels(const StoredLabels& stored, const ImportPlan& plan) {
  // The new ones first, as they are inserted after the function file's
  // section line.
  std::vector<StoredLabel> labels;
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
  labels.reserve(labels.size() + stored.labels.size());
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

LabelResult ApplyImport(const LabelFormatRequest& request, const char* pszRoot,
                        const StoredLabels& stored, const ImportPlan& plan,
                        ForwardedLines* pForwarded) {
  // The rules by ID: for the function file, paperinf and ImagingArea, and for
  // the rc file; and the new formats' lines.
  LabelIdRules lineRules, rcRules;
  std::string entries, paperinf, imagingArea;
  LabelFormatRequest format = request;
  char szLine[256];
  for (const ImportStep& step : plan.steps) {
    if (step.pStored != nullptr && step.action != ImportAction::kUnchanged) {
      if (step.action == ImportAction::kReId) {
        lineRules.Add(step.pStored->szId, LineAction::kReplaceMatch, step.szId);
        rcRules.Add(step.pStored->szId, LineAction::kReplaceMatch, step.szId);
      } else {
        lineRules.Add(step.pStored->szId, LineAction::kDrop, nullptr);
        rcRules.Add(step.pStored->szId, LineAction::kReplace, kRcMediaResetLine);
      }
    }
    if (step.action != ImportAction::kAdd && step.action != ImportAction::kReplace) continue;
    DescribeFormat(*step.pLine, &format);
    if (FormatCustomLabelEntry(szLine, sizeof szLine, step.szId, format.szName) < 0) {
      errno = EOVERFLOW;
      return kLabelFileFailed;
    }
    entries += szLine;
    if (FormatPaperinfLine(szLine, sizeof szLine, step.szId, format) < 0) {
      errno = EOVERFLOW;
      return kLabelFileFailed;
    }
    paperinf += szLine;
    if (FormatImagingAreaLine(szLine, sizeof szLine, step.szId, format) < 0) {
      errno = EOVERFLOW;
      return kLabelFileFailed;
    }
    imagingArea += szLine;
  }
  const std::vector<StoredLabel> labels = ImportedLabels(stored, plan);

  DataPath directory;
  if (BuildDataDirectoryPath(&directory, pszRoot, request.szModel) != 0) return kLabelFileFailed;
  FileTransaction transaction(directory.sz);
  LinePass function;
  function.pIdRules = &lineRules;
  if (!entries.empty()) {
    function.rules[0] = LineRule{kCustomTapeSection, LineAction::kCopyAndInsert, entries.c_str()};
  }
  LinePass paperinfPass;
  paperinfPass.pIdRules = &lineRules;
  paperinfPass.pszTrailer = paperinf.c_str();
  LinePass rc;
  rc.pIdRules = &rcRules;
  LinePass imagingAreaPass;
  imagingAreaPass.pIdRules = &lineRules;
  imagingAreaPass.pszTrailer = imagingArea.c_str();
  const bool bLines = !lineRules.empty() || !entries.empty();
  const struct {
    DataFile file;
    const LinePass* pPass;
    bool bNeeded;
  } passes[] = {
      {DataFile::kFunction, &function, bLines},
      {DataFile::kPaperinf, &paperinfPass, bLines},
      {DataFile::kRc, &rc, !rcRules.empty()},
      {DataFile::kImagingArea, &imagingAreaPass, bLines},
  };
  for (const auto& pass : passes) {
    if (pass.bNeeded && StageLinePass(pszRoot, request.szModel, pass.file, *pass.pPass,
                                      &transaction) != kLabelDone) {
      return kLabelFileFailed;
    }
  }
  QueueSyncCounts counts;
  const QueueSyncResult synced = SyncQueue(request, pszRoot, labels, &counts, pForwarded);
  // A companion that could not be run, or not be handed the list, is a
  // failure of this run's own (a full disk, say): errno tells it.
  if (synced == kQueueNotRun) return kLabelFileFailed;
  if (synced != kQueueSynced) return kLabelCompanionFailed;
  if (transaction.Commit() != 0) {
    return PutQueueBack(request, pszRoot, pForwarded) ? kLabelFileFailed
                                                      : kLabelFileFailedQueueChanged;
  }
  return kLabelDone;
}
