// JSON text as the command line prints it: Go encoding/json conventions, so
// "<", ">", "&", U+2028 and U+2029 are escaped, invalid UTF-8 becomes U+FFFD
// and numbers take their shortest round-trip form (1.5, 100, 1e+21).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/error.h"

namespace stashwick {

// Object members keep their insertion order: a record's field order, or the
// ascending key order of a std::map it came from.
using Json = nlohmann::ordered_json;

// Indented with two spaces when `indent` is set, else compact; no trailing
// newline. Fails for NaN, infinities and binary values.
Result<std::string> encodeJSON(const Json& value, bool indent = true);

// Appends `text` as a JSON string, quoted and escaped as encodeJSON writes it.
void appendJSONString(std::string& out, std::string_view text);

}  // namespace stashwick
