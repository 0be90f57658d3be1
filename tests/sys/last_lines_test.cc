/*
 * Tests readLastLines, which returns up to count of the newest lines of a file, oldest first.
 * Cases cover LF and CRLF endings, blank lines, lines longer than a read block, and shortening any
 * line over maxLineBytes to a prefix plus " … [N more bytes]". Other tests walk back across many
 * blocks, report a missing file, and refuse paths that are not regular files.
 */
#include "sys/last_lines.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_util.h"

namespace stashwick::sys {
namespace {

using testing::TempDir;
using testing::writeText;
using Lines = std::vector<std::string>;

// Builds "line N\n" for each N from from to to inclusive, so the numbers in a result show its
// exact position.
std::string numberedLines(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

TEST(ReadLastLinesTest, Cases) {
  const std::string longLine(200 * 1024, 'x');
  struct Case {
    std::string name;
    std::string content;
    size_t count;
    Lines expected;
    // The default limit of 1 MiB is above the 200 KiB long line, so only cases that set a smaller
    // limit see shortening.
    size_t maxLineBytes = 1024 * 1024;
  };
  // A shortened line with a 1000-byte limit keeps the first 1000 bytes and reports the rest:
  // 204800 − 1000 = 203800 more bytes.
  const std::string cut =
      std::string(1000, 'x') + " … [" + std::to_string(longLine.size() - 1000) + " more bytes]";
  // LF and CRLF both end a line, with the CR dropped, and a CR just before end of file is dropped
  // too. With limit 3, "abc" is kept whole and "abcd" becomes "abc" plus 1 more byte. "aé" is 3
  // bytes, since é takes 2 in UTF-8; a 2-byte limit would split é, so only "a" is kept and 2 bytes
  // are reported.
  const Case cases[] = {
      {"empty file", "", 50, {}},
      {"fewer lines than asked", "a\nb\nc\n", 50, {"a", "b", "c"}},
      {"exactly as many", "a\nb\n", 2, {"a", "b"}},
      {"keeps the newest", "a\nb\nc\n", 2, {"b", "c"}},
      {"no final newline", "a\nb\nc", 2, {"b", "c"}},
      {"CRLF endings", "a\r\nb\r\nc\r\n", 5, {"a", "b", "c"}},
      {"CR before missing final newline", "a\r\nb\r", 5, {"a", "b"}},
      {"blank lines count", "a\n\n\nb\n", 3, {"", "", "b"}},
      {"single line feed", "\n", 5, {""}},
      {"zero asked", "a\nb\n", 0, {}},
      {"line longer than a block", "first\n" + longLine + "\nlast\n", 2, {longLine, "last"}},
      {"long line kept whole when oldest", longLine + "\nlast", 5, {longLine, "last"}},
      {"long line shortened", "first\n" + longLine + "\nlast\n", 2, {cut, "last"}, 1000},
      {"unterminated long last line", "first\n" + longLine, 2, {"first", cut}, 1000},
      {"exactly the limit is kept", "abc\r\nabcd\n", 5, {"abc", "abc … [1 more bytes]"}, 3},
      {"cut at a character boundary", "aé\n", 1, {"a … [2 more bytes]"}, 2},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(dir / "log", c.content);
    auto lines = readLastLines(dir / "log", c.count, c.maxLineBytes);
    ASSERT_TRUE(lines.has_value()) << lines.error().message();
    EXPECT_EQ(*lines, c.expected);
  }
}

TEST(ReadLastLinesTest, ManyBlocksOfShortLines) {
  TempDir dir;
  // About 2 MiB, so the newest 50 lines sit in the last block and the count crosses none.
  writeText(dir / "log", numberedLines(1, 120000));
  auto lines = readLastLines(dir / "log", 50);
  ASSERT_TRUE(lines.has_value());
  ASSERT_EQ(lines->size(), 50u);
  EXPECT_EQ(lines->front(), "line 119951");
  EXPECT_EQ(lines->back(), "line 120000");

  // 120 lines: the last 50 are lines 71 to 120.
  writeText(dir / "small", numberedLines(1, 120));
  // The 120-line file shows the same count in a file far smaller than the large one.
  lines = readLastLines(dir / "small", 50);
  ASSERT_TRUE(lines.has_value());
  EXPECT_EQ(lines->front(), "line 71");
  EXPECT_EQ(lines->back(), "line 120");

  // Asking for more lines than fit in one block walks back across several.
  lines = readLastLines(dir / "log", 100000);
  ASSERT_TRUE(lines.has_value());
  ASSERT_EQ(lines->size(), 100000u);
  EXPECT_EQ(lines->front(), "line 20001");
}

TEST(ReadLastLinesTest, MissingFile) {
  TempDir dir;
  auto lines = readLastLines(dir / "absent", 5);
  ASSERT_FALSE(lines.has_value());
  // A missing file fails at open, with the kNotFound kind.
  EXPECT_EQ(lines.error().message(), "open " + (dir / "absent") + ": no such file or directory");
  EXPECT_TRUE(lines.error().is(ErrorKind::kNotFound));
}

TEST(ReadLastLinesTest, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  // /dev/zero reached through a link, a FIFO and a directory must each be rejected by type.
  // Reading /dev/zero never reaches end of file, and opening a FIFO for reading waits for a
  // writer.
  ASSERT_EQ(::symlink("/dev/zero", (dir / "zero").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const std::string& path : {dir / "zero", dir / "fifo", dir.path()}) {
    SCOPED_TRACE(path);
    auto lines = readLastLines(path, 5);
    ASSERT_FALSE(lines.has_value());
    EXPECT_EQ(lines.error().message(), path + " is not a regular file");
  }
}

}  // namespace
}  // namespace stashwick::sys
