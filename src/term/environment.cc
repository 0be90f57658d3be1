/*
 * Builds variable lookups from the process environment or from a fixed map, and reads HOME through
 * either kind.
 */
#include "term/environment.h"

#include <cstdlib>

namespace stashwick {

EnvLookup processEnvironment() {
  return [](std::string_view name) -> std::optional<std::string> {
    // getenv needs a terminated name, so the view is copied into a string.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

EnvLookup fixedEnvironment(std::map<std::string, std::string, std::less<>> variables) {
  // The closure owns the moved map; std::less<> lets find take the view without building a string.
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return it->second;
  };
}

std::optional<std::string> homeDirectory(const EnvLookup& env) {
  auto home = env ? env("HOME") : std::nullopt;
  if (!home || home->empty()) return std::nullopt;
  return home;
}

}  // namespace stashwick
