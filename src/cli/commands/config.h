// `stashwick config` (`show`, `set`, `edit`): the command line's own settings file.
// None of these contacts the daemon.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "cmdline/command.h"

namespace stashwick::cli {

Status runConfigShow(CLI& cli);
Status runConfigSet(CLI& cli, std::string_view key, std::string_view value);
Status runConfigEdit(CLI& cli);

// The command line of the user's editor: EDITOR, else VISUAL, else "vi". A value with
// blanks that does not itself name an executable file is split into words, so
// "code --wait" runs "code" with "--wait"; nothing goes through a shell.
std::vector<std::string> editorCommand(const EnvLookup& env);

std::unique_ptr<cmdline::Command> newConfigCommand(CLI& cli);

}  // namespace stashwick::cli
