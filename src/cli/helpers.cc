/*
 * Formats byte counts and elapsed times for display, cleans and expands slash-separated paths
 * purely by text without touching the file system, and sorts request errors by substrings of their
 * message. expandPath hands its joined result to cleanPath, and the Status overload of
 * isConnectionError defers to the Error one.
 */
#include "cli/helpers.h"

#include <cstdio>
#include <vector>

namespace stashwick::cli {

std::string formatBytes(int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  // divisor starts at one KB and grows by 1024 while the quotient still reaches 1024: 1536 gives
  // "1.5 KB", and 3221225472 takes two steps to "3.0 GB"; unit stops at 5 (E) because an int64_t
  // stays below 1024 EB.
  int64_t divisor = 1024;
  int unit = 0;
  for (int64_t n = bytes / 1024; n >= 1024; n /= 1024) {
    divisor *= 1024;
    ++unit;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.1f %cB",
                static_cast<double>(bytes) / static_cast<double>(divisor), "KMGTPE"[unit]);
  return text;
}

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Using <= lets a trailing slash produce one last empty element, which is dropped like those
  // from "//" and ".".
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == ".") {
      // nothing to keep
    } else if (part == "..") {
      // A ".." cancels the previous name; at the root it vanishes, so "/.." is "/", while
      // "a/../.." gives "..".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);  // a relative path may climb above its start
      }
    } else {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string cleaned = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) cleaned += '/';
    cleaned += parts[i];
  }
  return cleaned.empty() ? "." : cleaned;
}

std::string expandPath(std::string_view path, const std::optional<std::string>& home) {
  // "~/docs" with home "/home/u" becomes cleanPath("/home/u/docs").
  if (!path.starts_with("~/") || !home || home->empty()) return std::string(path);
  return cleanPath(*home + "/" + std::string(path.substr(2)));
}

std::string formatTimeAgo(const Time& t, const Time& now) {
  using std::chrono::hours;
  using std::chrono::minutes;
  using std::chrono::seconds;
  if (t.isZero()) return "never";
  const Nanos elapsed = now.sub(t);
  auto plural = [](int64_t n, const char* unit) {
    return n == 1 ? "1 " + std::string(unit) + " ago" : std::to_string(n) + " " + unit + "s ago";
  };
  if (elapsed < seconds(60)) return "just now";
  if (elapsed < hours(1)) return plural(elapsed / minutes(1), "minute");
  // Durations divide as integers and truncate, so 119 minutes is "1 hour ago".
  if (elapsed < hours(24)) return plural(elapsed / hours(1), "hour");
  return plural(elapsed / hours(24), "day");
}

bool isConnectionError(const Error& error) {
  const std::string& text = error.message();
  for (std::string_view marker :
       {"connection refused", "no such host", "network is unreachable", "dial tcp"}) {
    // A plain, case-sensitive substring test; the first marker found decides.
    if (text.find(marker) != std::string::npos) return true;
  }
  return false;
}

bool isConnectionError(const Status& status) {
  return !status.has_value() && isConnectionError(status.error());
}

}  // namespace stashwick::cli
