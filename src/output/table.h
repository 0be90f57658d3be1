// Borderless tables: left-aligned columns padded to their widest cell
// (measured in terminal cells), two spaces between cells.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "output/colors.h"

namespace stashwick {

class Renderer;

class Table {
 public:
  Table(std::ostream& out, Colors colors) : out_(out), colors_(colors) {}

  void SetHeader(std::vector<std::string> header) { header_ = std::move(header); }
  void Append(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  size_t rowCount() const { return rows_.size(); }

  // Header and rows; nothing at all when there are no rows. Rows may have
  // fewer or more cells than the header; missing cells are empty.
  void Render();

  // For callers that keep their own rows (long lists): widens `widths` to fit
  // the row, then appends the row's line to `text` exactly as Render prints it.
  static void measure(std::vector<int>& widths, const std::vector<std::string_view>& row);
  static void appendLine(std::string& text, const std::vector<std::string_view>& row,
                         const std::vector<int>& widths);

 private:
  std::ostream& out_;
  Colors colors_;
  std::vector<std::string> header_;
  std::vector<std::vector<std::string>> rows_;
};

// A table printed through a renderer: on its standard output, and never in
// JSON mode (commands print their records with Renderer::Output there).
class TableBuilder {
 public:
  explicit TableBuilder(Renderer& renderer);

  TableBuilder& SetHeader(std::vector<std::string> header) {
    table_.SetHeader(std::move(header));
    return *this;
  }
  TableBuilder& Append(std::vector<std::string> row) {
    table_.Append(std::move(row));
    return *this;
  }
  void Render();

 private:
  Renderer& renderer_;
  Table table_;
};

}  // namespace stashwick
