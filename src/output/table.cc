#include "output/table.h"

#include <algorithm>

#include "output/renderer.h"
#include "output/width.h"

namespace stashwick {

void Table::Render() {
  if (rows_.empty()) return;
  size_t columns = header_.size();
  for (const auto& row : rows_) columns = std::max(columns, row.size());

  std::vector<int> widths(columns, 0);
  auto measure = [&](const std::vector<std::string>& row) {
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], displayWidth(row[i]));
  };
  measure(header_);
  for (const auto& row : rows_) measure(row);

  std::string text;
  auto line = [&](const std::vector<std::string>& row) {
    std::string current;
    size_t lastNonEmpty = 0;
    for (size_t i = 0; i < row.size(); ++i) {
      if (!row[i].empty()) lastNonEmpty = i + 1;
    }
    // Pad every cell but the last one shown; trailing blanks help no one.
    for (size_t i = 0; i < lastNonEmpty; ++i) {
      if (i > 0) current += "  ";
      current += row[i];
      if (i + 1 < lastNonEmpty) {
        current.append(static_cast<size_t>(widths[i] - displayWidth(row[i])), ' ');
      }
    }
    text += current;
    text += '\n';
  };
  if (!header_.empty()) line(header_);
  for (const auto& row : rows_) line(row);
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
