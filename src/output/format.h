// Byte counts for people.
#pragma once

#include <cstdint>
#include <string>

namespace stashwick {

// "1023 B", "1.0 KB", "1.5 MB", "2.0 GB", "1024.0 TB" (1 KB = 1024 bytes; no
// unit above TB). Negative counts print as "-5 B".
std::string formatSize(int64_t bytes);

}  // namespace stashwick
