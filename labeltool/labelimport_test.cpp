#include "labelimport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "labelgeometry.h"
#include "labelsize.h"
#include "test_support.h"

namespace {

// A format: of the model, of a label format file's line (an empty ID: the
// line gives none) or of the model after a plan.
struct Format {
  std::string name;
  int64_t width;
  int64_t length;
  std::string id;
};

LabelFormat FormatFor(const std::string& name, int64_t width, int64_t length) {
  LabelFormat format;
  format.name = name;
  const char* pszTapeCode = FindTapeCode(name.c_str(), width);
  format.pszTapeCode = pszTapeCode != nullptr ? pszTapeCode : "";
  format.lWidth = width;
  format.lLength = length;
  return format;
}

// The ID an add of the format makes at microsecond `time`.
std::string IdFor(const std::string& name, int64_t width, int64_t length, int64_t time) {
  char szId[kIdFormatBufferSize];
  FormatCustomLabelId(szId, FormatFor(name, width, length), CreationTime{0, time});
  return szId;
}

// A model's function file and paperinf in the directory `dir`, holding the
// formats given, and what the import reads of them.
class Model {
 public:
  explicit Model(const std::string& dir) : dir_(dir) {}
  // Writes the formats and reads them back. False when they do not read back
  // as given.
  bool Hold(const std::vector<Format>& formats) {
    std::string function = "[CustomTape]\n", paperinf = "29x90:\t306\t991\n";
    char szLine[256];
    for (const Format& format : formats) {
      function += format.id + "/" + format.name + "\n";
      FormatPaperinfLine(szLine, sizeof szLine, format.id.c_str(),
                         FormatFor(format.name, format.width, format.length));
      paperinf += szLine;
    }
    const std::string functionPath = dir_ + "/func", paperinfPath = dir_ + "/paperinf";
    WriteWholeFile(functionPath, function);
    WriteWholeFile(paperinfPath, paperinf);
    return ReadStoredLabels(functionPath.c_str(), paperinfPath.c_str(), &stored_) == 0 &&
           stored_.unsized.empty() && stored_.labels.size() == formats.size();
  }
  const StoredLabels& stored() const { return stored_; }

