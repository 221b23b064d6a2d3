/*
 * Builds argument lists and sync lines, compares the lists with literal texts, and feeds both back
 * to the parsers. The literal comparison matters because a mistake in an option table shared by
 * builder and parser would survive a round trip alone. Malformed lists and lines then show what
 * the parsers refuse.
 */
#include "companionargs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Walks to the null pointer instead of taking a count, so it also relies on the builder having
// ended the vector.
std::vector<std::string> ListOf(const CompanionArgv& argv) {
  std::vector<std::string> list;
  for (const char* const* p = argv.ppszArgv; *p != nullptr; ++p) list.push_back(*p);
  return list;
}

// What the label tool starts is exactly what the companion reads back.
TEST(CompanionArgs, AddListRoundTrips) {
  CompanionArgv argv;
  BuildCompanionAdd(&argv, "/root/vx810/bin/lpd/svpapertoolcups", "lp0", "New Label Format", 29,
                    182096572, "SvL_29X1_____101D0467E240");
  EXPECT_EQ(ListOf(argv),
            (std::vector<std::string>{"/root/vx810/bin/lpd/svpapertoolcups", "-P", "lp0", "-n",
                                      "New Label Format", "-w", "29", "-h", "182096572", "-specid",
                                      "SvL_29X1_____101D0467E240", "-show", "1"}));
  // 13 counts the program, five option pairs and "-show" "1", but not the null pointer.
  const CompanionArgs args = ParseCompanionArgs(13, argv.ppszArgv);
  ASSERT_EQ(args.command, CompanionCommand::kAdd);
  EXPECT_STREQ(args.pszPrinter, "lp0");
  EXPECT_STREQ(args.pszName, "New Label Format");
  EXPECT_STREQ(args.pszWidth, "29");
  EXPECT_STREQ(args.pszLength, "182096572");
  EXPECT_STREQ(args.pszId, "SvL_29X1_____101D0467E240");
}

TEST(CompanionArgs, DeleteListRoundTrips) {
  CompanionArgv argv;
  // The name equals the option before it, which shows that values are told from options by
  // position alone.
  BuildCompanionDelete(&argv, "svpapertoolcups", "lp0", "-d");
  EXPECT_EQ(ListOf(argv),
            (std::vector<std::string>{"svpapertoolcups", "-P", "lp0", "-d", "-d", "-show", "1"}));
  const CompanionArgs args = ParseCompanionArgs(7, argv.ppszArgv);
  ASSERT_EQ(args.command, CompanionCommand::kDelete);
  EXPECT_STREQ(args.pszPrinter, "lp0");
  EXPECT_STREQ(args.pszName, "-d");
  EXPECT_EQ(args.pszId, nullptr);
}

// A sync and a check differ only in their option: both carry the printer
// and the number of sizes that follow on standard input.
TEST(CompanionArgs, SyncAndCheckListsRoundTrip) {
  const struct {
    void (*build)(CompanionArgv*, const char*, const char*, size_t);
    const char* option;
    CompanionCommand command;
  } cases[] = {
      {BuildCompanionSync, "-sync", CompanionCommand::kSync},
      {BuildCompanionCheck, "-check", CompanionCommand::kCheck},
  };
  for (const auto& c : cases) {
    CompanionArgv argv;
    // The printer is called "-sync" in both rows; in the check row it must not turn the command
    // into a sync.
    c.build(&argv, "svpapertoolcups", "-sync", 100000);
    EXPECT_EQ(ListOf(argv), (std::vector<std::string>{"svpapertoolcups", "-P", "-sync", c.option,
                                                      "100000", "-show", "1"}));
    const CompanionArgs args = ParseCompanionArgs(7, argv.ppszArgv);
    EXPECT_EQ(args.command, c.command) << c.option;
    EXPECT_STREQ(args.pszPrinter, "-sync");
    EXPECT_STREQ(args.pszCount, "100000");
    EXPECT_EQ(args.pszName, nullptr);
  }
}

TEST(CompanionArgs, AnyOtherListIsInvalid) {
  // Some lists fail on their length alone. Others have a valid length of 7 or 13 and reach the
  // comparisons: a last value of "2", "-d" or "-check" before "-P", and "-h" before "-w".
  const std::vector<std::vector<const char*>> lists = {
      {"c"},
      {"c", "-P", "lp0", "-d", "Box"},
      {"c", "-P", "lp0", "-d", "Box", "-show", "2"},
      {"c", "-P", "lp0", "-d", "Box", "-show", "1", "-x"},
      {"c", "-d", "Box", "-P", "lp0", "-show", "1"},
      {"c", "-P", "lp0", "-n", "Box", "-h", "70", "-w", "29", "-specid", "ID", "-show", "1"},
      {"c", "-P", "lp0", "-n", "Box", "-w", "29", "-h", "70", "-show", "1"},
      {"c", "-P", "lp0", "-n", "Box", "-w", "29", "-h", "70", "-specid", "ID", "-show", "1", "x"},
      {"c", "-P", "lp0", "-check", "2", "-show"},
      {"c", "-check", "2", "-P", "lp0", "-show", "1"},
      {"c", "-P", "lp0", "-check", "2", "-sync", "2", "-show", "1"},
  };
  for (const auto& list : lists) {
    std::vector<const char*> argv = list;
    // The null is added after the list is copied, so list.size() is still the right argc.
    argv.push_back(nullptr);
    EXPECT_EQ(ParseCompanionArgs(static_cast<int>(list.size()), argv.data()).command,
              CompanionCommand::kInvalid)
        << list.size();
  }
}

}  // namespace

// A sync line carries any name byte for byte, and reading refuses what is
// not one.
TEST(CompanionArgs, SyncLinesRoundTrip) {
  // The names cover blanks at both ends, bytes above 0x7F, a control byte and a longer run, which
  // plain text between blanks could not carry unharmed.
  const std::string names[] = {"Box", " lead/trail: ", "K\xC3\xBChl\x01\xFF", std::string(32, 'n')};
  std::string text;
  for (const std::string& name : names) {
    AppendCompanionSyncLine(&text, "SvL_29X1_____033D0467E240", name.c_str(), 29, 182096572);
  }
  size_t at = 0;
  for (const std::string& name : names) {
    // Searching for the feed is enough to split the text, since the names are in hexadecimal and
    // the other fields used here hold none.
    const size_t feed = text.find('\n', at);
    ASSERT_NE(feed, std::string::npos);
    CompanionSyncSize size;
    ASSERT_TRUE(ParseCompanionSyncLine(text.substr(at, feed - at), &size)) << name;
    EXPECT_EQ(size.id, "SvL_29X1_____033D0467E240");
    EXPECT_EQ(size.width, "29");
    EXPECT_EQ(size.length, "182096572");
    EXPECT_EQ(size.name, name);
    at = feed + 1;
  }
  // Nothing may follow the last line's feed.
  EXPECT_EQ(at, text.size());
  CompanionSyncSize size;
  // In turn: no field at all, no blank after the third field, an empty name, an empty second
  // field, half a byte, a digit that is not hexadecimal, and a fifth field. The last is refused
  // for its length: "41 42" is 5 characters, an odd number, so its blank is never looked at.
  for (const char* bad : {"", "id 29 70", "id 29 70 ", "id  29 70 41", "id 29 70 4", "id 29 70 4G",
                          "id 29 70 41 42"}) {
    EXPECT_FALSE(ParseCompanionSyncLine(bad, &size)) << bad;
  }
}
