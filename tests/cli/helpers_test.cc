/*
 * Table tests for the CLI's text helpers. They cover byte counts scaled by 1024 with one decimal,
 * expansion of a leading "~/" followed by cleaning, purely lexical path cleaning, elapsed time as
 * words, and sorting errors into connection failures by their message text. Each table pairs an
 * input with the exact string or flag the helper must return.
 */
#include "cli/helpers.h"

#include <gtest/gtest.h>

#include <limits>

namespace stashwick::cli {
namespace {

// Units step by 1024, and every scaled value gets one decimal: 1536 / 1024 = 1.5 gives "1.5 KB".
// Below 1024 the count is printed as is with "B", and negative counts always stay in bytes. The
// int64 maximum is just under 8 × 2^60, so it prints as "8.0 EB".
TEST(FormatBytesTest, Table) {
  struct Case {
    int64_t bytes;
    const char* want;
  };
  const Case cases[] = {
      {0, "0 B"},
      {512, "512 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},  // rounds up but keeps the unit
      {1048576, "1.0 MB"},
      {1073741824, "1.0 GB"},
      {int64_t{1} << 40, "1.0 TB"},
      {int64_t{1} << 50, "1.0 PB"},
      {int64_t{1} << 60, "1.0 EB"},
      {std::numeric_limits<int64_t>::max(), "8.0 EB"},
      {-1, "-1 B"},
      {-5000, "-5000 B"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatBytes(c.bytes), c.want) << c.bytes;
}

// Only a leading "~/" with a non-empty home is replaced. The joined path is then cleaned, so "//",
// "." and ".." collapse and ".." cannot climb above "/". A bare "~", "~user", a missing home or an
// empty home all leave the path untouched.
TEST(ExpandPathTest, Table) {
  const std::optional<std::string> home = "/home/ann";
  struct Case {
    const char* path;
    std::optional<std::string> home;
    const char* want;
  };
  const Case cases[] = {
      {"~/docs", home, "/home/ann/docs"},
      {"~/", home, "/home/ann"},
      {"~/a//b/./c/../d/", home, "/home/ann/a/b/d"},
      {"~/../../..", home, "/"},
      {"~", home, "~"},
      {"~user/docs", home, "~user/docs"},
      {"/etc/./x", home, "/etc/./x"},  // only "~/" paths are touched
      {"docs", home, "docs"},
      {"~/docs", std::nullopt, "~/docs"},
      {"~/docs", std::string(), "~/docs"},
  };
  for (const auto& c : cases) EXPECT_EQ(expandPath(c.path, c.home), c.want) << c.path;
}

// An empty path becomes "."; leading ".." survive on a relative path but are dropped after the
// root, as in "/../a" → "/a".
TEST(CleanPathTest, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},         {"/", "/"},      {"a/b/../..", "."}, {"../a", "../a"},
      {"a/../..", ".."}, {"/../a", "/a"}, {"a//b/", "a/b"},   {"./a/./b", "a/b"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(cleanPath(in), want) << in;
}

// Phrases floor the elapsed seconds: 119s is "1 minute", 7199s is "1 hour", 86399s is "23 hours".
// Days have no larger unit, so 5000 days stays in days. A stamp in the future reads "just now",
// and a default Time reads "never" even with an offset added.
TEST(FormatTimeAgoTest, Table) {
  const Time now = Time::fromUnix(1'700'000'000, 0, 3600);
  const int64_t day = 86'400;
  struct Case {
    int64_t secondsAgo;
    const char* want;
  };
  const Case cases[] = {
      {0, "just now"},
      {59, "just now"},
      {60, "1 minute ago"},
      {119, "1 minute ago"},
      {120, "2 minutes ago"},
      {3599, "59 minutes ago"},
      {3600, "1 hour ago"},
      {7199, "1 hour ago"},
      {86'399, "23 hours ago"},
      {day, "1 day ago"},
      {2 * day - 1, "1 day ago"},
      {40 * day, "40 days ago"},
      {5000 * day, "5000 days ago"},
      {-3600, "just now"},  // in the future
  };
  for (const auto& c : cases) {
    // The stamp's own offset must not matter.
    Time t = Time::fromUnix(now.unixSeconds() - c.secondsAgo, 0, -5 * 3600);
    EXPECT_EQ(formatTimeAgo(t, now), c.want) << c.secondsAgo;
  }
  EXPECT_EQ(formatTimeAgo(Time(), now), "never");
  EXPECT_EQ(formatTimeAgo(Time().withOffset(7200), now), "never");
}

// Matching looks for fixed phrases in the message and is case-sensitive. Refused, unreachable and
// unresolved connections count; deadlines and API errors do not. Wrapped errors are searched
// through, and a success Status is never a connection error.
TEST(IsConnectionErrorTest, Table) {
  const std::pair<const char*, bool> cases[] = {
      {"request failed: Get \"http://localhost:62774/api/v1/health\": dial tcp 127.0.0.1:62774: "
       "connect: connection refused",
       true},
      {"request failed: connection refused", true},
      {"lookup nowhere: no such host", true},
      {"connect: network is unreachable", true},
      {"dial tcp: lookup failed", true},
      {"request failed: context deadline exceeded", false},
      {"API error 500: internal failure", false},
      {"Connection Refused", false},  // the test is case-sensitive
  };
  for (const auto& [message, want] : cases) {
    EXPECT_EQ(isConnectionError(Error(message)), want) << message;
  }
  EXPECT_TRUE(isConnectionError(Error::wrap("backend error", Error("connection refused"))));
  EXPECT_FALSE(isConnectionError(Status{}));
  EXPECT_TRUE(isConnectionError(Status(fail("connection refused"))));
}

}  // namespace
}  // namespace stashwick::cli
