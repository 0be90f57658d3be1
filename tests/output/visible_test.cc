#include "output/visible.h"

#include <gtest/gtest.h>

#include <sstream>

#include "output/renderer.h"
#include "output/table.h"

namespace stashwick {
namespace {

TEST(VisibleTextTest, ControlCharactersAreWrittenOut) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain /home/ana/Documents", "plain /home/ana/Documents"},
      {"Zürich 東京 👍🏽 e\u0301", "Zürich 東京 👍🏽 e\u0301"},
      {"back\\slash", "back\\slash"},
      {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
      {"\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
      {"\x1b]52;c;ZXZpbA==\x1b\\", "\\x1b]52;c;ZXZpbA==\\x1b\\"},
      {"line\nforged\r\tx", "line\\nforged\\r\\tx"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"del\x7f", "del\\x7f"},
      {"c1 \xc2\x9b"
       "31m",
       "c1 \\u009b31m"},                    // U+009B, the one-character CSI
      {"raw \x9b byte", "raw \\x9b byte"},  // not UTF-8
      {"cut \xe6\x9d", "cut \\xe6\\x9d"},   // truncated sequence
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
  };
  for (const auto& [input, want] : cases) {
    EXPECT_EQ(visibleText(input), want) << input;
    // A string is visible exactly when escaping leaves it unchanged.
    EXPECT_EQ(isVisibleText(input), input == want) << input;
    // Once shown, nothing is left to escape.
    EXPECT_TRUE(isVisibleText(visibleText(input))) << input;
  }
}

TEST(VisibleTextTest, RendererAndTableShowDaemonTextEscaped) {
  const std::string hostile = "/data\x1b]0;pwned\x07\x1b[2J";
  const std::string shown = "/data\\x1b]0;pwned\\x07\\x1b[2J";
  // Colour is on, so the expected strings include the renderer's own colour escapes around the
  // escaped text.
  const Terminal colour{true, 120, 40, true};
  std::ostringstream out, err;
  Renderer r(out, err, {WithTerminal(colour)});
  r.Info(hostile);
  r.KeyValue("Status", hostile, &Colors::Success);
  r.Error(hostile);
  TableBuilder(r).SetHeader({"PATH", "TAGS"}).Append({hostile, "a"}).Render();
  // The escaped cell is plain ASCII, 28 bytes and so 28 cells. The header "PATH" is therefore
  // padded by 28 - 4 + 2 = 26 spaces: the column width minus its own length, plus the two-space
  // gap.
  EXPECT_EQ(out.str(), "\x1b[34mℹ\x1b[0m " + shown + "\n" +                              //
                           "  \x1b[2mStatus\x1b[0m: \x1b[32m" + shown + "\x1b[0m\n" +    //
                           "PATH" + std::string(shown.size() - 4 + 2, ' ') + "TAGS\n" +  //
                           shown + "  a\n");
  // Errors go to standard error, with the same escaping.
  EXPECT_EQ(err.str(), "\x1b[31m✗\x1b[0m " + shown + "\n");

  // JSON output carries the text exactly.
  std::ostringstream jsonOut, jsonErr;
  Renderer json(jsonOut, jsonErr, {WithFormat(Format::kJSON)});
  json.Info(hostile);
  json.JSON(Json{{"path", hostile}});
  EXPECT_EQ(jsonOut.str(), "{\n  \"path\": \"/data\\u001b]0;pwned\\u0007\\u001b[2J\"\n}\n");
}

}  // namespace
}  // namespace stashwick
