// The JSON mapping shared by every daemon record: parsing with clean errors,
// lenient member matching, and the encoding rules (record order, omitted
// empty members, unset times written as the zero time).
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/time.h"

namespace stashwick {

// Times travel as RFC 3339 texts with the fewest fraction digits.
void to_json(nlohmann::ordered_json& j, const Time& t);
void to_json(nlohmann::json& j, const Time& t);

namespace api {

// Encoded members keep the order in which a record writes them.
using Json = nlohmann::ordered_json;
// A free-form value (job metadata): objects keep their keys sorted.
using AnyJson = nlohmann::json;

// A list member that tells an absent list (encoded as null) from a present,
// possibly empty one (encoded as []). A list with items is always an array;
// an empty one is null unless it was decoded from an array or built from a
// std::vector.
template <typename T>
class List : public std::vector<T> {
 public:
  using std::vector<T>::vector;
  List() = default;
  List(const std::vector<T>& items) : std::vector<T>(items), present_(true) {}
  List(std::vector<T>&& items) : std::vector<T>(std::move(items)), present_(true) {}

  // An empty list that encodes as [].
  static List emptyArray() {
    List list;
    list.present_ = true;
    return list;
  }

  bool isNull() const { return this->empty() && !present_; }
  void setPresent(bool present) { present_ = present; }

 private:
  bool present_ = false;
};

// ---- Decoding -------------------------------------------------------------

// Parses one JSON document. An empty body gives "EOF", a body cut short
// "unexpected EOF"; invalid UTF-8 inside texts becomes U+FFFD. Never throws.
Result<Json> parseJson(std::string_view body);

// Primitive members. A JSON null leaves the member as it is; a value of
// another JSON type fails with
// "json: cannot unmarshal string into JobResponse.progress of type int64".
// An integer member rejects numbers with a fraction or out of range.
Status readValue(const Json& j, std::string& out, std::string_view where);
Status readValue(const Json& j, bool& out, std::string_view where);
Status readValue(const Json& j, int64_t& out, std::string_view where);
Status readValue(const Json& j, double& out, std::string_view where);
Status readValue(const Json& j, Time& out, std::string_view where);
// Any JSON value is accepted, null included.
Status readValue(const Json& j, Json& out, std::string_view where);
Status readValue(const Json& j, AnyJson& out, std::string_view where);
// Text-keyed maps; null empties the map.
Status readValue(const Json& j, std::map<std::string, std::string>& out, std::string_view where);
Status readValue(const Json& j, std::map<std::string, AnyJson>& out, std::string_view where);

stashwick::Error typeError(const Json& j, std::string_view where, std::string_view type);

// Optional members: null or absent gives nullopt.
template <typename T>
Status readValue(const Json& j, std::optional<T>& out, std::string_view where);
// Lists: null empties the list, an array replaces it.
template <typename T>
Status readValue(const Json& j, std::vector<T>& out, std::string_view where);
template <typename T>
Status readValue(const Json& j, List<T>& out, std::string_view where);

// Whether a JSON key names a record member: the same text in any ASCII letter case.
bool memberNameMatches(std::string_view key, std::string_view member);

// Reads the members of one JSON object into a record. Keys match exactly or
// in another letter case (the last matching key wins); unknown keys are
// ignored; missing keys leave the member as it is. Stops at the first error.
class ObjectReader {
 public:
  // Fails unless `j` is an object or null (null reads nothing). `record`
  // must outlive the reader (a literal).
  ObjectReader(const Json& j, std::string_view record);

  template <typename T>
  ObjectReader& read(std::string_view key, T& member) {
    if (!status_ || j_ == nullptr) return *this;
    const Json* value = find(key);
    if (value != nullptr) {
      status_ = readValue(*value, member, "");
      // Naming the member costs an allocation, so only a failure pays it:
      // reading again gives the same error, now with its place.
      if (!status_) {
        std::string where(record_);
        where += '.';
        where += key;
        status_ = readValue(*value, member, where);
      }
    }
    return *this;
  }

  // The first failure, if any.
  Status status() const { return status_; }

 private:
  const Json* find(std::string_view key) const;

