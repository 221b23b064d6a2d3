#include "labeltool.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commandline.h"
#include "datapaths.h"
#include "entrytrust.h"
#include "labelfile.h"
#include "labelformat.h"
#include "labelgeometry.h"
#include "labelimport.h"
#include "labelsize.h"
#include "modellock.h"
#include "models.h"
#include "owners.h"
#include "queuesync.h"
#include "storedlabels.h"
#include "svfiletool.h"
#include "textutil.h"
#include "transaction.h"
#include "usage.h"
#include "version.h"

namespace {

// What the run tells about an operation's result on standard output, and the
// exit status it ends with.
struct ResultReport {
  bool bErrnoLine;         // the C library's text for errno, one line
  const char* pszMessage;  // a line with the format name or the queue, or null
  int nExitStatus;
};

constexpr char kQueueNotPutBack[] =
    "the CUPS queue %s may be out of step with the files: run --sync\n";

ResultReport ReportOf(PaperToolCommand command, LabelResult result) {
  switch (result) {
    case kLabelDone:
      return {false, nullptr, 0};
    case kLabelNotFound:
      // Only a delete reports it: before an add it just means nothing to replace.
      return {false, command == PaperToolCommand::kDelete ? "Not found '%s'\n" : nullptr, 0};
    case kLabelFileFailed:
      return {true, nullptr, -1};
    case kLabelCompanionFailed:
      return {false, nullptr, -1};
    case kLabelFileFailedQueueChanged:
      return {true, kQueueNotPutBack, -1};
    case kLabelCompanionFailedQueueChanged:
      return {false, kQueueNotPutBack, -1};
  }
  return {false, nullptr, -1};
}

// Says that a data file failed with nError: the C library's text on standard
// output, and on standard error which file and what failed (SayFileFailure).
// A refused file has been named in a line of its own.
void SayDataFileFailure(int nError) {
  if (EntryRefused()) return;
  printf("%s\n", strerror(nError));
  SayFileFailure(nError, "");
}

// Prints what ReportOf says for `result`. Returns the exit status.
int Report(PaperToolCommand command, LabelResult result, int nError, const LabelRun& run) {
  const ResultReport report = ReportOf(command, result);
  if (report.bErrnoLine) SayDataFileFailure(nError);
  if (report.pszMessage == kQueueNotPutBack) {
    printf(report.pszMessage, ShownText(run.request.szPrinter).c_str());
  } else if (report.pszMessage != nullptr) {
    printf(report.pszMessage, run.request.szName);
  }
  return report.nExitStatus;
}

// Says on standard error how many formats of the function file have no size
// that paperinf gives, and are left out.
void ReportUnsized(const LabelRun& run, const StoredLabels& stored) {
  if (stored.nUnsized == 0) return;
  fflush(stdout);
  fprintf(stderr,
          "%s: %" PRId64
          " label format%s of the function file %s no size in paperinf%s; left out\n",
          run.pszProgram, stored.nUnsized, stored.nUnsized == 1 ? "" : "s",
          stored.nUnsized == 1 ? "has" : "have", run.request.szModel);
}

// Why a new format may not take the name pszName: it is a media size of the
// parameter table, which the settings tool's -media would select instead of
// the format. Empty when it may.
std::string MediaSizeNameRefusal(const char* pszName) {
  if (!IsMediaSizeName(pszName)) return "";
  return StringPrintf("the name of a standard media size (-media %s selects that size)",
                      ShownText(pszName).c_str());
}

// Refuses an add of a new format under a media size's name: 2 after one line
// on standard error; 0 to go on, also for a format stored under such a name
// already (it is replaced as before); the errno line's status when the
// function file cannot be read.
int CheckAddName(const LabelRun& run) {
  const std::string refusal = MediaSizeNameRefusal(run.request.szName);
  if (refusal.empty()) return 0;
  DataPath function;
  char szId[kIdBufferSize];
  const LabelIdSearch found =
      BuildDataPath(&function, run.pszRoot, run.request.szModel, DataFile::kFunction) == 0
          ? FindCustomLabelId(function.sz, run.request.szName, szId)
          : kLabelIdReadFailed;
  if (found == kLabelIdReadFailed) {
    return Report(PaperToolCommand::kAdd, kLabelFileFailed, errno, run);
  }
  if (found == kLabelIdFound) return 0;
  fprintf(stderr, "%s: -n %s: %s\n", run.pszProgram, ShownText(run.request.szName).c_str(),
          refusal.c_str());
  return kPaperToolRefused;
}

// The same for each line of a file to import whose name no stored format
// has: one line each, as the file's invalid lines are shown.
int CheckImportNames(const LabelRun& run, const LabelFile& file, const StoredLabels& stored) {
  const std::string shown = ShownText(run.request.szImportFile);
  bool bRefused = false;
  for (const LabelFileLine& line : file.lines) {
    const std::string refusal = MediaSizeNameRefusal(line.szName);
    if (refusal.empty() || FindCustomTapeByName(&stored.entries, line.szName) >= 0) continue;
    fflush(stdout);
    fprintf(stderr, "%s:%" PRId64 ": name %s: %s\n", shown.c_str(), line.lLine,
            ShownText(line.szName).c_str(), refusal.c_str());
    bRefused = true;
  }
  return bRefused ? kPaperToolRefused : 0;
}

// Says on standard error how a -w or -h that holds more than its number was
// read, for an add that uses them.
void ReportReadShort(const LabelRun& run, const PaperToolArgs& args, char** argv) {
  const struct {
    int nOption;
    int64_t lValue;
  } values[] = {{args.nShortWidth, run.request.lWidth}, {args.nShortLength, run.request.lHeight}};
  for (const auto& value : values) {
    if (value.nOption == 0) continue;
    fprintf(stderr, "%s: %s\n", run.pszProgram,
            ReadShortNotice(value.nOption, argv, value.lValue).c_str());
  }
}

// --sync: the queue's PPD holds exactly the model's formats afterwards. Prints
// "<queue>: N added, M removed, K kept". Returns the exit status: 0; 2 when
// the companion refused (its line says why); -1 with the errno line when a
// data file could not be read or the companion could not be run, and
// without it when the companion failed otherwise (its lines say why).
int SyncCommand(const LabelRun& run) {
  StoredLabels stored;
  if (ReadModelLabels(run.pszRoot, run.request.szModel, true, &stored) != 0) {
    SayDataFileFailure(errno);
    return -1;
  }
  ReportUnsized(run, stored);
  QueueSyncCounts counts;
  ForwardedLines forwarded;
  const QueueSyncResult result = SyncQueue(run, stored.labels, &counts, &forwarded);
  if (result == kQueueRefused) return kPaperToolRefused;
  // A companion that ran and failed has said why itself.
  if (result == kQueueNotRun) SayDataFileFailure(errno);
  if (result != kQueueSynced) return -1;
  printf("%s: %" PRId64 " added, %" PRId64 " removed, %" PRId64 " kept\n",
         ShownText(run.request.szPrinter).c_str(), counts.lAdded, counts.lRemoved, counts.lKept);
  return 0;
}

// --export: the model's formats as a label format file on standard output.
// Returns 0, or -1 with the errno line on standard error when a data file
// could not be read or standard output not written.
int ExportCommand(const LabelRun& run) {
  StoredLabels stored;
  if (ReadModelLabels(run.pszRoot, run.request.szModel, false, &stored) != 0) {
    SayFileFailure(errno, "");
    return -1;
  }
  if (WriteLabelFile(stdout, stored.labels) != 0) {
    fprintf(stderr, "%s: standard output: %s\n", run.pszProgram, strerror(errno));
    return -1;
  }
  ReportUnsized(run, stored);
  return 0;
}

// Reads the label format file that --import names ("-": standard input).
// Returns 0; or 2 after saying on standard error that it cannot be read, is
// no label format file, or which of its lines are invalid.
int ReadImportFile(const LabelRun& run, LabelFile* pFile) {
  const std::string shown = ShownText(run.request.szImportFile);
  UniqueFile owned;
  FILE* in = stdin;
  if (strcmp(run.request.szImportFile, "-") != 0) {
    owned.Reset(fopen(run.request.szImportFile, "re"));
    in = owned.get();
  }
  fflush(stdout);
  const LabelFileRead read = in != nullptr ? ReadLabelFile(in, pFile) : kLabelFileReadFailed;
  if (read != kLabelFileRead) {
    fprintf(stderr, "%s: %s: %s\n", run.pszProgram, shown.c_str(),
            read == kLabelFileNotText ? "not a label format file" : strerror(errno));
    return kPaperToolRefused;
  }
  if (pFile->lInvalidLines == 0) return 0;
  for (const LabelFileError& error : pFile->errors) {
    fprintf(stderr, "%s:%" PRId64 ": %s\n", shown.c_str(), error.lLine, error.reason.c_str());
  }
  const int64_t lMore = pFile->lInvalidLines - static_cast<int64_t>(pFile->errors.size());
  if (lMore > 0) {
    fprintf(stderr, "%s: %" PRId64 " more invalid line%s\n", shown.c_str(), lMore,
            lMore == 1 ? "" : "s");
  }
  return kPaperToolRefused;
}

// Why a format did not get the ID its line gives: the ID is another's, or
// not one an add makes for the format.
std::string LostIdReason(const ImportStep& step) {
  const char* pszId = step.pLine->szId;
  switch (step.idFit) {
    case LabelIdFit::kFits:
      break;
    case LabelIdFit::kNotAnId:
      return "the file's ID is not a label ID";
    case LabelIdFit::kOtherWidth:
      return StringPrintf("the file's ID is for %" PRId64 " mm",
                          ReadIdField(pszId, kIdWidthPos, 2));
    case LabelIdFit::kOtherTape:
      return "the file's ID is for another tape";
    case LabelIdFit::kOtherNameLength: {
      const int nLength = ReadNameLength(pszId);
      return StringPrintf("the file's ID is for a name of %d byte%s", nLength,
                          nLength == 1 ? "" : "s");
    }
    case LabelIdFit::kOtherLength:
      return "the file's ID is for another length";
  }
  if (step.pszIdHolder == nullptr) return "the file's ID is taken";
  return "the file's ID is taken by " + ShownText(step.pszIdHolder);
}

// Prints "<name>: new ID <ID> (<reason>)" for each format that is added or
// replaced under a new ID although its line gives one: rc files and print
// jobs elsewhere that name the file's ID do not mean this format here.
void PrintLostIds(const ImportPlan& plan) {
  for (const ImportStep& step : plan.steps) {
    if (!step.LosesFileId()) continue;
    printf("%s: new ID %s (%s)\n", ShownText(step.pLine->szName).c_str(), step.szId,
           LostIdReason(step).c_str());
  }
}

// A dry run's "add <name>", "replace <name>" or "delete <name>" for each
// format that would change.
void PrintDryRunSteps(const ImportPlan& plan) {
  for (const ImportStep& step : plan.steps) {
    const char* pszName = step.pLine != nullptr ? step.pLine->szName : step.pStored->szName;
    const char* pszVerb = step.action == ImportAction::kAdd         ? "add"
                          : step.action == ImportAction::kDelete    ? "delete"
                          : step.action == ImportAction::kUnchanged ? nullptr
                                                                    : "replace";
    if (pszVerb != nullptr) printf("%s %s\n", pszVerb, ShownText(pszName).c_str());
  }
}

// The import's output with --json: one JSON object a line, names as their
// bytes. Each change ("type": "change"; "action": "add", "replace" or
// "delete"; the format's name, width, length and the ID it has after the
// import, or had before its delete; "old_id" where it had another; "file_id"
// and "new_id_reason" where its line's ID was not taken), then the queue's
// counts where the queue is a CUPS queue with a PPD ("type": "cups_queue"),
// then the summary ("type": "summary"), always last.
void PrintImportJson(const LabelRun& run, const ImportPlan& plan, const QueueSyncCounts& queue) {
  const std::string printer = JsonString(run.request.szPrinter);
  for (const ImportStep& step : plan.steps) {
    if (step.action == ImportAction::kUnchanged) continue;
    const bool bDelete = step.action == ImportAction::kDelete;
    const char* pszName = bDelete ? step.pStored->szName : step.pLine->szName;
    const int64_t lWidth = bDelete ? step.pStored->lWidth : step.pLine->lWidth;
    const int64_t lLength = bDelete ? step.pStored->lLength : step.pLine->lLength;
    const char* pszId = bDelete ? step.pStored->szId : step.szId;
    std::string line =
        StringPrintf("{\"type\":\"change\",\"action\":\"%s\",\"name\":%s,\"width\":%" PRId64
                     ",\"length\":%" PRId64 ",\"id\":%s",
                     step.action == ImportAction::kAdd ? "add"
                     : bDelete                         ? "delete"
                                                       : "replace",
                     JsonString(pszName).c_str(), lWidth, lLength, JsonString(pszId).c_str());
    if (!bDelete && step.pStored != nullptr && strcmp(step.pStored->szId, step.szId) != 0) {
      line += ",\"old_id\":" + JsonString(step.pStored->szId);
    }
    if (!bDelete && step.LosesFileId()) {
      line += ",\"file_id\":" + JsonString(step.pLine->szId) +
              ",\"new_id_reason\":" + JsonString(LostIdReason(step));
    }
    puts((line + "}").c_str());
  }
  if (queue.bReported) {
    printf("{\"type\":\"cups_queue\",\"queue\":%s,\"added\":%" PRId64 ",\"removed\":%" PRId64
           ",\"kept\":%" PRId64 "}\n",
           printer.c_str(), queue.lAdded, queue.lRemoved, queue.lKept);
  }
  printf("{\"type\":\"summary\",\"queue\":%s,\"dry_run\":%s,\"added\":%" PRId64
         ",\"replaced\":%" PRId64 ",\"deleted\":%" PRId64 ",\"unchanged\":%" PRId64 "}\n",
         printer.c_str(), run.request.bDryRun ? "true" : "false", plan.lAdded, plan.lReplaced,
         plan.lDeleted, plan.lUnchanged);
}

// --import, once the file is read: makes the model's formats those of the
// file (and only those with --prune) in one change, and prints "<queue>: N
// added, M replaced, K deleted, L unchanged" after a line for each format
// that gets a new ID although its line gives one (PrintLostIds); with
// --dry-run it changes nothing and prints "add <name>", "replace <name>" or
// "delete <name>" for each format first. Before the summary, "<queue>: CUPS
// queue: N added, M removed, K kept" says what the queue's PPD needed (a dry
// run: would need) to hold exactly the model's formats, where the queue is a
// CUPS queue with a PPD. Returns the exit status: 0; -1 when the companion
// failed or refused the queue (its lines say why), or with the errno line
// when a data file could not be read or changed.
//
// Every run hands the queue the model's formats after the import, also when
// no data file changes, so that a queue made anew is brought in step. A dry
// run asks the companion whether the queue would take them
// (CheckImportQueue) and ends as the real run would: a queue that refuses,
// or a companion that fails, ends it with the real run's lines and status,
// before it prints anything.
int ImportCommand(const LabelRun& run, const LabelFile& file) {
  StoredLabels stored;
  ImportPlan plan;
  if (ReadModelLabels(run.pszRoot, run.request.szModel, true, &stored) != 0) {
    SayDataFileFailure(errno);
    return -1;
  }
  const int nNames = CheckImportNames(run, file, stored);
  if (nNames != 0) return nNames;
  if (PlanImport(stored, file, run.request.bPrune, CurrentCreationTime(), &plan) != 0) {
    SayDataFileFailure(errno);
    return -1;
  }
  // The queue is asked on every run, whether or not a data file changes: it
  // may have been made anew since the formats were imported.
  QueueSyncCounts queue;
  ForwardedLines forwarded;
  if (run.request.bDryRun) {
    const LabelResult checked = CheckImportQueue(run, stored, plan, &queue, &forwarded);
    if (checked != kLabelDone) return Report(PaperToolCommand::kImport, checked, errno, run);
    if (!run.request.bJson) PrintDryRunSteps(plan);
  } else {
    const LabelResult result = plan.Changes()
                                   ? ApplyImport(run, stored, plan, &queue, &forwarded)
                                   : SyncImportQueue(run, stored, plan, &queue, &forwarded);
    if (result != kLabelDone) return Report(PaperToolCommand::kImport, result, errno, run);
  }
  if (run.request.bJson) {
    PrintImportJson(run, plan, queue);
    return 0;
  }
  PrintLostIds(plan);
  // The summary stays the last line, as scripts read it.
  if (queue.bReported) {
    printf("%s: CUPS queue: %" PRId64 " added, %" PRId64 " removed, %" PRId64 " kept\n",
           ShownText(run.request.szPrinter).c_str(), queue.lAdded, queue.lRemoved, queue.lKept);
  }
  printf("%s: %" PRId64 " added, %" PRId64 " replaced, %" PRId64 " deleted, %" PRId64
         " unchanged\n",
         ShownText(run.request.szPrinter).c_str(), plan.lAdded, plan.lReplaced, plan.lDeleted,
         plan.lUnchanged);
  return 0;
}

// The widest label the model's function file offers a tape for, into
// *plWidest (0: it lists no continuous tape, and any width of the tape table
// is taken). Returns 0, or the exit status after the errno line.
int ReadWidestTape(const LabelRun& run, int64_t* plWidest) {
  DataPath function;
  if (BuildDataPath(&function, run.pszRoot, run.request.szModel, DataFile::kFunction) != 0 ||
      WidestContinuousTape(function.sz, plWidest) != 0) {
    return Report(PaperToolCommand::kAdd, kLabelFileFailed, errno, run);
  }
  return 0;
}

// The refusal of a width the model has no tape for.
std::string WidthRefusal(const LabelRun& run, int64_t lWidest) {
  return std::string(run.request.szModel) + " takes labels up to " + std::to_string(lWidest) +
         " mm wide";
}

// Refuses an add whose width no tape of the model can print: 2 after one
// line on standard error; 0 to go on; the errno line's status when the
// function file cannot be read.
int CheckAddWidth(const LabelRun& run) {
  int64_t lWidest = 0;
  const int nStatus = ReadWidestTape(run, &lWidest);
  if (nStatus != 0 || lWidest == 0 || run.request.lWidth <= lWidest) return nStatus;
  fprintf(stderr, "%s: -w %" PRId64 ": %s\n", run.pszProgram, run.request.lWidth,
          WidthRefusal(run, lWidest).c_str());
  return kPaperToolRefused;
}

// The same for each line of a file to import: one line each, as the file's
// invalid lines are shown.
int CheckImportWidths(const LabelRun& run, const LabelFile& file) {
  int64_t lWidest = 0;
  const int nStatus = ReadWidestTape(run, &lWidest);
  if (nStatus != 0 || lWidest == 0) return nStatus;
  const std::string shown = ShownText(run.request.szImportFile);
  bool bRefused = false;
  for (const LabelFileLine& line : file.lines) {
    if (line.lWidth <= lWidest) continue;
    fprintf(stderr, "%s:%" PRId64 ": %" PRId64 " mm: %s\n", shown.c_str(), line.lLine, line.lWidth,
            WidthRefusal(run, lWidest).c_str());
    bRefused = true;
  }
  return bRefused ? kPaperToolRefused : 0;
}

// The commands that change the model's files, or hand its formats to the
// queue, hold the model's lock, the one the settings tool takes too, in
// *pLock from before the first read to after the last rename (modellock.h).
// Under it a change that a killed run committed is finished before anything
// is read, and one it had not committed is thrown away; then every data file
// must be one the run may use, before the queue is asked anything. Returns 0
// to go on, or the exit status after the errno line.
int LockModel(const LabelRun& run, PaperToolCommand command, ModelLock* pLock) {
  if (command != PaperToolCommand::kAdd && command != PaperToolCommand::kDelete &&
      command != PaperToolCommand::kSync && command != PaperToolCommand::kImport) {
    return 0;
  }
  DataPath directory;
  if (BuildDataDirectoryPath(&directory, run.pszRoot, run.request.szModel) != 0) return 0;
  pLock->Acquire(run.request.szModel, directory.sz, nullptr);
  if (RecoverModelChange(run.pszRoot, run.request.szModel) < 0 ||
      (command != PaperToolCommand::kSync &&
       CheckDataFilesForChange(run.pszRoot, run.request.szModel) != 0)) {
    return Report(command, kLabelFileFailed, errno, run);
  }
  return 0;
}

}  // namespace

