// The shipped sample data of every model works with both tools: the settings
// tool lists it, accepts every item and range bound it offers and refuses what
// it does not offer; the label tool adds and deletes a format on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "models.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string kRoot = E2E_ROOT;
const std::string kData = SAMPLE_DATA_DIR;

// Every model of the registry, and those with a label format tool.
std::vector<std::string> ModelDirectories(bool bLabelToolOnly) {
  std::vector<std::string> models;
  for (size_t i = 0; i < kModelCount; ++i) {
    if (!bLabelToolOnly || kModelTable[i].bHasLabelTool) {
      models.push_back(kModelTable[i].pszDirectory);
    }
  }
  return models;
}
const std::vector<std::string> kSettingsModels = ModelDirectories(false);
const std::vector<std::string> kLabelModels = ModelDirectories(true);

const std::map<std::string, std::string> kOptionOfKey = {
    {"Copies", "-copy"},          {"Collate", "-collate"},
    {"CutLabel", "-cutlabel"},    {"CutAtEnd", "-cutend"},
    {"Trimtape", "-trimtape"},    {"Compress", "-compress"},
    {"Vladst", "-vladst"},        {"Brightness", "-brit"},
    {"Contrast", "-cont"},        {"Halftone", "-half"},
    {"MirrorPrinting", "-mirro"}, {"Quality", "-quality"},
    {"Resolution", "-reso"},      {"Feed", "-feed"},
    {"MediaSize", "-media"}};

const std::vector<std::string> kMediaSizes = {
    "17x54",   "17x87",    "23x23",     "29x90",   "38x90", "39x48",  "52x29", "62x29",
    "62x100",  "102x51",   "102x152",   "103x164", "12Dia", "24Dia",  "58Dia", "12X1",
    "29X1",    "38X1",     "50X1",      "54X1",    "62X1",  "DT90X1", "102X1", "103X1",
    "DT102X1", "DT102x51", "DT102x152", "29x42",   "60x86"};

using Pair = std::pair<std::string, std::string>;

// What the function file offers: every value of its list entries and the bounds
// of its ranges, which the tool must accept; and each range bound plus one,
// which it must refuse as out of range.
struct Offer {
  std::vector<Pair> accepted;
  std::vector<Pair> out_of_range;
  std::vector<std::string> media;
};

Offer OffersOf(const std::string& func_text) {
  Offer offer;
  std::istringstream in(func_text);
  std::string line;
  bool selection = false;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      selection = line == "[SelectionItem]";
      continue;
    }
    size_t eq = line.find('=');
    if (!selection || eq == std::string::npos) continue;
    auto option = kOptionOfKey.find(line.substr(0, eq));
    if (option == kOptionOfKey.end()) continue;                     // AutoCut: not settable
    std::string value = line.substr(eq + 2, line.size() - eq - 3);  // inside the braces
    if (value[0] == '"') {
      size_t tilde = value.find('~');
      int low = std::stoi(value.substr(1, tilde - 1));
      int high = std::stoi(value.substr(tilde + 1));
      offer.accepted.push_back({option->second, std::to_string(low)});
      offer.accepted.push_back({option->second, std::to_string(high)});
      offer.out_of_range.push_back({option->second, std::to_string(high + 1)});
    } else {
      std::istringstream items(value);
      std::string item;
      while (std::getline(items, item, ',')) {
        offer.accepted.push_back({option->second, item});
        if (option->second == "-media") offer.media.push_back(item);
      }
    }
  }
  return offer;
}

class SampleDataTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ResetDirectory(kRoot);
    fs::create_directories(Inf());
    for (const auto& file : fs::directory_iterator(kData + "/" + Model())) {
      fs::copy_file(file.path(), Inf() + file.path().filename().string());
    }
  }
  static std::string Model() { return GetParam(); }
  static std::string Inf() { return kRoot + "/" + Model() + "/bin/inf/"; }
  static RunResult Settings(std::vector<std::string> args) {
    args.insert(args.begin(), "svconflpr_" + Model());
    return RunProgram(SETTINGS_EXE, args);
  }
};

class SettingsSampleTest : public SampleDataTest {};

