#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

const char kUsageLine[] =
    "svpapertoolcups: expected -P printer -n name -w width -h length -specid id -show 1"
    " or -P printer -d name -show 1\n";

TEST(Companion, AcceptsTheAddAndDeleteListsAndDoesNothingElse) {
  const std::vector<std::vector<std::string>> accepted = {
      {"-P", "lp0", "-n", "New Label Format", "-w", "29", "-h", "70", "-specid",
       "SvL_29X1_____101D0467E240", "-show", "1"},
      {"-P", "lp0", "-d", "New Label Format", "-show", "1"},
      {"-P", "lp0", "-d", "name it never saw", "-show", "1"},
      {"-P", "", "-d", "", "-show", "1"},
  };
  for (std::vector<std::string> args : accepted) {
    args.insert(args.begin(), "svpapertoolcups");
    RunResult r = RunProgram(COMPANION_EXE, args);
    EXPECT_EQ(r.status, 0) << args[3];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
}

TEST(Companion, RefusesEveryOtherListWithOneLineAndStatusTwo) {
  const std::vector<std::vector<std::string>> refused = {
      {},
      {"-P", "lp0"},
      {"-P", "lp0", "-d", "Box", "-show"},
      {"-P", "lp0", "-d", "Box", "-show", "0"},
      {"-P", "lp0", "-d", "Box", "-show", "1", "extra"},
      {"-P", "lp0", "-x", "Box", "-show", "1"},
      {"-d", "Box", "-P", "lp0", "-show", "1"},
      {"-P", "lp0", "-n", "Box", "-w", "29", "-h", "70", "-specid", "ID", "-show", "2"},
      {"-P", "lp0", "-n", "Box", "-h", "70", "-w", "29", "-specid", "ID", "-show", "1"},
      {"-P", "lp0", "-n", "Box", "-w", "29", "-h", "70", "-show", "1"},
  };
  for (std::vector<std::string> args : refused) {
    args.insert(args.begin(), "svpapertoolcups");
    RunResult r = RunProgram(COMPANION_EXE, args);
    EXPECT_EQ(r.status, 2) << args.size();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kUsageLine);
  }
}

}  // namespace
