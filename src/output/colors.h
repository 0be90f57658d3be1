// Terminal colour codes and the switch that decides whether they are written.
#pragma once

#include <string>
#include <string_view>

namespace stashwick {

namespace ansi {
inline constexpr std::string_view kBold = "\x1b[1m";
inline constexpr std::string_view kDim = "\x1b[2m";
inline constexpr std::string_view kRed = "\x1b[31m";
inline constexpr std::string_view kGreen = "\x1b[32m";
inline constexpr std::string_view kYellow = "\x1b[33m";
inline constexpr std::string_view kBlue = "\x1b[34m";
inline constexpr std::string_view kReset = "\x1b[0m";
}  // namespace ansi

// Every helper returns the text unchanged when colours are off, else the text
// between its code and the reset code.
class Colors {
 public:
  explicit Colors(bool enabled = false) : enabled_(enabled) {}

  bool enabled() const { return enabled_; }

  std::string Success(std::string_view text) const { return wrap(ansi::kGreen, text); }
  std::string Error(std::string_view text) const { return wrap(ansi::kRed, text); }
  std::string Warning(std::string_view text) const { return wrap(ansi::kYellow, text); }
  std::string Info(std::string_view text) const { return wrap(ansi::kBlue, text); }
  std::string Bold(std::string_view text) const { return wrap(ansi::kBold, text); }
  std::string Dim(std::string_view text) const { return wrap(ansi::kDim, text); }

 private:
  std::string wrap(std::string_view code, std::string_view text) const;

  bool enabled_;
};

inline Colors NewColors(bool enabled) { return Colors(enabled); }

}  // namespace stashwick
