// open_external: opens a web address in the user's browser through the first
// desktop opener program that starts.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "command_registry.h"

namespace stashwick::desktop {

// A self-contained package may point these at its own copies; the browser gets
// the user's values back (saved as NAME_ORIG) or none at all.
inline constexpr std::array<std::string_view, 18> kRestoredVariables = {
    "LD_LIBRARY_PATH",
    "LD_PRELOAD",
    "GTK_PATH",
    "GTK_EXE_PREFIX",
    "GTK_DATA_PREFIX",
    "GTK_IM_MODULE_FILE",
    "GDK_PIXBUF_MODULE_FILE",
    "GDK_PIXBUF_MODULEDIR",
    "GIO_MODULE_DIR",
    "GIO_EXTRA_MODULES",
    "GSETTINGS_SCHEMA_DIR",
    "QT_PLUGIN_PATH",
    "QT_QPA_PLATFORM_PLUGIN_PATH",
    "FONTCONFIG_FILE",
    "FONTCONFIG_PATH",
    "PYTHONPATH",
    "PYTHONHOME",
    "PERLLIB",
};

struct Opener {
  std::string_view program;
  std::vector<std::string_view> fixedArgs;
};

// Tried in order; the address is appended as the last argument.
const std::vector<Opener>& openers();

// Only web addresses leave the program: "http://" or "https://", exactly.
Status checkExternalUrl(std::string_view url);

// The opener's environment ("NAME=VALUE" entries) made from ours.
std::vector<std::string> openerEnvironment(const std::vector<std::string>& environment);

// Starts argv with the environment without waiting for it; the error says why it
// could not be started.
using Spawner = std::function<Status(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& environment)>;

// Starts the detached opener (sys::spawnDetached) with all three standard
// streams on /dev/null, in a session of its own.
Status spawnDetached(const std::vector<std::string>& argv,
                     const std::vector<std::string>& environment);

Status openExternal(std::string_view url, const std::vector<std::string>& environment,
                    const Spawner& spawn);

// Registers "open_external" ({"url": text} → null, or the failure text).
void registerOpenExternal(CommandRegistry& registry);

}  // namespace stashwick::desktop
