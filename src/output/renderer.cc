/*
 * Renderer options are applied once at construction; after that, each output operation checks the
 * mode flags, turns outside text into escapes with visibleText, adds its mark or frame through the
 * chosen Colors and passes one finished string to writeLine. writeLine is the only place that
 * touches the streams, so every operation emits whole lines. The With… functions return lambdas
 * that only set fields, and they take effect when apply runs them; colours are not changed after
 * construction.
 */
#include "output/renderer.h"

#include <algorithm>
#include <cstdarg>

#include "base/text.h"
#include "output/visible.h"
#include "output/width.h"

namespace stashwick {

Renderer::Renderer(std::ostream& out, std::ostream& err, std::initializer_list<Option> options)
    : out_(out), err_(err) {
  // The list is copied into a vector so both constructors share apply.
  apply(std::vector<Option>(options));
}

Renderer::Renderer(std::ostream& out, std::ostream& err, const std::vector<Option>& options)
    : out_(out), err_(err) {
  apply(options);
}

void Renderer::apply(const std::vector<Option>& options) {
  for (const auto& option : options) {
    if (option) option(*this);
  }
  // After the options, so that the terminal they chose decides.
  if (!colors_) colors_ = Colors(terminal_.HasColors);
}

Renderer::Option WithFormat(Format format) {
  return [format](Renderer& r) { r.format_ = format; };
}
Renderer::Option WithTerminal(Terminal terminal) {
  return [terminal](Renderer& r) { r.terminal_ = terminal; };
}
Renderer::Option WithQuiet(bool quiet) {
  return [quiet](Renderer& r) { r.quiet_ = quiet; };
}
Renderer::Option WithVerbose(bool verbose) {
  return [verbose](Renderer& r) { r.verbose_ = verbose; };
}
Renderer::Option WithNoColor() {
  // apply fills colors_ only when no option did, so this choice holds whether it comes before or
  // after WithTerminal.
  return [](Renderer& r) { r.colors_ = Colors(false); };
}

void Renderer::writeLine(std::ostream& stream, std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line).push_back('\n');
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
  stream.flush();
  stream.clear();  // write errors are not this renderer's to report
}

void Renderer::markedLine(std::ostream& stream, std::string mark, std::string_view text) {
  mark.push_back(' ');
  // Only the text is escaped; the mark keeps the colour codes the caller put on it instead of
  // having them shown as \x1b escapes.
  mark.append(visibleText(text));
  writeLine(stream, mark);
}

void Renderer::Section(std::string_view title) {
  if (quiet_ || isJSON()) return;
  writeLine(out_, "\n" + colors().Bold(visibleText(title)));
}

void Renderer::Heading(std::string_view title) {
  if (quiet_ || isJSON()) return;
  const std::string shown = visibleText(title);
  std::string text = "\n" + colors().Bold(shown) + "\n";
  for (size_t i = 0; i < shown.size(); ++i) text += "─";
  writeLine(out_, text);
}

void Renderer::Info(std::string_view text) {
  if (quiet_ || isJSON()) return;
  markedLine(out_, colors().Info("ℹ"), text);
}

void Renderer::Success(std::string_view text) {
  if (quiet_ || isJSON()) return;
  markedLine(out_, colors().Success("✓"), text);
}

void Renderer::Warning(std::string_view text) {
  if (isJSON()) return;
  markedLine(err_, colors().Warning("⚠"), text);
}

void Renderer::Error(std::string_view text) {
  if (isJSON()) return;
  markedLine(err_, colors().Error("✗"), text);
}

void Renderer::Errorf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formatTextV(format, args);
  va_end(args);
  Error(text);
}

void Renderer::ErrorWithDetails(std::string_view text, const std::vector<std::string>& details) {
  Error(text);
  for (const auto& detail : details) writeLine(err_, "  " + visibleText(detail));
}

void Renderer::KeyValue(std::string_view key, std::string_view value) {
  KeyValue(key, value, nullptr);
}

void Renderer::KeyValue(std::string_view key, std::string_view value, Style style) {
  if (isJSON()) return;
  std::string line = "  " + colors().Dim(visibleText(key)) + ": ";
  const std::string shown = visibleText(value);
  // A null style leaves the value uncoloured; otherwise the member function is called on the
  // current Colors object.
  line.append(style ? (colors().*style)(shown) : shown);
  writeLine(out_, line);
}

void Renderer::Box(std::string_view title, const std::vector<std::string>& lines) {
  if (quiet_ || isJSON()) return;
  // The frame and the space inside it take four columns.
  constexpr int kFrame = 4;
  constexpr int kNarrowest = 20;
  const std::string shownTitle = visibleText(title);
  const int titleWidth = displayWidth(shownTitle);
  // With an 80-column terminal, rows wrap at 76 cells; any Width of 24 or less still gives 20.
  const int room = std::max(terminal_.Width - kFrame, kNarrowest);
  std::vector<std::string> rows;
  for (const auto& line : lines) {
    for (auto& row : wrapToWidth(visibleText(line), room)) rows.push_back(std::move(row));
  }
  // The title needs a space and at least one "─" after it.
  int inner = titleWidth + 2;
  for (const auto& row : rows) inner = std::max(inner, displayWidth(row));

  auto rule = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "─";
    return text;
  };
  // With title "Keys" (4 cells) and one row "ab", inner is 6. The top is "┌─ Keys ─┐" because its
  // rule gets inner - titleWidth - 1 dashes, the row is "│ ab     │", and the bottom gets inner +
  // 2 dashes, so all three lines are 10 cells wide.
  std::string text = "\n┌─ ";
  text.append(shownTitle).append(" ").append(rule(inner - titleWidth - 1)).append("┐");
  for (const auto& row : rows) {
    text.append("\n│ ").append(row);
    // Padding is counted with displayWidth rather than bytes, so wide or multibyte characters keep
    // the right edge aligned.
    text.append(static_cast<size_t>(inner - displayWidth(row)), ' ').append(" │");
  }
  text.append("\n└").append(rule(inner + 2)).append("┘");
  writeLine(out_, text);
}

void Renderer::JSON(const Json& value) {
  auto text = encodeJSON(value);
  // The error from encodeJSON is discarded, so callers cannot tell that nothing was printed.
  if (!text) return;
  writeLine(out_, *text);
}

}  // namespace stashwick
