// Registering label sizes in PPD text, checked on strings and read back with
// libcups' own PPD reader.
#include "ppd_edit.h"
#include "ppd_test_support.h"

#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char kId[] = "SvL_29X1_____101D0467E240";
// A name in UTF-8 whose letters Latin-1 has too (o with diaeresis, sharp s).
// Its last letter, "e", is \x65: a hexadecimal escape takes every hexadecimal
// digit that follows it.
const char kLatin1Name[] = "Gr\xC3\xB6\xC3\x9F\x65";

// A small label PPD; `encoding` is its *LanguageEncoding ("" for none).
std::string LabelPpd(const std::string& encoding) {
  std::string ppd = "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*LanguageVersion: English\n";
  if (!encoding.empty()) ppd += "*LanguageEncoding: " + encoding + "\n";
  ppd +=
      "*ModelName: \"Test Label\"\n"
      "*NickName: \"Test Label\"\n"
      "*OpenUI *PageSize/Media Size: PickOne\n"
      "*DefaultPageSize: 29x90\n"
      "*PageSize 29x90/29mm x 90mm: \"<</PageSize[82.20 255.12]/ImagingBBox null>>setpagedevice\"\n"
      "*CloseUI: *PageSize\n"
      "*OpenUI *PageRegion: PickOne\n"
      "*DefaultPageRegion: 29x90\n"
      "*PageRegion 29x90/29mm x 90mm: \"<</PageSize[82.20 255.12]/ImagingBBox null>>setpagedevice\"\n"
      "*CloseUI: *PageRegion\n"
      "*DefaultImageableArea: 29x90\n"
      "*ImageableArea 29x90/29mm x 90mm: \"4.32 8.40 77.76 246.39\"\n"
      "*DefaultPaperDimension: 29x90\n"
      "*PaperDimension 29x90/29mm x 90mm: \"82.20 255.12\"\n"
      "*% end\n";
  return ppd;
}

LabelSize Size(const std::string& name, long long width = 29, long long length = 70,
               const std::string& id = kId) {
  LabelSize size;
  size.id = id;
  size.name = name;
  size.width_mm = width;
  size.length_mm = length;
  return size;
}

