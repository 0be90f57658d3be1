/*
 * Tests the Time value type: its zero value, RFC 3339 parsing and formatting that keep the written
 * offset, parse errors with exact messages, and arithmetic and conversions. A Time carries both an
 * instant and an offset. == holds only when both match, while equal() compares instants alone, so
 * each check picks one deliberately.
 */
#include "base/time.h"

#include <gtest/gtest.h>

namespace stashwick {
namespace {

TEST(TimeTest, ZeroTime) {
  Time zero;
  EXPECT_TRUE(zero.isZero());
  EXPECT_EQ(zero.formatRFC3339Nano(), "0001-01-01T00:00:00Z");
  EXPECT_EQ(zero.formatDateTime(), "0001-01-01 00:00:00");
  // These are the Unix seconds of 0001-01-01 00:00 UTC, the instant the default Time holds.
  EXPECT_EQ(zero.unixSeconds(), -62135596800);

  auto parsed = parseRFC3339("0001-01-01T00:00:00Z");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_TRUE(parsed->isZero());
  // The parsed zero equals the default one under ==, which also compares offsets.
  EXPECT_EQ(*parsed, zero);

  // The same instant written in another offset is still the zero time.
  auto shifted = parseRFC3339("0001-01-01T01:00:00+01:00");
  ASSERT_TRUE(shifted.has_value());
  // isZero tests the instant, so one o'clock at +01:00 counts as zero, while formatting keeps the
  // written offset.
  EXPECT_TRUE(shifted->isZero());
  EXPECT_EQ(shifted->formatRFC3339Nano(), "0001-01-01T01:00:00+01:00");
}

// Parsing and formatting back gives the canonical form, in the offset written.
TEST(TimeTest, RoundTripsKeepingOffset) {
  struct Case {
    const char* text;
    // Canonical text drops trailing fractional zeros (.120000 becomes .12 and .000 disappears),
    // cuts digits past nine, writes +00:00 as Z and upper-cases t and z.
    const char* canonical;
    // Wall-clock date and time in the written offset, never with a fraction or an offset.
    const char* dateTime;
    // Offset in seconds east of UTC: +02:00 is 7200, -05:30 is -19800 and +14:00 is 50400.
    int offset;
  } cases[] = {
      {"2024-03-09T14:05:00Z", "2024-03-09T14:05:00Z", "2024-03-09 14:05:00", 0},
      {"2024-03-09T14:05:00+02:00", "2024-03-09T14:05:00+02:00", "2024-03-09 14:05:00", 7200},
      {"2024-03-09T23:30:00-05:30", "2024-03-09T23:30:00-05:30", "2024-03-09 23:30:00", -19800},
      {"2024-03-09T14:05:00+00:00", "2024-03-09T14:05:00Z", "2024-03-09 14:05:00", 0},
      {"2024-03-09T14:05:00.5Z", "2024-03-09T14:05:00.5Z", "2024-03-09 14:05:00", 0},
      {"2024-03-09T14:05:00.120000Z", "2024-03-09T14:05:00.12Z", "2024-03-09 14:05:00", 0},
      {"2024-03-09T14:05:00.123456789Z", "2024-03-09T14:05:00.123456789Z", "2024-03-09 14:05:00",
       0},
      {"2024-03-09T14:05:00.1234567891Z", "2024-03-09T14:05:00.123456789Z", "2024-03-09 14:05:00",
       0},
      {"2024-03-09T14:05:00.000Z", "2024-03-09T14:05:00Z", "2024-03-09 14:05:00", 0},
      {"2024-02-29t00:00:00z", "2024-02-29T00:00:00Z", "2024-02-29 00:00:00", 0},
      {"1969-12-31T23:59:59.999+00:00", "1969-12-31T23:59:59.999Z", "1969-12-31 23:59:59", 0},
      {"9999-12-31T23:59:59+14:00", "9999-12-31T23:59:59+14:00", "9999-12-31 23:59:59", 50400},
  };
  for (const auto& c : cases) {
    auto t = parseRFC3339(c.text);
    ASSERT_TRUE(t.has_value()) << c.text << ": " << t.error().message();
    EXPECT_EQ(t->formatRFC3339Nano(), c.canonical) << c.text;
    EXPECT_EQ(t->formatDateTime(), c.dateTime) << c.text;
    EXPECT_EQ(t->offsetSeconds(), c.offset) << c.text;
    auto again = parseRFC3339(t->formatRFC3339Nano());
    ASSERT_TRUE(again.has_value());
    // Re-parsing the canonical text must give an == equal Time, so formatting loses neither the
    // instant nor the offset.
    EXPECT_EQ(*again, *t) << c.text;
  }
}

TEST(TimeTest, RejectsWithGoWording) {
  struct Case {
    const char* text;
    // Layout errors quote the reference layout and the text left where matching stopped, e.g.
    // "+0200" against "Z07:00". Range errors (month 13, 2023-02-29, hour 24, second 60, offset
    // +24:00) use the shorter form.
    const char* want;
  } cases[] = {
      {"", R"(parsing time "" as "2006-01-02T15:04:05Z07:00": cannot parse "" as "2006")"},
      {"yesterday",
       R"(parsing time "yesterday" as "2006-01-02T15:04:05Z07:00": cannot parse "yesterday" as "2006")"},
      {"2024/03/09T14:05:00Z",
       R"(parsing time "2024/03/09T14:05:00Z" as "2006-01-02T15:04:05Z07:00": cannot parse "/03/09T14:05:00Z" as "-")"},
      {"2024-03-09 14:05:00Z",
       R"(parsing time "2024-03-09 14:05:00Z" as "2006-01-02T15:04:05Z07:00": cannot parse " 14:05:00Z" as "T")"},
      {"2024-03-09T14:05:00",
       R"(parsing time "2024-03-09T14:05:00" as "2006-01-02T15:04:05Z07:00": cannot parse "" as "Z07:00")"},
      {"2024-03-09T14:05:00+0200",
       R"(parsing time "2024-03-09T14:05:00+0200" as "2006-01-02T15:04:05Z07:00": cannot parse "+0200" as "Z07:00")"},
      {"2024-03-09T4:05:00Z",
       R"(parsing time "2024-03-09T4:05:00Z" as "2006-01-02T15:04:05Z07:00": cannot parse "4:05:00Z" as "15")"},
      {"2024-13-09T14:05:00Z", R"(parsing time "2024-13-09T14:05:00Z": month out of range)"},
      {"2023-02-29T14:05:00Z", R"(parsing time "2023-02-29T14:05:00Z": day out of range)"},
      {"2024-03-09T24:05:00Z", R"(parsing time "2024-03-09T24:05:00Z": hour out of range)"},
      {"2024-03-09T14:05:60Z", R"(parsing time "2024-03-09T14:05:60Z": second out of range)"},
      {"2024-03-09T14:05:00+24:00",
       R"(parsing time "2024-03-09T14:05:00+24:00": time zone offset out of range)"},
      {"2024-03-09T14:05:00Zjunk",
       R"(parsing time "2024-03-09T14:05:00Zjunk": extra text: "junk")"},
  };
  for (const auto& c : cases) {
    auto t = parseRFC3339(c.text);
    ASSERT_FALSE(t.has_value()) << c.text;
    EXPECT_EQ(t.error().message(), c.want) << c.text;
  }
}

TEST(TimeTest, ArithmeticAndConversions) {
  auto a = parseRFC3339("2024-03-09T14:05:00+02:00");
  auto b = parseRFC3339("2024-03-09T12:04:59.5Z");
  ASSERT_TRUE(a && b);
  // a is 12:05:00Z once its +02:00 is removed, which is half a second after b.
  EXPECT_EQ(a->sub(*b), std::chrono::milliseconds(500));
  EXPECT_TRUE(b->before(*a));
  EXPECT_FALSE(a->equal(*b));
  EXPECT_TRUE(a->equal(a->utc()));
  // equal() compares instants only, while == also requires the same offset.
  EXPECT_NE(*a, a->utc());  // same instant, different offset
  EXPECT_EQ(a->utc().formatRFC3339Nano(), "2024-03-09T12:05:00Z");
  EXPECT_EQ(b->add(std::chrono::milliseconds(500)).formatRFC3339Nano(), "2024-03-09T12:05:00Z");
  // Negative durations move backwards: 12:04:59.5 minus 1.5 s is 12:04:58.
  EXPECT_EQ(b->add(std::chrono::milliseconds(-1500)).formatRFC3339Nano(), "2024-03-09T12:04:58Z");
  EXPECT_EQ(a->civil().weekday, 6);  // a Saturday

  const auto sys = a->toSys();
  // fromSys with offset 7200 rebuilds a exactly, offset included, so == holds.
  EXPECT_TRUE(Time::fromSys(sys, 7200) == *a);
  EXPECT_EQ(Time::fromUnix(0).formatRFC3339Nano(), "1970-01-01T00:00:00Z");
  // Out-of-range fields normalize: month 13 of 2024 becomes January 2025.
  EXPECT_EQ(Time::fromCivil(2024, 13, 1, 0, 0, 0).formatRFC3339Nano(), "2025-01-01T00:00:00Z");

  // Go saturates differences that do not fit in a duration.
  EXPECT_EQ(a->sub(Time()), Nanos::max());
  EXPECT_EQ(Time().sub(*a), Nanos::min());
  // toSys likewise clamps the zero time to the earliest system_clock point.
  EXPECT_EQ(Time().toSys(), std::chrono::system_clock::time_point::min());

  const Time now = Time::now();
  // now() must track the system clock; a minute of slack keeps scheduling delays from failing the
  // check.
  EXPECT_LT(std::chrono::abs(now.sub(Time::fromSys(std::chrono::system_clock::now()))),
            std::chrono::minutes(1));
}

}  // namespace
}  // namespace stashwick
