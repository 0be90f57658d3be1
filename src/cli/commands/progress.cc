/*
 * Follows a daemon job from the command line: a one-line percentage display, a steady ticker that
 * paces polling, and a Ctrl-C watch that turns an interrupt into a question. JobPoll::next waits
 * on the ticker first and only then looks for Ctrl-C, handing it to leaveOrCancelJob, which
 * cancels through the client and polls with its own ticker. The interrupt flag and the saved
 * previous SIGINT action are file-level globals shared by the handler and InterruptWatch.
 */
#include "cli/commands/progress.h"

#include <signal.h>

#include <cmath>
#include <ostream>
#include <thread>

#include "cli/cli.h"
#include "client/client.h"
#include "output/renderer.h"
#include "output/visible.h"

namespace stashwick::cli {

std::optional<progressDisplay> progressDisplay::create(Renderer& renderer, std::string label) {
  // Both a display that cannot show progress and --quiet give no display, so callers must treat
  // the optional as possibly empty throughout.
  if (!renderer.terminal().CanShowProgress() || renderer.quiet()) return std::nullopt;
  return progressDisplay(renderer, std::move(label));
}

void progressDisplay::show(int64_t percent) {
  current_ = percent;
  renderer_->writer() << '\r' << visibleText(label_) << "... " << percent << "% " << std::flush;
}

void progressDisplay::done() { renderer_->writer() << '\n' << std::flush; }

void endLine(std::optional<progressDisplay>& display) {
  if (display) display->done();
}

// Truncation is the static_cast's: 3.9 gives 3 and -2.7 gives -2. Exactly -2^63 passes the range
// check and converts to the smallest int64_t; anything at or above 2^63, infinite or NaN gives 0.
int64_t metadataCount(const api::JobResponse& job, std::string_view key) {
  const std::optional<double> value = job.metadataNumber(key);
  // 2^63 as a double: the first value that no longer fits.
  constexpr double kLimit = 9223372036854775808.0;
  if (!value || !std::isfinite(*value) || *value >= kLimit || *value < -kLimit) return 0;
  return static_cast<int64_t>(*value);
}

namespace {

volatile sig_atomic_t gInterrupted = 0;
// A single global slot, so a second watch alive at the same time would overwrite the first one's
// saved action.
struct sigaction gPreviousAction {};

extern "C" void onInterrupt(int) { gInterrupted = 1; }

std::string capitalized(std::string_view word) {
  std::string out(word);
  // ASCII only: subtracting 32 turns 'b' into 'B'; any other first character is left alone.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
  return out;
}

}  // namespace

InterruptWatch::InterruptWatch() {
  // Cleared first so that a Ctrl-C from before this watch is not reported by take().
  gInterrupted = 0;
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &gPreviousAction);
}

InterruptWatch::~InterruptWatch() { sigaction(SIGINT, &gPreviousAction, nullptr); }

bool InterruptWatch::take() {
  if (gInterrupted == 0) return false;
  gInterrupted = 0;
  return true;
}

Status leaveOrCancelJob(CLI& cli, const Context& deadline, const std::string& jobId,
                        std::string_view noun) {
  Renderer& r = cli.renderer();
  const std::string follow = "stashwick jobs wait " + jobId;
  const std::string cancel = "stashwick jobs cancel " + jobId;
  // Without a terminal there is nobody to ask, so the job keeps running and the error names both
  // follow-up commands.
  if (!cli.terminal().IsTTY) {
    return fail("interrupted: the " + std::string(noun) + " job " + jobId +
                " continues in the daemon; follow it with '" + follow + "' or cancel it with '" +
                cancel + "'");
  }
  cli.printLine();
  auto answer = cli.prompter().Confirm("Cancel the " + std::string(noun) + "?", false);
  // No answer (nullopt) and "no" both leave the job running; only the missing answer needs the
  // extra line end.
  if (!answer || !*answer) {
    if (!answer) cli.printLine();
    r.Info("The " + std::string(noun) + " continues in the daemon (job " + jobId + ").");
    r.Info("Follow it with: " + follow);
    r.Info("Cancel it with: " + cancel);
    return {};
  }
  if (auto cancelled = cli.client().CancelJob(deadline, jobId); !cancelled) {
    return wrap(
        "failed to cancel the " + std::string(noun) + " (job " + jobId + " may still be running)",
        cancelled.error());
  }
  r.Info("Cancelling the " + std::string(noun) + "...");
  PollTicker ticker(kJobPollInterval);
  // Any other status, and a failed GetJob, just waits for the next tick; only the ticker's
  // deadline ends the loop otherwise.
  for (;;) {
    if (auto tick = ticker.wait(deadline); !tick) return tick;
    auto job = cli.client().GetJob(deadline, jobId);
    if (!job) continue;
    if (job->status == "cancelled") {
      r.Info(capitalized(noun) + " cancelled");
      // A cancelled job still ends the command with an error.
      return fail(std::string(noun) + " cancelled");
    }
    if (job->status == "completed") {
      r.Success(capitalized(noun) + " finished before it could be cancelled");
      return {};
    }
    if (job->status == "failed") return fail(std::string(noun) + " failed: " + job->error);
  }
}

std::optional<Status> JobPoll::next(std::optional<progressDisplay>& display) {
  // Ctrl-C is looked at only after a tick, so an interrupt is noticed up to one poll interval
  // late.
  if (auto tick = ticker_.wait(deadline_); !tick) {
    endLine(display);
    return tick;
  }
  if (interrupts_.take()) {
    endLine(display);
    return leaveOrCancelJob(cli_, deadline_, jobId_, noun_);
  }
  return std::nullopt;
}

// The first tick is one interval after construction, not immediately.
PollTicker::PollTicker(Nanos interval) : interval_(interval), next_(Clock::now() + interval) {}

Status PollTicker::wait(const Context& ctx) {
  if (auto s = ctx.check(); !s) return s;
  const std::optional<Clock::time_point> deadline = ctx.deadline();
  // When the context's deadline falls at or before the next tick, sleeping to the tick would
  // overshoot it; it sleeps to the deadline and reports the context's own error if it has one.
  if (deadline && *deadline <= next_) {
    std::this_thread::sleep_until(*deadline);
    if (auto s = ctx.check(); !s) return s;
    return fail(deadlineExceeded());
  }
  std::this_thread::sleep_until(next_);
  const Clock::time_point now = Clock::now();
  next_ += interval_;
  // Drops missed ticks: interval 500 ms, next_ at 1000 ms, called at 1300 ms; sleep_until returns
  // at once, next_ becomes 1500 after the add, and since it is not past 1300 it stays 1500.
  if (next_ <= now) next_ = now + interval_;
  return ctx.check();
}

}  // namespace stashwick::cli
