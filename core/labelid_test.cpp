/*
 * Runs the label ID functions over tables of texts and compares results, names and IDs. Id builds
 * the well-formed IDs for the parsing and matching tables, while malformed ones are spelled out in
 * full. The last test goes the other way, from field values to text, and reads one field back.
 */
#include "labelid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The tape must be 10 characters long: with the mark, two length digits and the fixed tail of 10
// that makes 25, and the array holds one more for the NUL.
std::string Id(const char* tape, int nameLength) {
  char id[26];
  snprintf(id, sizeof id, "SvL%s%02X1D0467E240", tape, nameLength);
  return id;
}

TEST(ParseCustomTapeEntryTest, Cases) {
  struct Case {
    std::string text;
    int result;
    // Null where no name is compared.
    const char* name;
  } cases[] = {
      {Id("_29X1_____", 3) + "/Box", 1, "Box"},
      {Id("_29X1_____", 9) + "/Shelf Tag", 1, "Shelf Tag"},
      {Id("_29X1_____", 3) + "/Boxes and more", 1, "Box"},
      {Id("_29X1_____", 0x14) + "/short", 1, "short"},  // length past the end
      {Id("_29X1_____", 0x20) + "/" + std::string(32, 'n'), 1, nullptr},
      {Id("_29X1_____", 0x21) + "/" + std::string(33, 'n'), 0, nullptr},
      {Id("_29X1_____", 3) + "-Box", 0, nullptr},
      {Id("_29X1_____", 3), 0, nullptr},
      {"SvL_29X1_____zz1D0467E240/Box", 0, nullptr},  // no hexadecimal length
      {"SvL_29X1_____0a1D0467E240/" + std::string(10, 'c'), 1, "cccccccccc"},
      {"SvL", 0, nullptr},
      {"", -1, nullptr},
  };
  for (const Case& c : cases) {
    char name[33] = "", id[33] = "";
    EXPECT_EQ(ParseCustomTapeEntry(c.text.c_str(), name, id), c.result) << c.text;
    if (c.result == 1) {
      EXPECT_EQ(std::string(id), c.text.substr(0, 25)) << c.text;
      if (c.name != nullptr) {
        EXPECT_STREQ(name, c.name) << c.text;
      }
    }
  }
}

// The label format tool's match: the first "SvL" of a line, the name at
// position 26 whole and exact; the separator is not looked at.
TEST(LineNamesLabelTest, Cases) {
  const std::string id = Id("_29X1_____", 3);
  // In the "SvL in text" row the first mark puts "vL" at position 13, which is no hexadecimal
  // number, and the good ID behind it is not tried. In the row with length 4 the name is "Box "
  // with its space, one byte longer than the name asked for.
  struct Case {
    std::string line;
    bool match;
  } cases[] = {
      {id + "/Box\n", true},
      {id + "/Box:\t300\t400\n", true},
      {id + "#Box\n", true},
      {"x" + id + "/Box\n", true},
      {id + "/Bo\n", false},
      {id + "/box\n", false},
      {"SvL in text " + id + "/Box\n", false},
      {Id("_29X1_____", 4) + "/Box \n", false},
      {"SvL_29X1_____0G1D0467E240/Box\n", false},
      {std::string("\0", 1) + id + "/Box\n", false},
  };
  for (const Case& c : cases) {
    char szId[kLabelIdLength + 1] = "";
    // The end comes from size(), so the row that begins with a NUL byte is passed whole and the
    // function itself has to stop there.
    EXPECT_EQ(LineNamesLabel(c.line.data(), c.line.data() + c.line.size(), "Box", 3, szId), c.match)
        << c.line;
    if (c.match) {
      EXPECT_EQ(std::string(szId), id);
    }
  }
}

TEST(FormatLabelIdTest, FieldsAtTheirPositions) {
  char szId[64];
  // Three values are wider than their fields: 0x1234 keeps 234, 0x5F3A17 keeps 7 and 0x1E240 keeps
  // E240. The width 62 becomes 3E.
  const LabelIdFields fields{"_62X1_____", 3, 62, 0x1234, 0x5F3A17, 0x1E240};
  ASSERT_EQ(FormatLabelId(szId, sizeof szId, fields), 25);
  EXPECT_STREQ(szId, "SvL_62X1_____033E2347E240");
  EXPECT_EQ(ReadNameLength(szId), 3);
}

}  // namespace
