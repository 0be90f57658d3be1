/*
 * Resolves an XDG base directory through an injected variable lookup, falling back to a path under
 * HOME.
 */
#include "sys/xdg.h"

namespace stashwick::sys {

std::optional<std::string> xdgBaseDir(const EnvGet& env, std::string_view variable,
                                      std::string_view homeFallback) {
  if (!env) return std::nullopt;
  // An empty value counts as unset, so HOME decides.
  if (auto value = env(variable); value && !value->empty()) return value;
  auto home = env("HOME");
  if (!home || home->empty()) return std::nullopt;
  std::string dir = *home;
  dir += '/';
  dir += homeFallback;
  return dir;
}

}  // namespace stashwick::sys
