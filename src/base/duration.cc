/*
 * Parses and formats durations written as number-unit pairs. parseDuration sums each pair's
 * nanoseconds as an unsigned magnitude and applies the sign at the end. formatDuration picks units
 * from the magnitude and drops trailing fractional zeros.
 */
#include "base/duration.h"

#include <array>
#include <limits>
#include <utility>

#include "base/text.h"

namespace stashwick {
namespace {

constexpr uint64_t kNs = 1;
constexpr uint64_t kUs = 1000 * kNs;
constexpr uint64_t kMs = 1000 * kUs;
constexpr uint64_t kS = 1000 * kMs;
constexpr uint64_t kMin = 60 * kS;
constexpr uint64_t kHour = 60 * kMin;

constexpr std::array<std::pair<std::string_view, uint64_t>, 8> kUnits{{
    {"ns", kNs},
    {"us", kUs},
    {"\xC2\xB5s", kUs},  // U+00B5 micro sign
    {"\xCE\xBCs", kUs},  // U+03BC Greek small letter mu
    {"ms", kMs},
    {"s", kS},
    {"m", kMin},
    {"h", kHour},
}};

Error invalid(std::string_view original) {
  return Error("time: invalid duration " + quote(original));
}

}  // namespace

Result<Nanos> parseDuration(std::string_view original) {
  std::string_view s = original;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return Nanos(0);
  if (s.empty()) return fail(invalid(original));

  uint64_t total = 0;
  while (!s.empty()) {
    // Integer part.
    if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return fail(invalid(original));
    uint64_t whole = 0;
    size_t i = 0;
    bool overflow = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      // Once another digit could wrap uint64, the flag is set. The loop still consumes the digits,
      // and the check after it rejects the number.
      if (whole > (std::numeric_limits<uint64_t>::max() - 9) / 10) overflow = true;
      whole = whole * 10 + static_cast<uint64_t>(s[i] - '0');
    }
    // 2^63 is allowed because a negative total may reach INT64_MIN's magnitude. Positive totals
    // above INT64_MAX are rejected at the end.
    if (overflow || whole > (uint64_t{1} << 63)) return fail(invalid(original));
    bool sawDigits = i > 0;
    s.remove_prefix(i);

    // Fraction part, kept as digits/scale.
    uint64_t fraction = 0;
    double scale = 1;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      i = 0;
      for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        // Digits beyond what fraction can hold are consumed but ignored, and scale stops growing
        // with them, so precision is capped instead of wrapping.
        if (fraction <= (std::numeric_limits<uint64_t>::max() >> 4)) {
          fraction = fraction * 10 + static_cast<uint64_t>(s[i] - '0');
          scale *= 10;
        }
      }
      sawDigits = sawDigits || i > 0;
      s.remove_prefix(i);
    }
    if (!sawDigits) return fail(invalid(original));

    // Unit.
    i = 0;
    while (i < s.size() && s[i] != '.' && !(s[i] >= '0' && s[i] <= '9')) ++i;
    if (i == 0) return fail("time: missing unit in duration " + quote(original));
    std::string_view unitText = s.substr(0, i);
    s.remove_prefix(i);
    uint64_t unit = 0;
    for (const auto& [name, value] : kUnits) {
      if (name == unitText) unit = value;
    }
    if (unit == 0) {
      return fail("time: unknown unit " + quote(unitText) + " in duration " + quote(original));
    }
    if (whole > (uint64_t{1} << 63) / unit) return fail(invalid(original));
    uint64_t value = whole * unit;
    if (fraction > 0) {
      // For example, "1.5h" gives whole 1, fraction 5 and scale 10, so value = 3600e9 + 5 *
      // (3600e9 / 10) = 5400e9 ns.
      value += static_cast<uint64_t>(static_cast<double>(fraction) *
                                     (static_cast<double>(unit) / scale));
      if (value > (uint64_t{1} << 63)) return fail(invalid(original));
    }
    total += value;
    if (total > (uint64_t{1} << 63)) return fail(invalid(original));
  }
  if (negative) return Nanos(-static_cast<int64_t>(total));
  if (total > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return fail(invalid(original));
  }
  return Nanos(static_cast<int64_t>(total));
}

namespace {

// Writes v/10^prec with trailing fractional zeros (and a bare point) removed.
std::string fractionText(uint64_t& v, int prec) {
  // It also divides v by 10^prec in place, leaving the integer part for the caller. For example, v
  // = 1500000 with prec 6 returns ".5" and leaves v = 1.
  std::string digits;
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    uint64_t digit = v % 10;
    print = print || digit != 0;
    if (print) digits.insert(digits.begin(), static_cast<char>('0' + digit));
    v /= 10;
  }
  return print ? "." + digits : std::string();
}

}  // namespace

std::string formatDuration(Nanos duration) {
  int64_t d = duration.count();
  bool negative = d < 0;
  // Forms the magnitude without negating INT64_MIN directly: -(d + 1) always fits, and the final
  // +1 is done in uint64.
  uint64_t u = negative ? static_cast<uint64_t>(-(d + 1)) + 1 : static_cast<uint64_t>(d);
  std::string out;
  // Below one second a single unit is chosen with prec fraction digits. For example, 1500 ns falls
  // in the µs range and prints "1.5µs".
  if (u < kS) {
    if (u == 0) return "0s";
    std::string unit;
    int prec = 0;
    if (u < kUs) {
      unit = "ns";
    } else if (u < kMs) {
      prec = 3;
      unit = "\xC2\xB5s";
    } else {
      prec = 6;
      unit = "ms";
    }
    std::string frac = fractionText(u, prec);
    out = std::to_string(u) + frac + unit;
  } else {
    // At one second or more, the nanoseconds become the seconds fraction and then minutes and
    // hours are split off. Inner zero units are kept, so 90 s prints "1m30s" and one hour prints
    // "1h0m0s".
    std::string frac = fractionText(u, 9);
    out = std::to_string(u % 60) + frac + "s";
    u /= 60;
    if (u > 0) {
      out = std::to_string(u % 60) + "m" + out;
      u /= 60;
      if (u > 0) out = std::to_string(u) + "h" + out;
    }
  }
  return negative ? "-" + out : out;
}

}  // namespace stashwick