TEST_P(SettingsSampleTest, ListsAcceptsAndRefuses) {
  RunResult listing = Settings({"-P", "lp0"});
  ASSERT_EQ(listing.status, 0) << listing.err;
  EXPECT_NE(listing.out.find(" -media : MediaSize\n"), std::string::npos);

  Offer offer = OffersOf(ReadWholeFile(Inf() + "sv" + Model() + "func"));
  ASSERT_GT(offer.accepted.size(), 20u);
  for (const auto& [option, value] : offer.accepted) {
    RunResult r = Settings({"-P", "lp0", option, value});
    EXPECT_EQ(r.status, 0) << option << " " << value << ": " << r.err;
  }
  for (const auto& [option, value] : offer.out_of_range) {
    EXPECT_EQ(Settings({"-P", "lp0", option, value}).status, 12) << option << " " << value;
  }
  // Every model leaves some standard media size out; the tool refuses it.
  std::string not_offered;
  for (const std::string& media : kMediaSizes) {
    bool offered = false;
    for (const std::string& m : offer.media) offered |= m == media;
    if (!offered) not_offered = media;
  }
  ASSERT_FALSE(not_offered.empty());
  RunResult refused = Settings({"-P", "lp0", "-media", not_offered});
  EXPECT_EQ(refused.status, 11);
  EXPECT_EQ(refused.err, "Error: -media " + not_offered + " :prohibited item is selected !!\n");
}

class LabelSampleTest : public SampleDataTest {};

TEST_P(LabelSampleTest, AddsAndDeletesAFormat) {
  fs::create_directories(kRoot + "/" + Model() + "/bin/lpd");
  fs::copy_file(COMPANION_EXE, kRoot + "/" + Model() + "/bin/lpd/svpapertoolcups");

  const std::string func = Inf() + "sv" + Model() + "func";
  const std::string before = ReadWholeFile(func);
  RunResult add = RunProgram(PAPERTOOL_EXE, {"svpapertoollpr_" + Model(), "-P", "lp0", "-n",
                                             "Sample Label", "-w", "29", "-h", "50"});
  ASSERT_EQ(add.status, 0) << add.out;
  EXPECT_NE(ReadWholeFile(func).find("/Sample Label\n"), std::string::npos);
  RunResult listing = Settings({"-P", "lp0"});
  EXPECT_NE(listing.out.find("   Sample Label : Sample Label\n"), std::string::npos);
  EXPECT_EQ(Settings({"-P", "lp0", "-media", "Sample Label"}).status, 0);

  // --show marks the chosen format among the media sizes, and one current
  // value on every line.
  const std::string rc = ReadWholeFile(Inf() + "sv" + Model() + "rc");
  RunResult show = Settings({"-P", "lp0", "--show"});
  EXPECT_EQ(show.status, 0) << show.err;
  const size_t media = show.out.find("\n-media/MediaSize: ");
  ASSERT_NE(media, std::string::npos) << show.out;
  EXPECT_EQ(show.out.substr(show.out.size() - 17), " *\"Sample Label\"\n") << show.out;
  std::istringstream lines(show.out);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    EXPECT_EQ(std::count(line.begin(), line.end(), '*'), 1) << line;
    ++count;
  }
  EXPECT_EQ(count, 15);
  EXPECT_EQ(ReadWholeFile(Inf() + "sv" + Model() + "rc"), rc);

  RunResult del =
      RunProgram(PAPERTOOL_EXE, {"svpapertoollpr_" + Model(), "-P", "lp0", "-d", "Sample Label"});
  ASSERT_EQ(del.status, 0) << del.out;
  EXPECT_EQ(ReadWholeFile(func), before);
  EXPECT_NE(ReadWholeFile(Inf() + "sv" + Model() + "rc").find("MediaSize=29x90\n"),
            std::string::npos);
}

// An upgrade's merge takes every line that holds the custom label mark for
// one of the administrator's (core/datamerge.h): no shipped data file, of
// this release or of an earlier one, holds it.
TEST(ShippedDataTest, HoldsNoCustomLabelMark) {
  size_t nFiles = 0;
  for (const std::string& dir : {kData, std::string(RELEASES_DIR)}) {
    if (!fs::is_directory(dir)) continue;
    for (const auto& file : fs::recursive_directory_iterator(dir)) {
      if (!file.is_regular_file() || file.path().extension() == ".md") continue;
      ++nFiles;
      EXPECT_EQ(ReadWholeFile(file.path().string()).find("SvL"), std::string::npos) << file.path();
    }
  }
  EXPECT_GE(nFiles, 4 * kSettingsModels.size());
}

INSTANTIATE_TEST_SUITE_P(EveryModel, SettingsSampleTest, ::testing::ValuesIn(kSettingsModels));
INSTANTIATE_TEST_SUITE_P(EveryModel, LabelSampleTest, ::testing::ValuesIn(kLabelModels));

}  // namespace
