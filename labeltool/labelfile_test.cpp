/*
 * Runs the label format reader and writer against literal texts and checks which lines they take,
 * which they refuse and in what words. One group of tests hands single lines to
 * ParseLabelFileLine, so it sees the field checks without the line-end handling of a whole file.
 * The others put a text into a temporary file through ReadText, or open a file themselves, and
 * look at the LabelFile that ReadLabelFile fills: formats, kept errors and the count of invalid
 * lines. The last test closes the circle by reading what WriteLabelFile wrote.
 */
#include "labelfile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Reads `content` as a label format file, from a file of its own. Returns
// ReadLabelFile's result.
int ReadText(const std::string& content, LabelFile* pFile) {
  // The file that tmpfile opens is removed when it is closed, so nothing is left behind. A failure
  // to set it up returns -2, a value that ReadLabelFile does not return, so it cannot pass for a
  // result of the reading.
  FILE* in = tmpfile();
  if (in == nullptr) return -2;
  // The seek does two jobs: it goes back to the first byte, and C requires such a call between
  // writing to and reading from one stream. Empty content passes too, as writing 0 bytes returns
  // 0.
  if (fwrite(content.data(), 1, content.size(), in) != content.size() || fseek(in, 0, SEEK_SET)) {
    fclose(in);
    return -2;
  }
  const int n = ReadLabelFile(in, pFile);
  fclose(in);
  return n;
}

// The reason ParseLabelFileLine gives for a line, or "" when it takes it.
std::string ReasonFor(const std::string& line) {
  // The line goes to the parser with its length, so a NUL inside it reaches the checks instead of
  // ending the line.
  LabelFileLine format;
  std::string reason;
  if (ParseLabelFileLine(line.data(), line.size(), &format, &reason)) return "";
  // An empty string means "taken" to the caller, so a refusal that gave no reason would look like
  // a success; this check catches it.
  EXPECT_FALSE(reason.empty()) << line;
  return reason;
}

// An ID of exactly 25 characters, the one size the parser takes. Tests append to it to get one
// that is too long.
const std::string kId = "SvL_29X1_____031D0467E240";

TEST(LabelFileTest, TakesEveryFormatTheAddTakes) {
  // The limits and odd but valid forms: a name of 32 bytes, the greatest length 182096572, a
  // leading zero (051 reads as 51), blanks kept at both ends of a name, and a "#" first in a line
  // that has tabs, which is a format and no comment. Width 102 stands here twice because the name
  // chooses the tape: "label dt" gets _DT102____, "plain" gets _102X1____.
  const struct {
    std::string line;
    std::string name;
    const char* tape_code;
    int64_t width, length;
    std::string id;
  } cases[] = {
      {"Box\t29\t70\t" + kId, "Box", "_29X1_____", 29, 70, kId},
      {"Box\t29\t70", "Box", "_29X1_____", 29, 70, ""},
      {"#1 Sale\t62\t29", "#1 Sale", "_62X1_____", 62, 29, ""},
      {" a: b/c \t12\t7", " a: b/c ", "_12X1_____", 12, 7, ""},
      {"Étiquette ü\t103\t182096572", "Étiquette ü", "_103X1____", 103, 182096572, ""},
      {std::string(32, 'n') + "\t38\t4096", std::string(32, 'n'), "_38X1_____", 38, 4096, ""},
      {"DT wide\t90\t120", "DT wide", "_DT90X1___", 90, 120, ""},
      {"label dt\t102\t51", "label dt", "_DT102____", 102, 51, ""},
      {"plain\t102\t051", "plain", "_102X1____", 102, 51, ""},
      // The ID is only counted here; whether it fits is the import's concern.
      {"Box\t29\t70\t" + std::string(25, '?'), "Box", "_29X1_____", 29, 70, std::string(25, '?')},
  };
  for (const auto& c : cases) {
    LabelFileLine format;
    std::string reason;
    // lLine is not compared below, because ParseLabelFileLine leaves it for its caller to set.
    ASSERT_TRUE(ParseLabelFileLine(c.line.data(), c.line.size(), &format, &reason))
        << c.line << ": " << reason;
    EXPECT_EQ(format.szName, c.name);
    // Both sides are C strings here, so the text is compared with STREQ; EXPECT_EQ would compare
    // the two addresses.
    EXPECT_STREQ(format.pszTapeCode, c.tape_code) << c.line;
    EXPECT_EQ(format.lWidth, c.width) << c.line;
    EXPECT_EQ(format.lLength, c.length) << c.line;
    EXPECT_EQ(format.szId, c.id) << c.line;
  }
}

