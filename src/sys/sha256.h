// SHA-256 digests.
#pragma once

#include <string>
#include <string_view>

namespace stashwick::sys {

// The digest of `bytes` as 64 lower-case hexadecimal digits. libcrypto is loaded on
// first use; throws std::runtime_error when it cannot be loaded.
std::string sha256Hex(std::string_view bytes);

}  // namespace stashwick::sys
