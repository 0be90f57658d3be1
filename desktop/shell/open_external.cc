#include "open_external.h"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>

#include <algorithm>

namespace stashwick::desktop {

const std::vector<Opener>& openers() {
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
  auto isRestored = [](std::string_view entry) {
    return std::any_of(
        kRestoredVariables.begin(), kRestoredVariables.end(), [&](std::string_view name) {
          return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
        });
  };

  std::vector<std::string> result;
  for (const std::string& entry : environment) {
    if (!isRestored(entry)) result.push_back(entry);
  }
  for (std::string_view name : kRestoredVariables) {
    std::string saved = std::string(name) + "_ORIG";
    if (const std::string* entry = valueOf(saved)) {
      result.push_back(std::string(name) + "=" + entry->substr(saved.size() + 1));
    }
  }
  return result;
}

Status spawnDetached(const std::vector<std::string>& argv,
                     const std::vector<std::string>& environment) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Nothing of ours (the daemon's pipes, the display connection) goes along.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigaddset(&signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int status = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (status != 0) return fail(g_strerror(status));
  // Reap it when it ends; its exit status means nothing to us.
  g_child_watch_add(
      pid, [](GPid, gint, gpointer) {}, nullptr);
  return {};
}

Status openExternal(std::string_view url, const std::vector<std::string>& environment,
                    const Spawner& spawn) {
  if (Status valid = checkExternalUrl(url); !valid) return valid;
  std::vector<std::string> env = openerEnvironment(environment);
  Error last("no opener program is configured");
  for (const Opener& opener : openers()) {
    std::vector<std::string> argv{std::string(opener.program)};
    for (std::string_view arg : opener.fixedArgs) argv.emplace_back(arg);
    argv.emplace_back(url);
    Status started = spawn(argv, env);
    if (started) return {};
    last = Error(std::string(opener.program) + ": " + started.error().message());
  }
  return fail(last);
}

void registerOpenExternal(CommandRegistry& registry) {
  registry.add("open_external", [](const CommandContext&, const Json& args, CommandReply reply) {
    Result<std::string> url = stringArg("open_external", args, "url");
    if (!url) return reply(std::unexpected(url.error()));
    std::vector<std::string> environment;
    char** own = g_get_environ();
    for (char** entry = own; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    g_strfreev(own);
    Status opened = openExternal(*url, environment, spawnDetached);
    if (!opened) return reply(std::unexpected(opened.error()));
    reply(Json(nullptr));
  });
}

}  // namespace stashwick::desktop