TEST(LabelFileTest, RefusesALineInTheAddsWords) {
  const std::string widths = ": not a label width (12 29 38 50 54 62 102 103)";
  const std::string length = ": not a label length (a whole number of millimetres above 0)";
  const std::string fields =
      " fields; a label format is a name, a width, a length and an optional ID, separated by "
      "tabs";
  // The cases follow the order of the checks: field count, name, width, length, ID. The parser
  // stops at the first refusal, so each case has just one fault. The NUL case gives its length,
  // 14, since a string made from the bare literal would end at the NUL. A number of twenty nines
  // saturates and is refused as too long, not as something other than a number. A tab at the end
  // opens a fourth, empty field, hence an ID of 0 characters. A carriage return stays in its field
  // and shows as "?", because only TakeLine removes it.
  const struct {
    std::string line;
    std::string reason;
  } cases[] = {
      {"Box\t29", "2" + fields},
      {"Box\t29\t70\t" + kId + "\tmore", "5" + fields},
      {"\t29\t70", "name: empty value"},
      {std::string(33, 'n') + "\t29\t70", "name: 33 bytes, at most 32"},
      {"Bad\rname\t29\t70", "name: a name without control characters"},
      {std::string("Nul\0name\t29\t70", 14), "name: a name without control characters"},
      {"Del\x7f\t29\t70", "name: a name without control characters"},
      {"Box\t63\t70", "width 63" + widths},
      {"Box\t29mm\t70", "width 29mm" + widths},
      {"Box\t+29\t70", "width +29" + widths},
      {"Box\t\t70", "width " + widths},
      {"Box\t90\t70", "width 90" + widths},
      {"DT box\t62\t70", "width 62: a name holding \"DT\" or \"dt\" takes the widths 90 and 102"},
      {"Box\t29\t0", "length 0" + length},
      {"Box\t29\t-5", "length -5" + length},
      {"Box\t29\t 70", "length  70" + length},
      {"Box\t29\t70mm", "length 70mm" + length},
      {"Box\t29\t70\r", "length 70?" + length},
      {"Box\t29\t6", "length 6: too short, leaves no printable length (at least 7 mm)"},
      {"Box\t29\t182096573", "length 182096573: too long, at most 182096572"},
      {"Box\t29\t99999999999999999999", "length 99999999999999999999: too long, at most 182096572"},
      {"Box\t29\t70\tSvL_29X1", "ID SvL_29X1: 8 characters, a label ID has 25"},
      {"Box\t29\t70\t" + kId + "\r", "ID " + kId + "?: 26 characters, a label ID has 25"},
      {"Box\t29\t70\t", "ID : 0 characters, a label ID has 25"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReasonFor(c.line), c.reason) << c.line;
}

TEST(LabelFileTest, SkipsCommentsAndBlankLinesAndNumbersTheRest) {
  LabelFile file;
  ASSERT_EQ(ReadText("# exported\n\nBox\t29\t70\n  \n#1 Sale\t62\t29\t" + kId +
                         "\n# not a format\nLast\t12\t9\n",
                     &file),
            kLabelFileRead);
  ASSERT_EQ(file.lines.size(), 3u);
  EXPECT_EQ(file.lines[0].lLine, 3);
  EXPECT_STREQ(file.lines[0].szName, "Box");
  EXPECT_EQ(file.lines[1].lLine, 5);
  EXPECT_STREQ(file.lines[1].szId, kId.c_str());
  EXPECT_EQ(file.lines[2].lLine, 7);
  EXPECT_EQ(file.lines[2].lLength, 9);
  EXPECT_EQ(file.lInvalidLines, 0);
}

// A line without a tab is a comment or blank, or else invalid: a file whose
// tabs became blanks, or one of another kind, is no list of no formats.
TEST(LabelFileTest, ALineWithoutATabIsACommentBlankOrInvalid) {
  const struct {
    std::string content;
    std::vector<int64_t> invalid;  // lines
  } cases[] = {
      {"A 62 30\nB 62 40\n", {1, 2}},
      {"root:x:0:0:root:/root:/bin/bash\ndaemon:*:19000:0:99999:7:::\n", {1, 2}},
      {"# A 62 30\n\n   \nBox\t29\t70\n", {}},
      {" # indented\nBox\t29\t70\n", {1}},
      {"Box\t29\t70\nShelf 29 70\n", {2}},
      {"Box\t29\t70\r\nShelf 29 70\r\n\r\n", {2}},
  };
  for (const auto& c : cases) {
    LabelFile file;
    ASSERT_EQ(ReadText(c.content, &file), kLabelFileRead) << c.content;
    // An ASSERT, since the loop below indexes errors by the expected count and would run past the
    // end of a shorter list.
    ASSERT_EQ(file.errors.size(), c.invalid.size()) << c.content;
    for (size_t i = 0; i < c.invalid.size(); ++i) {
      EXPECT_EQ(file.errors[i].lLine, c.invalid[i]) << c.content;
      EXPECT_EQ(file.errors[i].reason,
                "no tab: a format line is name<TAB>width<TAB>length[<TAB>ID]")
          << c.content;
    }
  }
}

// A carriage return before each line feed is part of the line end: the file
// reads as the same file with line feeds alone. One elsewhere stays in the
// line, where no field takes it.
TEST(LabelFileTest, CrLfEndsReadAsLfEnds) {
  const std::string lf = "# formats\nBox\t29\t70\t" + kId + "\nShelf\t62\t29\n\n";
  std::string crlf;
  // Puts a carriage return before each line feed and copies all other bytes. Box carries an ID
  // here, so a return left in place would make it 26 characters and the line invalid.
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  LabelFile expected, file;
  ASSERT_EQ(ReadText(lf, &expected), kLabelFileRead);
  ASSERT_EQ(ReadText(crlf, &file), kLabelFileRead);
  ASSERT_EQ(file.lines.size(), 2u);
  EXPECT_EQ(file.lInvalidLines, 0);
  for (size_t i = 0; i < file.lines.size(); ++i) {
    EXPECT_EQ(file.lines[i].lLine, expected.lines[i].lLine);
    EXPECT_STREQ(file.lines[i].szName, expected.lines[i].szName);
    EXPECT_EQ(file.lines[i].lLength, expected.lines[i].lLength);
    EXPECT_STREQ(file.lines[i].szId, expected.lines[i].szId);
  }
  // Only one carriage return belongs to the line end: of the two after 70, the second goes and the
  // first stays in the length field. The Shelf line ends in a return but has no line feed, so it
  // counts as cut short and its fields are not looked at.
  ASSERT_EQ(ReadText("Box\t29\t70\r\r\nShelf\t62\t29\r", &file), kLabelFileRead);
  ASSERT_EQ(file.errors.size(), 2u);
  EXPECT_EQ(file.errors[0].reason,
            "length 70?: not a label length (a whole number of millimetres above 0)");
  EXPECT_EQ(file.errors[1].reason, kCutShortReason);
}

// A file of no formats is a valid empty list, however its lines end.
TEST(LabelFileTest, AFileWithoutFormatsIsAnEmptyList) {
  // The last text mixes a valid UTF-8 letter with the bytes E9 and FF, which are not valid UTF-8
  // there: the reading refuses control characters, not encodings.
  for (const std::string& content :
       {std::string(), std::string("\n"), std::string("# only a comment\n\n  \n"),
        std::string("# ends with CR LF\r\n\r\n"), std::string("# \xC3\xA9 \xE9 \xFF\n")}) {
    LabelFile file;
    // A leftover count shows that the reading resets it, even for an empty file whose first read
    // returns nothing.
    file.lInvalidLines = 7;
    ASSERT_EQ(ReadText(content, &file), kLabelFileRead) << content;
    EXPECT_TRUE(file.lines.empty()) << content;
    EXPECT_EQ(file.lInvalidLines, 0) << content;
  }
}

// Whatever the last line holds, without its line feed it is a line cut short:
// invalid, and no format, not even one that looks whole.
TEST(LabelFileTest, ALastLineWithoutALineFeedIsCutShort) {
  // "Shelf 29 7" shows why a whole-looking line is refused: 7 is a valid length, yet may be the
  // start of 70. The blank last line and the repeated Box also get the cut-short reason, because a
  // line without its feed is neither skipped as blank nor compared with earlier names.
  const struct {
    std::string content;
    size_t formats;                                       // the lines taken before it
    std::vector<std::pair<int64_t, std::string>> errors;  // line and reason
  } cases[] = {
      {"Box\t62\t80\t" + kId + "\nShelf\t29\t7", 1, {{2, kCutShortReason}}},
      {"Box\t62\t8", 0, {{1, kCutShortReason}}},
      {"Box\t62\t80\t" + kId, 0, {{1, kCutShortReason}}},
      {"Box\t29\t70\n# a comment cut sh", 1, {{2, kCutShortReason}}},
      {"Box\t29\t70\n\n ", 1, {{3, kCutShortReason}}},
      {"Box\t29\t70\nBox\t29\t70", 1, {{2, kCutShortReason}}},
      {"Bad\t63\t70\nBox\t29\t7",
       0,
       {{1, "width 63: not a label width (12 29 38 50 54 62 102 103)"}, {2, kCutShortReason}}},
  };
  for (const auto& c : cases) {
    LabelFile file;
    ASSERT_EQ(ReadText(c.content, &file), kLabelFileRead) << c.content;
    EXPECT_EQ(file.lines.size(), c.formats) << c.content;
    ASSERT_EQ(file.errors.size(), c.errors.size()) << c.content;
    EXPECT_EQ(file.lInvalidLines, static_cast<int64_t>(c.errors.size())) << c.content;
    for (size_t i = 0; i < c.errors.size(); ++i) {
      EXPECT_EQ(file.errors[i].lLine, c.errors[i].first) << c.content;
      EXPECT_EQ(file.errors[i].reason, c.errors[i].second) << c.content;
    }
  }
  // The cases above compare with the constant itself, so they would follow a change of its words;
  // this pins the text.
  EXPECT_STREQ(kCutShortReason, "no line feed at the end: cut short?");
}

// The first bytes of a program, a NUL byte or a control character that text
// does not hold, wherever they stand, make the file no label format file.
TEST(LabelFileTest, AFileThatIsNoTextIsNoLabelFormatFile) {
  std::string program(3000, '\0');
  FILE* self = fopen("/proc/self/exe", "rb");
  ASSERT_NE(self, nullptr);
  // The buffer starts out as NUL bytes, which alone would give the expected result. The full read
  // makes sure that the bytes tested are the program's own.
  ASSERT_EQ(fread(&program[0], 1, program.size(), self), program.size());
  fclose(self);
  const std::string formats = "Box\t29\t70\nShelf\t62\t29\n";
  // With this block first, the bad byte lies beyond the first read: the NUL comes in the second
  // block, and the 0x01, after another 65537 bytes, in the third. Each block is checked as it
  // comes, not just the start of the file.
  const std::string block(64 * 1024, '#');  // a whole block of the reading
  const std::string nul(1, '\0');
  const std::string cases[] = {
      program,
      formats + "# a" + nul + "b\n",
      nul + formats,
      formats + "Last\t29\t70" + nul + "\n",
      formats + nul,
      block + "\n" + nul,
      block + "\n" + block + "\x01",
      "# colours \x1b[1m\n" + formats,
      formats + "# \x7f\n",
      formats + "# form feed \f\n",
      "Bad\x01name\t29\t70\n",
  };
  for (const std::string& content : cases) {
    LabelFile file;
    // Only the result is compared: the reading does not empty its lists when it stops, so they may
    // hold lines of earlier blocks.
    EXPECT_EQ(ReadText(content, &file), kLabelFileNotText) << content.size() << " bytes";
  }
}

// The reading in blocks takes a line that crosses from one block to the next,
// and lines longer than a block, whole.
TEST(LabelFileTest, LinesAcrossBlocksAreTakenWhole) {
  // The first line takes nBefore bytes with its "#" and line feed, so the Box line starts at that
  // offset. With 65531 the first block ends after five of its bytes, with 65535 after one, and
  // with 65536 the line starts a block and nothing is carried over. With 200000 the comment itself
  // runs over three full blocks.
  for (const size_t nBefore :
       {size_t{65536 - 5}, size_t{65536 - 1}, size_t{65536}, size_t{200000}}) {
    // The blank line and the Shelf line are each longer than a block. The zeros before 29 stretch
    // one number over the border without changing its value.
    const std::string content = "#" + std::string(nBefore - 2, 'x') + "\nBox\t29\t70\t" + kId +
                                "\n" + std::string(70000, ' ') + "\nShelf\t62\t0" +
                                std::string(70000, '0') + "29\n";
    LabelFile file;
    ASSERT_EQ(ReadText(content, &file), kLabelFileRead) << nBefore;
    EXPECT_EQ(file.lInvalidLines, 0) << nBefore;
    ASSERT_EQ(file.lines.size(), 2u) << nBefore;
    EXPECT_EQ(file.lines[0].lLine, 2);
    EXPECT_STREQ(file.lines[0].szName, "Box");
    EXPECT_STREQ(file.lines[0].szId, kId.c_str());
    EXPECT_EQ(file.lines[1].lLine, 4);
    EXPECT_STREQ(file.lines[1].szName, "Shelf");
    EXPECT_EQ(file.lines[1].lLength, 29);
  }
}

TEST(LabelFileTest, ANameOnTwoLinesIsInvalidTheSecondTime) {
  LabelFile file;
  // Names are compared byte by byte, so "box" and "Box " are names of their own. A repeated name
  // is invalid whatever its width or length, and the first line keeps its place.
  ASSERT_EQ(ReadText("Box\t29\t70\nbox\t29\t70\nBox\t62\t29\nBox \t29\t70\nBox\t12\t9\n", &file),
            kLabelFileRead);
  ASSERT_EQ(file.lines.size(), 3u);
  EXPECT_STREQ(file.lines[1].szName, "box");
  EXPECT_STREQ(file.lines[2].szName, "Box ");
  ASSERT_EQ(file.errors.size(), 2u);
  EXPECT_EQ(file.errors[0].lLine, 3);
  EXPECT_EQ(file.errors[0].reason, "name Box: also on line 1");
  EXPECT_EQ(file.errors[1].lLine, 5);
  EXPECT_EQ(file.lInvalidLines, 2);
}

TEST(LabelFileTest, KeepsTheFirstInvalidLinesAndCountsAll) {
  std::string content;
  for (int i = 1; i <= 30; ++i)
    content += "L" + std::to_string(i) + "\t29\t" + std::to_string(i) + "\n";
  LabelFile file;
  ASSERT_EQ(ReadText(content, &file), kLabelFileRead);
  // Lengths 1 to 6 are too short; 7 and up are formats.
  EXPECT_EQ(file.lines.size(), 24u);
  EXPECT_EQ(file.lInvalidLines, 6);

  content.clear();
  for (int i = 1; i <= 45; ++i) content += (i % 2 ? "bad\t1\t70\n" : "# comment\n");
  // The same LabelFile is used again, so the 6 errors of the first reading must be gone for these
  // numbers to hold.
  ASSERT_EQ(ReadText(content, &file), kLabelFileRead);
  EXPECT_EQ(file.lInvalidLines, 23);
  ASSERT_EQ(file.errors.size(), kLabelFileErrorsKept);
  EXPECT_EQ(file.errors.front().lLine, 1);
  EXPECT_EQ(file.errors.back().lLine, 39);
}

TEST(LabelFileTest, AFailedReadIsAnError) {
  TempDir dir("labelfile-test");
  // On Linux a directory opens for reading, but reading from it fails with EISDIR, which gives a
  // read error without a faulty device.
  FILE* in = fopen(dir.path().c_str(), "r");
  ASSERT_NE(in, nullptr);
  LabelFile file;
  errno = 0;
  EXPECT_EQ(ReadLabelFile(in, &file), kLabelFileReadFailed);
  // Checked before fclose, which may change errno.
  EXPECT_EQ(errno, EISDIR);
  fclose(in);
}

// What --export writes, --import reads back as it was.
TEST(LabelFileTest, ReadsBackWhatWriteLabelFileWrote) {
  // The values stand as ID, name, width, length, while the file has the ID last. The names hold a
  // blank, a colon and a slash or fill all 32 bytes, and one length is the greatest allowed.
  std::vector<StoredLabel> labels = {
      {"SvL_29X1_____031D0467E240", "Box", 29, 70},
      {"SvL_DT90X1___0B5A07800001", "DT label:/x", 90, 120},
      {"SvL_103X1____20672BC3ABCD", "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", 103, 182096572},
  };
  char* pText = nullptr;
  size_t nSize = 0;
  FILE* out = open_memstream(&pText, &nSize);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(WriteLabelFile(out, labels), 0);
  // The close flushes the stream and so makes pText and nSize final; the buffer stays the caller's
  // to free, after the copy into text.
  fclose(out);
  const std::string text(pText, nSize);
  free(pText);
  LabelFile file;
  ASSERT_EQ(ReadText(text, &file), kLabelFileRead) << text;
  EXPECT_EQ(file.lInvalidLines, 0) << (file.errors.empty() ? "" : file.errors[0].reason);
  ASSERT_EQ(file.lines.size(), labels.size());
  for (size_t i = 0; i < labels.size(); ++i) {
    EXPECT_STREQ(file.lines[i].szName, labels[i].szName);
    EXPECT_EQ(file.lines[i].lWidth, labels[i].lWidth);
    EXPECT_EQ(file.lines[i].lLength, labels[i].lLength);
    EXPECT_STREQ(file.lines[i].szId, labels[i].szId);
  }
}

}  // namespace
