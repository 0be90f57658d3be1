// The tail of a text file, read from the end so its size does not matter.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/error.h"

namespace stashwick::sys {

// Longest part of one line that readLastLines keeps by default.
inline constexpr size_t kDefaultMaxLineBytes = 16 * 1024;

// The last `count` lines of the file, oldest first, without their line feeds. A carriage
// return before a line feed (or at the very end) is dropped; a final line without a line feed
// still counts. A line longer than `maxLineBytes` keeps its first `maxLineBytes` bytes (cut at
// a character boundary) followed by " … [N more bytes]", so memory stays bounded whatever the
// file holds. Only the bytes present when the call starts are read, so a file that is still
// being written to is safe to read. Anything but a regular file (a device, a pipe, a symbolic
// link to one) is refused: its end is not known.
Result<std::vector<std::string>> readLastLines(const std::string& path, size_t count,
                                               size_t maxLineBytes = kDefaultMaxLineBytes);

}  // namespace stashwick::sys
