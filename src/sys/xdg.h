// Where the base directories of the XDG convention point, read the same way by
// the command line, the daemon and the desktop shell.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace stashwick::sys {

// A variable's value, or nullopt when it is not set.
using EnvGet = std::function<std::optional<std::string>(std::string_view name)>;

// The base directory an XDG variable names ("XDG_CONFIG_HOME", ...): its value
// when it is set and not empty (a relative value is taken as it stands, i.e.
// from the working directory), else $HOME/`homeFallback` (".config") when HOME
// is set and not empty, else nullopt. Every program of the project finds its
// files through this, so a file one of them writes is where another reads it.
std::optional<std::string> xdgBaseDir(const EnvGet& env, std::string_view variable,
                                      std::string_view homeFallback);

}  // namespace stashwick::sys
