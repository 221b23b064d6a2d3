#include "companionargs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
  BuildCompanionDelete(&argv, "svpapertoolcups", "lp0", "-d");
  EXPECT_EQ(ListOf(argv),
            (std::vector<std::string>{"svpapertoolcups", "-P", "lp0", "-d", "-d", "-show", "1"}));
  const CompanionArgs args = ParseCompanionArgs(7, argv.ppszArgv);
  ASSERT_EQ(args.command, CompanionCommand::kDelete);
  EXPECT_STREQ(args.pszPrinter, "lp0");
  EXPECT_STREQ(args.pszName, "-d");
  EXPECT_EQ(args.pszId, nullptr);
}

TEST(CompanionArgs, AnyOtherListIsInvalid) {
  const std::vector<std::vector<const char*>> lists = {
      {"c"},
      {"c", "-P", "lp0", "-d", "Box"},
      {"c", "-P", "lp0", "-d", "Box", "-show", "2"},
      {"c", "-P", "lp0", "-d", "Box", "-show", "1", "-x"},
      {"c", "-d", "Box", "-P", "lp0", "-show", "1"},
      {"c", "-P", "lp0", "-n", "Box", "-h", "70", "-w", "29", "-specid", "ID", "-show", "1"},
      {"c", "-P", "lp0", "-n", "Box", "-w", "29", "-h", "70", "-show", "1"},
      {"c", "-P", "lp0", "-n", "Box", "-w", "29", "-h", "70", "-specid", "ID", "-show", "1", "x"},
  };
  for (const auto& list : lists) {
    std::vector<const char*> argv = list;
    argv.push_back(nullptr);
    EXPECT_EQ(ParseCompanionArgs(static_cast<int>(list.size()), argv.data()).command,
              CompanionCommand::kInvalid)
        << list.size();
  }
}

}  // namespace
