/*
 * Compares the text helpers' results with exact expected bytes. Hexadecimal is checked as a round
 * trip through HexOf and DecodeHex, while decimal reading and the three ways of showing text run
 * through tables of cases. Each failed table check prints its input, which identifies the row.
 */
#include "textutil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(TextUtil, HexCarriesEveryByte) {
  std::string bytes;
  for (int c = 0; c < 256; ++c) bytes.push_back(static_cast<char>(c));
  const std::string hex = HexOf(bytes);
  // Two digits for each of 256 bytes. The assertion ends the test on a short result, before
  // substr(496) could throw.
  ASSERT_EQ(hex.size(), 512u);
  EXPECT_EQ(hex.substr(0, 8), "00010203");
  // The digits of byte n start at 2 * n, so this spans 7F to 81, where a signed char turns
  // negative.
  EXPECT_EQ(hex.substr(0x7f * 2, 6), "7F8081");
  EXPECT_EQ(hex.substr(496), "F8F9FAFBFCFDFEFF");
  // The old content must vanish, since DecodeHex clears its output, whereas AppendHex below keeps
  // "Box ".
  std::string back = "left over";
  ASSERT_TRUE(DecodeHex(hex.data(), hex.size(), &back));
  EXPECT_EQ(back, bytes);

  std::string appended = "Box ";
  AppendHex(&appended, "\x01z", 2);
  EXPECT_EQ(appended, "Box 017A");
}

TEST(TextUtil, DecodeHexTakesEitherCaseAndRefusesTheRest) {
  std::string bytes;
  ASSERT_TRUE(DecodeHex("c3A4", 4, &bytes));
  EXPECT_EQ(bytes, "\xC3\xA4");
  ASSERT_TRUE(DecodeHex("", 0, &bytes));
  EXPECT_EQ(bytes, "");
  // "4", " 41" and "41 " fail on their odd length; the others have an even length and fail on a
  // byte that is no digit.
  for (const char* bad : {"4", "4G", "G4", " 41", "41 ", "0x41", "-1"}) {
    EXPECT_FALSE(DecodeHex(bad, std::char_traits<char>::length(bad), &bytes)) << bad;
  }
  // Only the digits it is given count: a digit beyond them is not read.
  ASSERT_TRUE(DecodeHex("4142", 2, &bytes));
  EXPECT_EQ(bytes, "A");
}

TEST(TextUtil, ReadDecimalTakesDigitsOnlyInRange) {
  const struct {
    const char* text;
    int64_t minimum;
    int64_t maximum;
    DecimalRead read;
    int64_t value;  // for kInRange
  } cases[] = {
      {"0", 0, 10, DecimalRead::kInRange, 0},
      {"7", 1, 10, DecimalRead::kInRange, 7},
      {"007", 1, 10, DecimalRead::kInRange, 7},
      {"10", 1, 10, DecimalRead::kInRange, 10},
      {"11", 1, 10, DecimalRead::kOutOfRange, 0},
      {"0", 1, 10, DecimalRead::kOutOfRange, 0},
      {"9223372036854775807", 0, INT64_MAX, DecimalRead::kInRange, INT64_MAX},
      {"9223372036854775808", 0, INT64_MAX, DecimalRead::kOutOfRange, 0},
      {"99999999999999999999999", 0, INT64_MAX, DecimalRead::kOutOfRange, 0},
      {"99999999999999999999999x", 0, INT64_MAX, DecimalRead::kNotDigits, 0},
      {"", 0, 10, DecimalRead::kNotDigits, 0},
      {" 7", 0, 10, DecimalRead::kNotDigits, 0},
      {"7 ", 0, 10, DecimalRead::kNotDigits, 0},
      {"+7", 0, 10, DecimalRead::kNotDigits, 0},
      {"-7", -10, 10, DecimalRead::kNotDigits, 0},
      {"29mm", 0, 100, DecimalRead::kNotDigits, 0},
      {"3.5", 0, 100, DecimalRead::kNotDigits, 0},
  };
  for (const auto& c : cases) {
    // No row expects -42, so finding it afterwards shows that a refused text left the output
    // untouched.
    int64_t value = -42;
    EXPECT_EQ(ReadDecimal(c.text, c.minimum, c.maximum, &value), c.read) << c.text;
    EXPECT_EQ(value, c.read == DecimalRead::kInRange ? c.value : -42) << c.text;
  }
}

// A name keeps its length with "?" for each control character; a data
// line's bytes are all made visible; JSON escapes what it must and keeps
// every other byte.
TEST(TextUtil, TextsAreShownEachAsItsKindNeeds) {
  const struct {
    std::string text;
    std::string shown, escaped, json;
  } cases[] = {
      {"Shelf Tag", "Shelf Tag", "Shelf Tag", "\"Shelf Tag\""},
      {"a\tb\r\n", "a?b??", "a\\tb\\r\\x0a", "\"a\\u0009b\\u000d\\u000a\""},
      {"x\x01\x7f\xC3\xA4", "x??\xC3\xA4", "x\\x01\\x7f\xC3\xA4", "\"x\\u0001\\u007f\xC3\xA4\""},
      {"back\\slash \"q\"", "back\\slash \"q\"", "back\\\\slash \"q\"",
       "\"back\\\\slash \\\"q\\\"\""},
  };
  for (const auto& c : cases) {
    // ShownText takes a C string and would stop at a null byte; no row holds one, so all three
    // helpers see the same text.
    EXPECT_EQ(ShownText(c.text.c_str()), c.shown) << c.text;
    EXPECT_EQ(EscapedText(c.text), c.escaped) << c.text;
    EXPECT_EQ(JsonString(c.text), c.json) << c.text;
  }
  EXPECT_TRUE(IsControlByte('\0'));
  EXPECT_TRUE(IsControlByte('\x1f'));
  EXPECT_FALSE(IsControlByte(' '));
  // 0x80 is negative where char is signed, so this fails if IsControlByte compares without its
  // unsigned cast.
  EXPECT_FALSE(IsControlByte('\x80'));
}

}  // namespace
