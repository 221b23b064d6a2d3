// Fuzz target: the label tool's whole run on a command line decoded from the
// input (a byte for the program name and the companion's answer, then
// arguments separated by NUL bytes), against a data root in the scratch
// directory. A refused command line (status 2), an add of a new format under
// a media size's name (status 2) or a failed companion changes nothing; a
// delete that succeeds leaves no format of that name; an add that
// succeeds leaves exactly its entry; no staging file stays. An import is not
// run: its file would be any path the input names, or the fuzzer's own
// standard input (the label format file's reading has its target of its own).
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "commandline.h"
#include "fuzz_support.h"
#include "labelformat.h"
#include "labeltool.h"
#include "models.h"
#include "svfiletool.h"

namespace {

const std::string kBox = "SvL_62X1_____033E0507AAAA", kShelf = "SvL_29X1_____091D0467E240";
const std::string kFiles[4][2] = {
    {"svvx810func", "[SelectionItem]\nCopies={\"1~999\"}\n[CustomTape]\n" + kBox + "/Box\n" +
                        kShelf + "/Shelf Tag\n"},
    {"paperinfvx810",
     "29x90:\t306\t991\n" + kBox + "/Box:\t695\t872\n" + kShelf + "/Shelf Tag:\t306\t754"},
    {"svvx810rc", "[lp0]\nCopies=1\nMediaSize=" + kBox + "\n"},
    {"ImagingArea",
     "29x90:\t4.32\t8.40\t77.76\t246.39\n" + kBox + ":\t4.32\t8.40\t171.16\t218.03\n"},
};

const std::string& Root() {
  static const std::string root = fuzz::ScratchDir() + "/papertool";
  return root;
}
std::string Inf() { return Root() + "/vx810/bin/inf/"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const bool laid_out = [] {
    for (const char* dir : {"", "/vx810", "/vx810/bin", "/vx810/bin/inf", "/vx810/bin/lpd"}) {
      mkdir((Root() + dir).c_str(), 0755);
    }
    return true;
  }();
  (void)laid_out;
  for (const auto& file : kFiles) {
    fuzz::PutFile(Inf() + file[0], file[1]);
    unlink((Inf() + file[0] + ".$$$").c_str());
  }
  const bool companion_fails = (data[0] & 4) != 0;
  const std::string companion = Root() + "/vx810/bin/lpd/svpapertoolcups";
  unlink(companion.c_str());
  if (symlink(companion_fails ? "/bin/false" : "/bin/true", companion.c_str()) != 0) {
    fuzz::Fail("symlink", companion);
  }

  static const char* const kNames[] = {"svpapertoollpr_vx810", "svpapertoollpr_vx210",
                                       "svpapertoollpr", "/srv/810/tool"};
  std::vector<std::string> args = fuzz::SplitArguments(data + 1, size - 1, 16);
  std::vector<char*> argv;
  std::string name = kNames[data[0] % 4];
  argv.push_back(name.data());
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size() - 1);

  // What the command line asks for, as the tool will see it.
  LabelFormatRequest request;
  memset(&request, 0, sizeof request);
  const ModelInfo* model = FindLabelModel(name.c_str());
  // A name without a model is refused like a bad command line.
  PaperToolCommand command = PaperToolCommand::kRefused;
  if (model != nullptr) {
    snprintf(request.szModel, sizeof request.szModel, "%s", model->pszDirectory);
    command = ParsePaperToolArgs(argc, argv.data(), &request).command;
  }

  if (command == PaperToolCommand::kImport) return 0;
  const int status = RunPaperTool(argc, argv.data(), Root().c_str());

  FUZZ_CHECK(status == 0 || status == -1 || status == 2, std::to_string(status));
  bool unchanged = true;
  for (const auto& file : kFiles) {
    FUZZ_CHECK(!fuzz::Exists(Inf() + file[0] + ".$$$"), "staging file left");
    unchanged = unchanged && fuzz::GetFile(Inf() + file[0]) == file[1];
  }
  const bool ours = model != nullptr && strcmp(model->pszDirectory, "vx810") == 0;
  // No format here has a media size's name: an add under one is refused, once
  // the model's files are read.
  if (ours && command == PaperToolCommand::kAdd && IsMediaSizeName(request.szName)) {
    command = PaperToolCommand::kRefused;
  }
  const bool changes = command == PaperToolCommand::kAdd || command == PaperToolCommand::kDelete;
  // A sync asks the companion too; it and an export read the model's files.
  const bool asks = changes || command == PaperToolCommand::kSync;
  const bool reads = asks || command == PaperToolCommand::kExport;
  if (!changes || !ours || companion_fails) {
    FUZZ_CHECK(unchanged, "files changed by a run that may change none");
    // Another model has neither files nor a companion here.
    const int expected = command == PaperToolCommand::kRefused ? 2
                         : reads && !ours                      ? -1
                         : asks && companion_fails             ? -1
                                                               : 0;
    FUZZ_CHECK(status == expected, "status " + std::to_string(status));
    return 0;
  }
  FUZZ_CHECK(status == 0, "a run on intact files failed");
  char id[kIdBufferSize] = "";
  const int found = FindCustomLabelId((Inf() + "svvx810func").c_str(), request.szName, id);
  if (command == PaperToolCommand::kDelete) {
    FUZZ_CHECK(found == 0, std::string("still there: ") + request.szName);
  } else {
    FUZZ_CHECK(found == 1 && strncmp(id + 3, request.szTapeCode, 10) == 0, request.szName);
    const std::string paperinf = fuzz::GetFile(Inf() + "paperinfvx810");
    FUZZ_CHECK(paperinf.find(std::string(id) + "/" + request.szName + ":\t") != std::string::npos,
               "paperinf");
  }
  return 0;
}
