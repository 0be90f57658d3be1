// How many terminal cells a text takes.
#pragma once

#include <string_view>

namespace stashwick {

// East Asian wide and fullwidth characters and emoji take two cells,
// combining marks and other zero-width characters none, everything else one.
// A character joined by U+200D to the one before it adds nothing, and U+FE0F
// widens a one-cell character before it to two. Invalid UTF-8 bytes count one each.
int displayWidth(std::string_view text);

// Width of a single code point: 0, 1 or 2.
int codePointWidth(char32_t codePoint);

}  // namespace stashwick

#include <string>
#include <vector>

namespace stashwick {

// Breaks `text` into lines of at most `width` cells, at spaces where it can and
// inside a word only when the word alone is wider. Lines after the first are
// indented to the text after the first line's leading spaces and a one-symbol
// bullet ("• ", "❌ ", "📁 ") so that a list item stays one block. A text that
// fits comes back unchanged; a width below one counts as one.
std::vector<std::string> wrapToWidth(std::string_view text, int width);

}  // namespace stashwick
