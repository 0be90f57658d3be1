// Durations written as a decimal number with unit suffixes ("1m30s", "1.5h", "250ms").
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace stashwick {

using Nanos = std::chrono::nanoseconds;

// Accepts an optional sign and one or more number+unit pairs with the units
// ns, us, µs, ms, s, m, h; a bare "0" is zero. Errors read
// `time: invalid duration "x"`, `time: missing unit in duration "10"` or
// `time: unknown unit "d" in duration "3d"`.
Result<Nanos> parseDuration(std::string_view text);

// The canonical form: "0s", "1.5s", "2m0s", "1h0m0s", "250ms", "1µs", "-3s".
std::string formatDuration(Nanos duration);

}  // namespace stashwick
