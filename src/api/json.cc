/*
 * Converts between JSON values and the program's records, shaping error texts like Go's
 * encoding/json. parseJson checks a body and parses it. Each readValue overload decodes one value
 * into a typed member; a null leaves scalars untouched but clears maps. ObjectReader finds members
 * by case-insensitive name, put and putOmitEmpty write members, and dumpJson prints a value with
 * HTML-sensitive characters escaped. Failures are returned as Status or Result errors; library
 * exceptions are caught and turned into messages.
 */
#include "api/json.h"

#include <cmath>
#include <limits>

#include "base/text.h"
#include "base/utf8.h"

namespace stashwick {

// Times are written as RFC 3339 text with nanoseconds, for both the plain and the order-keeping
// document types.
void to_json(nlohmann::ordered_json& j, const Time& t) { j = t.formatRFC3339Nano(); }
void to_json(nlohmann::json& j, const Time& t) { j = t.formatRFC3339Nano(); }

namespace api {
namespace {

// Deeper nesting than this is refused before parsing: no reply needs it, and
// copying such a value would recurse once per level.
constexpr int kMaxDepth = 1000;

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Nesting depth of arrays and objects, ignoring brackets inside texts.
int maxDepth(std::string_view s) {
  int depth = 0, deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (inString) {
      // A backslash skips the next byte, so an escaped quote does not end the text. {"a":"[["} has
      // depth 1.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      // Returns as soon as the limit is passed, so a very deep body is not scanned to its end.
      if (deepest > kMaxDepth) return deepest;
    } else if (c == ']' || c == '}') {
      // Extra closing brackets can push depth below zero; deepest only ever records the highest
      // point reached.
      --depth;
    }
  }
  return deepest;
}

// The library's parse message without its "[json.exception...] " tag.
std::string parseMessage(const nlohmann::json::exception& e) {
  std::string_view what = e.what();
  // "[json.exception.parse_error.101] parse error at ..." becomes "parse error at ...". A message
  // without the tag or without "] " is kept whole.
  if (what.starts_with("[json.exception.")) {
    const size_t close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

std::string kindOf(const Json& j) {
  switch (j.type()) {
    case Json::value_t::string:
      return "string";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      // The number's own text is included, so a message reads e.g. cannot unmarshal number 1.5
      // into ...
      return "number " + j.dump();
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    default:
      return "null";
  }
}

Json wholeOrDouble(double value) {
  constexpr double kLimit = 9007199254740992.0;  // 2^53: every whole double below is exact
  // Whole values become int64 so they print without a fraction: 3.0 is written as 3. Values like
  // 2.5 or 1e300, infinities and NaN stay double, and -0.0 stays double so its sign is kept.
  if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < kLimit &&
      !(value == 0 && std::signbit(value))) {
    return static_cast<int64_t>(value);
  }
  return value;
}

}  // namespace

bool memberNameMatches(std::string_view key, std::string_view member) {
  // Case folding is ASCII only: "Status" matches "status", bytes outside A-Z must be equal, and
  // different lengths never match.
  if (key.size() != member.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    char x = key[i], y = member[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

Result<Json> parseJson(std::string_view body) {
  size_t start = 0;
  while (start < body.size() && isJsonSpace(body[start])) ++start;
  // A body of only whitespace fails as EOF before any other check runs.
  if (start == body.size()) return std::unexpected(stashwick::Error("EOF"));
  if (maxDepth(body) > kMaxDepth) return std::unexpected(stashwick::Error("exceeded max depth"));

  std::string repaired;
  // Invalid UTF-8 is replaced by toValidUtf8's text before parsing. repaired is declared outside
  // the try, so body's view into it stays valid through the parse.
  if (!isValidUtf8(body)) {
    repaired = toValidUtf8(body);
    body = repaired;
  }
  try {
    return Json::parse(body.begin(), body.end());
  } catch (const nlohmann::json::parse_error& e) {
    // Running out of input midway reads like Go's decoder.
    if (e.byte >= body.size()) return std::unexpected(stashwick::Error("unexpected EOF"));
    return std::unexpected(stashwick::Error(parseMessage(e)));
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(stashwick::Error(parseMessage(e)));
  } catch (const std::exception& e) {
    return std::unexpected(stashwick::Error(e.what()));
  }
}

// typeError(5, "value", "list") gives: json: cannot unmarshal number 5 into value of type list.
stashwick::Error typeError(const Json& j, std::string_view where, std::string_view type) {
  std::string message = "json: cannot unmarshal " + kindOf(j) + " into ";
  message += where;
  message += " of type ";
  message += type;
  return stashwick::Error(std::move(message));
}

Status readValue(const Json& j, std::string& out, std::string_view where) {
  // A null leaves out unchanged, as in the other scalar overloads, so a default set before reading
  // survives a null member.
  if (j.is_null()) return {};
  if (!j.is_string()) return std::unexpected(typeError(j, where, "string"));
  out = j.get_ref<const std::string&>();
  return {};
}

Status readValue(const Json& j, bool& out, std::string_view where) {
  if (j.is_null()) return {};
  if (!j.is_boolean()) return std::unexpected(typeError(j, where, "bool"));
  out = j.get<bool>();
  return {};
}

Status readValue(const Json& j, int64_t& out, std::string_view where) {
  if (j.is_null()) return {};
  // Signed integers are taken directly, unsigned ones only up to INT64_MAX, so 9223372036854775808
  // fails. A number parsed as floating point, such as 1.0 or 1e3, fails as well.
  if (j.is_number_integer() && !j.is_number_unsigned()) {
    out = j.get<int64_t>();
    return {};
  }
  if (j.is_number_unsigned() &&
      j.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    out = static_cast<int64_t>(j.get<uint64_t>());
    return {};
  }
  return std::unexpected(typeError(j, where, "int64"));
}

Status readValue(const Json& j, double& out, std::string_view where) {
  if (j.is_null()) return {};
  // Any number is accepted, with integers converted to double.
  if (!j.is_number()) return std::unexpected(typeError(j, where, "float64"));
  out = j.get<double>();
  return {};
}

Status readValue(const Json& j, Time& out, std::string_view where) {
  if (j.is_null()) return {};
  if (!j.is_string()) return std::unexpected(typeError(j, where, "time"));
  auto parsed = parseRFC3339(j.get_ref<const std::string&>());
  // The parse error is returned as parseRFC3339 gives it, without the member's name.
  if (!parsed) return std::unexpected(parsed.error());
  out = *parsed;
  return {};
}

Status readValue(const Json& j, Json& out, std::string_view) {
  // Copied as is, null included.
  out = j;
  return {};
}

Status readValue(const Json& j, AnyJson& out, std::string_view) {
  out = AnyJson(j);
  return {};
}

Status readValue(const Json& j, std::map<std::string, std::string>& out, std::string_view where) {
  // Unlike the scalar overloads, a null clears the map.
  if (j.is_null()) {
    out.clear();
    return {};
  }
  if (!j.is_object()) return std::unexpected(typeError(j, where, "map[string]string"));
  // Values are gathered in a separate map and assigned only when all are strings, so a failure
  // leaves out untouched. {"a":1} fails with: cannot unmarshal number 1 into ... of type string.
  std::map<std::string, std::string> values;
  for (const auto& [key, value] : j.items()) {
    std::string text;
    if (auto s = readValue(value, text, where); !s) return s;
    values[key] = std::move(text);
  }
  out = std::move(values);
  return {};
}

Status readValue(const Json& j, std::map<std::string, AnyJson>& out, std::string_view where) {
  if (j.is_null()) {
    out.clear();
    return {};
  }
  if (!j.is_object()) return std::unexpected(typeError(j, where, "map[string]any"));
  std::map<std::string, AnyJson> values;
  for (const auto& [key, value] : j.items()) values[key] = AnyJson(value);
  out = std::move(values);
  return {};
}

ObjectReader::ObjectReader(const Json& j, std::string_view record) : record_(record) {
  // An object is kept in j_ and a null leaves status_ untouched. Anything else records a type
  // error naming the record, e.g. cannot unmarshal array into value of type JobDetail.
  if (j.is_object()) {
    j_ = &j;
  } else if (!j.is_null()) {
    status_ = std::unexpected(typeError(j, "value", record));
  }
}

const Json* ObjectReader::find(std::string_view key) const {
  const Json* found = nullptr;
  // Every member is scanned and the last case-insensitive match wins: in {"id":1,"ID":2},
  // find("id") returns 2. j_ is dereferenced, so only a reader built from an object may call this.
  for (const auto& [name, value] : j_->items()) {
    if (memberNameMatches(name, key)) found = &value;
  }
  return found;
}

void put(Json& j, std::string_view key, const std::string& value) { j[std::string(key)] = value; }
void put(Json& j, std::string_view key, bool value) { j[std::string(key)] = value; }
void put(Json& j, std::string_view key, int64_t value) { j[std::string(key)] = value; }
void put(Json& j, std::string_view key, double value) {
  // Doubles go through wholeOrDouble, so 4.0 is written as 4.
  j[std::string(key)] = wholeOrDouble(value);
}
void put(Json& j, std::string_view key, const Time& value) { j[std::string(key)] = value; }
void put(Json& j, std::string_view key, const Json& value) { j[std::string(key)] = value; }

void put(Json& j, std::string_view key, const std::map<std::string, std::string>& value) {
  // An empty map is written as null rather than as {}.
  if (value.empty()) {
    j[std::string(key)] = nullptr;
    return;
  }
  Json object = Json::object();
  for (const auto& [k, v] : value) object[k] = v;
  j[std::string(key)] = std::move(object);
}

void put(Json& j, std::string_view key, const std::map<std::string, AnyJson>& value) {
  if (value.empty()) {
    j[std::string(key)] = nullptr;
    return;
  }
  Json object = Json::object();
  for (const auto& [k, v] : value) object[k] = Json(v);
  j[std::string(key)] = std::move(object);
}

void putOmitEmpty(Json& j, std::string_view key, const std::string& value) {
  if (!value.empty()) put(j, key, value);
}
void putOmitEmpty(Json& j, std::string_view key, bool value) {
  if (value) put(j, key, value);
}
void putOmitEmpty(Json& j, std::string_view key, int64_t value) {
  if (value != 0) put(j, key, value);
}
void putOmitEmpty(Json& j, std::string_view key, double value) {
  // -0.0 compares equal to 0, so it is left out too.
  if (value != 0) put(j, key, value);
}
void putOmitEmpty(Json& j, std::string_view key, const std::map<std::string, std::string>& value) {
  if (!value.empty()) put(j, key, value);
}
void putOmitEmpty(Json& j, std::string_view key, const std::map<std::string, AnyJson>& value) {
  if (!value.empty()) put(j, key, value);
}

std::string dumpJson(const Json& j, int indent) {
  std::string text;
  try {
    // With the replace handler, invalid UTF-8 in a text is replaced rather than thrown; any other
    // exception gives "null". ensure_ascii is off, so non-ASCII characters stay raw bytes, which
    // the loop below relies on.
    text = j.dump(indent, ' ', false, Json::error_handler_t::replace);
  } catch (const std::exception&) {
    return "null";
  }
  // These characters only ever occur inside texts, so a plain replacement is
  // enough to escape them.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace api
}  // namespace stashwick