int RunPaperTool(int argc, char** argv, const char* pszRoot) {
  const char* pszInvocation = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  SetProgramName(pszInvocation);
  LabelRun run;
  run.pszProgram = ProgramName();
  run.pszRoot = pszRoot;
  // Every text field starts empty and every number at 0.
  LabelFormatRequest& request = run.request;
  memset(&request, 0, sizeof request);

  // The model comes first: without one the arguments are not looked at.
  const ModelInfo* pModel = FindLabelModel(pszInvocation);
  if (pModel == nullptr) {
    PrintInvalidProgramName(pszInvocation);
    return kPaperToolRefused;
  }
  snprintf(request.szModel, sizeof request.szModel, "%s", pModel->pszDirectory);

  const PaperToolArgs args = ParsePaperToolArgs(argc, argv, &request);
  const PaperToolCommand command = args.command;
  ModelLock lock;
  // The file to import is read, and found valid, before the lock is taken:
  // a slow pipe does not hold up the model's other users.
  LabelFile importFile;
  if (command == PaperToolCommand::kImport) {
    const int nRead = ReadImportFile(run, &importFile);
    if (nRead != 0) return nRead;
  }
  const int nLocked = LockModel(run, command, &lock);
  if (nLocked != 0) return nLocked;
  switch (command) {
    case PaperToolCommand::kUsage:
      PrintPaperToolUsage(request);
      return 0;

    case PaperToolCommand::kHelp:
      PrintPaperToolUsage(request);
      PrintPaperToolHelp(request);
      return 0;

    case PaperToolCommand::kVersion:
      return PrintVersion(stdout, pszRoot);

    case PaperToolCommand::kRefused:
      // The usage text as always, and on standard error what was refused.
      PrintPaperToolUsage(request);
      fflush(stdout);
      fprintf(stderr, "%s: %s\n", run.pszProgram, RefusalMessage(args, argc, argv).c_str());
      return kPaperToolRefused;

    case PaperToolCommand::kAdd: {
      // Adding replaces a format of the same name. A failed add, of a data
      // file or of the companion tool, is a failure.
      ReportReadShort(run, args, argv);
      const int nName = CheckAddName(run);
      if (nName != 0) return nName;
      const int nWidth = CheckAddWidth(run);
      if (nWidth != 0) return nWidth;
      const LabelResult result = ReplaceLabelFormat(run);
      return Report(command, result, errno, run);
    }

    case PaperToolCommand::kDelete: {
      const LabelResult result = DeleteLabelFormat(run);
      return Report(command, result, errno, run);
    }

    case PaperToolCommand::kSync:
      return SyncCommand(run);

    case PaperToolCommand::kExport:
      return ExportCommand(run);

    case PaperToolCommand::kImport: {
      const int nWidths = CheckImportWidths(run, importFile);
      if (nWidths != 0) return nWidths;
      return ImportCommand(run, importFile);
    }
  }
  return 0;
}
