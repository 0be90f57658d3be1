/*
 * Converts flag text into booleans, integers and floats, and formats floats back to text, with
 * errors of the form `strconv.<Function>: parsing "<text>": <reason>`. Each parser checks the
 * syntax itself and returns a numberError on failure: integers accumulate an unsigned magnitude,
 * and signedValue then applies the sign and bit width; floats are validated by hand and then
 * converted by strtod_l in a fixed C locale. formatFloat starts from the shortest round-trip
 * scientific digits and chooses plain or exponent notation.
 */
#include "cmdline/numbers.h"

#include <locale.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "base/text.h"

namespace stashwick::cmdline {
namespace {

Error numberError(std::string_view function, std::string_view text, std::string_view reason) {
  return Error("strconv." + std::string(function) + ": parsing " + quote(text) + ": " +
               std::string(reason));
}

constexpr std::string_view kInvalidSyntax = "invalid syntax";
constexpr std::string_view kOutOfRange = "value out of range";

// ASCII only, so results do not depend on the process locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (lower(c) >= 'a' && lower(c) <= 'f'); }

// Removes a leading sign; true when it was a minus.
bool takeSign(std::string_view& s) {
  if (s.empty() || (s[0] != '+' && s[0] != '-')) return false;
  const bool negative = s[0] == '-';
  s.remove_prefix(1);
  return negative;
}

// The signed value of a magnitude, or nothing when a `bits`-wide integer cannot hold it.
std::optional<int64_t> signedValue(uint64_t magnitude, bool negative, int bits) {
  // Example with bits 32: limit is 2147483648, so that magnitude is accepted only when negative.
  const uint64_t limit = uint64_t{1} << (bits - 1);
  if (negative ? magnitude > limit : magnitude >= limit) return std::nullopt;
  // Two's complement keeps the most negative value exact.
  return negative ? static_cast<int64_t>(~magnitude + 1) : static_cast<int64_t>(magnitude);
}

// Underscores may only separate digits (a base prefix counts as a digit).
bool underscoresOk(std::string_view s) {
  // saw holds the last character class: '^' at the start, '0' after a digit or base prefix, '_'
  // after an underscore, '!' after anything else such as '.' or 'e'.
  char saw = '^';
  size_t i = 0;
  // The sign is dropped first so "-_1" is judged like "_1".
  takeSign(s);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    if (isDigit(s[i]) || (hex && isHexDigit(s[i]))) {
      saw = '0';
      continue;
    }
    if (s[i] == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  // A trailing underscore fails here, e.g. "1_".
  return saw != '_';
}

// Only s is lowercased, so prefix must be given in lower case.
size_t commonPrefixIgnoringCase(std::string_view s, std::string_view prefix) {
  size_t n = 0;
  while (n < s.size() && n < prefix.size() && lower(s[n]) == prefix[n]) ++n;
  return n;
}

locale_t cLocale() {
  // Created once on first use and kept for the process, so strtod_l reads '.' as the decimal point
  // whatever locale the program sets.
  static locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return locale;
}

}  // namespace

Result<bool> parseBool(std::string_view text) {
  // Only these exact spellings match; "yes" or "tRUE" fail.
  for (std::string_view yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == yes) return true;
  }
  for (std::string_view no : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == no) return false;
  }
  return fail(numberError("ParseBool", text, kInvalidSyntax));
}