  const Json* j_ = nullptr;
  std::string_view record_;  // a name that outlives the reader
  Status status_;
};

template <typename T>
Status readValue(const Json& j, std::optional<T>& out, std::string_view where) {
  if (j.is_null()) {
    out.reset();
    return {};
  }
  T value{};
  if (out) value = *out;
  if (auto s = readValue(j, value, where); !s) return s;
  out = std::move(value);
  return {};
}

template <typename T>
Status readValue(const Json& j, std::vector<T>& out, std::string_view where) {
  if (j.is_null()) {
    out.clear();
    return {};
  }
  if (!j.is_array()) return std::unexpected(typeError(j, where, "list"));
  std::vector<T> items;
  items.reserve(j.size());
  for (const Json& item : j) {
    T value{};
    if (auto s = readValue(item, value, where); !s) return s;
    items.push_back(std::move(value));
  }
  out = std::move(items);
  return {};
}

template <typename T>
Status readValue(const Json& j, List<T>& out, std::string_view where) {
  std::vector<T>& items = out;
  if (auto s = readValue(j, items, where); !s) return s;
  out.setPresent(j.is_array());
  return {};
}

// Decodes a whole reply body into `out` (a record, a list of records, ...).
template <typename T>
Status decode(std::string_view body, T& out) {
  auto j = parseJson(body);
  if (!j) return std::unexpected(j.error());
  return readValue(*j, out, "value");
}

template <typename T>
Result<T> decode(std::string_view body) {
  T out{};
  if (auto s = decode(body, out); !s) return std::unexpected(s.error());
  return out;
}

// ---- Encoding -------------------------------------------------------------

// Always-written members.
void put(Json& j, std::string_view key, const std::string& value);
void put(Json& j, std::string_view key, bool value);
void put(Json& j, std::string_view key, int64_t value);
// Whole doubles are written without a fraction (100, not 100.0).
void put(Json& j, std::string_view key, double value);
void put(Json& j, std::string_view key, const Time& value);
void put(Json& j, std::string_view key, const Json& value);
void put(Json& j, std::string_view key, const std::map<std::string, std::string>& value);
void put(Json& j, std::string_view key, const std::map<std::string, AnyJson>& value);

template <typename T>
void put(Json& j, std::string_view key, const List<T>& value) {
  if (value.isNull()) {
    j[std::string(key)] = nullptr;
    return;
  }
  Json array = Json::array();
  for (const T& item : value) array.push_back(item);
  j[std::string(key)] = std::move(array);
}

// Members omitted when empty: "", false, 0, empty lists and maps. Times are
// never omitted.
void putOmitEmpty(Json& j, std::string_view key, const std::string& value);
void putOmitEmpty(Json& j, std::string_view key, bool value);
void putOmitEmpty(Json& j, std::string_view key, int64_t value);
void putOmitEmpty(Json& j, std::string_view key, double value);
void putOmitEmpty(Json& j, std::string_view key, const std::map<std::string, std::string>& value);
void putOmitEmpty(Json& j, std::string_view key, const std::map<std::string, AnyJson>& value);

template <typename T>
void putOmitEmpty(Json& j, std::string_view key, const std::vector<T>& value) {
  if (value.empty()) return;
  Json array = Json::array();
  for (const T& item : value) array.push_back(item);
  j[std::string(key)] = std::move(array);
}

// Optional members are left out when unset.
template <typename T>
void putOptional(Json& j, std::string_view key, const std::optional<T>& value) {
  if (value) put(j, key, *value);
}

// ---- Field lists -----------------------------------------------------------

// A record names its members once, in a `fields` function that reading and writing share:
//
//   void fields(Fields<HealthResponse> auto& r, auto&& field) {
//     field("status", r.status);               // always written
//     field("key_file", r.keyFile, omitEmpty);  // left out when empty (putOmitEmpty)
//   }
//   STASHWICK_JSON_RECORD(HealthResponse)
//
// An optional member is left out when unset (putOptional). The macro defines to_json and
// readValue (an ObjectReader named after the record) from the list.
template <typename T, typename Record>
concept Fields = std::same_as<std::remove_const_t<T>, Record>;

struct OmitEmpty {};
inline constexpr OmitEmpty omitEmpty;

class FieldWriter {
 public:
  explicit FieldWriter(Json& j) : j_(j) {}
  template <typename T>
  void operator()(std::string_view key, const T& value) const {
    put(j_, key, value);
  }
  template <typename T>
  void operator()(std::string_view key, const std::optional<T>& value) const {
    putOptional(j_, key, value);
  }
  template <typename T>
  void operator()(std::string_view key, const T& value, OmitEmpty) const {
    putOmitEmpty(j_, key, value);
  }

 private:
  Json& j_;
};

class FieldReader {
 public:
  explicit FieldReader(ObjectReader& reader) : reader_(reader) {}
  template <typename T>
  void operator()(std::string_view key, T& member) const {
    reader_.read(key, member);
  }
  template <typename T>
  void operator()(std::string_view key, T& member, OmitEmpty) const {
    reader_.read(key, member);
  }

 private:
  ObjectReader& reader_;
};

#define STASHWICK_JSON_RECORD(Type)                            \
  void to_json(Json& j, const Type& r) {                       \
    j = Json::object();                                        \
    fields(r, FieldWriter(j));                                 \
  }                                                            \
  Status readValue(const Json& j, Type& r, std::string_view) { \
    ObjectReader reader(j, #Type);                             \
    fields(r, FieldReader(reader));                            \
    return reader.status();                                    \
  }

// JSON text as the daemon's peers write it: "<", ">" and "&" escaped as
// \u003c, \u003e and \u0026 (also U+2028 and U+2029), invalid UTF-8 replaced
// by U+FFFD. indent < 0 gives the compact form, otherwise that many spaces
// per level. Never throws.
std::string dumpJson(const Json& j, int indent = -1);

// The compact JSON encoding of a record (anything with to_json).
template <typename T>
Result<std::string> encode(const T& record) {
  try {
    Json j = record;
    return dumpJson(j);
  } catch (const std::exception& e) {
    return std::unexpected(stashwick::Error(e.what()));
  }
}

}  // namespace api
}  // namespace stashwick
