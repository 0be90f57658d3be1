// One-line log records on standard error, safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace stashwick::daemon {

// Writes "2026-01-02T15:04:05Z <text>" followed by a line break. The text may hold what a
// caller sent (a request path): its control characters are written as escapes (see
// escapedForLog), so one call is one line and nothing in it acts on a terminal.
void logLine(std::string_view text);

// Line breaks as \n, \r, \t; other C0 controls and DEL as \xNN; C1 controls as \u00NN;
// invalid UTF-8 as U+FFFD.
std::string escapedForLog(std::string_view text);

// Silences the log (tests that start many daemons in one process).
void setLogEnabled(bool enabled);

}  // namespace stashwick::daemon
