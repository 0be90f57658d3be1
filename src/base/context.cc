/*
 * Builds contexts with or without a steady-clock deadline and reports the time left and whether a
 * blocking call may go on.
 */
#include "base/context.h"

namespace stashwick {

Context Context::background() { return Context(); }

Context Context::withTimeout(std::chrono::nanoseconds timeout) {
  // A timeout past the clock's range means no practical limit, not a deadline in the past.
  const auto now = Clock::now();
  // Comparing against max() - now avoids computing now + timeout, which would overflow the
  // time_point.
  if (timeout > Clock::time_point::max() - now) return withDeadline(Clock::time_point::max());
  return withDeadline(now + timeout);
}

Context Context::withDeadline(Clock::time_point deadline) {
  Context ctx;
  ctx.deadline_ = deadline;
  return ctx;
}

std::optional<std::chrono::nanoseconds> Context::remaining() const {
  if (!deadline_) return std::nullopt;
  auto left = *deadline_ - Clock::now();
  return left > Clock::duration::zero() ? std::chrono::duration_cast<std::chrono::nanoseconds>(left)
                                        : std::chrono::nanoseconds::zero();
}

Status Context::check() const {
  // Cancellation is checked first, so a cancelled context past its deadline reports canceled.
  if (cancelled()) return std::unexpected(contextCanceled());
  if (deadline_ && Clock::now() >= *deadline_) return std::unexpected(deadlineExceeded());
  return {};
}

Error deadlineExceeded() {
  return Error("context deadline exceeded", ErrorKind::kDeadlineExceeded);
}
Error contextCanceled() { return Error("context canceled", ErrorKind::kCanceled); }

}  // namespace stashwick
