// Checks on values that come from requests before they reach a file system call or restic's
// command line.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "base/error.h"

namespace stashwick::daemon {

// An absolute path, cleaned lexically ("/a/./b/../c/" becomes "/a/c"). `what` names the value
// in the error ("path must be absolute, got \"docs\"").
Result<std::string> cleanAbsolutePath(std::string_view text, std::string_view what);

// A snapshot reference restic may see: "latest" or 1 to 64 lower-case hex digits.
bool isSnapshotRef(std::string_view text);

// Schedule names: 1 to 64 letters, digits, blanks, ".", "_" or "-", not starting with a blank.
bool isScheduleName(std::string_view text);

// Whether `value` is one of the fixed `choices`.
template <size_t N>
bool oneOf(std::string_view value, const char* const (&choices)[N]) {
  return std::any_of(std::begin(choices), std::end(choices),
                     [&](const char* c) { return value == c; });
}

// A text without control characters (line breaks, NUL, ...).
bool isPrintable(std::string_view text);

// Schedule intervals: whole numbers with the units s, m and h ("24h", "1h30m"), at least a
// minute. Returns the length in seconds.
Result<int64_t> parseScheduleInterval(std::string_view text);

// A repository location for logs and replies, with any password in it replaced by "***"
// ("rest:https://user:***@host/repo").
std::string redactRepository(std::string_view location);

// The kind of a restic repository location: "local", "rest", "sftp", "s3" or "other".
std::string repositoryKind(std::string_view location);

// restic's keep-within notation: one or more counts of up to nine digits, each followed by
// y, m, d or h ("7d", "1y6m").
bool isKeepWithin(std::string_view text);

// restic's keep-within durations ("7d", "1y6m") in words ("7 days", "1 year 6 months").
std::string describeKeepWithin(std::string_view duration);

}  // namespace stashwick::daemon
