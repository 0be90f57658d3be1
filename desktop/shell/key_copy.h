// "Save a copy…" of the account key file: which key files may be copied and
// how the copy is written (mode 0600, atomically, never over the key itself).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "command_registry.h"

namespace stashwick::desktop {

// Where key files may be read from: the user's configuration directory
// ($XDG_CONFIG_HOME, else ~/.config) and the daemon's configuration directory
// when STASHWICK_CONFIG_DIR names one.
std::vector<std::string> keySourceRoots();

// The key file's real path, when `source` names a regular file ending in
// ".pem" whose real path (every link followed) lies inside one of `roots`.
Result<std::string> checkKeySource(std::string_view source, const std::vector<std::string>& roots);

// Copies the checked key file to `destination` with mode 0600: written to a
// temporary file beside it, synced, then renamed over it. Refuses when the
// destination is the key file itself (the same file under any name).
Status copyKeyFile(const std::string& source, const std::string& destination);

// key:save_copy: a save dialog, then the copy. {"path": …} or {"cancelled": true}.
void registerKeyCommands(CommandRegistry& registry);

}  // namespace stashwick::desktop
