/*
 * Opens an http or https URL in the user's browser by starting an external opener program.
 * openExternal rejects other schemes and prepares the environment for the child. It then tries
 * each opener in table order until one starts, and reports the last failure when none does. The
 * spawner is a parameter; the registered command passes spawnDetached.
 */
#include "open_external.h"

#include <glib.h>

#include <algorithm>

#include "sys/spawn.h"

namespace stashwick::desktop {

const std::vector<Opener>& openers() {
  // Tried in this order, with the fixed arguments placed before the URL, as in gio open followed
  // by the URL.
  static const std::vector<Opener> table{
      {"xdg-open", {}},
      {"gio", {"open"}},
      {"x-www-browser", {}},
  };
  return table;
}

Status checkExternalUrl(std::string_view url) {
  if (url.starts_with("http://") || url.starts_with("https://")) return {};
  return fail("refusing to open a non-http(s) URL");
}

std::vector<std::string> openerEnvironment(const std::vector<std::string>& environment) {
  auto valueOf = [&](std::string_view name) -> const std::string* {
    for (const std::string& entry : environment) {
      if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
        return &entry;
      }
    }
    return nullptr;
  };
  // An entry matches only by the exact name followed by '=', so a variable named NAMEX is not
  // taken for NAME.
  auto isRestored = [](std::string_view entry) {
    return std::any_of(
        kRestoredVariables.begin(), kRestoredVariables.end(), [&](std::string_view name) {
          return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
        });
  };

  std::vector<std::string> result;
  for (const std::string& entry : environment) {
    // Every restored variable is dropped first, so one with no saved _ORIG value ends up unset.
    if (!isRestored(entry)) result.push_back(entry);
  }
  for (std::string_view name : kRestoredVariables) {
    std::string saved = std::string(name) + "_ORIG";
    if (const std::string* entry = valueOf(saved)) {
      // For a restored variable NAME, an entry NAME_ORIG=v becomes NAME=v; the _ORIG entries
      // themselves are kept.
      result.push_back(std::string(name) + "=" + entry->substr(saved.size() + 1));
    }
  }
  return result;
}

Status spawnDetached(const std::vector<std::string>& argv,
                     const std::vector<std::string>& environment) {
  // Started through an intermediate process that exits at once: nothing to reap here.
  auto started = sys::spawnDetached(sys::Command{argv, environment}, -1);
  if (!started) return fail(started.error());
  return {};
}

Status openExternal(std::string_view url, const std::vector<std::string>& environment,
                    const Spawner& spawn) {
  if (Status valid = checkExternalUrl(url); !valid) return valid;
  std::vector<std::string> env = openerEnvironment(environment);
  // This message is reported only when the opener table is empty.
  Error last("no opener program is configured");
  for (const Opener& opener : openers()) {
    std::vector<std::string> argv{std::string(opener.program)};
    for (std::string_view arg : opener.fixedArgs) argv.emplace_back(arg);
    argv.emplace_back(url);
    Status started = spawn(argv, env);
    // Success means the program started, not that it managed to open the URL.
    if (started) return {};
    // Each failure replaces the one before it, so only the last opener's error reaches the page.
    last = Error(std::string(opener.program) + ": " + started.error().message());
  }
  return fail(last);
}

void registerOpenExternal(CommandRegistry& registry) {
  registry.add("open_external", [](const CommandContext&, const Json& args, CommandReply reply) {
    Result<std::string> url = stringArg("open_external", args, "url");
    if (!url) return reply(std::unexpected(url.error()));
    std::vector<std::string> environment;
    // The process's own environment is copied, so openerEnvironment can adjust the child's copy
    // without touching this process.
    char** own = g_get_environ();
    for (char** entry = own; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    g_strfreev(own);
    Status opened = openExternal(*url, environment, spawnDetached);
    if (!opened) return reply(std::unexpected(opened.error()));
    reply(Json(nullptr));
  });
}

}  // namespace stashwick::desktop
