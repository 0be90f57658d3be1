// Every line a command shows goes through one Renderer: it picks the stream,
// drops lines under --quiet and --json, and adds marks and colours.
//
//   operation         stream  --quiet  --json
//   Section/Heading   out     dropped  dropped
//   Info/Success      out     dropped  dropped
//   Box               out     dropped  dropped
//   KeyValue          out     kept     dropped
//   Warning/Error     err     kept     dropped
//   JSON              out     kept     kept
//
// Plain lines (blank separators, command examples, progress) are written by
// commands straight to writer() and are never dropped.
//
// Every text given to these operations may hold words from the daemon, so
// its control characters are shown as escapes (visibleText) rather than sent
// to the terminal; JSON output is exact.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "output/colors.h"
#include "output/json.h"
#include "term/terminal.h"

namespace stashwick {

enum class Format { kHuman, kJSON };

class Renderer {
 public:
  // Applied in order while the renderer is built.
  using Option = std::function<void(Renderer&)>;

  // Without WithTerminal the output counts as not a terminal. Unless
  // WithNoColor is given, colours follow the terminal's colour support.
  Renderer(std::ostream& out, std::ostream& err, std::initializer_list<Option> options = {});
  Renderer(std::ostream& out, std::ostream& err, const std::vector<Option>& options);

  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // An empty line, then the title (bold).
  void Section(std::string_view title);
  // An empty line, the title (bold), then one "─" per byte of the title.
  void Heading(std::string_view title);
  // "ℹ text" / "✓ text" / "⚠ text" / "✗ text"; only the mark is coloured.
  void Info(std::string_view text);
  void Success(std::string_view text);
  void Warning(std::string_view text);
  void Error(std::string_view text);
  // Error of the printf-style formatted text.
  void Errorf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Error of the text, then each detail as "  detail". The detail lines are
  // written even in JSON mode.
  void ErrorWithDetails(std::string_view text, const std::vector<std::string>& details);
  // "  key: value" with the key dimmed.
  void KeyValue(std::string_view key, std::string_view value);
  // The same with the value in a colour: KeyValue("Status", "ok", &Colors::Success).
  using Style = std::string (Colors::*)(std::string_view) const;
  void KeyValue(std::string_view key, std::string_view value, Style style);
  // An empty line, then the lines in a frame sized to the widest of them and the
  // title, in terminal cells; lines wider than the terminal are wrapped.
  void Box(std::string_view title, const std::vector<std::string>& lines);

  // The value as indented JSON and a newline, in every mode. A value that
  // cannot be encoded writes nothing.
  void JSON(const Json& value);
  template <typename T>
  requires(!std::same_as<std::remove_cvref_t<T>, Json>) void JSON(const T& value) {
    Json json;
    try {
      json = value;
    } catch (const nlohmann::json::exception&) {
      return;
    }
    JSON(json);
  }

  // JSON mode: the value as JSON; otherwise runs the human printer.
  template <typename T>
  void Output(const T& value, const std::function<void()>& show) {
    if (isJSON()) {
      JSON(value);
    } else if (show) {
      show();
    }
  }

  std::ostream& writer() { return out_; }
  std::ostream& errWriter() { return err_; }
  Format format() const { return format_; }
  bool isJSON() const { return format_ == Format::kJSON; }
  const Terminal& terminal() const { return terminal_; }
  const Colors& colors() const { return *colors_; }
  bool quiet() const { return quiet_; }
  bool verbose() const { return verbose_; }

 private:
  friend Option WithFormat(Format format);
  friend Option WithTerminal(Terminal terminal);
  friend Option WithQuiet(bool quiet);
  friend Option WithVerbose(bool verbose);
  friend Option WithNoColor();

  void apply(const std::vector<Option>& options);
  // Writes the whole line at once and flushes, so lines of the two streams
  // interleave only at line ends.
  static void writeLine(std::ostream& stream, std::string_view line);
  void markedLine(std::ostream& stream, std::string mark, std::string_view text);

  std::ostream& out_;
  std::ostream& err_;
  Format format_ = Format::kHuman;
  Terminal terminal_{};
  std::optional<Colors> colors_;
  bool quiet_ = false;
  bool verbose_ = false;
};

Renderer::Option WithFormat(Format format);
Renderer::Option WithTerminal(Terminal terminal);
Renderer::Option WithQuiet(bool quiet);
Renderer::Option WithVerbose(bool verbose);
Renderer::Option WithNoColor();

}  // namespace stashwick
