// Following a daemon job from the command line: the one-line percentage display
// shared by `backup`, `restore` and `jobs wait`, and the fixed-rate ticker the
// polling commands wait on.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "api/records.h"
#include "base/context.h"
#include "base/duration.h"

namespace stashwick {
class Renderer;
}
namespace stashwick::cli {
class CLI;
}

namespace stashwick::cli {

// How often backup and restore ask for their job's state.
inline constexpr Nanos kJobPollInterval = std::chrono::milliseconds(500);
// The whole of a backup, restore or job wait, whatever --timeout says.
inline constexpr Nanos kJobDeadline = std::chrono::hours(24);

// "\rBacking up... 42% " rewritten in place on standard output. The line is not
// cleared first, so a shorter percentage leaves the tail of a longer one.
class progressDisplay {
 public:
  progressDisplay(Renderer& renderer, std::string label)
      : renderer_(&renderer), label_(std::move(label)) {}

  // A display when standard output is a terminal wider than 40 columns and
  // --quiet is off; nothing otherwise (the job is then followed silently).
  static std::optional<progressDisplay> create(Renderer& renderer, std::string label);

  void show(int64_t percent);
  // Ends the line.
  void done();

  int64_t current() const { return current_; }
  const std::string& label() const { return label_; }

 private:
  Renderer* renderer_;
  std::string label_;
  int64_t current_ = 0;
};

// Ends the line of an optional display, if there is one.
void endLine(std::optional<progressDisplay>& display);

// Ticks every `interval` from construction; a poll that overruns a tick drops
// it rather than queueing a burst of requests.
class PollTicker {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PollTicker(Nanos interval);

  // Sleeps until the next tick. Fails with the context's error ("context
  // deadline exceeded", "context canceled") when that comes first.
  Status wait(const Context& ctx);

 private:
  Nanos interval_;
  Clock::time_point next_;
};

// Catches Ctrl-C (SIGINT) while a command follows a job, so that leaving the
// command is a decision rather than an accident. The previous handling comes
// back when the watch ends. One at a time.
class InterruptWatch {
 public:
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // Whether Ctrl-C came since the last call.
  bool take();
};

// After Ctrl-C while following job `jobId` (`noun`: "backup", "restore"). On a
// terminal asks "Cancel the <noun>? [y/N]": yes cancels the job through the
// daemon and waits until it reports an end ("<noun> cancelled" is then the
// error returned); no leaves it running and says how to follow or cancel it
// (success). Without a terminal the job is left running and the returned
// error says so.
Status leaveOrCancelJob(CLI& cli, const Context& deadline, const std::string& jobId,
                        std::string_view noun);

// The waiting half of following job `jobId` (`noun`: "backup", "restore"): a poll
// every kJobPollInterval, with Ctrl-C handed to leaveOrCancelJob.
class JobPoll {
 public:
  JobPoll(CLI& cli, const Context& deadline, std::string jobId, std::string_view noun)
      : cli_(cli),
        deadline_(deadline),
        jobId_(std::move(jobId)),
        noun_(noun),
        ticker_(kJobPollInterval) {}

  // Waits until it is time to ask for the job again (nothing returned). When the
  // deadline passes or Ctrl-C comes first, ends the display's line and returns how
  // the command ends.
  std::optional<Status> next(std::optional<progressDisplay>& display);

 private:
  CLI& cli_;
  const Context& deadline_;
  std::string jobId_;
  std::string_view noun_;
  PollTicker ticker_;
  InterruptWatch interrupts_;
};

// A count the daemon reports in the job's metadata ("files_restored", ...): a
// number truncated toward zero; missing, not a number or out of range is 0.
int64_t metadataCount(const api::JobResponse& job, std::string_view key);

}  // namespace stashwick::cli
