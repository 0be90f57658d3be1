// Text from outside the program (the daemon, its log) made safe to show on a
// terminal: control characters are written out instead of acted on.
#pragma once

#include <string>
#include <string_view>

namespace stashwick {

// The text with every control character shown as an escape: "\n", "\r", "\t",
// "\x1b" for the other C0 characters and DEL, "\u009b" for the C1 range, and
// "\xff" for each byte that is not part of valid UTF-8. Printable text
// (including wide and combining characters) is unchanged, so is a backslash.
std::string visibleText(std::string_view text);

// True when visibleText would return the text unchanged.
bool isVisibleText(std::string_view text);

}  // namespace stashwick
