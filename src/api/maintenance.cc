/*
 * Checks a data subset text for a repository check and returns why it is rejected, prefixed with
 * the quoted text, or nullopt when it is accepted. The first matching form is used: any slash
 * means n/t, a trailing '%' means a percentage, and anything else is a byte count with an optional
 * unit letter. Numbers are parsed with std::from_chars only after a digits-only check, so signs,
 * spaces and exponents never get through.
 */
#include "api/maintenance.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>

namespace stashwick::api {
namespace {

bool allDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Empty or non-digit text gives nullopt, and so does text past the uint64_t range, such as
// "18446744073709551616", because from_chars reports an error for it.
std::optional<uint64_t> wholeNumber(std::string_view text) {
  if (!allDigits(text)) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

constexpr std::string_view kForms =
    "expected n/t (for example 1/5), a percentage (5% or 2.5%) or a size (500M, 2G)";

}  // namespace

std::optional<std::string> readDataSubsetProblem(std::string_view subset) {
  const std::string shown = "invalid data subset \"" + std::string(subset) + "\": ";
  if (subset.empty()) return shown + std::string(kForms);
  // Only the first slash splits the text: "1/2/3" leaves "2/3" as t, which is not all digits and
  // fails.
  if (size_t slash = subset.find('/'); slash != std::string_view::npos) {
    auto n = wholeNumber(subset.substr(0, slash));
    auto t = wholeNumber(subset.substr(slash + 1));
    if (!n || !t) return shown + std::string(kForms);
    if (*n < 1 || *t < 1 || *n > *t) return shown + "n/t needs whole numbers with 1 <= n <= t";
    if (*t > 256) return shown + "n/t allows at most 256 parts (t <= 256)";
    return std::nullopt;
  }
  if (subset.back() == '%') {
    std::string_view number = subset.substr(0, subset.size() - 1);
    size_t dot = number.find('.');
    std::string_view whole = number.substr(0, dot);
    std::string_view fraction =
        dot == std::string_view::npos ? std::string_view("0") : number.substr(dot + 1);
    // The whole part may be empty only when a dot follows, so ".5%" gets past this test while "%"
    // and "5.%" do not; a whole part over three digits, such as "1000%", is rejected before
    // parsing.
    if ((!whole.empty() && !allDigits(whole)) || !allDigits(fraction) || whole.size() > 3 ||
        (whole.empty() && dot == std::string_view::npos)) {
      return shown + std::string(kForms);
    }
    double value = 0;
    std::string text(number);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
      return shown + std::string(kForms);
    }
    if (value <= 0 || value > 100) return shown + "a percentage must be above 0% and at most 100%";
    return std::nullopt;
  }
  std::string_view digits = subset;
  // A unit letter alone, as in "M", leaves no digits and fails the number check.
  if (std::string_view("kKmMgGtT").find(subset.back()) != std::string_view::npos) {
    digits = subset.substr(0, subset.size() - 1);
  }
  auto size = wholeNumber(digits);
  if (!size) return shown + std::string(kForms);
  if (*size == 0) return shown + "a size must be above 0";
  // Sizes above 2^63 bytes overflow restic's parser; nothing that large needs checking.
  uint64_t unit = 1;
  switch (subset.back()) {
    case 'k':
    case 'K':
      unit = 1ULL << 10;
      break;
    case 'm':
    case 'M':
      unit = 1ULL << 20;
      break;
    case 'g':
    case 'G':
      unit = 1ULL << 30;
      break;
    case 't':
    case 'T':
      unit = 1ULL << 40;
      break;
    default:
      break;
  }
  // The cap is 2^62 bytes after scaling: for 'T' the limit is 2^62 / 2^40 = 4194304, so "4194304T"
  // passes and "4194305T" fails. Dividing rather than multiplying keeps the test itself from
  // overflowing.
  if (*size > (UINT64_C(1) << 62) / unit) return shown + "the size is too large";
  return std::nullopt;
}

}  // namespace stashwick::api
