/*
 * Both functions walk the text one UTF-8 sequence at a time with decodeUtf8 and treat a returned
 * length of zero as a byte that starts no valid sequence. isVisibleText is the quick check that
 * lets visibleText return a plain copy. Only when it fails does visibleText rebuild the text,
 * escaping invalid bytes one by one and control code points through appendEscape.
 */
#include "output/visible.h"

#include <cstdint>
#include <cstdio>

#include "base/utf8.h"

namespace stashwick {
namespace {

bool isControl(char32_t codePoint) {
  return codePoint < 0x20 || codePoint == 0x7F || (codePoint >= 0x80 && codePoint <= 0x9F);
}

void appendEscape(std::string& out, char32_t codePoint) {
  switch (codePoint) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  char buffer[8];
  if (codePoint < 0x80) {
    std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(codePoint));
  } else {
    std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(codePoint));
  }
  out += buffer;
}

}  // namespace

bool isVisibleText(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    auto [codePoint, length] = decodeUtf8(text, i);
    if (length == 0 || isControl(codePoint)) return false;
    i += length;
  }
  return true;
}

std::string visibleText(std::string_view text) {
  if (isVisibleText(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size();) {
    auto [codePoint, length] = decodeUtf8(text, i);
    if (length == 0) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned char>(text[i]));
      out += buffer;
      // Advancing a single byte lets a valid sequence right after a broken one be shown unchanged.
      i += 1;
      continue;
    }
    if (isControl(codePoint)) {
      appendEscape(out, codePoint);
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

}  // namespace stashwick
