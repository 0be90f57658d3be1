/*
 * Checks parseDuration and formatDuration, which convert between Nanos and duration text such as
 * "1h30m5s". There is one table each for accepted texts, for rejected texts with their exact
 * messages, and for values with their formatted form.
 */
#include "base/duration.h"

#include <gtest/gtest.h>

namespace stashwick {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

TEST(DurationTest, Parses) {
  struct Case {
    const char* text;
    // Expected values mix chrono units, which convert to Nanos exactly; "1.5h" must equal 90
    // minutes, and the micro-sign spelling must equal "10us".
    Nanos want;
  } cases[] = {
      {"0", Nanos(0)},
      {"5s", seconds(5)},
      {"1m30s", seconds(90)},
      {"1.5h", minutes(90)},
      {"250ms", milliseconds(250)},
      {"-3s", seconds(-3)},
      {"+2m", minutes(2)},
      {"10us", Nanos(10000)},
      {"10\xC2\xB5s", Nanos(10000)},
      {"1h1m1s1ms1us1ns", hours(1) + minutes(1) + seconds(1) + milliseconds(1) + Nanos(1001)},
      {".5s", milliseconds(500)},
  };
  for (const auto& c : cases) {
    auto got = parseDuration(c.text);
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().message();
    // The ASSERT above guards the dereference, so a rejected text reports its error instead of
    // reading an empty result.
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(DurationTest, RejectsWithGoWording) {
  struct Case {
    const char* text;
    // Rejections include a bare number without a unit, an unknown unit, ".s" with no digits, and
    // an hour count too large for Nanos, each with its exact message.
    const char* want;
  } cases[] = {
      {"", "time: invalid duration \"\""},
      {"abc", "time: invalid duration \"abc\""},
      {"10", "time: missing unit in duration \"10\""},
      {"3d", "time: unknown unit \"d\" in duration \"3d\""},
      {".s", "time: invalid duration \".s\""},
      {"99999999999h", "time: invalid duration \"99999999999h\""},
  };
  for (const auto& c : cases) {
    auto got = parseDuration(c.text);
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_EQ(got.error().message(), c.want);
  }
}

TEST(DurationTest, Formats) {
  struct Case {
    Nanos value;
    const char* want;
  } cases[] = {
      {Nanos(0), "0s"},
      {Nanos(1), "1ns"},
      {Nanos(1100), "1.1\xC2\xB5s"},
      {milliseconds(250), "250ms"},
      {milliseconds(1500), "1.5s"},
      {minutes(2), "2m0s"},
      {hours(24), "24h0m0s"},
      {hours(1) + minutes(30) + seconds(5), "1h30m5s"},
      {seconds(-90), "-1m30s"},
  };
  // Formatting uses h, m and s down to seconds, so 2 minutes is "2m0s" and 24 hours is "24h0m0s".
  // Below a second it switches to ms, the micro sign or ns with a fraction; for example, 1100 ns
  // prints as 1.1 followed by the micro sign and s.
  for (const auto& c : cases) EXPECT_EQ(formatDuration(c.value), c.want);
}

}  // namespace
}  // namespace stashwick
