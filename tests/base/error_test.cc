/*
 * Tests how Error keeps a cause chain while wrapping, and how Context reports deadlines, saturates
 * long timeouts and shares cancellation between copies.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include "base/context.h"

namespace stashwick {
namespace {

TEST(ErrorTest, WrapKeepsCauseAndKind) {
  Error inner = Error("API error 500: boom", ErrorKind::kApi).withStatus(500, "INTERNAL");
  Error outer = Error::wrap("backend error", Error::wrap("failed to start backup", inner));
  // wrap puts its text and ": " before the cause's message, so nested wraps read outermost first.
  EXPECT_EQ(outer.message(), "backend error: failed to start backup: API error 500: boom");
  // The wrapper has its own generic kind; is() and find() search the wrapped causes to reach the
  // kApi error with its status and code.
  EXPECT_EQ(outer.kind(), ErrorKind::kGeneric);
  ASSERT_TRUE(outer.is(ErrorKind::kApi));
  EXPECT_EQ(outer.find(ErrorKind::kApi)->status(), 500);
  EXPECT_EQ(outer.find(ErrorKind::kApi)->code(), "INTERNAL");
  EXPECT_FALSE(outer.is(ErrorKind::kBackendNotRunning));
}

TEST(ContextTest, DeadlineAndCancel) {
  EXPECT_TRUE(Context::background().check().has_value());
  EXPECT_FALSE(Context::background().remaining().has_value());

  auto expired = Context::withTimeout(std::chrono::nanoseconds(0));
  ASSERT_FALSE(expired.check().has_value());
  EXPECT_EQ(expired.check().error().message(), "context deadline exceeded");
  // A zero timeout is already expired, and remaining() reports zero rather than a negative value.
  EXPECT_EQ(*expired.remaining(), std::chrono::nanoseconds(0));

  // The longest timeout saturates instead of overflowing into the past.
  auto longest = Context::withTimeout(std::chrono::nanoseconds::max());
  EXPECT_TRUE(longest.check().has_value());
  EXPECT_GT(*longest.remaining(), std::chrono::hours(24 * 365));

  auto ctx = Context::withTimeout(std::chrono::hours(1));
  auto copy = ctx;
  // Cancelling a copy cancels the original too, so copies share their cancellation state.
  copy.cancel();
  ASSERT_FALSE(ctx.check().has_value());
  EXPECT_TRUE(ctx.check().error().is(ErrorKind::kCanceled));
}

}  // namespace
}  // namespace stashwick
