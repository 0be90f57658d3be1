// A deadline and a cancelled flag, passed to every blocking call.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "base/error.h"

namespace stashwick {

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // No deadline, never cancelled.
  static Context background();
  static Context withTimeout(std::chrono::nanoseconds timeout);
  static Context withDeadline(Clock::time_point deadline);

  std::optional<Clock::time_point> deadline() const { return deadline_; }
  // Time left before the deadline (zero when passed); nullopt without a deadline.
  std::optional<std::chrono::nanoseconds> remaining() const;

  // Copies share the flag, so cancelling one cancels all.
  void cancel() const { cancelled_->store(true); }
  bool cancelled() const { return cancelled_->load(); }

  // Nothing when the context may go on; otherwise "context canceled" or
  // "context deadline exceeded".
  Status check() const;

 private:
  std::optional<Clock::time_point> deadline_;
  std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};

Error deadlineExceeded();
Error contextCanceled();

}  // namespace stashwick
