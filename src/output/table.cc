/*
 * Table stores rows as strings and prints them on Render in two passes: measure widens one shared
 * widths vector over the header and every row, then appendLine lays each row out against those
 * widths in a single buffer that is written in one call. Both steps are public statics, so callers
 * that keep their own rows get the same layout. TableBuilder only adds the renderer's stream and
 * its JSON check.
 */
#include "output/table.h"

#include <algorithm>

#include "output/renderer.h"
#include "output/visible.h"
#include "output/width.h"

namespace stashwick {

void Table::measure(std::vector<int>& widths, const std::vector<std::string_view>& row) {
  // Widths grow to the longest row seen, so a row with more cells than the header adds columns,
  // and shorter rows leave later widths as they are.
  if (widths.size() < row.size()) widths.resize(row.size(), 0);
  for (size_t i = 0; i < row.size(); ++i) {
    widths[i] = std::max(widths[i], displayWidth(visibleText(row[i])));
  }
}

void Table::appendLine(std::string& text, const std::vector<std::string_view>& row,
                       const std::vector<int>& widths) {
  size_t lastNonEmpty = 0;
  for (size_t i = 0; i < row.size(); ++i) {
    // For {"a", "", "c", ""}, lastNonEmpty is 3: the empty middle cell is still padded and
    // separated, the final empty cell is dropped, and "c" gets no padding.
    if (!row[i].empty()) lastNonEmpty = i + 1;
  }
  // Pad every cell but the last one shown; trailing blanks help no one. Cells often hold the
  // daemon's words (paths, tags, messages): their control characters are shown, not sent.
  for (size_t i = 0; i < lastNonEmpty; ++i) {
    if (i > 0) text += "  ";
    const std::string cell = visibleText(row[i]);
    text += cell;
    if (i + 1 < lastNonEmpty) {
      text.append(static_cast<size_t>(std::max(widths[i] - displayWidth(cell), 0)), ' ');
    }
  }
  text += '\n';
}

void Table::Render() {
  if (rows_.empty()) return;
  auto views = [](const std::vector<std::string>& row) {
    return std::vector<std::string_view>(row.begin(), row.end());
  };
  std::vector<int> widths;
  measure(widths, views(header_));
  for (const auto& row : rows_) measure(widths, views(row));

  std::string text;
  if (!header_.empty()) appendLine(text, views(header_), widths);
  for (const auto& row : rows_) appendLine(text, views(row), widths);
  out_.write(text.data(), static_cast<std::streamsize>(text.size()));
  out_.flush();
  out_.clear();
}

TableBuilder::TableBuilder(Renderer& renderer)
    : renderer_(renderer), table_(renderer.writer(), renderer.colors()) {}

void TableBuilder::Render() {
  if (renderer_.isJSON()) return;
  table_.Render();
}

}  // namespace stashwick
