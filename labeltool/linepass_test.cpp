#include "linepass.h"

#include <gtest/gtest.h>

#include "datapaths.h"
#include "labelformat.h"
#include "stagedfile.h"
#include "test_support.h"
#include "transaction.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Pieces = std::vector<std::string>;

class LinePassTest : public ::testing::Test {
 protected:
  // The assertion here is fatal: without a directory the test body is not run, and no path such as
  // "/data" at the root is touched.
  void SetUp() override {
    dir_ = temp_.path();
    ASSERT_FALSE(dir_.empty());
    path_ = dir_ + "/data";
    // Has to match the name the staging file gets from the data path; otherwise the checks that no
    // staging file remains would look at the wrong path and pass regardless.
    staging_ = path_ + ".$$$";
  }

  // One pass of `rule` and pszTrailer from `input` into a staging file of the
  // data file, committed. Returns 0, or -1 with errno; a failure leaves no
  // staging file (its owner removes it, keeping errno).
  int Pass(LineInput& input, const LineRule& rule, const char* pszTrailer) const {
    StagedFile staged(path_.c_str());
    if (staged.Open() != 0) return -1;
    LinePass pass;
    pass.rules[0] = rule;
    pass.pszTrailer = pszTrailer;
    bool bChanged = false;
    if (RunLinePass(input, staged, pass, &bChanged) != 0) return -1;
    return staged.Commit();
  }
  // The same pass reading the data file itself.
  int Pass(const LineRule& rule, const char* pszTrailer) const {
    LineInput input;
    if (input.Open(path_.c_str()) != 0) return -1;
    return Pass(input, rule, pszTrailer);
  }

  // All pieces ReadFileLine returns for `content`, each checked to be
  // followed by a NUL.
  std::vector<std::string> ReadPieces(const std::string& content) {
    WriteWholeFile(path_, content);
    LineInput input;
    EXPECT_EQ(input.Open(path_.c_str()), 0);
    std::vector<std::string> pieces;
    char line[kLineBufferSize];
    int64_t n;
    // Ends on 0 and on -1 alike, so the check of n after the loop is what tells a finished file
    // from a failed read.
    while ((n = ReadFileLine(line, input)) > 0) {
      EXPECT_LE(n, kMaxLinePiece);
      // In range even for the longest piece: n is at most 1023, the last index of the 1024-byte
      // buffer.
      EXPECT_EQ(line[n], '\0');
      // Built from the count, not as a C string, so a piece such as "x\0y\n" keeps its 4 bytes
      // instead of shrinking to "x".
      pieces.emplace_back(line, static_cast<size_t>(n));
    }
    EXPECT_EQ(n, 0);
    // The end stays the end.
    EXPECT_EQ(ReadFileLine(line, input), 0);
    return pieces;
  }

  TempDir temp_{"linefile-test"};
  std::string dir_, path_, staging_;
};

