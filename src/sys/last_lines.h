// The tail of a text file, read from the end so its size does not matter.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/error.h"

namespace stashwick::sys {

// The last `count` lines of the file, oldest first, without their line feeds. A carriage
// return before a line feed (or at the very end) is dropped; a final line without a line feed
// still counts. Lines of any length are returned whole. Only the bytes present when the call
// starts are read, so a file that is still being written to is safe to read.
Result<std::vector<std::string>> readLastLines(const std::string& path, size_t count);

}  // namespace stashwick::sys
