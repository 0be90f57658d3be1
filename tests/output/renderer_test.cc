/*
 * Tests Renderer, which writes ordinary lines to one stream and warnings and errors to the other,
 * shaped by options for format, terminal, quiet and colour; it also tests the colour wrappers and
 * formatSize. Each case runs through render with fresh string streams, so the exact bytes on both
 * streams can be compared mode by mode. Quiet keeps values, warnings and errors but drops
 * decoration. JSON format drops nearly all text except JSON documents and error details, and a
 * colour terminal adds ANSI codes.
 */
#include "output/renderer.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "output/format.h"
#include "output/width.h"

namespace stashwick {
namespace {

// The second field serves as the width in cells, which the box test varies to force wrapping.
const Terminal kColourTerminal{true, 120, 40, true};
const Terminal kPlainTerminal{false, 80, 24, false};

struct Captured {
  std::string out;
  std::string err;
};

// kColour is human format on the colour terminal; only kQuiet sets quiet, and only kJSON picks
// JSON format.
enum class Mode { kHuman, kQuiet, kJSON, kColour };

// Runs one renderer operation in a mode and returns what reached each stream.
Captured render(Mode mode, const std::function<void(Renderer&)>& operation) {
  std::ostringstream out, err;
  std::vector<Renderer::Option> options = {
      WithFormat(mode == Mode::kJSON ? Format::kJSON : Format::kHuman),
      WithTerminal(mode == Mode::kColour ? kColourTerminal : kPlainTerminal),
      WithQuiet(mode == Mode::kQuiet),
  };
  Renderer renderer(out, err, options);
  operation(renderer);
  return {out.str(), err.str()};
}

TEST(RendererTest, LinesPerMode) {
  struct Case {
    std::string name;
    std::function<void(Renderer&)> operation;
    // Expected stdout/stderr in human, quiet, json and colour modes.
    std::map<Mode, Captured> want;
  };
  // Each case checks only the modes its map lists. In the Heading cases the underline has one rule
  // per byte of the title: Zürich is 6 characters but 7 bytes, so it gets 7 rules.
  const Case cases[] = {
      {"Section",
       [](Renderer& r) { r.Section("Output"); },
       {{Mode::kHuman, {"\nOutput\n", ""}},
        {Mode::kQuiet, {"", ""}},
        {Mode::kJSON, {"", ""}},
        {Mode::kColour, {"\n\x1b[1mOutput\x1b[0m\n", ""}}}},
      {"Heading",
       [](Renderer& r) { r.Heading("Payment"); },
       {{Mode::kHuman, {"\nPayment\n───────\n", ""}},
        {Mode::kQuiet, {"", ""}},
        {Mode::kJSON, {"", ""}},
        {Mode::kColour, {"\n\x1b[1mPayment\x1b[0m\n───────\n", ""}}}},
      {"Heading counts bytes",
       [](Renderer& r) { r.Heading("Zürich"); },
       {{Mode::kHuman, {"\nZürich\n───────\n", ""}}}},
      {"Info",
       [](Renderer& r) { r.Info("Start it"); },
       {{Mode::kHuman, {"ℹ Start it\n", ""}},
        {Mode::kQuiet, {"", ""}},
        {Mode::kJSON, {"", ""}},
        {Mode::kColour, {"\x1b[34mℹ\x1b[0m Start it\n", ""}}}},
      {"Success",
       [](Renderer& r) { r.Success("Done"); },
       {{Mode::kHuman, {"✓ Done\n", ""}},
        {Mode::kQuiet, {"", ""}},
        {Mode::kJSON, {"", ""}},
        {Mode::kColour, {"\x1b[32m✓\x1b[0m Done\n", ""}}}},
      {"Warning",
       [](Renderer& r) { r.Warning("Careful"); },
       {{Mode::kHuman, {"", "⚠ Careful\n"}},
        {Mode::kQuiet, {"", "⚠ Careful\n"}},
        {Mode::kJSON, {"", ""}},
        {Mode::kColour, {"", "\x1b[33m⚠\x1b[0m Careful\n"}}}},
      {"Error",
       [](Renderer& r) { r.Error("cannot connect"); },
       {{Mode::kHuman, {"", "✗ cannot connect\n"}},
        {Mode::kQuiet, {"", "✗ cannot connect\n"}},
        {Mode::kJSON, {"", ""}},
        {Mode::kColour, {"", "\x1b[31m✗\x1b[0m cannot connect\n"}}}},
      {"Errorf",
       [](Renderer& r) { r.Errorf("job %s failed after %d tries", "ab12", 3); },
       {{Mode::kHuman, {"", "✗ job ab12 failed after 3 tries\n"}}, {Mode::kJSON, {"", ""}}}},
      {"ErrorWithDetails",
       [](Renderer& r) {
         // In JSON mode the headline is dropped, but the detail lines still reach stderr.
         r.ErrorWithDetails("2 paths failed", {"/a: gone", "/b: denied"});
       },
       {{Mode::kHuman, {"", "✗ 2 paths failed\n  /a: gone\n  /b: denied\n"}},
        {Mode::kQuiet, {"", "✗ 2 paths failed\n  /a: gone\n  /b: denied\n"}},
        {Mode::kJSON, {"", "  /a: gone\n  /b: denied\n"}}}},
      {"KeyValue",
       [](Renderer& r) { r.KeyValue("url", "http://localhost:62774"); },
       {{Mode::kHuman, {"  url: http://localhost:62774\n", ""}},
        {Mode::kQuiet, {"  url: http://localhost:62774\n", ""}},
        {Mode::kJSON, {"", ""}},
        {Mode::kColour, {"  \x1b[2murl\x1b[0m: http://localhost:62774\n", ""}}}},
      {"Box",
       [](Renderer& r) { r.Box("TITLE", {"a"}); },
       {{Mode::kHuman, {"\n┌─ TITLE ─┐\n│ a       │\n└─────────┘\n", ""}},
        {Mode::kQuiet, {"", ""}},
        {Mode::kJSON, {"", ""}},
        {Mode::kColour, {"\n┌─ TITLE ─┐\n│ a       │\n└─────────┘\n", ""}}}},
      {"JSON",
       [](Renderer& r) {
         // JSON prints the indented document plus a trailing newline in human, quiet and JSON
         // modes alike.
         r.JSON(Json{{"id", "ab"}, {"n", 1}});
       },
       {{Mode::kHuman, {"{\n  \"id\": \"ab\",\n  \"n\": 1\n}\n", ""}},
        {Mode::kQuiet, {"{\n  \"id\": \"ab\",\n  \"n\": 1\n}\n", ""}},
        {Mode::kJSON, {"{\n  \"id\": \"ab\",\n  \"n\": 1\n}\n", ""}}}},
      {"JSON that cannot be encoded writes nothing",
       [](Renderer& r) { r.JSON(Json(std::numeric_limits<double>::quiet_NaN())); },
       {{Mode::kJSON, {"", ""}}}},
      {"Output",
       [](Renderer& r) {
         // Output encodes the data in JSON mode and otherwise runs the callback, which writes
         // through writer() to stdout.
         r.Output(std::vector<int>{1, 2}, [&] { r.writer() << "two\n"; });
       },
       {{Mode::kHuman, {"two\n", ""}}, {Mode::kJSON, {"[\n  1,\n  2\n]\n", ""}}}},
  };
  for (const auto& c : cases) {
    for (const auto& [mode, want] : c.want) {
      Captured got = render(mode, c.operation);
      EXPECT_EQ(got.out, want.out) << c.name << " in mode " << static_cast<int>(mode);
      EXPECT_EQ(got.err, want.err) << c.name << " in mode " << static_cast<int>(mode);
    }
  }
}

// Every line of a box, frame included, is as wide as the top line, in terminal cells,
// and no wider than the terminal.
TEST(RendererTest, BoxEdgesLineUpInCells) {
  struct Case {
    std::string name;
    int terminalWidth;
    std::string title;
    std::vector<std::string> lines;
    std::string want;  // empty: only the alignment is checked
  };
  // The first case mixes emoji and double-width characters. The second wraps a bulleted line,
  // indenting continuation lines under the text after the bullet. The third has a title too wide
  // for its terminal.
  const Case cases[] = {
      {"emoji title wider than the lines",
       80,
       "⚠️  KEY  ⚠️",
       {"❌ no", "日本"},
       "\n┌─ ⚠️  KEY  ⚠️ ─┐\n│ ❌ no         │\n│ 日本          "
       "│\n└───────────────┘\n"},
      {"wrapped to the terminal",
       30,
       "T",
       {"   • Encrypted cloud storage (Bitwarden, 1Password)"},
       "\n┌─ T ──────────────────────┐\n"
       "│    • Encrypted cloud     │\n"
       "│      storage (Bitwarden, │\n"
       "│      1Password)          │\n"
       "└──────────────────────────┘\n"},
      {"long path on a narrow terminal",
       24,
       "⚠️  SAVE YOUR BACKUP KEY FILE  ⚠️",
       {"  📁 /home/someone/very/long/directory/stashwick-key.pem", "", "✅ Store copies"},
       ""},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    Renderer r(out, err, {WithTerminal(Terminal{true, c.terminalWidth, 24, false})});
    r.Box(c.title, c.lines);
    if (!c.want.empty()) {
      EXPECT_EQ(out.str(), c.want) << c.name;
    }
    std::istringstream rows(out.str());
    std::string row;
    std::getline(rows, row);  // the empty line before the box
    std::getline(rows, row);
    // The top edge sets the width that every later row must match.
    const int width = displayWidth(row);
    // The top edge needs six cells beyond the title, three on each side for the corner, rule and
    // space. A title wider than the terminal minus six can push the box past the terminal, and
    // then only alignment is checked.
    if (displayWidth(c.title) + 6 <= c.terminalWidth) {
      EXPECT_LE(width, c.terminalWidth) << c.name;
    }
    int count = 0;
    while (std::getline(rows, row)) {
      EXPECT_EQ(displayWidth(row), width) << c.name << ": " << row;
      ++count;
    }
    // There must be at least one row per input line plus the bottom edge; wrapping adds more rows.
    EXPECT_GE(count, static_cast<int>(c.lines.size()) + 1) << c.name;
  }
}

TEST(RendererTest, ColoursFollowTheTerminalUnlessTurnedOff) {
  std::ostringstream out, err;
  EXPECT_TRUE(Renderer(out, err, {WithTerminal(kColourTerminal)}).colors().enabled());
  EXPECT_FALSE(Renderer(out, err, {WithTerminal(kPlainTerminal)}).colors().enabled());
  // With no terminal option, colour is off.
  EXPECT_FALSE(Renderer(out, err, {}).colors().enabled());
  // The no-colour option wins wherever it stands among the options.
  EXPECT_FALSE(
      Renderer(out, err, {WithNoColor(), WithTerminal(kColourTerminal)}).colors().enabled());
  EXPECT_FALSE(
      Renderer(out, err, {WithTerminal(kColourTerminal), WithNoColor()}).colors().enabled());

  // Verbose, quiet and JSON format can all be set together, and each is read back through its
  // accessor.
  Renderer renderer(out, err, {WithVerbose(true), WithQuiet(true), WithFormat(Format::kJSON)});
  EXPECT_TRUE(renderer.verbose());
  EXPECT_TRUE(renderer.quiet());
  EXPECT_TRUE(renderer.isJSON());
}

TEST(ColorsTest, WrapOnlyWhenEnabled) {
  // Enabled colours wrap the text in a colour code and the reset code; disabled ones return the
  // text unchanged.
  EXPECT_EQ(NewColors(true).Success("ok"), "\x1b[32mok\x1b[0m");
  EXPECT_EQ(NewColors(true).Error("bad"), "\x1b[31mbad\x1b[0m");
  EXPECT_EQ(NewColors(false).Success("ok"), "ok");
  EXPECT_EQ(NewColors(false).Error("bad"), "bad");
}

TEST(FormatSizeTest, Units) {
  // Below 1024 bytes, negatives included, the figure prints as an integer; above that it is
  // divided by 1024 per unit and shown with one decimal, TB being the last unit. So 1048575 bytes
  // is 1023.999 KB, rounded to 1024.0 KB rather than moving to MB, and the int64 maximum is 2^63 /
  // 2^40 = 8388608.0 TB.
  const std::pair<int64_t, std::string> cases[] = {
      {0, "0 B"},
      {-5, "-5 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {1073741824, "1.0 GB"},
      {1099511627776, "1.0 TB"},
      {int64_t{1} << 50, "1024.0 TB"},
      {std::numeric_limits<int64_t>::max(), "8388608.0 TB"},
  };
  for (const auto& [bytes, want] : cases) EXPECT_EQ(formatSize(bytes), want) << bytes;
}

}  // namespace
}  // namespace stashwick