TEST_F(LinePassTest, ReadFileLineSplitsAfterEachLineFeed) {
  struct Case {
    std::string content;
    Pieces expected;
  };
  // The explicit length 4 is needed because a std::string built from the bare literal would stop
  // at the NUL and hold just "x".
  const std::string nul_line("x\0y\n", 4);
  const Case cases[] = {
      {"", {}},
      {"a\nb", {"a\n", "b"}},  // counts 2, 1, then 0
      {"a\n\n\nb\n", {"a\n", "\n", "\n", "b\n"}},
      {"\n", {"\n"}},
      {"no line feed", {"no line feed"}},
      {"cr\r\nlf\n", {"cr\r\n", "lf\n"}},
      {nul_line + "z\n", {nul_line, "z\n"}},
      {std::string("\0\0\n", 3), {std::string("\0\0\n", 3)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadPieces(c.content), c.expected) << "content: " << c.content;
  }
}

// Tests both sides of the 1023-byte limit. 1022 bytes and a line feed fill one piece exactly; one
// byte more pushes the line feed into a piece of its own, which a caller must not take for an
// empty line.
TEST_F(LinePassTest, ReadFileLineCutsLongLinesIntoPiecesWithoutLosingBytes) {
  const std::string fits(1022, 'f');       // 1023 bytes with its line feed
  const std::string just_over(1023, 'o');  // 1024 bytes with its line feed
  std::string long_line;
  // The repeating alphabet makes a lost or doubled byte visible: the pieces start at offsets 0,
  // 1023 and 2046, which are the letters 'a', 'j' and 's'. The last one holds the remaining 454
  // bytes.
  for (int i = 0; i < 2500; ++i) long_line += static_cast<char>('a' + i % 26);

  EXPECT_EQ(ReadPieces(fits + "\n"), (Pieces{fits + "\n"}));
  EXPECT_EQ(ReadPieces(just_over + "\n"), (Pieces{just_over, "\n"}));
  EXPECT_EQ(ReadPieces(long_line + "\nend\n"),
            (Pieces{long_line.substr(0, 1023), long_line.substr(1023, 1023),
                    long_line.substr(2046) + "\n", "end\n"}));
  EXPECT_EQ(ReadPieces(long_line), (Pieces{long_line.substr(0, 1023), long_line.substr(1023, 1023),
                                           long_line.substr(2046)}));
}

TEST_F(LinePassTest, ReadFileLineReadsAcrossChunkBoundaries) {
  // Far more than one read chunk, with lines of varying length, so that lines
  // straddle the chunk boundaries.
  std::string content;
  Pieces expected;
  // Gives 468720 bytes in total. Line lengths vary with both the number and i % 37, so the cuts
  // between chunks fall at differing places within a line.
  for (int i = 0; i < 20000; ++i) {
    std::string line = std::to_string(i) + std::string(static_cast<size_t>(i % 37), '.') + "\n";
    content += line;
    expected.push_back(line);
  }
  EXPECT_EQ(ReadPieces(content), expected);
}

TEST_F(LinePassTest, ReadFileLineReportsAReadErrorAsMinusOne) {
  // A directory opens for reading but every read fails.
  LineInput input;
  ASSERT_EQ(input.Open(dir_.c_str()), 0);
  char line[kLineBufferSize];
  // Cleared first so that the value checked below must come from the failed read and not from an
  // earlier call.
  errno = 0;
  EXPECT_EQ(ReadFileLine(line, input), -1);
  EXPECT_EQ(errno, EISDIR);
  // A second call that returned 0 would look like the end of the file, and a pass could then take
  // a shortened copy for a complete one.
  EXPECT_EQ(ReadFileLine(line, input), -1);  // and keeps failing
}

// A descriptor that delivers `good` bytes and then fails with EIO, the way a
// failing disk does part way through a file: /proc/self/mem read across the
// end of a mapping.
int DescriptorFailingAfter(const std::string& good) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Room for the good bytes plus one page to give up. With 11 bytes and 4096-byte pages: (11 +
  // 4096) / 4096 + 1 = 2 pages, of which the first stays mapped.
  size_t span = ((good.size() + page) / page + 1) * page;
  char* base = static_cast<char*>(
      mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  if (base == MAP_FAILED) return -1;
  size_t mapped = span - page;
  // Makes the hole that the read runs into. The pages before it must stay mapped after the return,
  // because the descriptor reads straight from this memory.
  munmap(base + mapped, page);
  // Places the good bytes right against the hole: 11 bytes start at offset 4085 of a 4096-byte
  // page, so byte 12 is already unmapped.
  char* start = base + mapped - good.size();
  memcpy(start, good.data(), good.size());
  int fd = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  // Offsets in /proc/self/mem are virtual addresses, so seeking to the buffer's address makes the
  // next read start at its first byte.
  if (lseek(fd, reinterpret_cast<off_t>(start), SEEK_SET) < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST_F(LinePassTest, ReadErrorPartWayLeavesDataFileAndRemovesStaging) {
  const std::string old_content = "one\ntwo\nthree\n";
  WriteWholeFile(path_, old_content);
  ino_t inode = InodeOf(path_);
  int fd = DescriptorFailingAfter("one\ntwo\nthr");
  ASSERT_GE(fd, 0);
  LineInput input(fd);
  errno = 0;
  EXPECT_EQ(Pass(input, LineRule{}, "trailer\n"), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(ReadWholeFile(path_), old_content);
  EXPECT_EQ(InodeOf(path_), inode);
  EXPECT_FALSE(PathExists(staging_));
}

TEST_F(LinePassTest, WriteAllWritesExactlyTheCountedBytes) {
  StagedFile staged(path_.c_str());
  ASSERT_EQ(staged.Open(), 0);
  // An array without a closing NUL. The count of 4 used below stops before 'c' and takes in the
  // NUL at index 1, so neither a string length nor the array size could give the expected result.
  const char bytes[] = {'a', '\0', 'b', '\n', 'c'};
  EXPECT_EQ(WriteAll(bytes, 0, staged), 0);
  EXPECT_EQ(WriteAll(bytes, -5, staged), 0);
  EXPECT_EQ(WriteAll(bytes, 4, staged), 0);
  std::string big(200000, 'x');  // larger than any buffer on the way
  EXPECT_EQ(WriteAll(big.data(), static_cast<int64_t>(big.size()), staged), 0);
  ASSERT_EQ(staged.Commit(), 0);
  EXPECT_EQ(ReadWholeFile(path_), std::string("a\0b\n", 4) + big);
}

TEST_F(LinePassTest, WriteAllReportsAFailedWrite) {
  // Open is left out on purpose: with no descriptor behind the staging file, the write is refused
  // with EBADF.
  StagedFile never_opened(path_.c_str());
  errno = 0;
  EXPECT_EQ(WriteAll("x", 1, never_opened), -1);
  EXPECT_EQ(errno, EBADF);
}

// One pass: the data file's content, the rule and trailer, the new content.
struct PassCase {
  const char* what;
  std::string content;
  LineRule rule;
  // Null for a case without a trailer; passed on to RewriteLineFile as it is.
  const char* trailer;
  std::string expected;
};

TEST_F(LinePassTest, EachRuleOfAPass) {
  const std::string id = "SvL_29X1_____03...";
  std::string long_with_id(3000, 'p');
  long_with_id.replace(2000, 12, "[CustomTape]");
  std::string straddling(1100, 's');
  straddling.replace(1018, 12, "[CustomTape]");  // across the first piece's end
  const LineRule copy{};
  const LineRule drop{"ID7", LineAction::kDrop, nullptr};
  const LineRule replace{"ID7", LineAction::kReplace, "MediaSize=29x90\n"};
  const LineRule insert{"[CustomTape]", LineAction::kCopyAndInsert, "entry\n"};
  const LineRule rename{"ID7", LineAction::kReplaceMatch, "ID8"};
  const PassCase cases[] = {
      {"copy keeps every byte", std::string("a\0b\n\r\nlast", 10), copy, nullptr,
       std::string("a\0b\n\r\nlast", 10)},
      {"copy of an empty file", "", copy, nullptr, ""},
      {"trailer into an empty file", "", copy, "new\n", "new\n"},
      {"trailer after the last line", "a\nb\n", copy, "new\n", "a\nb\nnew\n"},
      {"trailer after a last line without line feed", "a\nb", copy, "new\n", "a\nb\nnew\n"},
      {"drop every line holding the text", "x ID7 y\nkeep\nID7\nkeep2\nzID7", drop, nullptr,
       "keep\nkeep2\n"},
      {"drop leaves a last line without line feed alone", "ID7\nlast", drop, nullptr, "last"},
      {"replace", "[lp0]\nMediaSize=ID7\nCopies=1\n", replace, nullptr,
       "[lp0]\nMediaSize=29x90\nCopies=1\n"},
      {"replace a last line without line feed", "a\nMediaSize=ID7", replace, nullptr,
       "a\nMediaSize=29x90\n"},
      {"replace the first match of each line", "a ID7 b ID7\nc\nID7\n", rename, nullptr,
       "a ID8 b ID7\nc\nID8\n"},
      {"replace a match that ends a last line without line feed", "aID7", rename, "t\n",
       "aID8\nt\n"},
      {"no match is replaced after a NUL byte", std::string("a\0ID7\nID7", 10), rename, nullptr,
       std::string("a\0ID7\nID8", 10)},
      {"insert after each matching line", "[A]\n[CustomTape]\nx\n #[CustomTape] \n", insert,
       nullptr, "[A]\n[CustomTape]\nentry\nx\n #[CustomTape] \nentry\n"},
      {"insert after a last line without line feed", "[CustomTape]", insert, nullptr,
       "[CustomTape]\nentry\n"},
      {"no matching line: unchanged", "[A]\nb\n", insert, nullptr, "[A]\nb\n"},
      {"the test stops at a NUL byte", std::string("ab\0ID7\nID7\n", 11), drop, nullptr,
       std::string("ab\0ID7\n", 7)},
      {"a long line is dropped whole",
       "a\n" + std::string(1500, 'q') + "ID7" + std::string(700, 'q') + "\nb\n", drop, nullptr,
       "a\nb\n"},
      {"a long line is copied whole", "a\n" + std::string(2500, 'q') + "\nb", copy, "t\n",
       "a\n" + std::string(2500, 'q') + "\nb\nt\n"},
      {"insert after the whole long line", long_with_id + "\nz\n", insert, nullptr,
       long_with_id + "\nentry\nz\n"},
      {"a text across a piece boundary is found", straddling + "\n", insert, nullptr,
       straddling + "\nentry\n"},
  };
  for (const PassCase& c : cases) {
    WriteWholeFile(path_, c.content);
    ASSERT_EQ(Pass(c.rule, c.trailer), 0) << c.what;
    EXPECT_EQ(ReadWholeFile(path_), c.expected) << c.what;
    EXPECT_FALSE(PathExists(staging_)) << c.what;
  }
}

// What a pass should write, worked out line by line: the reference the
// block-wise pass is compared with.
std::string ExpectedPass(const std::string& content, const LineRule& rule, const char* trailer) {
  std::string out;
  // True while the output ends inside a line. Text that needs its own line then gets a line feed
  // first: "a\nb" with trailer "new\n" gives "a\nb\nnew\n".
  bool open_line = false;
  auto add = [&](const char* text, bool own_line) {
    if (text == nullptr || *text == '\0') return;
    if (own_line && open_line) out += '\n';
    out += text;
    open_line = out.back() != '\n';
  };
  size_t pos = 0;
  while (pos < content.size()) {
    size_t feed = content.find('\n', pos);
    size_t end = feed == std::string::npos ? content.size() : feed + 1;
    std::string line = content.substr(pos, end - pos);
    pos = end;
    // strstr stops at the first NUL, which gives the rule that text after a NUL does not match.
    // Since it sees one line at a time, a text that runs past a line feed cannot match either.
    const char* match = rule.pszMatch != nullptr && *rule.pszMatch != '\0'
                            ? strstr(line.c_str(), rule.pszMatch)
                            : nullptr;
    LineAction action = match != nullptr ? rule.action : LineAction::kCopy;
    if (action == LineAction::kReplaceMatch) {
      // The offset has to be taken before the replacement, since match points into the line's
      // buffer, which replace may change or move. The rule's text must not be null here, as
      // replace reads it as a C string.
      const size_t at = static_cast<size_t>(match - line.c_str());
      line.replace(at, strlen(rule.pszMatch), rule.pszText);
      // From here the altered line is an ordinary line to be written, so it goes through the copy
      // branch below, which also updates open_line.
      action = LineAction::kCopy;
    }
    if (action == LineAction::kCopy || action == LineAction::kCopyAndInsert) {
      out += line;
      open_line = line.back() != '\n';
    }
    if (action == LineAction::kReplace) add(rule.pszText, false);
    if (action == LineAction::kCopyAndInsert) add(rule.pszText, true);
  }
  add(trailer, true);
  return out;
}

// Files larger than the read buffer: lines and texts across its end, a line
// longer than the buffer, NUL bytes before a text, many matching lines.
TEST_F(LinePassTest, PassesOverFilesLargerThanTheReadBuffer) {
  std::string many;
  for (int i = 0; i < 12000; ++i) {
    many += "line " + std::to_string(i);
    if (i % 97 == 0) many += " ID7";
    if (i % 89 == 0) many += std::string("\0ID7", 4);  // after a NUL: not in the text
    many += i % 13 == 0 ? "\r\n" : "\n";
  }
  std::string huge_line = std::string(150000, 'h') + "ID7" + std::string(100, 'h');
  const std::string contents[] = {
      many,
      many + "last ID7",
      many.substr(0, 65530) + "ID7" + many.substr(65530),  // the text across the buffer's end
      "a\n" + huge_line + "\nb\n" + many,
      many + huge_line,
      std::string(70000, 'n') + "\n",
  };
  const LineRule rules[] = {
      LineRule{},
      LineRule{"ID7", LineAction::kDrop, nullptr},
      LineRule{"ID7", LineAction::kReplace, "MediaSize=29x90\n"},
      LineRule{"ID7", LineAction::kCopyAndInsert, "entry\n"},
      LineRule{"ID7", LineAction::kReplaceMatch, "MediaSize"},
      LineRule{"7\n", LineAction::kDrop, nullptr},   // a text may end with the line feed
      LineRule{"7\nl", LineAction::kDrop, nullptr},  // but cannot run into the next line
  };
  int changed = 0;
  for (const std::string& content : contents) {
    for (const LineRule& rule : rules) {
      WriteWholeFile(path_, content);
      ASSERT_EQ(Pass(rule, "t\n"), 0);
      std::string expected = ExpectedPass(content, rule, "t\n");
      EXPECT_TRUE(ReadWholeFile(path_) == expected)
          << "content of " << content.size() << " bytes, rule "
          << (rule.pszMatch ? rule.pszMatch : "none");
      if (expected != content + "t\n" && expected != content + "\nt\n") ++changed;
    }
  }
  EXPECT_GE(changed, 20);  // most of the passes changed lines, so the comparison has teeth
}

// Runs `pass` over `content` in the data file. Returns what it wrote;
// *changed tells what RunLinePass said.
std::string PassOver(const std::string& path, const std::string& content, const LinePass& pass,
                     bool* changed) {
  WriteWholeFile(path, content);
  LineInput input;
  StagedFile staged(path.c_str());
  // The order matters: the pass needs both files open, and the commit may come only after it has
  // succeeded. A failure at any step skips the rest, and the text returned then equals no expected
  // content.
  if (input.Open(path.c_str()) != 0 || staged.Open() != 0 ||
      RunLinePass(input, staged, pass, changed) != 0 || staged.Commit() != 0) {
    return "<failed>";
  }
  return ReadWholeFile(path);
}

// Each ID is exactly 25 characters, the number of bytes LabelIdRules::Add reads from its argument
// whatever the string's length.
const std::string kIdA = "SvL_29X1_____031D0467E240";
const std::string kIdB = "SvL_62X1_____033E0507AAAA";
const std::string kIdC = "SvL_12X1_____030C0091234F";

// A line meets an ID rule by the 25 bytes at its first "SvL", before any NUL
// byte, and the ID rules come before the two rules.
TEST_F(LinePassTest, IdRulesLookAtTheFirstMarkOfALine) {
  LabelIdRules ids;
  ids.Add(kIdA.c_str(), LineAction::kDrop, nullptr);
  // The new ID has a rule of its own below, but a line is decided once: kIdB + "/Box" comes out as
  // kIdC + "/Box" and is not then replaced as a kIdC line.
  ids.Add(kIdB.c_str(), LineAction::kReplaceMatch, kIdC.c_str());
  ids.Add(kIdC.c_str(), LineAction::kReplace, "MediaSize=29x90\n");
  ids.Add(kIdA.c_str(), LineAction::kCopy, nullptr);  // a second rule for an ID is ignored
  EXPECT_EQ(ids.size(), 3u);
  LinePass pass;
  pass.pIdRules = &ids;
  pass.rules[0] = LineRule{"[CustomTape]", LineAction::kCopyAndInsert, "entry\n"};
  // Two cases differ in how the ID is missed. The cut ID has 24 characters and a line feed, which
  // makes 25 bytes, so it is looked up and not found. "SvL_x\n" has 6 bytes, too few for a
  // look-up, and goes straight on to the text rules.
  const struct {
    const char* what;
    std::string content;
    std::string expected;
  } cases[] = {
      {"drop", "x\n" + kIdA + "/Box\ny\n", "x\ny\n"},
      {"the ID anywhere after its mark", "MediaSize=" + kIdA + "\n", ""},
      {"the ID replaced, the rest kept", kIdB + "/Box:\t695\t872\n", kIdC + "/Box:\t695\t872\n"},
      {"rc line", "[lp0]\nMediaSize=" + kIdB + "\nFeed=0\n",
       "[lp0]\nMediaSize=" + kIdC + "\nFeed=0\n"},
      {"replace the line", "MediaSize=" + kIdC, "MediaSize=29x90\n"},
      {"only the first mark counts", "SvL_other " + kIdA + "\n", "SvL_other " + kIdA + "\n"},
      {"a mark after a NUL byte is not looked at", std::string("a\0", 2) + kIdA + "\n",
       std::string("a\0", 2) + kIdA + "\n"},
      {"an ID cut by the line's end", kIdA.substr(0, 24) + "\n" + kIdA.substr(24) + "\n",
       kIdA.substr(0, 24) + "\n" + kIdA.substr(24) + "\n"},
      {"an unknown ID is copied", "SvL_29X1_____031D0467E241/Other\n",
       "SvL_29X1_____031D0467E241/Other\n"},
      {"the ID rule before the two rules", "[CustomTape] " + kIdA + "\n[CustomTape]\n",
       "[CustomTape]\nentry\n"},
      {"an unknown ID goes on to the two rules", "[CustomTape] SvL_x\n",
       "[CustomTape] SvL_x\nentry\n"},
  };
  for (const auto& c : cases) {
    bool changed = false;
    EXPECT_EQ(PassOver(path_, c.content, pass, &changed), c.expected) << c.what;
    // Holds because no case replaces a text by itself: the flag reports that a rule acted, not
    // that bytes were compared.
    EXPECT_EQ(changed, c.expected != c.content) << c.what;
  }
  // Without ID rules, or with none held, an ID is an ordinary text.
  LabelIdRules none;
  pass.pIdRules = &none;
  // Starts as true so that the false expected below must have been set by the pass.
  bool changed = true;
  EXPECT_EQ(PassOver(path_, kIdA + "/Box\n", pass, &changed), kIdA + "/Box\n");
  EXPECT_FALSE(changed);
}

// Many ID rules over a file of many formats, larger than the read buffer:
// every line gets its ID's rule, compared with a line by line reference.
TEST_F(LinePassTest, ManyIdRulesOverALargeFile) {
  auto id_of = [](int i) {
    char id[32];
    // 20 fixed characters and 5 hex digits give the 25 of an ID. The numbers used stay below
    // 200000, which is 30D40 in hex, so the width does not grow.
    snprintf(id, sizeof id, "SvL_29X1_____061D046%05X", i);
    return std::string(id);
  };
  constexpr int kFormats = 100000;
  std::string content = "[SelectionItem]\n[CustomTape]\n";
  for (int i = 0; i < kFormats; ++i) {
    content +=
        i % 7 == 0 ? "MediaSize=" + id_of(i) + "\n" : id_of(i) + "/L" + std::to_string(i) + "\n";
  }
  LabelIdRules ids;
  std::string expected = "[SelectionItem]\n[CustomTape]\nnew\n";
  for (int i = 0; i < kFormats; ++i) {
    const std::string line =
        i % 7 == 0 ? "MediaSize=" + id_of(i) + "\n" : id_of(i) + "/L" + std::to_string(i) + "\n";
    if (i % 100 == 0) {
      ids.Add(id_of(i).c_str(), LineAction::kDrop, nullptr);
    } else if (i % 100 == 1) {
      // This string dies at the end of the iteration while the rule is used much later, which
      // works because Add copies the text. Adding kFormats keeps the new IDs apart from those in
      // the file: number 1 becomes 100001, so its ID ends in 186A1 instead of 00001.
      const std::string renamed = id_of(i + kFormats);
      ids.Add(id_of(i).c_str(), LineAction::kReplaceMatch, renamed.c_str());
      std::string changed = line;
      changed.replace(changed.find("SvL"), 25, renamed);
      expected += changed;
    } else if (i % 100 == 2) {
      ids.Add(id_of(i).c_str(), LineAction::kReplace, "MediaSize=29x90\n");
      expected += "MediaSize=29x90\n";
    } else {
      expected += line;
    }
  }
  // Three of every hundred IDs get a rule, 3000 in all; a lower count would mean that two IDs had
  // collided.
  EXPECT_EQ(ids.size(), 3u * kFormats / 100);
  LinePass pass;
  pass.pIdRules = &ids;
  pass.rules[0] = LineRule{"[CustomTape]", LineAction::kCopyAndInsert, "new\n"};
  pass.pszTrailer = "end\n";
  bool changed = false;
  EXPECT_TRUE(PassOver(path_, content, pass, &changed) == expected + "end\n");
  EXPECT_TRUE(changed);
}

TEST_F(LinePassTest, ReadLineBlockGivesWholeLinesAcrossTheBuffer) {
  std::string content;
  for (int i = 0; i < 20000; ++i) content += std::to_string(i) + (i % 5 ? "\n" : "\r\n");
  content += std::string(200000, 'L') + "\n" + "end";
  WriteWholeFile(path_, content);
  LineInput input;
  ASSERT_EQ(input.Open(path_.c_str()), 0);
  std::string long_line, joined;
  const char* block = nullptr;
  int64_t n;
  int blocks = 0;
  while ((n = ReadLineBlock(input, long_line, &block)) > 0) {
    ++blocks;
    // Copied at once, since the block's bytes are valid only until the next read.
    std::string b(block, static_cast<size_t>(n));
    // Every block but the last ends a line.
    if (joined.size() + b.size() < content.size()) {
      EXPECT_EQ(b.back(), '\n');
    }
    joined += b;
  }
  EXPECT_EQ(n, 0);
  EXPECT_EQ(joined, content);
  // The short lines take 112890 bytes, more than one 65536-byte buffer and so at least two blocks.
  // The 200001-byte line comes alone and "end" follows it, which makes four at the least.
  EXPECT_GT(blocks, 3);
}

// The pass as a change of the tool makes it: staged for a model's data file
// (StageLinePass) and committed.
class StagedPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path();
    ASSERT_FALSE(root_.empty());
    inf_ = root_ + "/vx810/bin/inf";
    ASSERT_EQ(std::system(("mkdir -p '" + inf_ + "'").c_str()), 0);
    path_ = inf_ + "/svvx810func";
    staging_ = path_ + ".$$$";
  }

  // The pass of `rule` and pszTrailer over the function file, staged and
  // committed. Returns 0, or -1 with errno.
  int Pass(const LineRule& rule, const char* pszTrailer) const {
    LinePass pass;
    pass.rules[0] = rule;
    pass.pszTrailer = pszTrailer;
    FileTransaction transaction(inf_.c_str());
    if (StageLinePass(root_.c_str(), "vx810", DataFile::kFunction, pass, &transaction) !=
        kLabelDone) {
      return -1;
    }
    return transaction.Commit();
  }

  TempDir temp_{"staged-pass-test"};
  std::string root_, inf_, path_, staging_;
};

TEST_F(StagedPassTest, ANewFileKeepsTheOldModeAndAStaleStagingFileGoes) {
  WriteWholeFile(path_, "a\n");
  chmod(path_.c_str(), 0600);
  ino_t before = InodeOf(path_);
  WriteWholeFile(staging_, "stale staging content that is longer than the result\n");
  mode_t mask = umask(077);
  int rc = Pass(LineRule{}, "b\n");
  umask(mask);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(ReadWholeFile(path_), "a\nb\n");
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_NE(st.st_ino, before);
  EXPECT_FALSE(PathExists(staging_));
}

TEST_F(StagedPassTest, AMissingDataFileFailsWithoutCreatingAnything) {
  errno = 0;
  EXPECT_EQ(Pass(LineRule{}, "t\n"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(PathExists(path_));
  EXPECT_FALSE(PathExists(staging_));
}

TEST_F(StagedPassTest, AStagingFileThatCannotBeMadeLeavesTheDataFile) {
  WriteWholeFile(path_, "a\n");
  ASSERT_EQ(mkdir(staging_.c_str(), 0755), 0);
  errno = 0;
  EXPECT_EQ(Pass(LineRule{}, "t\n"), -1);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(ReadWholeFile(path_), "a\n");
}

// A full disk at many points of the output: the pass fails with the write's
// errno, the data file keeps its bytes and its inode, no staging file is left.
TEST_F(StagedPassTest, AFullDiskLeavesTheDataFileIntact) {
  std::string old_content;
  for (int i = 0; i < 3000; ++i) old_content += "line " + std::to_string(i) + "\n";
  const LineRule insert{"line 2999", LineAction::kCopyAndInsert, "inserted\n"};
  for (long long limit : {0LL, 1LL, 4096LL, 20000LL, static_cast<long long>(old_content.size())}) {
    WriteWholeFile(path_, old_content);
    ino_t inode = InodeOf(path_);
    pid_t pid = fork();
    if (pid == 0) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit rl{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
      setrlimit(RLIMIT_FSIZE, &rl);
      int rc = Pass(insert, "trailer\n");
      _exit(rc == -1 && errno == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "limit " << limit;
    EXPECT_EQ(ReadWholeFile(path_), old_content) << "limit " << limit;
    EXPECT_EQ(InodeOf(path_), inode) << "limit " << limit;
    EXPECT_FALSE(PathExists(staging_)) << "limit " << limit;
  }
}

// A pass whose staged file cannot replace its data file (a directory that
// holds a file): the staging file goes, and the directory keeps its file.
TEST_F(LinePassTest, AFailedRenameRemovesTheStagingFile) {
  std::string source = dir_ + "/source";
  WriteWholeFile(source, "a\n");
  ASSERT_EQ(mkdir(path_.c_str(), 0755), 0);
  WriteWholeFile(path_ + "/inside", "x");
  LineInput input;
  ASSERT_EQ(input.Open(source.c_str()), 0);
  StagedFile staged(path_.c_str());
  ASSERT_EQ(staged.Open(), 0);
  bool changed = false;
  ASSERT_EQ(RunLinePass(input, staged, LinePass{}, &changed), 0);
  errno = 0;
  EXPECT_EQ(staged.Commit(), -1);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(PathExists(staging_));
  EXPECT_EQ(ReadWholeFile(path_ + "/inside"), "x");
}

}  // namespace
