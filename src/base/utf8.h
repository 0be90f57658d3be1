// Decoding UTF-8 one character at a time.
#pragma once

#include <cstddef>
#include <string_view>

namespace stashwick {

// One character read from UTF-8 text. `length` is the number of bytes it
// takes (1 to 4), or 0 when the bytes at that point are not a valid
// sequence: a stray continuation byte, a truncated sequence, an overlong
// form, an encoded surrogate or a value beyond U+10FFFF. `codePoint` is 0
// for an invalid sequence.
struct Utf8Char {
  char32_t codePoint = 0;
  size_t length = 0;
};

// Decodes the character starting at text[at]; `at` must be inside the text.
Utf8Char decodeUtf8(std::string_view text, size_t at);

bool isValidUtf8(std::string_view text);

}  // namespace stashwick
