/*
 * Provides string helpers for messages and parsing: quoting with escapes, case folding, trimming,
 * splitting and joining, printf into std::string, and UTF-8 repair. quote and toValidUtf8 both
 * step through the text by the length decodeUtf8 reports.
 */
#include "base/text.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

#include "base/utf8.h"

namespace stashwick {

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // A length above one is a multi-byte character and is copied as is. Every other byte goes
    // through the escapes below, one byte at a time.
    size_t len = decodeUtf8(text, i).length;
    if (len > 1) {
      out.append(text.substr(i, len));
      i += len;
      continue;
    }
    // clang-format off
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      // clang-format on
      default:
        // Other bytes, including bytes of invalid UTF-8, print as \x plus two hex digits. For
        // example, 0x7F becomes \x7f.
        if (c >= 0x20 && c < 0x7F) {
          out += static_cast<char>(c);
        } else {
          char buf[5];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

std::string toLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trimSpace(std::string_view text) {
  auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  // An empty separator would match at every position, so the whole text is returned as one part.
  if (separator.empty()) {
    parts.emplace_back(text);
    return parts;
  }
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string_view::npos;
       start = at + separator.size()) {
    parts.emplace_back(text.substr(start, at - start));
  }
  // The tail after the last separator is always added, so "a," splits into "a" and an empty
  // string.
  parts.emplace_back(text.substr(start));
  return parts;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

std::string formatTextV(const char* format, va_list args) {
  va_list copy;
  // The sizing call consumes a va_list, so it works on a copy and args stays usable for the real
  // write.
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // The +1 covers the terminator vsnprintf writes, which lands in the string's own terminator
  // slot.
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

std::string formatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formatTextV(format, args);
  va_end(args);
  return text;
}

std::string toValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t len = decodeUtf8(text, i).length;
    if (len == 0) {
      // One replacement is written per byte that does not start a valid sequence, and decoding
      // resumes at the next byte.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
  return out;
}

}  // namespace stashwick
