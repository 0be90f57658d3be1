// `stashwick service`: registers the backend daemon with the system's service manager.
// The daemon executable carries the registration logic for each init system; these
// commands forward the action to it on the user's terminal and report how it ended.
#pragma once

#include <memory>
#include <string>

#include "cli/cli.h"
#include "cmdline/command.h"

namespace stashwick::cli {

// Runs `stashwick-backend service <action>` (plus "--system" when `system` is set) on our
// terminal and waits for it.
Status runServiceAction(CLI& cli, const std::string& action, bool system);

std::unique_ptr<cmdline::Command> newServiceCommand(CLI& cli);

}  // namespace stashwick::cli
