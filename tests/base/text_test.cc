/*
 * Tests the string helpers: quoting, splitting and joining, trimming and lower-casing,
 * printf-style formatting and UTF-8 repair.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace stashwick {
namespace {

TEST(TextTest, QuoteEscapesLikeGo) {
  struct Case {
    std::string in;
    const char* want;
  } cases[] = {
      {"frobnicate", "\"frobnicate\""},     {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\there\n", "\"tab\\there\\n\""}, {std::string("\x01\x7f", 2), "\"\\x01\\x7f\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},   {"bad\xFF", "\"bad\\xff\""},
  };
  // quote keeps valid UTF-8 such as the accented e, escapes control and invalid bytes as \x with
  // lower-case hex, and backslash-escapes quotes and backslashes.
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want);
}

TEST(TextTest, SplitJoinTrim) {
  EXPECT_EQ(split("a,b,,c", ","), (std::vector<std::string>{"a", "b", "", "c"}));
  // Splitting an empty string yields one empty element rather than none, just as adjacent
  // separators give an empty field.
  EXPECT_EQ(split("", ","), (std::vector<std::string>{""}));
  EXPECT_EQ(join({"a", "b"}, ", "), "a, b");
  EXPECT_EQ(trimSpace(" \t x y \r\n"), "x y");
  EXPECT_EQ(toLower("MiXeD"), "mixed");
}

TEST(TextTest, FormatTextFitsResultsOfAnyLength) {
  const std::string longText(1000, 'x');
  EXPECT_EQ(formatText("%.2f credits", 1.5), "1.50 credits");
  // A 1002-character result must come back whole.
  EXPECT_EQ(formatText("[%s]", longText.c_str()), "[" + longText + "]");
  EXPECT_EQ(formatText("%s", ""), "");
}

TEST(TextTest, ToValidUtf8ReplacesBadBytes) {
  EXPECT_EQ(toValidUtf8("ok\xC3\xA9"), "ok\xC3\xA9");
  EXPECT_EQ(toValidUtf8("a\xFF"
                        "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(toValidUtf8("\xC3"), "\xEF\xBF\xBD");
  // \xED\xA0\x80 would encode a surrogate, which UTF-8 forbids, so each of its three bytes is
  // replaced on its own, as is the truncated lead byte \xC3 above.
  EXPECT_EQ(toValidUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace stashwick
