// One-line log records on standard error, safe to call from any thread.
#pragma once

#include <string_view>

namespace stashwick::daemon {

// Writes "2026-01-02T15:04:05Z <text>" followed by a line break.
void logLine(std::string_view text);

// Silences the log (tests that start many daemons in one process).
void setLogEnabled(bool enabled);

}  // namespace stashwick::daemon
