/*
 * Checks three pieces of terminal text layout: how many cells a UTF-8 string takes, how text wraps
 * to a width in cells, and how tables pad their columns. displayWidth counts combining marks as
 * zero cells and wide or fullwidth characters as two. It treats a ZWJ-joined emoji, or a symbol
 * with its presentation selector, as one two-cell glyph. wrapToWidth measures with the same rule,
 * so every wrapped line must fit by displayWidth. Table and TableBuilder pad by cells rather than
 * bytes, and TableBuilder decides whether anything is printed at all.
 */
#include "output/table.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "output/renderer.h"
#include "output/width.h"

namespace stashwick {
namespace {

TEST(DisplayWidthTest, CountsTerminalCells) {
  const std::pair<std::string, int> cases[] = {
      {"", 0},
      {"abc", 3},
      {"Zürich", 6},                 // precomposed ü
      {"Zu\u0308rich", 6},           // u + combining diaeresis
      {"日本語", 6},                 // CJK ideographs
      {"ｱｲ", 2},                     // halfwidth katakana
      {"ＡＢ", 4},                   // fullwidth Latin
      {"한국", 4},                   // Hangul syllables
      {"📦 box", 6},                  // emoji
      {"👨\u200d👩\u200d👧", 2},        // one family emoji joined by ZWJ
      {"\u2764\ufe0f", 2},           // heart with emoji presentation
      {"⚠️  SAVE  ⚠️", 12},  // warning sign + selector, as in the key box title
      {"❌ no", 5},                   // wide by default
      {"✓ ok", 4},                   // check mark is narrow
      {"\xff"
       "a",
       2},          // invalid byte counts one
      {"a\tb", 2},  // control characters take no cell
  };
  // Streaming the text onto a failure names the case that broke.
  for (const auto& [text, want] : cases) EXPECT_EQ(displayWidth(text), want) << text;
}

TEST(WrapToWidthTest, BreaksAtSpacesAndKeepsBulletsTogether) {
  struct Case {
    std::string name;
    std::string text;
    int width;
    std::vector<std::string> want;
  };
  // Continuation lines hang under the text after a bullet. For example, "   • " is 5 cells, so "in
  // a safe" is indented 5. "❌ " is 3 cells, so "password" is indented 3. When a word is longer
  // than the width it is cut. In the path case the prefix "  📁 " takes 5 cells, which leaves 11
  // cells for the path on the first line and 11 after the 5-cell hang on each later line.
  const Case cases[] = {
      {"fits", "short line", 10, {"short line"}},
      {"empty", "", 5, {""}},
      {"at spaces", "one two three four", 9, {"one two", "three", "four"}},
      {"indent kept", "  alpha beta gamma", 12, {"  alpha beta", "  gamma"}},
      {"bullet hangs", "   • USB drive in a safe", 14, {"   • USB drive", "     in a safe"}},
      {"emoji bullet counts two cells",
       "❌ There is NO password reset",
       16,
       {"❌ There is NO", "   password", "   reset"}},
      {"long word cut",
       "  📁 /home/user/keys/stashwick-key.pem",
       16,
       {"  📁 /home/user/", "     keys/stashw", "     ick-key.pem"}},
      {"wide characters are not split", "日本語日本語", 5, {"日本", "語日", "本語"}},
      {"selector stays with its emoji", "⚠️⚠️⚠️", 4, {"⚠️⚠️", "⚠️"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wrapToWidth(c.text, c.width), c.want) << c.name;
    // This holds for every case, independent of where the expected breaks fall.
    for (const auto& line : wrapToWidth(c.text, c.width)) {
      EXPECT_LE(displayWidth(line), c.width) << c.name << ": " << line;
    }
  }
}

TEST(TableTest, PadsColumnsToTheWidestCellInCells) {
  std::ostringstream out;
  // With colours off, the expected output holds no escape codes.
  Table table(out, Colors(false));
  table.SetHeader({"ID", "NAME", "SIZE"});
  table.Append({"ab12cd34", "日本語", "1.0 KB"});
  table.Append({"ef", "e\u0301te\u0301", "2 B"});
  table.Append({"gh", "📦", ""});
  table.Render();
  // The ID column is 8 cells ("ab12cd34") plus a 2-space gap. The NAME column is 6 cells ("日本語")
  // plus 2, so the 3-cell accented word gets 5 spaces. The last row has an empty SIZE, so it ends
  // right after "📦" with no trailing padding.
  EXPECT_EQ(out.str(),
            "ID        NAME    SIZE\n"
            "ab12cd34  日本語  1.0 KB\n"
            "ef        e\u0301te\u0301     2 B\n"
            "gh        📦\n");
}

TEST(TableTest, RaggedRows) {
  std::ostringstream out;
  Table table(out, Colors(false));
  table.SetHeader({"A", "B"});
  table.Append({"1"});
  table.Append({"1", "2", "three"});
  table.Render();
  // A short row prints only the cells it has. A long row adds a column the header lacks.
  EXPECT_EQ(out.str(),
            "A  B\n"
            "1\n"
            "1  2  three\n");
}

TEST(TableBuilderTest, NothingWithoutRowsOrInJSONMode) {
  std::ostringstream out, err;
  {
    Renderer renderer(out, err, {});
    TableBuilder(renderer).SetHeader({"ID", "STATUS"}).Render();
  }
  {
    Renderer renderer(out, err, {WithFormat(Format::kJSON)});
    TableBuilder(renderer).SetHeader({"ID"}).Append({"x"}).Render();
  }
  // Both renderers write to the same stream, so this one check covers both cases: a header with no
  // rows, and JSON mode.
  EXPECT_EQ(out.str(), "");
  {
    Renderer renderer(out, err, {WithQuiet(true)});
    TableBuilder(renderer).SetHeader({"ID", "STATUS"}).Append({"x", "done"}).Render();
  }
  // Quiet mode still prints the table, and it writes nothing to standard error.
  EXPECT_EQ(out.str(), "ID  STATUS\nx   done\n");
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace stashwick
