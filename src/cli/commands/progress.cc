#include "cli/commands/progress.h"

#include <cmath>
#include <ostream>
#include <thread>

#include "output/renderer.h"

namespace stashwick::cli {

std::optional<progressDisplay> progressDisplay::create(Renderer& renderer, std::string label) {
  if (!renderer.terminal().CanShowProgress() || renderer.quiet()) return std::nullopt;
  return progressDisplay(renderer, std::move(label));
}

void progressDisplay::show(int64_t percent) {
  current_ = percent;
  renderer_->writer() << '\r' << label_ << "... " << percent << "% " << std::flush;
}

void progressDisplay::done() { renderer_->writer() << '\n' << std::flush; }

void endLine(std::optional<progressDisplay>& display) {
  if (display) display->done();
}

int64_t metadataCount(const api::JobResponse& job, std::string_view key) {
  const std::optional<double> value = job.metadataNumber(key);
  // 2^63 as a double: the first value that no longer fits.
  constexpr double kLimit = 9223372036854775808.0;
  if (!value || !std::isfinite(*value) || *value >= kLimit || *value < -kLimit) return 0;
  return static_cast<int64_t>(*value);
}

PollTicker::PollTicker(Nanos interval) : interval_(interval), next_(Clock::now() + interval) {}

Status PollTicker::wait(const Context& ctx) {
  if (auto s = ctx.check(); !s) return s;
  const std::optional<Clock::time_point> deadline = ctx.deadline();
  if (deadline && *deadline <= next_) {
    std::this_thread::sleep_until(*deadline);
    if (auto s = ctx.check(); !s) return s;
    return fail(deadlineExceeded());
  }
  std::this_thread::sleep_until(next_);
  const Clock::time_point now = Clock::now();
  next_ += interval_;
  if (next_ <= now) next_ = now + interval_;
  return ctx.check();
}

}  // namespace stashwick::cli
