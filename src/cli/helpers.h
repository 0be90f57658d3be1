// Small formatting and path helpers shared by the commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/time.h"

namespace stashwick::cli {

// "512 B", "1.5 KB", "2.0 GB", up to "EB" (1 KB = 1024 bytes). Counts below
// 1024, negative ones included, print as the integer and " B".
std::string formatBytes(int64_t bytes);

// A leading "~/" becomes the home directory and the result is cleaned
// ("//", "." and ".." resolved lexically). Without a home directory, or for
// any other path ("~" and "~user/x" included), the path comes back unchanged.
std::string expandPath(std::string_view path, const std::optional<std::string>& home);

// Lexical clean-up of a slash-separated path: repeated separators, "." and
// ".." elements go, no trailing slash; "" becomes ".".
std::string cleanPath(std::string_view path);

// "never" for the zero time, else "just now", "1 minute ago", "5 hours ago",
// "40 days ago" for the time elapsed from `t` to `now`.
std::string formatTimeAgo(const Time& t, const Time& now);

// Whether a failed request never reached a daemon: the message names a
// refused connection, an unknown host, an unreachable network or a dial.
bool isConnectionError(const Error& error);
bool isConnectionError(const Status& status);

}  // namespace stashwick::cli
