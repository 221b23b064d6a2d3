#include "linereader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

TEST(ReadLineTest, PiecesAndLineEnds) {
  std::string text = "ab\r\n" + std::string(1500, 'x') + "\nlast";
  LineInput input(MemoryFile(text));
  char buf[kLineBufferSize];
  std::vector<std::string> lines;
  while (ReadLine(buf, sizeof buf, input) != nullptr) lines.push_back(buf);
  EXPECT_FALSE(input.Failed());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "ab\r");
  EXPECT_EQ(lines[1], std::string(1023, 'x'));
  EXPECT_EQ(lines[2], std::string(477, 'x'));
  EXPECT_EQ(lines[3], "last");
}

// The pieces that fgets gives for a text, each as the string it holds: the
// reference that ReadLine must follow.
std::vector<std::string> ReferencePieces(const std::string& text) {
  std::string copy = text;
  FILE* fp = text.empty() ? fopen("/dev/null", "r") : fmemopen(copy.data(), copy.size(), "r");
  std::vector<std::string> pieces;
  char buf[kLineBufferSize];
  while (fgets(buf, sizeof buf, fp) != nullptr) {
    char* feed = strchr(buf, '\n');
    if (feed != nullptr) *feed = '\0';
    pieces.push_back(buf);
  }
  fclose(fp);
  return pieces;
}

// The pieces ReadLine gives for a text read in chunks of nChunk bytes.
std::vector<std::string> PiecesOf(const std::string& text, size_t nChunk) {
  LineInput input(MemoryFile(text), nChunk);
  std::vector<std::string> pieces;
  char buf[kLineBufferSize];
  while (ReadLine(buf, sizeof buf, input) != nullptr) pieces.push_back(buf);
  EXPECT_EQ(ReadLine(buf, sizeof buf, input), nullptr);  // the end stays the end
  EXPECT_FALSE(input.Failed());
  return pieces;
}

// ReadLine hands out exactly the pieces of fgets, whatever the chunk size: long lines in pieces of
// 1023 characters, carriage returns kept, a NUL byte ending the text, the last line with or without
// a line feed.
TEST(ReadLineTest, GivesThePiecesOfFgetsWhateverTheChunkSize) {
  const std::string x1022(1022, 'x'), x1023(1023, 'x'), x1024(1024, 'x');
  const std::string texts[] = {
      "",
      "a",
      "a\n",
      "\n\n",
      "ab\r\ncd\r\n",
      std::string("a\0b\nc\n", 6),
      std::string("\0\n\0", 3),
      x1022 + "\n" + x1022,
      x1023 + "\n" + x1023,
      x1024 + "\nz",
      std::string(2046, 'y') + "\n" + std::string(2047, 'y'),
      "ab\r\n" + std::string(1500, 'x') + "\nlast",
      std::string(5000, 'q') + "\n",
  };
  for (const std::string& text : texts) {
    std::vector<std::string> expected = ReferencePieces(text);
    for (size_t nChunk :
         {size_t{1}, size_t{2}, size_t{7}, size_t{1023}, size_t{1024}, LineInput::kChunkCapacity}) {
      EXPECT_EQ(PiecesOf(text, nChunk), expected)
          << "text of " << text.size() << " bytes, blocks of " << nChunk;
    }
  }
  // The table is not vacuous: ReadLine cuts and keeps as described.
  EXPECT_EQ(PiecesOf(x1024 + "\nz", 7), (std::vector<std::string>{x1023, "x", "z"}));
}

}  // namespace
