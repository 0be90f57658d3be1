// SHA-256 digests.
#pragma once

#include <string>
#include <string_view>

namespace stashwick::sys {

// The digest of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

}  // namespace stashwick::sys
