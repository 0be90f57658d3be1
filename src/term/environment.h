// Environment variables behind a function, so tests and in-process runs can
// hand in their own instead of the process's.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace stashwick {

// The value of a variable, or nullopt when it is not set (set but empty is "").
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Reads the real process environment.
EnvLookup processEnvironment();

// A fixed set of variables; everything else is unset.
EnvLookup fixedEnvironment(std::map<std::string, std::string, std::less<>> variables);

// $HOME when it is set and non-empty, else nullopt.
std::optional<std::string> homeDirectory(const EnvLookup& env);

}  // namespace stashwick
