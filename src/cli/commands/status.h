// `stashwick status`: daemon, Tor, server and account at a glance.
#pragma once

#include <functional>
#include <memory>

#include "base/time.h"
#include "cli/cli.h"
#include "cmdline/command.h"

namespace stashwick::cli {

struct StatusOptions {
  CLI& cli;
  // The clock "Last Contact" is measured against.
  std::function<Time()> now = Time::now;
};

Status runStatus(StatusOptions& opts);
std::unique_ptr<cmdline::Command> newStatusCommand(CLI& cli);

}  // namespace stashwick::cli
