// Fuzz target: the settings tool's whole run on a command line decoded from
// the input (a program name byte, then arguments separated by NUL bytes),
// against a data root in the scratch directory. Every "-rcfile" value is
// mapped onto a path inside it. A refused run leaves every file as it was; an
// accepted one leaves an rc file that reads back; no staging file stays.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "settingstool.h"
#include "svfiletool.h"

namespace {

const std::string kFunc =
    "# function file\n[SelectionItem]\nCopies={\"1~999\"}\nCutLabel={\"1~99\"}\n"
    "Brightness={\"-5~5\"}\nCollate={OFF,ON}\nHalftone={ERROR,BINARY}\n"
    "MediaSize={29x90,62x29,62x100,102x152,62X1}\n[CustomTape]\n"
    "SvL_62X1_____093E01D7E240/Shelf Tag\nSvL_29X1_____031D0467E240/Box\n";
const std::string kRc =
    "[lp0]\nCopies=1\nCollate=OFF\nCutLabel=1\nCutAtEnd=ON\nBrightness=0\nHalftone=ERROR\n"
    "MediaSize=SvL_29X1_____031D0467E240\n";

const std::string& Root() {
  static const std::string root = fuzz::ScratchDir() + "/settings";
  return root;
}
std::string Inf(const std::string& model) { return Root() + "/" + model + "/bin/inf/"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const bool laid_out = [] {
    mkdir(Root().c_str(), 0755);
    for (const char* dir : {"/vx810", "/vx810/bin", "/vx810/bin/inf", "/vx210", "/vx210/bin",
                            "/vx210/bin/inf", "/dir.rc"}) {
      mkdir((Root() + dir).c_str(), 0755);
    }
    fuzz::PutFile(Inf("vx810") + "svvx810func", kFunc);
    fuzz::PutFile(Inf("vx210") + "svvx210func", kFunc);  // and no rc file
    return true;
  }();
  (void)laid_out;
  const std::string rc = Inf("vx810") + "svvx810rc", alt = Root() + "/alt.rc";
  fuzz::PutFile(rc, kRc);
  fuzz::PutFile(alt, kRc);

  static const char* const kNames[] = {"svconflpr_vx810", "svconflpr_vx210",
                                       "/usr/bin/svconflpr_vx810", "svconflpr"};
  std::vector<std::string> args = fuzz::SplitArguments(data + 1, size - 1, 24);
  const std::vector<std::string> targets = {alt, Root() + "/missing/x.rc", Root() + "/dir.rc", rc};
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-rcfile") {
      args[i + 1] = targets[std::hash<std::string>()(args[i + 1]) % targets.size()];
    }
  }
  std::vector<char*> argv;
  std::string name = kNames[data[0] % 4];
  argv.push_back(name.data());
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  ResetSettings();
  const int status =
      RunSettingsTool(static_cast<int>(argv.size() - 1), argv.data(), Root().c_str());
  ResetSettings();

  FUZZ_CHECK(
      status == 0 || status == 1 || status == 2 || status == 5 || status == 11 || status == 12,
      std::to_string(status));
  for (const std::string& path : {rc, alt}) {
    FUZZ_CHECK(!fuzz::Exists(path + ".$$$"), "staging file left: " + path);
    const std::string now = fuzz::GetFile(path);
    if (status != 0) FUZZ_CHECK(now == kRc, "a refused run changed " + path);
    if (now == kRc) continue;
    FUZZ_CHECK(std::count(now.begin(), now.end(), '\n') == 16, now);
    LineInput input(fuzz::MemoryFile(now));
    ResetSettings();
    FUZZ_CHECK(ReadRcStream(input, path.c_str(), &g_RcInfo) == 0,
               "the rewritten rc file does not read back");
    ResetSettings();
  }
  return 0;
}
