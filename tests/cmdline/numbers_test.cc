/*
 * Unit tests for the text-to-number helpers behind flag parsing and for formatFloat, which renders
 * floats. Each parser returns a result that converts to true on success; on failure, error() gives
 * a strconv-style message quoting the input exactly, and the flag errors in the flag tests embed
 * that message. The tables fix which prefixes, signs, underscores and special spellings are
 * accepted, and where range errors begin.
 */
#include "cmdline/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace stashwick::cmdline {
namespace {

// Only 1/0, t/f and true/false are accepted, each in all lower case, all upper case or
// capitalized; "tRUE", an empty string and surrounding spaces all fail with the same message
// shape.
TEST(ParseBool, AcceptsGoSpellingsOnly) {
  for (const char* yes : {"1", "t", "T", "true", "TRUE", "True"})
    EXPECT_TRUE(*parseBool(yes)) << yes;
  for (const char* no : {"0", "f", "F", "false", "FALSE", "False"})
    EXPECT_FALSE(*parseBool(no)) << no;
  for (const char* bad : {"", "yes", "tRUE", "2", " true"}) {
    auto parsed = parseBool(bad);
    ASSERT_FALSE(parsed) << bad;
    EXPECT_EQ(parsed.error().message(),
              "strconv.ParseBool: parsing " + std::string("\"") + bad + "\": invalid syntax");
  }
}

// A leading 0 means octal ("010" is 8), and 0x, 0o and 0b choose other bases. Underscores may sit
// between digits, and both int64 limits parse exactly.
TEST(ParseInt, Table) {
  struct Case {
    const char* text;
    int64_t value;
  };
  for (auto [text, value] : std::initializer_list<Case>{
           {"0", 0},
           {"42", 42},
           {"-42", -42},
           {"+7", 7},
           {"010", 8},
           {"0x1F", 31},
           {"0o17", 15},
           {"0b101", 5},
           {"1_000", 1000},
           {"9223372036854775807", std::numeric_limits<int64_t>::max()},
           {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
       }) {
    auto parsed = parseInt(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error().message();
    EXPECT_EQ(*parsed, value) << text;
  }
}

// "08" fails because the leading 0 makes it octal and 8 is not an octal digit. Underscores must
// separate digits, so "_1" and "1__0" fail. With bits 32, 2147483648 (2^31) is out of range.
TEST(ParseInt, Errors) {
  struct Case {
    const char* text;
    int bits;
    const char* message;
  };
  for (auto [text, bits, message] : std::initializer_list<Case>{
           {"", 64, R"(strconv.ParseInt: parsing "": invalid syntax)"},
           {"abc", 64, R"(strconv.ParseInt: parsing "abc": invalid syntax)"},
           {"-", 64, R"(strconv.ParseInt: parsing "-": invalid syntax)"},
           {"1.5", 64, R"(strconv.ParseInt: parsing "1.5": invalid syntax)"},
           {"08", 64, R"(strconv.ParseInt: parsing "08": invalid syntax)"},
           {"1__0", 64, R"(strconv.ParseInt: parsing "1__0": invalid syntax)"},
           {"_1", 64, R"(strconv.ParseInt: parsing "_1": invalid syntax)"},
           {"5 ", 64, R"(strconv.ParseInt: parsing "5 ": invalid syntax)"},
           {"9223372036854775808", 64,
            R"(strconv.ParseInt: parsing "9223372036854775808": value out of range)"},
           {"99999999999999999999999", 64,
            R"(strconv.ParseInt: parsing "99999999999999999999999": value out of range)"},
           {"2147483648", 32, R"(strconv.ParseInt: parsing "2147483648": value out of range)"},
       }) {
    auto parsed = parseInt(text, bits);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().message(), message);
  }
  // The 32-bit lower bound -2^31 still parses, so the range is asymmetric like the type.
  EXPECT_EQ(*parseInt("-2147483648", 32), -2147483648LL);
}

// Base 10 only: "010" is 10, while prefixes and underscores are rejected. The message names Atoi,
// matching the --ids error in the flag tests.
TEST(ParseDecimalInt, DecimalDigitsOnly) {
  EXPECT_EQ(*parseDecimalInt("-12"), -12);
  EXPECT_EQ(*parseDecimalInt("+12"), 12);
  EXPECT_EQ(*parseDecimalInt("010"), 10);
  for (const char* bad : {"", "+", "+-1", "0x10", "1_0", "a"}) {
    auto parsed = parseDecimalInt(bad);
    ASSERT_FALSE(parsed) << bad;
    EXPECT_EQ(parsed.error().message(),
              std::string("strconv.Atoi: parsing \"") + bad + "\": invalid syntax");
  }
  EXPECT_EQ(parseDecimalInt("9223372036854775808").error().message(),
            R"(strconv.Atoi: parsing "9223372036854775808": value out of range)");
}

// A dot may lead or trail, and the exponent marker can be either case. A hex float needs its p
// exponent ("0x1" is in the error list). Underflow such as 1e-400 quietly becomes 0, while
// overflow (1e400 below) is an error.
TEST(ParseFloat, Table) {
  struct Case {
    const char* text;
    double value;
  };
  for (auto [text, value] : std::initializer_list<Case>{
           {"0", 0},
           {"1.5", 1.5},
           {"-2", -2},
           {"+.5", 0.5},
           {"5.", 5},
           {"1e3", 1000},
           {"1E-2", 0.01},
           {"1_000.5", 1000.5},
           {"0x1p-2", 0.25},
           {"1e-400", 0},
       }) {
    auto parsed = parseFloat(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error().message();
    EXPECT_DOUBLE_EQ(*parsed, value) << text;
  }
  EXPECT_TRUE(std::isinf(*parseFloat("-Infinity")));
  EXPECT_TRUE(std::isinf(*parseFloat("inf")));
  EXPECT_TRUE(std::isnan(*parseFloat("NaN")));
}

// "+nan" and "nan(1)" fail although "-Infinity" and "NaN" parse; a comma is not a decimal point.
TEST(ParseFloat, Errors) {
  for (const char* bad :
       {"", "abc", ".", "1e", "1e+", "0x1", " 1", "1 ", "nan(1)", "+nan", "infi", "1,5", "1__0"}) {
    auto parsed = parseFloat(bad);
    ASSERT_FALSE(parsed) << bad;
    EXPECT_EQ(parsed.error().message(),
              std::string("strconv.ParseFloat: parsing \"") + bad + "\": invalid syntax");
  }
  // The only overflow case here, reported as out of range rather than invalid syntax.
  EXPECT_EQ(parseFloat("1e400").error().message(),
            R"(strconv.ParseFloat: parsing "1e400": value out of range)");
}

// Shortest digits that read back to the same value. E-notation with at least two exponent digits
// is used when the decimal exponent is 6 or more, or below -4: 100000 stays plain but 1e6 gives
// "1e+06", and 0.0001 stays plain but 0.000015 gives "1.5e-05".
TEST(FormatFloat, ShortestWithGoExponentRule) {
  struct Case {
    double value;
    const char* text;
  };
  for (auto [value, text] : std::initializer_list<Case>{
           {0, "0"},
           {1, "1"},
           {0.5, "0.5"},
           {-2.25, "-2.25"},
           {100000, "100000"},
           {1e6, "1e+06"},
           {1234567, "1.234567e+06"},
           {0.0001, "0.0001"},
           {0.000015, "1.5e-05"},
           {0.1, "0.1"},
           {1e21, "1e+21"},
           {1e-300, "1e-300"},
       }) {
    EXPECT_EQ(formatFloat(value), text) << value;
  }
}

}  // namespace
}  // namespace stashwick::cmdline
