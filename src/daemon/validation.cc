#include "daemon/validation.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "base/text.h"

namespace stashwick::daemon {

Result<std::string> cleanAbsolutePath(std::string_view text, std::string_view what) {
  if (text.empty()) return fail(std::string(what) + " must not be empty");
  if (text.find('\0') != std::string_view::npos) {
    return fail(std::string(what) + " must not contain a NUL character");
  }
  if (text.front() != '/') {
    return fail(std::string(what) + " must be an absolute path, got " + quote(text));
  }
  std::string clean = std::filesystem::path(text).lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean;
}

bool isSnapshotRef(std::string_view text) {
  if (text == "latest") return true;
  if (text.empty() || text.size() > 64) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool isScheduleName(std::string_view text) {
  if (text.empty() || text.size() > 64 || text.front() == ' ' || text.back() == ' ') {
    return false;
  }
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '.' || c == '_' || c == '-';
  });
}

bool isPrintable(std::string_view text) {
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

Result<int64_t> parseScheduleInterval(std::string_view text) {
  auto invalid = [&] {
    return fail("invalid interval " + quote(text) +
                ": use whole numbers with the units s, m and h, for example 24h or 1h30m");
  };
  if (text.empty()) return invalid();
  int64_t total = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    int64_t number = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      number = number * 10 + (text[i] - '0');
      if (number > 100'000'000) return invalid();
      ++i;
    }
    if (i == start || i == text.size()) return invalid();
    switch (text[i]) {
      case 'h':
        total += number * 3600;
        break;
      case 'm':
        total += number * 60;
        break;
      case 's':
        total += number;
        break;
      default:
        return invalid();
    }
    ++i;
  }
  if (total < 60) return fail("interval " + quote(text) + " is too short: the minimum is 1m");
  return total;
}

std::string redactRepository(std::string_view location) {
  std::string out(location);
  size_t scheme = out.find("://");
  if (scheme == std::string::npos) return out;
  size_t hostStart = scheme + 3;
  size_t at = out.find('@', hostStart);
  size_t slash = out.find('/', hostStart);
  if (at == std::string::npos || (slash != std::string::npos && slash < at)) return out;
  size_t colon = out.find(':', hostStart);
  if (colon == std::string::npos || colon > at) return out;
  return out.substr(0, colon + 1) + "***" + out.substr(at);
}

std::string repositoryKind(std::string_view location) {
  if (location.starts_with("/") || location.starts_with("local:")) return "local";
  for (const char* kind : {"rest", "sftp", "s3"}) {
    std::string prefix = std::string(kind) + ":";
    if (location.starts_with(prefix)) return kind;
  }
  return "other";
}

bool isKeepWithin(std::string_view text) {
  if (text.empty()) return false;
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == start || i - start > 9 || i == text.size()) return false;
    char unit = text[i++];
    if (unit != 'y' && unit != 'm' && unit != 'd' && unit != 'h') return false;
  }
  return true;
}

std::string describeKeepWithin(std::string_view duration) {
  struct Unit {
    char letter;
    const char* one;
    const char* many;
  };
  static constexpr Unit kUnits[] = {{'y', "year", "years"},
                                    {'m', "month", "months"},
                                    {'d', "day", "days"},
                                    {'h', "hour", "hours"}};
  std::string out;
  size_t i = 0;
  while (i < duration.size()) {
    size_t start = i;
    while (i < duration.size() && duration[i] >= '0' && duration[i] <= '9') ++i;
    if (i == start || i == duration.size()) return std::string(duration);
    std::string_view number = duration.substr(start, i - start);
    char letter = duration[i++];
    auto unit = std::find_if(std::begin(kUnits), std::end(kUnits),
                             [&](const Unit& u) { return u.letter == letter; });
    if (unit == std::end(kUnits)) return std::string(duration);
    long long n = 0;
    // A count too large to hold is shown as written rather than described.
    if (std::from_chars(number.data(), number.data() + number.size(), n).ec != std::errc()) {
      return std::string(duration);
    }
    std::string words;
    if (letter == 'd' && n % 7 == 0 && n >= 14) {
      n /= 7;
      words = std::to_string(n) + (n == 1 ? " week" : " weeks");
    } else {
      words = std::to_string(n) + " " + (n == 1 ? unit->one : unit->many);
    }
    if (!out.empty()) out += ' ';
    out += words;
  }
  return out.empty() ? std::string(duration) : out;
}

}  // namespace stashwick::daemon
