// Small text helpers shared by every module.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

namespace stashwick {

// Double-quoted with Go-style escapes: \" \\ \n \t ..., other control bytes
// and invalid UTF-8 as \xNN; valid printable UTF-8 stays as is.
std::string quote(std::string_view text);

std::string toLower(std::string_view text);
std::string_view trimSpace(std::string_view text);
std::vector<std::string> split(std::string_view text, std::string_view separator);
std::string join(const std::vector<std::string>& parts, std::string_view separator);

// printf into a string of whatever length the result needs; "" when the
// format cannot be applied.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatTextV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// Replaces invalid UTF-8 sequences with U+FFFD.
std::string toValidUtf8(std::string_view text);

}  // namespace stashwick
