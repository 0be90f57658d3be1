/*
 * Checks that readDataSubsetProblem accepts the part, percentage, size and plain-number forms.
 * Each refused form must get a message carrying both the general prefix and its own reason.
 */
#include "api/maintenance.h"

#include <gtest/gtest.h>

namespace stashwick::api {
namespace {

TEST(ReadDataSubset, AcceptsTheFormsResticReads) {
  for (const char* subset :
       {"1/5", "5/5", "1/256", "5%", "2.5%", ".5%", "100%", "100M", "2G", "500k", "1t", "4096"}) {
    // nullopt means no problem; streaming the subset makes a failure name it.
    EXPECT_EQ(readDataSubsetProblem(subset), std::nullopt) << subset;
  }
}

TEST(ReadDataSubset, RefusesWithTheReason) {
  const struct {
    const char* subset;
    const char* reason;
  } cases[] = {
      {"", "expected n/t"},
      {"0/5", "1 <= n <= t"},
      {"6/5", "1 <= n <= t"},
      {"1/257", "at most 256 parts"},
      {"1/", "expected n/t"},
      {"a/b", "expected n/t"},
      {"1/2/3", "expected n/t"},
      {"0%", "above 0%"},
      {"100.1%", "at most 100%"},
      {"%", "expected n/t"},
      {"-5%", "expected n/t"},
      {"5 %", "expected n/t"},
      {"0M", "above 0"},
      {"100MB", "expected n/t"},
      {"-1", "expected n/t"},
      {"five", "expected n/t"},
      {"99999999999999999999G", "expected n/t"},
      {"9999999999T", "too large"},
  };
  for (const auto& c : cases) {
    auto problem = readDataSubsetProblem(c.subset);
    // ASSERT ends the test before the dereference below when no problem comes back.
    ASSERT_TRUE(problem.has_value()) << c.subset;
    // Only substrings are matched, so the message may carry more text around each reason.
    EXPECT_NE(problem->find(c.reason), std::string::npos) << c.subset << ": " << *problem;
    EXPECT_NE(problem->find("invalid data subset"), std::string::npos) << *problem;
  }
}

}  // namespace
}  // namespace stashwick::api
