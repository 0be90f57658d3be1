#include "output_relay.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace stashwick::desktop {
namespace {

struct SplitCase {
  const char* name;
  std::vector<std::string> reads;
  std::vector<std::string> chunks;
  std::optional<std::string> rest;
  size_t maxChunk = 64 * 1024;
};

TEST(ChunkSplitterTest, CutsAtLineFeedElseCarriageReturn) {
  const SplitCase cases[] = {
      {"two lines", {"a\nb\n"}, {"a\n", "b\n"}, std::nullopt},
      {"unterminated tail", {"abc"}, {}, "abc"},
      {"carriage return alone", {"50%\r"}, {"50%\r"}, std::nullopt},
      {"line feed wins over earlier CR", {"a\rb\n"}, {"a\rb\n"}, std::nullopt},
      {"CRLF is one chunk", {"done\r\n"}, {"done\r\n"}, std::nullopt},
      {"reads split mid-line", {"hel", "lo\nwor", "ld"}, {"hello\n"}, "world"},
      {"CR then LF in later read", {"x\r", "\n"}, {"x\r", "\n"}, std::nullopt},
      {"empty read", {""}, {}, std::nullopt},
      {"overlong run is cut", {"abcdefghij"}, {"abcd", "efgh"}, "ij", 4},
      {"cut keeps UTF-8 whole",
       {"ab\xE2\x82\xAC"
        "c"},
       {"ab", "\xE2\x82\xAC"},
       "c",
       3},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    ChunkSplitter splitter(c.maxChunk);
    std::vector<std::string> chunks;
    for (const std::string& read : c.reads) {
      for (std::string& chunk : splitter.feed(read)) chunks.push_back(std::move(chunk));
    }
    EXPECT_EQ(chunks, c.chunks);
    EXPECT_EQ(splitter.finish(), c.rest);
    EXPECT_EQ(splitter.finish(), std::nullopt);
  }
}

TEST(RelayTextTest, PrefixesAndReplacesInvalidUtf8WithoutAddingLineFeed) {
  EXPECT_EQ(relayText("hello\n"), "[backend] hello\n");
  EXPECT_EQ(relayText("no newline"), "[backend] no newline");
  EXPECT_EQ(relayText("bad \xFF\xFE bytes\n"), "[backend] bad \xEF\xBF\xBD\xEF\xBF\xBD bytes\n");
  EXPECT_EQ(relayText(std::string("nul\0byte\n", 9)), std::string("[backend] nul\0byte\n", 19));
}

}  // namespace
}  // namespace stashwick::desktop