std::string Crlf(const std::string& lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// `text` read by the library's PPD reader from a file; null when it does not
// parse.
struct ReadBack {
  ppd_file_t* ppd = nullptr;
  explicit ReadBack(const std::string& text) {
    char path[] = "/tmp/ppd-edit-test-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return;
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    bool closed = close(fd) == 0;
    if (written && closed) ppd = ppdOpenFile(path);
    unlink(path);
  }
  ~ReadBack() {
    if (ppd) ppdClose(ppd);
  }
  ReadBack(const ReadBack&) = delete;
  ReadBack& operator=(const ReadBack&) = delete;
  const ppd_choice_t* PageSizeChoice(const std::string& id) const {
    ppd_option_t* option = ppd ? ppdFindOption(ppd, "PageSize") : nullptr;
    return option ? ppdFindChoice(option, id.c_str()) : nullptr;
  }
};

// The first size registered also records the defaults of the four size
// options, right before its marker.
TEST(PpdEdit, AddWritesTheFourEntriesAndTheMarkerWhereTheyBelong) {
  std::string out;
  ASSERT_EQ(AddLabelSize(LabelPpd("ISOLatin1"), Size("Versand 29x70"), &out),
            CompanionStatus::kDone);
  const std::string code = "\"<</PageSize[82.20 198.43]/ImagingBBox null>>setpagedevice\"\n";
  std::string expected = LabelPpd("ISOLatin1");
  auto insert_after = [&](const std::string& line, const std::string& added) {
    std::size_t at = expected.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    expected.insert(at + line.size(), added);
  };
  insert_after(
      "*PageSize 29x90/29mm x 90mm: \"<</PageSize[82.20 255.12]/ImagingBBox null>>setpagedevice\"\n",
      "*%svpapertoolcups-defaults PageSize=29x90 PageRegion=29x90 ImageableArea=29x90 "
      "PaperDimension=29x90\n"
      "*%svpapertoolcups SvL_29X1_____101D0467E240 56657273616E64203239783730\n"
      "*PageSize SvL_29X1_____101D0467E240/Versand 29x70: " +
          code);
  insert_after(
      "*PageRegion 29x90/29mm x 90mm: \"<</PageSize[82.20 255.12]/ImagingBBox null>>setpagedevice\"\n",
      "*PageRegion SvL_29X1_____101D0467E240/Versand 29x70: " + code);
  insert_after(
      "*ImageableArea 29x90/29mm x 90mm: \"4.32 8.40 77.76 246.39\"\n",
      "*ImageableArea SvL_29X1_____101D0467E240/Versand 29x70: \"4.32 8.40 77.76 189.72\"\n");
  insert_after("*PaperDimension 29x90/29mm x 90mm: \"82.20 255.12\"\n",
               "*PaperDimension SvL_29X1_____101D0467E240/Versand 29x70: \"82.20 198.43\"\n");
  EXPECT_EQ(out, expected);
}

// The ImageableArea numbers are those of the model's ImagingArea line, the
// PaperDimension the label's true size.
TEST(PpdEdit, NumbersFollowTheWidthRules) {
  const struct {
    long long width, length;
    const char* area;
    const char* paper;
  } cases[] = {
      {29, 70, "\"4.32 8.40 77.76 189.72\"", "\"82.20 198.43\""},
      {54, 100, "\"5.76 8.40 147.08 274.63\"", "\"153.07 283.46\""},
      {90, 120, "\"4.32 8.40 250.41 331.24\"", "\"255.12 340.16\""},
      {103, 150, "\"2.88 8.40 288.65 416.15\"", "\"291.97 425.20\""},
      {29, 7, "\"4.32 8.40 77.76 11.41\"", "\"82.20 19.84\""},
  };
  for (const auto& c : cases) {
    std::string out;
    ASSERT_EQ(AddLabelSize(LabelPpd(""), Size("L", c.width, c.length), &out),
              CompanionStatus::kDone);
    std::string id = kId;
    EXPECT_NE(out.find("*ImageableArea " + id + "/L: " + c.area + "\n"), std::string::npos)
        << c.width << "x" << c.length << "\n"
        << out;
    EXPECT_NE(out.find("*PaperDimension " + id + "/L: " + c.paper + "\n"), std::string::npos)
        << c.width << "x" << c.length;
  }
}

TEST(PpdEdit, TranslationTextEscapesWhatThePpdSyntaxReserves) {
  const struct {
    const char* name;
    const char* encoding;
    const char* text;
  } cases[] = {
      {"Versand 29x70", "ISOLatin1", "Versand 29x70"},
      {"a:b/c<d>e\"f", "ISOLatin1", "a<3A>b<2F>c<3C>d<3E>e<22>f"},
      {" x ", "ISOLatin1", "<20>x<20>"},
      {"tab\there", "UTF-8", "tab<09>here"},
      {kLatin1Name, "ISOLatin1", "Gr<F6DF>e"},
      {kLatin1Name, "", "Gr<F6DF>e"},
      {kLatin1Name, "UTF-8", "Gr<C3B6C39F>e"},
      // Not UTF-8: the bytes as they are.
      {"\xFF\xFE", "ISOLatin1", "<FFFE>"},
      // The PPD's own encoding, whatever it is; a character it lacks is "?".
      {"\xE6\x97\xA5", "ISOLatin1", "?"},
      {"\xE2\x82\xACuro", "ISOLatin1", "?uro"},
      {"\xE2\x82\xACuro", "WindowsANSI", "<80>uro"},
      {kLatin1Name, "WindowsANSI", "Gr<F6DF>e"},
      {kLatin1Name, "MacStandard", "Gr<9AA7>e"},
      {kLatin1Name, "ISOLatin2", "Gr<F6DF>e"},
      {"\xC5\x81\xC3\xB3"
       "d\xC5\xBA",
       "ISOLatin2", "<A3F3>d<BC>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeTranslation(c.name, c.encoding), c.text) << c.name << " in " << c.encoding;
  }
}

// A name that the PPD's encoding cannot hold whole reads back with "?" for
// each character it lacks, as NameAsShown says, never as other characters;
// the marker keeps the name itself, so a delete still finds it.
TEST(PpdEdit, ANameTheEncodingLacksReadsBackWithQuestionMarks) {
  const struct {
    std::string name;
    std::string encoding;
    std::string shown;
  } cases[] = {
      {"\xE2\x82\xACuro", "ISOLatin1", "?uro"},
      {"\xE2\x82\xACuro", "", "?uro"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", "WindowsANSI", "??"},
      {"\xC5\x81\xC3\xB3"
       "d\xC5\xBA",
       "MacStandard",
       "?\xC3\xB3"
       "d?"},
      {std::string(24, 'x') + "\xC5\x82\xC5\x82" + "ab", "MacStandard",
       std::string(24, 'x') + "??ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("name [" + c.name + "] encoding [" + c.encoding + "]");
    EXPECT_EQ(NameAsShown(c.name, c.encoding), c.shown);
    const std::string original = LabelPpd(c.encoding);
    std::string added;
    ASSERT_EQ(AddLabelSize(original, Size(c.name), &added), CompanionStatus::kDone);
    ReadBack back(added);
    ASSERT_NE(back.ppd, nullptr) << added;
    const ppd_choice_t* choice = back.PageSizeChoice(kId);
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(std::string(choice->text), c.shown);
    EXPECT_EQ(RegisteredIds(added, c.name), std::vector<std::string>{kId});
    std::string deleted;
    EXPECT_EQ(DeleteLabelSize(added, c.name, &deleted), 1);
    EXPECT_EQ(deleted, original);
  }
}

// Each model's sizes are its own: its marker names it, and a delete, a
// replace and a sync for one model leave another model's sizes as they are.
// A marker without a model (an earlier version's) is every model's; a sync
// that lists its size registers it again under the model.
TEST(PpdEdit, EachModelsSizesAreItsOwn) {
  const std::string other_id = "SvL_29X1_____033D0467E999";
  std::string one, both;
  ASSERT_EQ(AddLabelSize(LabelPpd("ISOLatin1"), Size("Box"), &one, "vx810"),
            CompanionStatus::kDone);
  EXPECT_NE(one.find("*%svpapertoolcups " + std::string(kId) + " 426F78 vx810\n"),
            std::string::npos)
      << one;
  ASSERT_EQ(AddLabelSize(one, Size("Box", 29, 70, other_id), &both, "vx410"),
            CompanionStatus::kDone);
  EXPECT_EQ(RegisteredIds(both, "Box", "vx810"), std::vector<std::string>{kId});
  EXPECT_EQ(RegisteredIds(both, "Box", "vx410"), std::vector<std::string>{other_id});
  EXPECT_EQ(RegisteredIds(both, "Box").size(), 2u);

  std::string deleted;
  EXPECT_EQ(DeleteLabelSize(both, "Box", &deleted, "vx410"), 1);
  EXPECT_EQ(deleted, one);

  std::string synced, clash;
  SyncCounts counts;
  ASSERT_EQ(SyncLabelSizes(both, {}, &synced, &counts, &clash, "vx410"), CompanionStatus::kDone);
  EXPECT_EQ(synced, one);
  EXPECT_EQ(counts.removed, 1);
  ASSERT_EQ(SyncLabelSizes(both, {Size("Box")}, &synced, &counts, &clash, "vx810"),
            CompanionStatus::kDone);
  EXPECT_EQ(synced, both);
  EXPECT_EQ(counts.kept, 1);
  EXPECT_EQ(counts.removed, 0);

  // A marker of an earlier version: taken as the model's own, and written
  // anew with the model by a sync that lists it.
  std::string legacy;
  ASSERT_EQ(AddLabelSize(LabelPpd("ISOLatin1"), Size("Box"), &legacy), CompanionStatus::kDone);
  EXPECT_NE(legacy.find("*%svpapertoolcups " + std::string(kId) + " 426F78\n"), std::string::npos);
  EXPECT_EQ(RegisteredIds(legacy, "Box", "vx410"), std::vector<std::string>{kId});
  ASSERT_EQ(SyncLabelSizes(legacy, {Size("Box")}, &synced, &counts, &clash, "vx810"),
            CompanionStatus::kDone);
  EXPECT_EQ(synced, one);
  EXPECT_EQ(counts.added, 1);
  EXPECT_EQ(counts.removed, 1);
  ASSERT_EQ(SyncLabelSizes(synced, {Size("Box")}, &legacy, &counts, &clash, "vx810"),
            CompanionStatus::kDone);
  EXPECT_EQ(legacy, one);
  EXPECT_EQ(counts.kept, 1);
}

// Every name comes back from the library's reader as it was given, and a
// delete gives back the PPD byte for byte.
TEST(PpdEdit, NamesRoundTripThroughTheLibraryAndDeleteRestoresTheBytes) {
  const std::string k32 = "0123456789abcdef0123456789ABCDEF";
  const struct {
    std::string name;
    std::string encoding;
  } cases[] = {
      {"Versand 29x70", "ISOLatin1"},
      {"a:b/c<d>e", "ISOLatin1"},
      {"<3A>", "ISOLatin1"},
      {"\"quoted\" 50%", "ISOLatin1"},
      {" leading and trailing ", "ISOLatin1"},
      {kLatin1Name, "ISOLatin1"},
      {kLatin1Name, ""},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "UTF-8"},
      {k32, "ISOLatin1"},
      {std::string(16, ':') + std::string(16, '/'), "UTF-8"},
      {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F\xC3\xA9\xC3\xA8\xC3\xA0"
       "\xC3\xA7\xC3\xB1\xC3\xB8\xC3\xA5\xC3\xA6\xC3\xBF",
       "ISOLatin1"},  // 32 bytes, all non-ASCII
      // The PPD's own encoding.
      {kLatin1Name, "WindowsANSI"},
      {kLatin1Name, "MacStandard"},
      {kLatin1Name, "ISOLatin2"},
      {"\xE2\x82\xACuro", "WindowsANSI"},
      {"\xC5\x81\xC3\xB3"
       "d\xC5\xBA",
       "ISOLatin2"},
      {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F\xC3\xA9\xC3\xA8\xC3\xA0"
       "\xC3\xA7\xC3\xB1\xC3\xB8\xC3\xA5\xC3\xA6\xC3\xBF",
       "WindowsANSI"},
      {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F\xC3\xA9\xC3\xA8\xC3\xA0"
       "\xC3\xA7\xC3\xB1\xC3\xB8\xC3\xA5\xC3\xA6\xC3\xBF",
       "MacStandard"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("name [" + c.name + "] encoding [" + c.encoding + "]");
    const std::string original = LabelPpd(c.encoding);
    std::string added;
    ASSERT_EQ(AddLabelSize(original, Size(c.name), &added), CompanionStatus::kDone);
    ReadBack back(added);
    ASSERT_NE(back.ppd, nullptr) << ppdErrorString(ppdLastError(nullptr)) << "\n" << added;
    const ppd_choice_t* choice = back.PageSizeChoice(kId);
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(std::string(choice->text), c.name);
    ppd_size_t* size = ppdPageSize(back.ppd, kId);
    ASSERT_NE(size, nullptr);
    EXPECT_NEAR(size->width, 82.20, 0.005);
    EXPECT_NEAR(size->length, 198.43, 0.005);
    EXPECT_NEAR(size->left, 4.32, 0.005);
    EXPECT_NEAR(size->bottom, 8.40, 0.005);
    EXPECT_NEAR(size->right, 77.76, 0.005);
    EXPECT_NEAR(size->top, 189.72, 0.005);
    // The driver's own size is still there, and the new one is not the default.
    EXPECT_NE(ppdPageSize(back.ppd, "29x90"), nullptr);

    std::vector<std::string> ids = RegisteredIds(added, c.name);
    EXPECT_EQ(ids, std::vector<std::string>{kId});
    std::string deleted;
    EXPECT_EQ(DeleteLabelSize(added, c.name, &deleted), 1);
    EXPECT_EQ(deleted, original);
  }
}

TEST(PpdEdit, AddReplacesTheSizeOfTheSameNameAndLeavesOthers) {
  const std::string original = LabelPpd("ISOLatin1");
  std::string one, two, three;
  ASSERT_EQ(AddLabelSize(original, Size("Box", 62, 80, "SvL_62X1_____03500507AAAA"), &one),
            CompanionStatus::kDone);
  ASSERT_EQ(AddLabelSize(one, Size("Shelf", 29, 70, "SvL_29X1_____05460467BBBB"), &two),
            CompanionStatus::kDone);
  ASSERT_EQ(AddLabelSize(two, Size("Box", 62, 90, "SvL_62X1_____035005A7CCCC"), &three),
            CompanionStatus::kDone);
  EXPECT_EQ(RegisteredIds(three, "Box"), std::vector<std::string>{"SvL_62X1_____035005A7CCCC"});
  EXPECT_EQ(three.find("SvL_62X1_____03500507AAAA"), std::string::npos);
  ReadBack back(three);
  ASSERT_NE(back.ppd, nullptr);
  EXPECT_NE(back.PageSizeChoice("SvL_62X1_____035005A7CCCC"), nullptr);
  EXPECT_NE(back.PageSizeChoice("SvL_29X1_____05460467BBBB"), nullptr);
  EXPECT_EQ(back.PageSizeChoice("SvL_62X1_____03500507AAAA"), nullptr);

  // Deleting both, in either order, gives the original back.
  std::string without_box, without_both;
  EXPECT_EQ(DeleteLabelSize(three, "Box", &without_box), 1);
  EXPECT_EQ(DeleteLabelSize(without_box, "Shelf", &without_both), 1);
  EXPECT_EQ(without_both, original);
}

TEST(PpdEdit, DeleteFindsNamesByExactBytesOnly) {
  std::string added;
  ASSERT_EQ(AddLabelSize(LabelPpd("ISOLatin1"), Size("Box"), &added), CompanionStatus::kDone);
  for (const char* other : {"box", "Box ", " Box", "Bo", "Boxes", "42 6F 78", "426F78"}) {
    std::string out;
    EXPECT_EQ(DeleteLabelSize(added, other, &out), 0) << other;
    EXPECT_EQ(out, added) << other;
  }
  // A PPD that this tool never edited stays as it is.
  std::string out;
  EXPECT_EQ(DeleteLabelSize(LabelPpd(""), "Box", &out), 0);
  EXPECT_EQ(out, LabelPpd(""));
}

TEST(PpdEdit, AnIdOfTheDriversOwnSizesIsRefused) {
  for (const char* id : {"29x90", "29X90"}) {
    std::string out = "untouched";
    EXPECT_EQ(AddLabelSize(LabelPpd(""), Size("Mine", 29, 90, id), &out), CompanionStatus::kIdClash)
        << id;
    EXPECT_EQ(out, "untouched");
  }
  // A driver's size known only by its ImageableArea entry counts too.
  std::string ppd = LabelPpd("");
  ppd.insert(ppd.find("*DefaultPaperDimension"), "*ImageableArea Odd: \"0 0 10 10\"\n");
  std::string out;
  EXPECT_EQ(AddLabelSize(ppd, Size("Mine", 29, 90, "Odd"), &out), CompanionStatus::kIdClash);
}

TEST(PpdEdit, APpdWithoutPageSizeIsRefused) {
  std::string ppd =
      "*PPD-Adobe: \"4.3\"\n*OpenUI *Resolution: PickOne\n*DefaultResolution: 300dpi\n"
      "*Resolution 300dpi: \"\"\n*CloseUI: *Resolution\n";
  std::string out = "untouched";
  EXPECT_EQ(AddLabelSize(ppd, Size("Box"), &out), CompanionStatus::kNoPageSize);
  EXPECT_EQ(out, "untouched");
}

TEST(PpdEdit, CrLfPpdsGetCrLfLinesAndDeleteRestoresThem) {
  const std::string original = Crlf(LabelPpd("ISOLatin1"));
  std::string added;
  ASSERT_EQ(AddLabelSize(original, Size("Versand 29x70"), &added), CompanionStatus::kDone);
  // Every line feed is part of a CR LF.
  for (std::size_t i = 0; i < added.size(); ++i) {
    if (added[i] == '\n') {
      ASSERT_TRUE(i > 0 && added[i - 1] == '\r') << "bare LF at " << i;
    }
    if (added[i] == '\r') {
      ASSERT_TRUE(i + 1 < added.size() && added[i + 1] == '\n') << "bare CR at " << i;
    }
  }
  EXPECT_NE(added.find("*PageSize SvL_29X1_____101D0467E240/Versand 29x70: "), std::string::npos);
  ReadBack back(added);
  ASSERT_NE(back.ppd, nullptr);
  EXPECT_NE(back.PageSizeChoice(kId), nullptr);
  std::string deleted;
  EXPECT_EQ(DeleteLabelSize(added, "Versand 29x70", &deleted), 1);
  EXPECT_EQ(deleted, original);
}

// Entries whose value runs over several lines are never split, and a file
// whose last line has no line ending keeps that line as it is.
TEST(PpdEdit, MultiLineValuesAndAnUnterminatedLastLineStayWhole) {
  const std::string original =
      "*PPD-Adobe: \"4.3\"\n"
      "*OpenUI *PageSize: PickOne\n"
      "*DefaultPageSize: A\n"
      "*PageSize A/A: \"\n"
      "  <</PageSize[100 200]>> setpagedevice\n"
      "\"\n"
      "*End\n"
      "*CloseUI: *PageSize\n"
      "*ImageableArea A/A: \"0 0 100 200\"\n"
      "*PaperDimension A/A: \"100 200\"";
  std::string added;
  ASSERT_EQ(AddLabelSize(original, Size("Box"), &added), CompanionStatus::kDone);
  EXPECT_NE(added.find("\"\n*End\n*%svpapertoolcups-defaults PageSize=A\n*%svpapertoolcups " +
                       std::string(kId) + " 426F78\n*PageSize " + kId + "/Box: "),
            std::string::npos)
      << added;
  EXPECT_NE(added.find("*PaperDimension " + std::string(kId) +
                       "/Box: \"82.20 198.43\"\n*PaperDimension A/A: \"100 200\""),
            std::string::npos)
      << added;
  const std::string last = "\n*PaperDimension A/A: \"100 200\"";
  EXPECT_EQ(added.substr(added.size() - last.size()), last);
  ReadBack back(added);
  ASSERT_NE(back.ppd, nullptr);
  EXPECT_NE(back.PageSizeChoice(kId), nullptr);
  // No PageRegion option in this PPD: no PageRegion entry either.
  EXPECT_EQ(added.find("*PageRegion"), std::string::npos);
  std::string deleted;
  EXPECT_EQ(DeleteLabelSize(added, "Box", &deleted), 1);
  EXPECT_EQ(deleted, original);
}

// `ppd` as CUPS' PPD compiler writes a PPD with languages: *cupsLanguages
// and a block of translation lines near the end. "en" is the main text, which
// the library never looks up as a translation.
std::string Localized(std::string ppd, const std::string& languages) {
  ppd.insert(ppd.find("*ModelName"), "*cupsLanguages: \"" + languages + "\"\n");
  ppd.insert(ppd.find("*% end\n"),
             "*de.Translation PageSize/Medienformat: \"\"\n"
             "*de.PageSize 29x90/29 mm x 90 mm: \"\"\n"
             "*de.Translation PageRegion/Bereich: \"\"\n"
             "*pt_BR.Translation PageSize/Tamanho: \"\"\n"
             "*pt_BR.PageSize 29x90/29 mm x 90 mm: \"\"\n"
             "*pt_BR.Translation PageRegion/Regi\xC3\xA3o: \"\"\n");
  return ppd;
}

std::string LocalizedPpd(const std::string& languages) {
  return Localized(LabelPpd("ISOLatin1"), languages);
}

// The text of the PageSize choice `id` after ppdLocalize for `language`,
// marked "(untranslated)" when the PPD holds no translation of it for that
// language and the main text stands. The reader keeps only the translations
// of the locale that libcups takes as the default, which it settles once per
// thread from LANG; so each look-up runs on a thread of its own.
std::string LocalizedText(const std::string& ppd_text, const std::string& language,
                          const std::string& id) {
  const char* lang = getenv("LANG");
  const std::string saved = lang ? lang : "";
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LC_CTYPE"}) unsetenv(name);
  setenv("LANG", (language + ".UTF-8").c_str(), 1);
  std::string text = "(unreadable)";
  std::thread reader([&] {
    ReadBack back(ppd_text);
    if (!back.ppd) return;
    if (ppdLocalize(back.ppd) != 0) {
      text = "(not localized)";
      return;
    }
    const ppd_choice_t* choice = back.PageSizeChoice(id);
    if (!choice) {
      text = "(no choice)";
      return;
    }
    ppd_attr_t* translation = ppdLocalizeAttr(back.ppd, "PageSize", id.c_str());
    const bool translated = translation && strchr(translation->name, '.') != nullptr;
    text = (translated ? "" : "(untranslated) ") + std::string(choice->text);
  });
  reader.join();
  if (lang) {
    setenv("LANG", saved.c_str(), 1);
  } else {
    unsetenv("LANG");
  }
  return text;
}

// In a PPD that lists languages, the size's translation for each of them is
// its name, written after that language's last size translation (or its last
// translation, or at the end), and a delete takes those lines out again.
TEST(PpdEdit, LocalizedPpdsGetOneTranslationLinePerLanguage) {
  const std::string original = LocalizedPpd("en de fr pt_BR zh_CN");
  std::string added;
  ASSERT_EQ(AddLabelSize(original, Size(kLatin1Name), &added), CompanionStatus::kDone);
  const std::string id = kId;
  // The translation is UTF-8 whatever the *LanguageEncoding; the main line
  // holds the Latin-1 bytes.
  const std::string tail = "/Gr<C3B6C39F>e: \"\"\n";
  // The four entries and the marker go where they go in any other PPD.
  std::string plain;
  ASSERT_EQ(AddLabelSize(LabelPpd("ISOLatin1"), Size(kLatin1Name), &plain), CompanionStatus::kDone);
  std::string expected = Localized(plain, "en de fr pt_BR zh_CN");
  auto insert_after = [&](const std::string& line, const std::string& lines) {
    std::size_t at = expected.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    expected.insert(at + line.size(), lines);
  };
  insert_after("*de.PageSize 29x90/29 mm x 90 mm: \"\"\n", "*de.PageSize " + id + tail);
  insert_after("*pt_BR.PageSize 29x90/29 mm x 90 mm: \"\"\n", "*pt_BR.PageSize " + id + tail);
  // Languages without any translation line yet: at the end, in their order.
  expected += "*fr.PageSize " + id + tail + "*zh_CN.PageSize " + id + tail;
  EXPECT_EQ(added, expected);
  EXPECT_EQ(added.find("*en."), std::string::npos);

  // The library reads it, with the name as the size's text in every language.
  ReadBack back(added);
  ASSERT_NE(back.ppd, nullptr) << ppdErrorString(ppdLastError(nullptr)) << "\n" << added;
  for (const char* language : {"de_DE", "fr_FR", "pt_BR", "zh_CN"}) {
    EXPECT_EQ(LocalizedText(added, language, id), kLatin1Name) << language;
  }
  // The driver's own sizes keep their translations.
  EXPECT_EQ(LocalizedText(added, "de_DE", "29x90"), "29 mm x 90 mm");
  EXPECT_EQ(LocalizedText(added, "pt_BR", "29x90"), "29 mm x 90 mm");
  EXPECT_EQ(LocalizedText(added, "C", "29x90"), "(untranslated) 29mm x 90mm");
  const ppd_choice_t* choice = back.PageSizeChoice(id);
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(std::string(choice->text), kLatin1Name);

  std::string deleted;
  EXPECT_EQ(DeleteLabelSize(added, kLatin1Name, &deleted), 1);
  EXPECT_EQ(deleted, original);
  // Adding again replaces the lines with the same lines.
  std::string again;
  ASSERT_EQ(AddLabelSize(added, Size(kLatin1Name), &again), CompanionStatus::kDone);
  EXPECT_EQ(again, added);
}

// The language list as the library reads it: blanks of any kind between
// codes, a code listed twice once, codes that cannot make a keyword left out;
// without the list or with only "en", no translation lines at all.
TEST(PpdEdit, TranslationLinesFollowTheLanguageList) {
  const struct {
    const char* languages;
    std::vector<std::string> written;
  } cases[] = {
      {"de", {"de"}},
      {"  de\tfr  de ", {"de", "fr"}},
      {"en", {}},
      {"", {}},
      // 31 characters make a keyword of 40 with ".PageSize"; 32 do not.
      {"de x:y a/b *%c 0123456789012345678901234567890 01234567890123456789012345678901",
       {"de", "0123456789012345678901234567890"}},
      {"sr-Latn zh_TW", {"sr-Latn", "zh_TW"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.languages);
    const std::string original = LocalizedPpd(c.languages);
    std::string added;
    ASSERT_EQ(AddLabelSize(original, Size("Box"), &added), CompanionStatus::kDone);
    std::vector<std::string> written;
    const std::string suffix = ".PageSize " + std::string(kId) + "/Box: \"\"";
    for (std::size_t at = 0; (at = added.find(suffix, at)) != std::string::npos; ++at) {
      std::size_t start = added.rfind("\n*", at) + 2;
      written.push_back(added.substr(start, at - start));
    }
    EXPECT_EQ(written, c.written) << added;
    std::string deleted;
    EXPECT_EQ(DeleteLabelSize(added, "Box", &deleted), 1);
    EXPECT_EQ(deleted, original);
  }
  // A PPD without the list is edited as before: no translation lines.
  std::string added;
  ASSERT_EQ(AddLabelSize(LabelPpd(""), Size("Box"), &added), CompanionStatus::kDone);
  EXPECT_EQ(added.find(".PageSize"), std::string::npos);
}

// A name that is not UTF-8 is shown by the reader of a Latin-1 PPD as its
// bytes read as Latin-1; the translations, which must be UTF-8, say the same.
TEST(PpdEdit, TranslationsAreUtf8EvenForANameThatIsNot) {
  const std::string original = LocalizedPpd("de");
  std::string added;
  ASSERT_EQ(AddLabelSize(original, Size("\xFF\x41"), &added), CompanionStatus::kDone);
  EXPECT_NE(added.find("*de.PageSize " + std::string(kId) + "/<C3BF>A: \"\"\n"), std::string::npos)
      << added;
  ReadBack back(added);
  ASSERT_NE(back.ppd, nullptr);
  const ppd_choice_t* choice = back.PageSizeChoice(kId);
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(std::string(choice->text), "\xC3\xBF\x41");
  EXPECT_EQ(LocalizedText(added, "de_DE", kId), "\xC3\xBF\x41");
  std::string deleted;
  EXPECT_EQ(DeleteLabelSize(added, "\xFF\x41", &deleted), 1);
  EXPECT_EQ(deleted, original);
}

// A driver's translation of a size with the wanted ID makes that ID taken:
// a delete would otherwise take the driver's line out with ours.
TEST(PpdEdit, AnIdWithTheDriversOwnTranslationIsRefused) {
  std::string out = "untouched";
  EXPECT_EQ(AddLabelSize(LocalizedPpd("de"), Size("Mine", 29, 90, "29X90"), &out),
            CompanionStatus::kIdClash);
  std::string ppd = LocalizedPpd("de");
  ppd.insert(ppd.find("*% end"), "*fr.PageSize Odd/Odd: \"\"\n");
  EXPECT_EQ(AddLabelSize(ppd, Size("Mine", 29, 90, "Odd"), &out), CompanionStatus::kIdClash);
  EXPECT_EQ(out, "untouched");
}

// Adding a size the PPD holds as it would be registered changes no byte,
// wherever it stands among the others: the queue gets nothing to upload. One
// that lacks an entry, or stands under another ID, is registered anew.
TEST(PpdEdit, AddingASizeThatIsThereChangesNoByte) {
  const LabelSize box = Size("Box", 62, 80, "SvL_62X1_____03500507AAAA");
  for (const std::string& original :
       {LabelPpd("ISOLatin1"), Crlf(LabelPpd("ISOLatin1")), LocalizedPpd("en de fr")}) {
    std::string one, two, again;
    ASSERT_EQ(AddLabelSize(original, box, &one), CompanionStatus::kDone);
    ASSERT_EQ(AddLabelSize(one, Size("Shelf", 29, 70, "SvL_29X1_____05460467BBBB"), &two),
              CompanionStatus::kDone);
    ASSERT_EQ(AddLabelSize(two, box, &again), CompanionStatus::kDone);
    EXPECT_EQ(again, two);
  }
  std::string one, broken, again;
  ASSERT_EQ(AddLabelSize(LabelPpd("ISOLatin1"), box, &one), CompanionStatus::kDone);
  const size_t at = one.find("*PaperDimension SvL_62X1_____03500507AAAA");
  ASSERT_NE(at, std::string::npos);
  broken = one.substr(0, at) + one.substr(one.find('\n', at) + 1);
  ASSERT_EQ(AddLabelSize(broken, box, &again), CompanionStatus::kDone);
  EXPECT_EQ(again, one);
  ASSERT_EQ(AddLabelSize(one, Size("Box", 62, 80, "SvL_62X1_____03500507DDDD"), &again),
            CompanionStatus::kDone);
  EXPECT_EQ(RegisteredIds(again, "Box"), std::vector<std::string>{"SvL_62X1_____03500507DDDD"});
}

TEST(PpdEdit, OptionKeywordRules) {
  EXPECT_TRUE(IsValidOptionKeyword(kId));
  EXPECT_TRUE(IsValidOptionKeyword(std::string(40, 'a')));
  for (const std::string& bad :
       {std::string(), std::string(41, 'a'), std::string("a b"), std::string("a:b"),
        std::string("a/b"), std::string("a\tb"), std::string("\xC3\xA4")}) {
    EXPECT_FALSE(IsValidOptionKeyword(bad)) << bad;
  }
}

}  // namespace

// Texts that the scheduler may hand over and that once broke the promise that
// a delete gives back the original bytes: a bare CR file with an empty LF line
// (an added CR must not join that LF into one line ending), and a quoted value
// that never closes (lines added after it would become part of its value).
TEST(PpdEdit, DeleteRestoresTheBytesOfAwkwardTexts) {
  const std::string texts[] = {
      "*PPD-Adobe: \"4.3\"\r*PageSize A/A: \"x\"\n\n",
      "*PageSize A: \"x\n",
      "*PageSize A: \"x\n*PageSize Z: \"y\"\n",
  };
  LabelSize size{"B", "N", 29, 70};
  for (const std::string& ppd : texts) {
    std::string added;
    ASSERT_EQ(AddLabelSize(ppd, size, &added), CompanionStatus::kDone) << ppd;
    EXPECT_EQ(RegisteredIds(added, "N"), std::vector<std::string>{"B"}) << ppd;
    std::string deleted;
    EXPECT_EQ(DeleteLabelSize(added, "N", &deleted), 1) << ppd;
    EXPECT_EQ(deleted, ppd) << added;
  }
}

namespace {

// `ppd` with `sizes` added one after another, as single adds make it.
std::string AddedOneByOne(std::string ppd, const std::vector<LabelSize>& sizes) {
  for (const LabelSize& size : sizes) {
    std::string out;
    EXPECT_EQ(AddLabelSize(ppd, size, &out), CompanionStatus::kDone) << size.name;
    ppd = out;
  }
  return ppd;
}

}  // namespace

// A sync makes the text that single adds would have made, keeps what is in
// step byte for byte, takes out what the list lacks and comes back to the
// driver's bytes with an empty list.
TEST(PpdEdit, SyncRegistersExactlyTheList) {
  const std::string driver = LabelPpd("") + "*cupsLanguages: \"de fr\"\n*de.Translation: \"x\"\n";
  const LabelSize a = Size("A", 29, 70, "SvLa"), b = Size("B b", 62, 100, "SvLb");
  const LabelSize c = Size(kLatin1Name, 29, 42, "SvLc");
  std::string out, clash;
  SyncCounts counts;

  ASSERT_EQ(SyncLabelSizes(driver, {a, b, c}, &out, &counts, &clash), CompanionStatus::kDone);
  EXPECT_EQ(out, AddedOneByOne(driver, {a, b, c}));
  EXPECT_EQ(counts.added, 3);
  EXPECT_EQ(counts.removed, 0);
  EXPECT_EQ(counts.kept, 0);
  const std::string all = out;

  ASSERT_EQ(SyncLabelSizes(all, {a, b, c}, &out, &counts, &clash), CompanionStatus::kDone);
  EXPECT_EQ(out, all);
  EXPECT_EQ(counts.added + counts.removed, 0);
  EXPECT_EQ(counts.kept, 3);

  // B goes, C comes back under a new ID, A stays.
  const LabelSize c2 = Size(kLatin1Name, 29, 42, "SvLc2");
  ASSERT_EQ(SyncLabelSizes(all, {a, c2}, &out, &counts, &clash), CompanionStatus::kDone);
  EXPECT_EQ(out, AddedOneByOne(driver, {a, c2}));
  EXPECT_EQ(counts.added, 1);
  EXPECT_EQ(counts.removed, 2);
  EXPECT_EQ(counts.kept, 1);

  ASSERT_EQ(SyncLabelSizes(all, {}, &out, &counts, &clash), CompanionStatus::kDone);
  EXPECT_EQ(out, driver);
  EXPECT_EQ(counts.removed, 3);
}

// An ID of the driver's own sizes refuses the whole sync and names it; an
// empty list needs no PageSize option to add to.
TEST(PpdEdit, SyncRefusesTheDriversIdsAndNeedsPageSizeOnlyToAdd) {
  std::string out = "unchanged", clash;
  SyncCounts counts;
  EXPECT_EQ(SyncLabelSizes(LabelPpd(""), {Size("A", 29, 70, "SvLa"), Size("B", 29, 70, "29X90")},
                           &out, &counts, &clash),
            CompanionStatus::kIdClash);
  EXPECT_EQ(clash, "29X90");
  EXPECT_EQ(out, "unchanged");
  const std::string bare = "*PPD-Adobe: \"4.3\"\n*ModelName: \"x\"\n";
  EXPECT_EQ(SyncLabelSizes(bare, {Size("A")}, &out, &counts, &clash), CompanionStatus::kNoPageSize);
  ASSERT_EQ(SyncLabelSizes(bare, {}, &out, &counts, &clash), CompanionStatus::kDone);
  EXPECT_EQ(out, bare);
}

namespace {

// A label PPD with two sizes of the driver's, 62x29 its default.
std::string TwoSizePpd() {
  std::string ppd = LabelPpd("ISOLatin1");
  const struct {
    const char* after;
    const char* line;
  } entries[] = {
      {"*PageSize 29x90/",
       "*PageSize 62x29/62mm x 29mm: \"<</PageSize[175.75 82.20]/ImagingBBox "
       "null>>setpagedevice\"\n"},
      {"*PageRegion 29x90/",
       "*PageRegion 62x29/62mm x 29mm: \"<</PageSize[175.75 82.20]/ImagingBBox "
       "null>>setpagedevice\"\n"},
      {"*ImageableArea 29x90/", "*ImageableArea 62x29/62mm x 29mm: \"4.32 8.40 171.16 73.80\"\n"},
      {"*PaperDimension 29x90/", "*PaperDimension 62x29/62mm x 29mm: \"175.75 82.20\"\n"},
  };
  for (const auto& entry : entries) {
    const std::size_t at = ppd.find('\n', ppd.find(entry.after)) + 1;
    ppd.insert(at, entry.line);
  }
  return WithDefaults(ppd, "62x29");
}

// The values of the four size options' defaults, in the order PageSize,
// PageRegion, ImageableArea, PaperDimension; "-" for one the PPD lacks.
std::vector<std::string> DefaultsOf(const std::string& ppd) {
  std::vector<std::string> values;
  for (const char* keyword : {"PageSize", "PageRegion", "ImageableArea", "PaperDimension"}) {
    const std::string head = std::string("\n*Default") + keyword + ": ";
    const std::size_t at = ppd.find(head);
    values.push_back(at == std::string::npos
                         ? "-"
                         : ppd.substr(at + head.size(), ppd.find('\n', at + 1) - at - head.size()));
  }
  return values;
}

}  // namespace

// A size that is the queue's default (lpadmin -o PageSize=<ID> makes it so)
// and is taken out, by a delete, a replace or a sync, leaves no default
// behind that names it: each of the four goes back to the default that the
// record kept, or, where the PPD has none that still names a size of the
// driver's, to the driver's first size. The library then marks a size of the
// driver's as the default.
TEST(PpdEdit, DefaultsNamingATakenOutSizeGoBackToTheDriversOwn) {
  const LabelSize a = Size("A", 29, 70, "SvLa"), b = Size("B", 62, 100, "SvLb");
  const LabelSize a_longer = Size("A", 29, 80, "SvLa2"), a_renamed = Size("A2", 29, 70, "SvLa");
  enum Kind { kAdd, kDelete, kSync, kChoose, kForget, kRecord };
  struct Step {
    Kind kind;
    std::vector<LabelSize> sizes;  // kAdd: one; kSync: the list
    std::string text;              // kDelete: a name; kChoose: a default; kRecord: a line
  };
  const struct {
    const char* what;
    std::vector<Step> steps;
    std::string wanted;  // every one of the four defaults afterwards
    bool record;         // whether a record line is left
  } cases[] = {
      {"deleted", {{kAdd, {a}, ""}, {kChoose, {}, "SvLa"}, {kDelete, {}, "A"}}, "62x29", false},
      {"replaced by an add",
       {{kAdd, {a}, ""}, {kChoose, {}, "SvLa"}, {kAdd, {a_longer}, ""}},
       "62x29",
       true},
      {"synced away",
       {{kAdd, {a}, ""}, {kAdd, {b}, ""}, {kChoose, {}, "SvLa"}, {kSync, {b}, ""}},
       "62x29",
       true},
      {"synced to none", {{kAdd, {a}, ""}, {kChoose, {}, "SvLa"}, {kSync, {}, ""}}, "62x29", false},
      {"kept by a sync under another name",
       {{kAdd, {a}, ""}, {kChoose, {}, "SvLa"}, {kSync, {a_renamed}, ""}},
       "SvLa",
       true},
      {"another size deleted",
       {{kAdd, {a}, ""}, {kAdd, {b}, ""}, {kChoose, {}, "SvLa"}, {kDelete, {}, "B"}},
       "SvLa",
       true},
      {"the driver's default as the last edit found it",
       {{kAdd, {a}, ""},
        {kChoose, {}, "29x90"},
        {kAdd, {b}, ""},
        {kChoose, {}, "SvLb"},
        {kDelete, {}, "B"}},
       "29x90",
       true},
      {"no record: a PPD an older companion edited",
       {{kAdd, {a}, ""}, {kForget, {}, ""}, {kChoose, {}, "SvLa"}, {kDelete, {}, "A"}},
       "29x90",
       false},
      {"a record naming no size of the driver's",
       {{kAdd, {a}, ""},
        {kAdd, {b}, ""},
        {kRecord, {}, "*%svpapertoolcups-defaults PageSize=Gone PaperDimension=SvLb"},
        {kChoose, {}, "SvLa"},
        {kDelete, {}, "A"}},
       "29x90",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string ppd = TwoSizePpd();
    for (const Step& step : c.steps) {
      std::string out, clash;
      SyncCounts counts;
      switch (step.kind) {
        case kAdd:
          ASSERT_EQ(AddLabelSize(ppd, step.sizes[0], &out), CompanionStatus::kDone);
          break;
        case kDelete:
          DeleteLabelSize(ppd, step.text, &out);
          break;
        case kSync:
          ASSERT_EQ(SyncLabelSizes(ppd, step.sizes, &out, &counts, &clash), CompanionStatus::kDone);
          break;
        case kChoose:
          out = WithDefaults(ppd, step.text);
          break;
        case kForget:
        case kRecord: {
          const std::size_t at = ppd.find("*%svpapertoolcups-defaults");
          ASSERT_NE(at, std::string::npos) << ppd;
          out = ppd;
          out.replace(at, ppd.find('\n', at) - at, step.text);
          if (step.kind == kForget) out.erase(at, 1);
          break;
        }
      }
      ppd = out;
    }
    EXPECT_EQ(DefaultsOf(ppd), std::vector<std::string>(4, c.wanted)) << ppd;
    EXPECT_EQ(ppd.find("*%svpapertoolcups-defaults") != std::string::npos, c.record) << ppd;
    ReadBack back(ppd);
    ASSERT_NE(back.ppd, nullptr) << ppd;
    ppdMarkDefaults(back.ppd);
    const ppd_size_t* marked = ppdPageSize(back.ppd, nullptr);
    ASSERT_NE(marked, nullptr) << ppd;
    EXPECT_EQ(std::string(marked->name), c.wanted);
  }
  // Chosen and deleted again, the PPD is the driver's, byte for byte.
  std::string added, deleted;
  ASSERT_EQ(AddLabelSize(TwoSizePpd(), a, &added), CompanionStatus::kDone);
  DeleteLabelSize(WithDefaults(added, "SvLa"), "A", &deleted);
  EXPECT_EQ(deleted, TwoSizePpd());
}
