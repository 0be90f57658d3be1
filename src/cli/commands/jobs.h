// `stashwick jobs`: lists the daemon's background jobs, shows one, cancels one after
// asking, and waits for one over the daemon's job event stream.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/cli.h"
#include "cli/commands/progress.h"
#include "cmdline/command.h"

namespace stashwick::cli {

// Follows one job's event stream for `jobs wait`.
class jobWaitHandler {
 public:
  jobWaitHandler(Renderer& renderer, std::optional<progressDisplay> progressBar,
                 std::string jobType);

  // "progress" moves the display, "error" marks the job failed; anything else
  // changes nothing.
  void handleEvent(const std::string& id, const std::string& event, const std::string& data);
  // The stream broke while being read.
  void handleError(const Error& error);

  std::optional<progressDisplay>& progressBar() { return progressBar_; }
  bool failed() const { return failed_; }
  const std::string& errorMsg() const { return errorMsg_; }

 private:
  Renderer& renderer_;
  std::optional<progressDisplay> progressBar_;
  std::string jobType_;
  bool failed_ = false;
  std::string errorMsg_;
};

// The first eight characters of an identifier (all of it when shorter).
std::string shortID(std::string_view id);
// "in-progress" reads "running"; every other status word is shown as it is.
std::string displayStatus(std::string_view status);

Status runJobsList(CLI& cli);
Status runJobsShow(CLI& cli, const std::string& id);
Status runJobsCancel(CLI& cli, const std::string& id);
Status runJobsWait(CLI& cli, const std::string& id);

std::unique_ptr<cmdline::Command> newJobsCommand(CLI& cli);

}  // namespace stashwick::cli
