// Flag value conversions with the syntax and error wording users of Go tools know:
// `strconv.ParseInt: parsing "abc": invalid syntax`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace stashwick::cmdline {

// "1", "t", "T", "TRUE", "true", "True" and their false counterparts.
Result<bool> parseBool(std::string_view text);

// Optional sign; "0x", "0o", "0b" or a leading "0" select the base; "_" may separate
// digits. The value must fit in `bits` signed bits.
Result<int64_t> parseInt(std::string_view text, int bits = 64);

// Optional sign and decimal digits only.
Result<int64_t> parseDecimalInt(std::string_view text);

// Decimal or hexadecimal ("0x1p-2") numbers with optional exponent, "inf", "infinity",
// "nan" (any case).
Result<double> parseFloat(std::string_view text);

// The shortest text that reads back as the same value, switching to an exponent below
// 1e-4 and from 1e6: "0.5", "100000", "1e+06", "1.5e-05".
std::string formatFloat(double value);

}  // namespace stashwick::cmdline
