/*
 * Tests encodeJSON, which turns a Json value into text and returns either that text or an error
 * carrying a message. Output is indented by two spaces by default and compact when the second
 * argument is false. The cases pin down string escaping, the number forms chosen for integers and
 * doubles, failure on NaN and infinity, and that objects keep the order their members were
 * inserted in.
 */
#include "output/json.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

namespace stashwick {
namespace {

// Unwraps with value(), so it suits only values that are expected to encode.
std::string compact(const Json& value) { return encodeJSON(value, false).value(); }

TEST(JSONTest, StringEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", R"("plain")"},
      {"<b>&</b>", R"("\u003cb\u003e\u0026\u003c/b\u003e")"},
      {"quote\" back\\slash", R"("quote\" back\\slash")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
      {"line\u2028para\u2029", R"("line\u2028para\u2029")"},
      {"é ✓ 日本 📦", "\"é ✓ 日本 📦\""},
      {"bad\xff\xfe", R"("bad\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // an encoded surrogate is invalid
      {std::string("nul\0", 4), R"("nul\u0000")"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(compact(Json(text)), want) << text;
}

TEST(JSONTest, Numbers) {
  // Integers print exactly over the full int64 and uint64 ranges. Doubles take their shortest
  // form, plain up to 1e20 and in exponent form from 1e21, plain down to 0.000001 and in exponent
  // form from 1e-7; -0 keeps its sign.
  const std::pair<Json, std::string> cases[] = {
      {Json(0), "0"},
      {Json(-42), "-42"},
      {Json(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {Json(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
      {Json(1.5), "1.5"},
      {Json(100.0), "100"},
      {Json(0.1), "0.1"},
      {Json(-0.0), "-0"},
      {Json(123456789.125), "123456789.125"},
      {Json(1e20), "100000000000000000000"},
      {Json(1e21), "1e+21"},
      {Json(1.5e300), "1.5e+300"},
      {Json(0.000001), "0.000001"},
      {Json(1e-7), "1e-7"},
      {Json(2.5e-10), "2.5e-10"},
      {Json(5e-324), "5e-324"},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(compact(value), want) << want;
}

TEST(JSONTest, UnsupportedValuesFail) {
  for (double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    // A NaN nested in an array inside an object still fails the whole encode, not just that
    // element.
    auto encoded = encodeJSON(Json{{"x", Json::array({bad})}});
    ASSERT_FALSE(encoded.has_value());
    EXPECT_TRUE(encoded.error().message().starts_with("json: unsupported value: "));
  }
}

TEST(JSONTest, IndentedLayoutKeepsMemberOrder) {
  Json record = Json::object();
  record["zeta"] = "first";
  record["alpha"] = nullptr;
  record["list"] = Json::array({1, true});
  record["empty_list"] = Json::array();
  record["empty_map"] = Json::object();
  // A std::map becomes an object in the map's own key order, a then b, while the outer record
  // keeps insertion order, zeta first.
  record["map"] = std::map<std::string, int>{{"b", 2}, {"a", 1}};
  EXPECT_EQ(encodeJSON(record).value(),
            "{\n"
            "  \"zeta\": \"first\",\n"
            "  \"alpha\": null,\n"
            "  \"list\": [\n"
            "    1,\n"
            "    true\n"
            "  ],\n"
            "  \"empty_list\": [],\n"
            "  \"empty_map\": {},\n"
            "  \"map\": {\n"
            "    \"a\": 1,\n"
            "    \"b\": 2\n"
            "  }\n"
            "}");
  EXPECT_EQ(compact(record),
            R"({"zeta":"first","alpha":null,"list":[1,true],"empty_list":[],"empty_map":{},)"
            R"("map":{"a":1,"b":2}})");
  // Keys go through the same escaping as string values.
  EXPECT_EQ(compact(Json{{"<key>", 1}}), R"({"\u003ckey\u003e":1})");
}

}  // namespace
}  // namespace stashwick