Result<int64_t> parseInt(std::string_view text, int bits) {
  constexpr std::string_view kFunction = "ParseInt";
  std::string_view s = text;
  const bool negative = takeSign(s);
  if (s.empty()) return fail(numberError(kFunction, text, kInvalidSyntax));

  unsigned base = 10;
  std::string_view digits = s;
  // A letter prefix needs at least one more character after it; otherwise the rest is read as
  // octal: "0" is zero, "017" is 15, and "0x" and "09" fail as invalid digits.
  if (s[0] == '0') {
    if (s.size() >= 3 && lower(s[1]) == 'b') {
      base = 2;
      digits = s.substr(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'o') {
      base = 8;
      digits = s.substr(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'x') {
      base = 16;
      digits = s.substr(2);
    } else {
      base = 8;
      digits = s.substr(1);
    }
  }

  uint64_t magnitude = 0;
  bool underscores = false;
  for (char c : digits) {
    unsigned digit;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (isDigit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (lower(c) >= 'a' && lower(c) <= 'z') {
      digit = static_cast<unsigned>(lower(c) - 'a' + 10);
    } else {
      return fail(numberError(kFunction, text, kInvalidSyntax));
    }
    if (digit >= base) return fail(numberError(kFunction, text, kInvalidSyntax));
    // Checks before multiplying that magnitude * base + digit fits in 64 unsigned bits; a value
    // that fits there but not in `bits` is caught later by signedValue.
    if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / base) {
      return fail(numberError(kFunction, text, kOutOfRange));
    }
    magnitude = magnitude * base + digit;
  }
  // Underscores are skipped above and their placement judged afterwards on the text after the
  // sign, so "1__0" is invalid syntax, not out of range.
  if (underscores && !underscoresOk(s)) return fail(numberError(kFunction, text, kInvalidSyntax));

  std::optional<int64_t> value = signedValue(magnitude, negative, bits);
  if (!value) return fail(numberError(kFunction, text, kOutOfRange));
  return *value;
}

Result<int64_t> parseDecimalInt(std::string_view text) {
  constexpr std::string_view kFunction = "Atoi";
  std::string_view s = text;
  const bool negative = takeSign(s);
  if (s.empty()) return fail(numberError(kFunction, text, kInvalidSyntax));
  uint64_t magnitude = 0;
  // Every character is checked before from_chars, so a partial parse such as "12a" cannot pass.
  for (char c : s) {
    if (!isDigit(c)) return fail(numberError(kFunction, text, kInvalidSyntax));
  }
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  std::optional<int64_t> value = signedValue(magnitude, negative, 64);
  // from_chars reports result_out_of_range past the uint64 maximum; that or a value too big for
  // int64 gives the out-of-range error.
  if (error != std::errc() || !value) return fail(numberError(kFunction, text, kOutOfRange));
  return *value;
}

Result<double> parseFloat(std::string_view text) {
  constexpr std::string_view kFunction = "ParseFloat";
  std::string_view s = text;
  if (s.empty()) return fail(numberError(kFunction, text, kInvalidSyntax));

  // Infinities may carry a sign; NaN may not.
  {
    std::string_view rest = s;
    const double sign = takeSign(rest) ? -1 : 1;
    size_t n = commonPrefixIgnoringCase(rest, "infinity");
    // Accepts exactly "inf" or "infinity" in any case; "infin" matches 5 characters, falls
    // through, and fails the syntax check for lack of digits.
    if ((n == 3 && rest.size() == 3) || (n == 8 && rest.size() == 8)) {
      return sign * std::numeric_limits<double>::infinity();
    }
    if (s.size() == 3 && commonPrefixIgnoringCase(s, "nan") == 3) {
      return std::numeric_limits<double>::quiet_NaN();
    }
  }

  // Check the syntax here; strtod alone would accept more ("0x1", " 1", "nan(1)").
  size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  bool hex = false;
  // A "0x" prefix switches to hex digits and makes a 'p' exponent mandatory below.
  if (i + 1 < s.size() && s[i] == '0' && lower(s[i + 1]) == 'x') {
    hex = true;
    i += 2;
  }
  bool sawDigits = false;
  bool sawDot = false;
  bool underscores = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_') {
      underscores = true;
    } else if (c == '.' && !sawDot) {
      sawDot = true;
    } else if (hex ? isHexDigit(c) : isDigit(c)) {
      sawDigits = true;
    } else {
      break;
    }
  }
  if (!sawDigits) return fail(numberError(kFunction, text, kInvalidSyntax));
  bool sawExponent = false;
  if (i < s.size() && lower(s[i]) == (hex ? 'p' : 'e')) {
    sawExponent = true;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    bool exponentDigits = false;
    for (; i < s.size() && (isDigit(s[i]) || s[i] == '_'); ++i) {
      if (s[i] == '_') {
        underscores = true;
      } else {
        exponentDigits = true;
      }
    }
    if (!exponentDigits) return fail(numberError(kFunction, text, kInvalidSyntax));
  }
  // Example: "0x1p-2" passes, "0x1.8" fails for lack of an exponent, and "1e" already failed above
  // for an exponent without digits.
  if (i != s.size() || (hex && !sawExponent) || (underscores && !underscoresOk(s))) {
    return fail(numberError(kFunction, text, kInvalidSyntax));
  }

  // strtod_l does not accept underscores, so they are stripped after the checks above.
  std::string plain;
  for (char c : s) {
    if (c != '_') plain += c;
  }
  errno = 0;
  char* end = nullptr;
  double value = strtod_l(plain.c_str(), &end, cLocale());
  if (end != plain.c_str() + plain.size()) {
    return fail(numberError(kFunction, text, kInvalidSyntax));
  }
  // Underflow quietly becomes zero or a subnormal; overflow is an error.
  if (errno == ERANGE && std::isinf(value)) return fail(numberError(kFunction, text, kOutOfRange));
  return value;
}

std::string formatFloat(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";

  // The shortest round-trip digits, in the form "-d.ddde+XX".
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view scientific(buffer, static_cast<size_t>(result.ptr - buffer));
  std::string sign;
  if (scientific.front() == '-') {
    sign = "-";
    scientific.remove_prefix(1);
  }
  size_t e = scientific.find('e');
  std::string digits;
  for (char c : scientific.substr(0, e)) {
    if (c != '.') digits += c;
  }
  // Example: 1234.5 gives "1.2345e+03", so digits is "12345" and exponent is 3.
  int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());

  // Exponents below -4 or from 6 keep exponent form with at least two exponent digits: 1e6 prints
  // "1e+06".
  if (exponent < -4 || exponent >= 6) {
    std::string text = sign + digits.substr(0, 1);
    if (digits.size() > 1) text += "." + digits.substr(1);
    text += exponent < 0 ? "e-" : "e+";
    int magnitude = std::abs(exponent);
    if (magnitude < 10) text += '0';
    return text + std::to_string(magnitude);
  }
  // Example 0.001234: digits "1234", exponent -3, point -2; the integer part is "0" and the six
  // decimals fill indices -2 and -1 with zeros, giving "0.001234". For 100000, point 6 pads "1"
  // with five zeros and decimals is negative, so no dot is written.
  const int point = exponent + 1;  // digits before the decimal point
  std::string text = sign;
  if (point > 0) {
    for (int k = 0; k < point; ++k) {
      text += k < static_cast<int>(digits.size()) ? digits[static_cast<size_t>(k)] : '0';
    }
  } else {
    text += '0';
  }
  int decimals = static_cast<int>(digits.size()) - point;
  if (decimals > 0) {
    text += '.';
    for (int k = 0; k < decimals; ++k) {
      int index = point + k;
      text += index >= 0 ? digits[static_cast<size_t>(index)] : '0';
    }
  }
  return text;
}

}  // namespace stashwick::cmdline
