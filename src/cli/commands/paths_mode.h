// `stashwick paths` and `stashwick mode`: the backup paths and the operating mode,
// both held by the daemon. Paths are normalised here; the daemon validates them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "cli/cli.h"
#include "cmdline/command.h"

namespace stashwick::cli {

// What the user must type to switch to advanced mode.
inline constexpr std::string_view kAdvancedModeAcknowledgement = "I understand";

struct ModeAdvancedOptions {
  CLI& cli;
  bool Yes = false;  // skip the typed acknowledgement
};

Status runPathsList(CLI& cli);
Status runPathsAdd(CLI& cli, std::string_view path);
Status runPathsRemove(CLI& cli, std::string_view path);
Status runModeShow(CLI& cli);
Status runModeSwitch(CLI& cli, std::string_view mode);
Status runModeSwitchAdvanced(ModeAdvancedOptions& opts);

std::unique_ptr<cmdline::Command> newPathsCommand(CLI& cli);
std::unique_ptr<cmdline::Command> newModeCommand(CLI& cli);
std::unique_ptr<cmdline::Command> newModeAdvancedCommand(CLI& cli);

}  // namespace stashwick::cli
