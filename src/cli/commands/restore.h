// `stashwick restore`: asks the daemon to restore a snapshot (or some paths of it)
// into a target directory, follows the job and closes with files, size and duration.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/records.h"
#include "cli/cli.h"
#include "cli/commands/progress.h"
#include "cmdline/command.h"

namespace stashwick::cli {

struct RestoreOptions {
  CLI& cli;
  std::string Target;
  std::vector<std::string> Include;
  std::vector<std::string> Exclude;
  bool Verify = false;
  bool Overwrite = false;
  bool NoOwnership = false;
  bool NoPermissions = false;
  bool ToOriginal = false;
  bool Yes = false;
  std::function<bool()> targetGiven;  // whether --target was on the command line
  std::vector<std::string> args;
};

// One poll of the job.
struct RestoreSample {
  std::string status;
  int64_t percent = 0;
  int64_t files = 0;
  int64_t bytes = 0;
};

// What one run keeps while following its job.
class restoreProgressState {
 public:
  using Clock = std::chrono::steady_clock;

  restoreProgressState(Renderer& renderer, std::optional<progressDisplay> display);

  // Shows the percentage (when there is a display) and keeps the counts.
  void handleProgress(const RestoreSample& sample);

  std::optional<progressDisplay>& display() { return display_; }
  Clock::time_point startedAt() const { return startedAt_; }
  int64_t files() const { return files_; }
  int64_t bytes() const { return bytes_; }

 private:
  Renderer& renderer_;
  std::optional<progressDisplay> display_;
  Clock::time_point startedAt_;
  int64_t files_ = 0;
  int64_t bytes_ = 0;
};

// "0s", "45s", "2m5s", "1h0m7s": the duration rounded to whole seconds (halves
// away from zero), hours never folded into days.
std::string compactDuration(Nanos elapsed);

// The request the options make: target and paths made absolute against the
// working directory ("~/" expanded), every flag as its request member.
Result<api::RestoreRequest> buildRestoreRequest(const RestoreOptions& opts);

Status runRestore(RestoreOptions& opts);
// `verify`: whether --verify was sent, for the summary's "Verified" line.
Status streamRestoreProgress(CLI& cli, const Context& deadline, const std::string& jobId,
                             bool verify = false);

std::unique_ptr<cmdline::Command> newRestoreCommand(CLI& cli);

}  // namespace stashwick::cli