 private:
  std::string dir_;
  StoredLabels stored_;
};

// The label format file of `lines`, read.
bool ReadLines(const std::vector<Format>& lines, LabelFile* pFile) {
  std::string text;
  for (const Format& line : lines) {
    text += line.name + "\t" + std::to_string(line.width) + "\t" + std::to_string(line.length) +
            (line.id.empty() ? "" : "\t" + line.id) + "\n";
  }
  FILE* in = tmpfile();
  if (in == nullptr) return false;
  const bool bRead = fwrite(text.data(), 1, text.size(), in) == text.size() &&
                     fseek(in, 0, SEEK_SET) == 0 && ReadLabelFile(in, pFile) == kLabelFileRead &&
                     pFile->lInvalidLines == 0 && pFile->lines.size() == lines.size();
  fclose(in);
  return bRead;
}

std::vector<Format> FormatsOf(const std::vector<StoredLabel>& labels) {
  std::vector<Format> formats;
  for (const StoredLabel& label : labels) {
    formats.push_back(Format{label.szName, label.lWidth, label.lLength, label.szId});
  }
  return formats;
}

std::string Describe(const std::vector<Format>& formats) {
  std::string text;
  for (const Format& f : formats) {
    text += f.name + " " + std::to_string(f.width) + "x" + std::to_string(f.length) + " " +
            (f.id.empty() ? "-" : f.id) + "\n";
  }
  return text;
}

constexpr CreationTime kNow{1700000000, 123456};

// Plans the import of `lines` into a model holding `formats`, checks what
// holds for every plan, and imports the same lines again into the model the
// plan leaves: that plan must change nothing. Returns the model after the
// first plan.
std::vector<Format> ImportTwice(const std::vector<Format>& formats,
                                const std::vector<Format>& lines, bool bPrune,
                                ImportPlan* pFirst = nullptr) {
  static const TempDir dir("labelimport");
  const std::string what = "model:\n" + Describe(formats) + "file" + (bPrune ? " (pruned)" : "") +
                           ":\n" + Describe(lines);
  Model model(dir.path());
  LabelFile file;
  ImportPlan plan;
  if (!model.Hold(formats) || !ReadLines(lines, &file) ||
      PlanImport(model.stored(), file, bPrune, kNow, &plan) != 0) {
    ADD_FAILURE() << what;
    return {};
  }
  const std::vector<Format> after = FormatsOf(LabelsAfterImport(model.stored(), plan));
  const std::string got = what + "after:\n" + Describe(after);

  // Every line's format is there with the line's size, and no two formats
  // share an ID.
  std::map<std::string, const Format*> byName, byId;
  for (const Format& f : after) {
    EXPECT_TRUE(byName.emplace(f.name, &f).second) << got;
    EXPECT_TRUE(byId.emplace(f.id, &f).second) << got;
  }
  for (const Format& line : lines) {
    const auto found = byName.find(line.name);
    if (found == byName.end()) {
      ADD_FAILURE() << line.name << " is missing\n" << got;
      continue;
    }
    EXPECT_EQ(found->second->width, line.width) << got;
    EXPECT_EQ(found->second->length, line.length) << got;
    // An ID the line could have had and did not get, another format has.
    const bool bFits =
        !line.id.empty() &&
        LabelIdFitsFormat(line.id.c_str(), FormatFor(line.name, line.width, line.length));
    if (bFits && found->second->id != line.id) {
      const auto holder = byId.find(line.id);
      EXPECT_TRUE(holder != byId.end() && holder->second->name != line.name)
          << line.name << " lacks " << line.id << "\n"
          << got;
    }
  }
  if (bPrune) {
    EXPECT_EQ(after.size(), lines.size()) << got;
  }
  int64_t lChanged = 0;
  for (const ImportStep& step : plan.steps) lChanged += step.action != ImportAction::kUnchanged;
  EXPECT_EQ(plan.lAdded + plan.lReplaced + plan.lDeleted, lChanged) << got;

  // The same import again finds nothing to do.
  Model again(dir.path());
  ImportPlan second;
  EXPECT_TRUE(again.Hold(after)) << got;
  EXPECT_EQ(PlanImport(again.stored(), file, bPrune, CreationTime{kNow.lSeconds + 7, 99}, &second),
            0);
  EXPECT_FALSE(second.Changes()) << got << "the second import: " << second.lAdded << " added, "
                                 << second.lReplaced << " replaced, " << second.lDeleted
                                 << " deleted";
  if (pFirst != nullptr) *pFirst = plan;
  return after;
}

// The ID of `name` in `formats`, or "<none>".
std::string IdOf(const std::vector<Format>& formats, const std::string& name) {
  for (const Format& f : formats) {
    if (f.name == name) return f.id;
  }
  return "<none>";
}

// The whole file is planned at once: an ID that a format gives up, by being
// replaced, pruned or taking another ID, goes to the line that asks for it,
// wherever that line stands, so that the same import again changes nothing.
TEST(LabelImportTest, AnIdAFormatGivesUpGoesToTheLineThatAsksForIt) {
  // One-byte names of one size share their IDs' fields but the time.
  const std::string x = IdFor("A", 29, 70, 1), y = IdFor("A", 29, 70, 2);
  const std::string z = IdFor("A", 29, 70, 3), w = IdFor("A", 29, 70, 4);
  const std::string wide = IdFor("A", 62, 80, 5), wide2 = IdFor("A", 62, 80, 6);
  const std::string kNew = "new";  // a new ID: none of the model's or the file's
  const struct {
    const char* what;
    std::vector<Format> model;
    std::vector<Format> file;
    bool bPrune;
    std::vector<std::pair<std::string, std::string>> ids;  // name and the ID it has after
    int64_t added, replaced, deleted, unchanged;
  } cases[] = {
      {"a replaced format's ID, for a later line",
       {{"A", 29, 70, x}},
       {{"A", 29, 90, ""}, {"B", 29, 70, x}},
       false,
       {{"A", kNew}, {"B", x}},
       1,
       1,
       0,
       0},
      {"a replaced format's ID, for an earlier line",
       {{"A", 29, 70, x}},
       {{"B", 29, 70, x}, {"A", 29, 90, x}},
       false,
       {{"A", kNew}, {"B", x}},
       1,
       1,
       0,
       0},
      {"a pruned format's ID",
       {{"A", 62, 80, wide}, {"B", 62, 80, wide2}},
       {{"A", 62, 80, wide2}},
       true,
       {{"A", wide2}},
       0,
       1,
       1,
       0},
      {"a pruned format's ID, for a new format",
       {{"A", 62, 80, wide}},
       {{"C", 62, 80, wide}},
       true,
       {{"C", wide}},
       1,
       0,
       1,
       0},
      {"the ID a format of the same size gives up for another",
       {{"A", 29, 70, x}, {"C", 29, 70, y}},
       {{"C", 29, 70, x}, {"A", 29, 70, z}},
       false,
       {{"A", z}, {"C", x}},
       0,
       2,
       0,
       0},
      {"a chain against the file's order",
       {{"A", 29, 70, x}, {"C", 29, 70, y}, {"D", 29, 70, w}},
       {{"D", 29, 70, y}, {"C", 29, 70, x}, {"A", 29, 70, z}},
       false,
       {{"A", z}, {"C", x}, {"D", y}},
       0,
       3,
       0,
       0},
      {"a chain ending at a replaced format",
       {{"A", 29, 70, x}, {"C", 29, 70, y}},
       {{"C", 29, 70, x}, {"E", 29, 70, y}, {"A", 29, 71, ""}},
       false,
       {{"A", kNew}, {"C", x}, {"E", y}},
       1,
       2,
       0,
       0},
      {"two formats asking for each other's IDs keep their own",
       {{"A", 29, 70, x}, {"C", 29, 70, y}},
       {{"A", 29, 70, y}, {"C", 29, 70, x}},
       false,
       {{"A", x}, {"C", y}},
       0,
       0,
       0,
       2},
      {"the first of two lines asking for one ID",
       {},
       {{"M", 29, 70, z}, {"N", 29, 70, z}},
       false,
       {{"M", z}, {"N", kNew}},
       2,
       0,
       0,
       0},
      {"a format replaced under its own ID keeps it",
       {{"A", 29, 70, x}},
       {{"B", 29, 70, x}, {"A", 29, 4166, x}},
       false,
       {{"A", x}, {"B", kNew}},
       1,
       1,
       0,
       0},
      {"a format the file does not name keeps its ID",
       {{"A", 62, 80, wide}, {"B", 62, 80, wide2}},
       {{"A", 62, 80, wide2}},
       false,
       {{"A", wide}, {"B", wide2}},
       0,
       0,
       0,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ImportPlan plan;
    const std::vector<Format> after = ImportTwice(c.model, c.file, c.bPrune, &plan);
    EXPECT_EQ(plan.lAdded, c.added);
    EXPECT_EQ(plan.lReplaced, c.replaced);
    EXPECT_EQ(plan.lDeleted, c.deleted);
    EXPECT_EQ(plan.lUnchanged, c.unchanged);
    std::set<std::string> known;
    for (const Format& f : c.model) known.insert(f.id);
    for (const Format& f : c.file) known.insert(f.id);
    for (const auto& named : c.ids) {
      const std::string id = IdOf(after, named.first);
      if (named.second == kNew) {
        const Format* pLine = nullptr;
        for (const Format& line : c.file) pLine = line.name == named.first ? &line : pLine;
        ASSERT_NE(pLine, nullptr) << named.first;
        const std::string own = IdFor(pLine->name, pLine->width, pLine->length, 0);
        EXPECT_TRUE(IsNewLabelId(id, own.substr(0, 20)) && known.count(id) == 0)
            << named.first << ": " << id;
      } else {
        EXPECT_EQ(id, named.second) << named.first;
      }
    }
  }
}

// Whatever the model and the file hold, the plan is a fixed point: models and
// files drawn at random from few names, sizes and IDs, so that lines ask for
// IDs that other formats hold, give up or ask for too.
TEST(LabelImportTest, AnImportOfTheSameFileAgainChangesNothing) {
  std::mt19937 random(20260301);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  const std::string names[] = {"A", "B", "C", "D", "E", "F", "Gg"};
  const int64_t sizes[][2] = {{29, 70}, {29, 90}, {62, 80}, {29, 4166}};
  // IDs of every size for one-byte names: each fits the lines of its size.
  std::vector<std::string> ids;
  for (const auto& size : sizes) {
    for (int64_t t = 1; t <= 4; ++t) ids.push_back(IdFor("A", size[0], size[1], t));
  }
  for (int nCase = 0; nCase < 1000; ++nCase) {
    std::vector<Format> model, lines;
    std::set<std::string> modelNames, modelIds, lineNames;
    for (size_t n = pick(6); n > 0; --n) {
      const std::string& name = names[pick(std::size(names))];
      const auto& size = sizes[pick(std::size(sizes))];
      const std::string id = IdFor(name, size[0], size[1], static_cast<int64_t>(1 + pick(4)));
      if (!modelNames.insert(name).second || !modelIds.insert(id).second) continue;
      model.push_back(Format{name, size[0], size[1], id});
    }
    for (size_t n = pick(7); n > 0; --n) {
      const std::string& name = names[pick(std::size(names))];
      if (!lineNames.insert(name).second) continue;
      const auto& size = sizes[pick(std::size(sizes))];
      std::string id;
      const size_t nChoice = pick(4);
      if (nChoice == 1) id = ids[pick(ids.size())];
      if (nChoice == 2 && !model.empty()) id = model[pick(model.size())].id;
      if (nChoice == 3) id = IdOf(model, name) == "<none>" ? "" : IdOf(model, name);
      lines.push_back(Format{name, size[0], size[1], id});
    }
    ImportTwice(model, lines, pick(2) == 1);
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "case " << nCase;
      return;
    }
  }
}

}  // namespace
