// The PPD editing on PPDs that nobody here wrote: CUPS' PPD compiler builds
// every printer of CUPS' sample driver file, label printers among them, in
// several languages, and cupstestppd judges each PPD before and after a size
// is added. A size must cost no check that the driver's PPD passed, also
// once it was made the default and is replaced, and a delete must give back
// the compiler's bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "ppd_edit.h"
#include "ppd_test_support.h"

namespace {

namespace fs = std::filesystem;

// The languages the compiler writes; "pt" with "pt_BR", since cupstestppd
// wants the base language of every regional one.
const char kLanguages[] = "en,de,fr,pt,pt_BR,zh_CN";

std::string Quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

struct Outcome {
  int status = -1;  // the exit status, -1 when the program did not end normally
  std::string output;
};

// Runs `command` through the shell, its standard output and error together.
Outcome RunCommand(const std::string& command) {
  Outcome run;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  std::size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
  const int wait_status = pclose(pipe);
  if (wait_status != -1 && WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
  return run;
}

bool ReadWhole(const fs::path& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteWhole(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  return !out.fail();
}

// cupstestppd's verdict on `path`. The filters that the sample drivers name
// need not be installed here, so their absence is not counted.
Outcome TestPpd(const fs::path& path) {
  return RunCommand(Quoted(CUPSTESTPPD) + " -I filters " + Quoted(path.string()));
}

bool IsProgram(const char* path) { return access(path, X_OK) == 0; }

TEST(PpdcSamples, AddedSizesPassCupstestppdAndDeleteRestoresTheBytes) {
  // CI installs these; a machine without them must not pass the test unseen.
  ASSERT_TRUE(IsProgram(PPDC)) << "ppdc not found (\"" << PPDC
                               << "\"): install cups-ppdc and configure again";
  ASSERT_TRUE(IsProgram(CUPSTESTPPD)) << "cupstestppd not found (\"" << CUPSTESTPPD
                                      << "\"): install cups-client and configure again";
  ASSERT_EQ(access(SAMPLE_DRV, R_OK), 0) << "CUPS' sample driver file not found (\"" << SAMPLE_DRV
                                         << "\"): install cups-common and configure again";

  const fs::path work = WORK_DIR;
  std::error_code error;
  fs::remove_all(work, error);
  ASSERT_FALSE(error) << error.message();
  ASSERT_TRUE(fs::create_directories(work / "ppd") && fs::create_directories(work / "edited") &&
              fs::create_directories(work / "replaced"));
  const Outcome compiled = RunCommand(Quoted(PPDC) + " -d " + Quoted((work / "ppd").string()) +
                                      " -l " + kLanguages + " " + Quoted(SAMPLE_DRV));
  ASSERT_EQ(compiled.status, 0) << compiled.output;

  std::vector<fs::path> ppds;
  for (const fs::directory_entry& entry : fs::directory_iterator(work / "ppd")) {
    if (entry.path().extension() == ".ppd") ppds.push_back(entry.path());
  }
  std::sort(ppds.begin(), ppds.end());
  ASSERT_GE(ppds.size(), 3u) << compiled.output;

  LabelSize size;
  size.id = "SvL_62X1_____035005A7CCCC";
  // ASCII, with characters that the translation text must escape: cupstestppd
  // wants the main text of a PPD with languages in ASCII.
  size.name = "Box 62/90: <L>";
  size.width_mm = 62;
  size.length_mm = 90;
  LabelSize replacement = size;
  replacement.id = "SvL_62X1_____035006E7DDDD";
  replacement.length_mm = 110;
  int passed_before = 0;
  for (const fs::path& path : ppds) {
    SCOPED_TRACE(path.filename().string());
    std::string original;
    ASSERT_TRUE(ReadWhole(path, &original));
    // The compiler wrote the languages it was asked for.
    ASSERT_NE(original.find("*cupsLanguages: \"en de fr pt pt_BR zh_CN\""), std::string::npos);
    const Outcome before = TestPpd(path);
    ASSERT_NE(before.status, -1) << before.output;

    std::string added;
    ASSERT_EQ(AddLabelSize(original, size, &added), CompanionStatus::kDone);
    const fs::path edited = work / "edited" / path.filename();
    ASSERT_TRUE(WriteWhole(edited, added));
    const Outcome after = TestPpd(edited);
    if (before.status == 0) {
      ++passed_before;
      EXPECT_EQ(after.status, 0) << "before:\n" << before.output << "after:\n" << after.output;
    }
    const std::set<std::string> known = FailureLines(before.output);
    for (const std::string& line : FailureLines(after.output)) {
      EXPECT_EQ(known.count(line), 1u) << "new failure: " << line;
    }

    std::string deleted;
    EXPECT_EQ(DeleteLabelSize(added, size.name, &deleted), 1);
    EXPECT_TRUE(deleted == original) << "a delete did not give back the compiler's bytes";

    // Made the queue's default, then replaced under a new ID: the defaults
    // go back to the compiler's, which cupstestppd finds sound; deleted, the
    // compiler's bytes come back.
    const std::string chosen = WithDefaults(added, size.id);
    ASSERT_NE(chosen, added) << "the PPD has no defaults to choose";
    std::string replaced;
    ASSERT_EQ(AddLabelSize(chosen, replacement, &replaced), CompanionStatus::kDone);
    const fs::path replaced_path = work / "replaced" / path.filename();
    ASSERT_TRUE(WriteWhole(replaced_path, replaced));
    const Outcome after_replace = TestPpd(replaced_path);
    if (before.status == 0) {
      EXPECT_EQ(after_replace.status, 0) << "before:\n"
                                         << before.output << "after:\n"
                                         << after_replace.output;
    }
    for (const std::string& line : FailureLines(after_replace.output)) {
      EXPECT_EQ(known.count(line), 1u) << "new failure after a replace: " << line;
    }
    std::string deleted_chosen;
    EXPECT_EQ(DeleteLabelSize(chosen, size.name, &deleted_chosen), 1);
    EXPECT_TRUE(deleted_chosen == original)
        << "a delete of the default size did not give back the compiler's bytes";
  }
  // The test proves something only if the compiler's PPDs pass to begin with.
  EXPECT_GE(passed_before, 3) << "too few of the compiler's PPDs pass cupstestppd";
}

}  // namespace
