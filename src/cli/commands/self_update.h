// `stashwick self-update`: shows or sets the daemon's automatic-update preference, and
// installs the newest command-line release that the daemon fetched and verified, by
// replacing this program's executable in one atomic step.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "cli/cli.h"
#include "cmdline/command.h"

namespace stashwick::cli {

struct SelfUpdateOptions {
  CLI& cli;
  bool Check = false;          // --check: report only
  bool IncludeDaemon = false;  // --include-daemon: let the daemon install its own update
  bool ShowStatus = false;     // --status: show the preference
  std::string Auto;            // --auto: "on"/"off" (and yes/no, true/false)
};

Status runSelfUpdate(SelfUpdateOptions& opts);

// The running program's executable with every symbolic link resolved, so that a link to it
// keeps pointing at the new version.
Result<std::string> runningExecutable();

std::unique_ptr<cmdline::Command> newSelfUpdateCommand(CLI& cli);

}  // namespace stashwick::cli
