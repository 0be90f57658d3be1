#include "output/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/utf8.h"

namespace stashwick {
namespace {

// Printable ASCII that stands for itself inside a JSON string.
bool isPlain(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

void writeString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < text.size();) {
    size_t plain = i;
    while (plain < text.size() && isPlain(static_cast<unsigned char>(text[plain]))) ++plain;
    if (plain > i) {
      out.append(text.data() + i, plain - i);
      i = plain;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        default:
          // Control characters, and the characters that would let the text
          // be taken for markup when it lands inside an HTML page.
          if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    auto [cp, len] = decodeUtf8(text, i);
    if (len == 0) {
      out += "\\ufffd";
      ++i;
    } else if (cp == 0x2028 || cp == 0x2029) {
      // Line and paragraph separators end a line in JavaScript source.
      out += cp == 0x2028 ? "\\u2028" : "\\u2029";
      i += len;
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
  out += '"';
}

// The shortest text that reads back as the same double: plain digits between
// 1e-6 and 1e21, exponent form outside ("1e+21", "1e-7").
Status writeFloat(std::string& out, double value) {
  if (std::isnan(value) || std::isinf(value)) {
    return fail(std::string("json: unsupported value: ") + (std::isnan(value) ? "NaN"
                                                            : value > 0       ? "+Inf"
                                                                              : "-Inf"));
  }
  double magnitude = std::fabs(value);
  bool exponent = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value,
                    exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  if (exponent) {
    // "1e-07" becomes "1e-7".
    size_t n = text.size();
    if (n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
      text.erase(n - 2, 1);
    }
  }
  out += text;
  return {};
}

void newline(std::string& out, bool indent, int depth) {
  if (!indent) return;
  out += '\n';
  out.append(static_cast<size_t>(depth) * 2, ' ');
}

Status write(std::string& out, const Json& value, bool indent, int depth) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      out += "null";
      return {};
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return {};
    case Json::value_t::number_integer:
      out += std::to_string(value.get<int64_t>());
      return {};
    case Json::value_t::number_unsigned:
      out += std::to_string(value.get<uint64_t>());
      return {};
    case Json::value_t::number_float:
      return writeFloat(out, value.get<double>());
    case Json::value_t::string:
      writeString(out, value.get_ref<const std::string&>());
      return {};
    case Json::value_t::binary:
      return fail("json: unsupported type: binary");
    case Json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return {};
      }
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ',';
        first = false;
        newline(out, indent, depth + 1);
        if (auto status = write(out, item, indent, depth + 1); !status) return status;
      }
      newline(out, indent, depth);
      out += ']';
      return {};
    }
    case Json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return {};
      }
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ',';
        first = false;
        newline(out, indent, depth + 1);
        writeString(out, key);
        out += indent ? ": " : ":";
        if (auto status = write(out, item, indent, depth + 1); !status) return status;
      }
      newline(out, indent, depth);
      out += '}';
      return {};
    }
  }
  return {};
}

}  // namespace

void appendJSONString(std::string& out, std::string_view text) { writeString(out, text); }

Result<std::string> encodeJSON(const Json& value, bool indent) {
  std::string out;
  if (auto status = write(out, value, indent, 0); !status) return fail(status.error());
  return out;
}

}  // namespace stashwick
