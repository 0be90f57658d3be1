#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace stashwick {
namespace {

TEST(Utf8Test, DecodesTheCharacterAtTheStart) {
  struct Case {
    std::string bytes;
    char32_t codePoint;  // 0 with length 0: not a valid sequence
    size_t length;
  } cases[] = {
      // valid, one of each length and the edges of the ranges
      {"a", U'a', 1},
      {std::string(1, '\0'), 0, 1},
      {"\x7F", 0x7F, 1},
      {"\xC2\x80", 0x80, 2},
      {"\xC3\xA9z", 0xE9, 2},  // only the first character counts
      {"\xDF\xBF", 0x7FF, 2},
      {"\xE0\xA0\x80", 0x800, 3},
      {"\xE2\x80\xA8", 0x2028, 3},
      {"\xED\x9F\xBF", 0xD7FF, 3},
      {"\xEE\x80\x80", 0xE000, 3},
      {"\xEF\xBF\xBF", 0xFFFF, 3},
      {"\xF0\x90\x80\x80", 0x10000, 4},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      // truncated
      {"\xC3", 0, 0},
      {"\xE6\x9D", 0, 0},
      {"\xF0\x9F\x98", 0, 0},
      // overlong
      {"\xC0\xAF", 0, 0},
      {"\xC1\xBF", 0, 0},
      {"\xE0\x9F\xBF", 0, 0},
      {"\xF0\x8F\xBF\xBF", 0, 0},
      // invalid
      {"\x80", 0, 0},                  // stray continuation byte
      {"\xBF\x80", 0, 0},              // stray continuation byte
      {"\xC3(", 0, 0},                 // lead byte without its continuation
      {"\xE2\x28\xA1", 0, 0},          // second byte not a continuation
      {"\xED\xA0\x80", 0, 0},          // surrogate
      {"\xED\xBF\xBF", 0, 0},          // surrogate
      {"\xF4\x90\x80\x80", 0, 0},      // beyond U+10FFFF
      {"\xF8\x88\x80\x80\x80", 0, 0},  // five-byte form
      {"\xFE", 0, 0},
      {"\xFF", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    Utf8Char got = decodeUtf8(c.bytes, 0);
    EXPECT_EQ(got.length, c.length);
    EXPECT_EQ(static_cast<uint32_t>(got.codePoint), static_cast<uint32_t>(c.codePoint));
  }
}

TEST(Utf8Test, DecodesAtAnOffsetWithoutReadingPastTheEnd) {
  std::string text = "ab\xC3\xA9\xE2\x82";
  EXPECT_EQ(decodeUtf8(text, 1).codePoint, U'b');
  EXPECT_EQ(decodeUtf8(text, 2).length, 2u);
  EXPECT_EQ(decodeUtf8(text, 2).codePoint, char32_t{0xE9});
  EXPECT_EQ(decodeUtf8(text, 3).length, 0u);  // in the middle of a character
  EXPECT_EQ(decodeUtf8(text, 4).length, 0u);  // cut off by the end of the text
  // The view ends before a sequence that continues in the underlying bytes.
  std::string_view cut = std::string_view("x\xC3\xA9").substr(0, 2);
  EXPECT_EQ(decodeUtf8(cut, 1).length, 0u);
}

TEST(Utf8Test, ValidTextIsValidThroughout) {
  EXPECT_TRUE(isValidUtf8(""));
  EXPECT_TRUE(isValidUtf8("plain"));
  EXPECT_TRUE(isValidUtf8("caf\xC3\xA9 \xF0\x9F\x98\x80 \xE6\x97\xA5"));
  EXPECT_FALSE(isValidUtf8("caf\xC3\xA9\xFF"));
  EXPECT_FALSE(isValidUtf8("end \xE6\x97"));
  EXPECT_FALSE(isValidUtf8("\xED\xA0\x80 surrogate"));
}

}  // namespace
}  // namespace stashwick
