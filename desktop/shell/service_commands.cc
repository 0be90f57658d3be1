/*
 * Runs "<backend> service <action>" as a subprocess with captured output and a time limit, then
 * turns its output into results. The status action's text is parsed into a ServiceState, and
 * serviceStatusJson words that state for the page. ServiceCommands chains install/start or
 * uninstall with a busy flag, so only one change runs at a time; after an uninstall it has the
 * supervisor ensure a daemon. The registered commands also expose the supervisor's sidecar status
 * and retry.
 */
#include "service_commands.h"

#include <memory>
#include <sstream>

#include "base/text.h"

namespace stashwick::desktop {
namespace {

// systemctl may wait for the daemon to stop or start; more than this is a hang.
constexpr guint kServiceRunLimitSeconds = 90;

// "Key:   value" lines of the status action.
std::string field(const std::string& text, std::string_view key) {
  // Matches the key case-insensitively and needs the colon right after it: for key "Active", the
  // line "  active:   inactive" gives "inactive". An absent key gives "".
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::string_view view = trimSpace(line);
    if (view.size() > key.size() && toLower(view.substr(0, key.size())) == toLower(key) &&
        view[key.size()] == ':') {
      return std::string(trimSpace(view.substr(key.size() + 1)));
    }
  }
  return "";
}

bool says(const ServiceRun& run, std::string_view text) {
  // Both streams are searched, so a phrase counts wherever the backend printed it.
  return run.err.find(text) != std::string::npos || run.out.find(text) != std::string::npos;
}

}  // namespace

std::string serviceFailure(const ServiceRun& run) {
  // A start failure or timeout message outranks anything the process printed.
  if (!run.failure.empty()) return run.failure;
  std::string message;
  // Standard error is used first; standard output is read only when standard error gave no text.
  for (const std::string* text : {&run.err, &run.out}) {
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
      std::string_view view = trimSpace(line);
      // Only one leading "Error: " per trimmed line is removed. For example, "Error: systemd is
      // not running.\nRun it with --user\n" becomes "systemd is not running. Run it with --user".
      if (view.starts_with("Error: ")) view.remove_prefix(7);
      if (view.empty()) continue;
      if (!message.empty()) message += ' ';
      message += view;
    }
    if (!message.empty()) break;
  }
  if (message.empty()) {
    message = "stashwick-backend service " + run.action + " failed with status " +
              std::to_string(run.exitStatus);
  }
  return toValidUtf8(message);
}

bool alreadyInstalled(const ServiceRun& run) {
  // A nonzero status is required, so a successful run that merely mentions the phrase is not taken
  // as "nothing to do".
  return run.exitStatus != 0 && says(run, "already installed");
}

bool notInstalled(const ServiceRun& run) {
  return run.exitStatus != 0 && says(run, "service is not installed");
}

Result<ServiceState> serviceStateFrom(const ServiceRun& run) {
  ServiceState state;
  if (run.exitStatus == 0) {
    std::string service = field(run.out, "Service");
    // A zero exit without a Service field that starts with "installed" is treated as output this
    // parser does not know, not as "not installed".
    if (!service.starts_with("installed")) {
      return fail("stashwick-backend service status gave an answer this program does not know: " +
                  quote(trimSpace(run.out)));
    }
    state.installed = true;
    // "installed (user, /home/u/.config/systemd/user/stashwick-backend.service)"
    if (size_t open = service.find('('), close = service.rfind(')');
        open != std::string::npos && close != std::string::npos && close > open) {
      std::string inside = service.substr(open + 1, close - open - 1);
      size_t comma = inside.find(", ");
      state.scope = inside.substr(0, comma);
      // Without ", " the whole parenthesised text becomes the scope and unitFile stays empty.
      if (comma != std::string::npos) state.unitFile = inside.substr(comma + 2);
    }
    state.enabled = field(run.out, "Enabled").starts_with("enabled");
    state.active = field(run.out, "Active") == "active";
    return state;
  }
  // A not-installed answer is a normal state: available stays true and every flag stays false.
  if (notInstalled(run)) return state;
  // Only checked when the run itself completed; a timeout or start failure goes to the error
  // below.
  if (run.failure.empty() && says(run, "systemd is not running")) {
    state.available = false;
    std::string first = serviceFailure(run);
    // Keep the reason, not the advice for the command line that follows it.
    if (size_t end = first.find(". "); end != std::string::npos) first = first.substr(0, end + 1);
    state.reason = first;
    return state;
  }
  return fail(serviceFailure(run));
}

nlohmann::json serviceStatusJson(const ServiceState& state, const SidecarStatus& sidecar) {
  // Counts as the window's own daemon only while it is starting or running; "external", "failed"
  // and "exited" do not.
  bool ownDaemon = sidecar.state == "running" || sidecar.state == "starting";
  std::string detail;
  if (!state.available) {
    detail = state.reason + " Backups run only while a daemon runs";
    detail +=
        ownDaemon ? ", here the one this window started: they stop when the window closes." : ".";
  } else if (!state.installed) {
    detail = "The background service is not installed";
    detail += ownDaemon ? "; backups run only while this window is open." : ".";
  } else {
    // With scope "user" and a unit file, this reads " as a user service (<unit file>)".
    std::string where = state.scope.empty() ? "" : " as a " + state.scope + " service";
    if (!state.unitFile.empty()) where += " (" + state.unitFile + ")";
    detail = "The background service is installed" + where;
    if (state.active) {
      detail += " and running; backups go on when the window is closed.";
    } else {
      detail += state.enabled ? " and enabled, but not running now." : ", but disabled.";
      if (ownDaemon && state.enabled) {
        detail +=
            " The daemon this window started holds the daemon's address until the window "
            "closes; the service takes over then.";
      }
    }
  }
  return {{"installed", state.installed},
          {"enabled", state.enabled},
          {"active", state.active},
          {"available", state.available},
          {"detail", detail}};
}

namespace {

// Heap-owned for the duration of one run; onCommunicated frees it after calling done.
struct RunningService {
  ServiceRun run;
  GSubprocess* process = nullptr;
  guint timer = 0;
  ServiceRunDone done;
};

std::string bytesText(GBytes* bytes) {
  if (bytes == nullptr) return "";
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return std::string(data, size);
}

void onCommunicated(GObject* source, GAsyncResult* result, gpointer data) {
  auto* running = static_cast<RunningService*>(data);
  GBytes* out = nullptr;
  GBytes* err = nullptr;
  GError* error = nullptr;
  if (g_subprocess_communicate_finish(G_SUBPROCESS(source), result, &out, &err, &error)) {
    running->run.out = bytesText(out);
    running->run.err = bytesText(err);
    // When the timer has already set failure, the exit status is not read and exitStatus stays -1.
    if (running->run.failure.empty()) {
      if (g_subprocess_get_if_exited(running->process)) {
        running->run.exitStatus = g_subprocess_get_exit_status(running->process);
      } else {
        running->run.failure =
            "stashwick-backend service " + running->run.action + " was ended by a signal";
      }
    }
  } else if (running->run.failure.empty()) {
    running->run.failure = "cannot read the output of stashwick-backend service " +
                           running->run.action + ": " + error->message;
  }
  g_clear_error(&error);
  if (out != nullptr) g_bytes_unref(out);
  if (err != nullptr) g_bytes_unref(err);
  // The timer is removed before the process reference is dropped, because its callback uses the
  // process; the timer callback zeroes timer, so a source that already fired is not removed twice.
  if (running->timer != 0) g_source_remove(running->timer);
  g_object_unref(running->process);
  // The unique_ptr deletes the record after done returns, even if done throws.
  std::unique_ptr<RunningService> owned(running);
  owned->done(std::move(owned->run));
}

}  // namespace

void runBackendService(const std::string& backend, const std::string& action, ServiceRunDone done) {
  ServiceRun run{.action = action};
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
      G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
  // These runs manage the service; they are not our managed daemon.
  g_subprocess_launcher_unsetenv(launcher, "STASHWICK_MANAGED");
  const char* argv[] = {backend.c_str(), "service", action.c_str(), nullptr};
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_launcher_spawnv(launcher, argv, &error);
  g_object_unref(launcher);
  if (process == nullptr) {
    run.failure = "cannot run " + backend + ": " + error->message;
    g_error_free(error);
    // On a start failure, done runs synchronously, before runBackendService returns.
    done(std::move(run));
    return;
  }
  auto* running =
      new RunningService{.run = std::move(run), .process = process, .done = std::move(done)};
  running->timer = g_timeout_add_seconds(
      kServiceRunLimitSeconds,
      +[](gpointer data) -> gboolean {
        auto* running = static_cast<RunningService*>(data);
        running->timer = 0;
        running->run.failure = "stashwick-backend service " + running->run.action +
                               " did not finish within " + std::to_string(kServiceRunLimitSeconds) +
                               " seconds; stopped it";
        // GLib's force_exit kills the process, so the pending communicate completes and
        // onCommunicated reports the failure set here.
        g_subprocess_force_exit(running->process);
        return G_SOURCE_REMOVE;
      },
      running);
  g_subprocess_communicate_async(process, nullptr, nullptr, onCommunicated, running);
}

namespace {

// One change of the service at a time: a second click must not interleave an
// uninstall with an install.
struct ServiceCommands {
  DaemonSupervisor& daemon;
  bool busy = false;

  // Runs `actions` one after the other; a failed one ends the chain with its
  // message unless `tolerated` says there was nothing to do.
  void chain(const std::string& backend, std::vector<std::string> actions,
             std::function<bool(const ServiceRun&)> tolerated, std::function<void(Status)> done) {
    // An empty list is success; done is returned directly to end the recursion.
    if (actions.empty()) return done({});
    std::string action = actions.front();
    actions.erase(actions.begin());
    runBackendService(backend, action,
                      [this, backend, actions, tolerated, done](ServiceRun run) mutable {
                        // Any nonzero status, including the -1 of a timeout or start failure, ends
                        // the chain unless tolerated. For example, on enable, an install that
                        // fails with "already installed" still goes on to start.
                        if (run.exitStatus != 0 && !tolerated(run)) {
                          return done(fail(serviceFailure(run)));
                        }
                        chain(backend, std::move(actions), tolerated, done);
                      });
  }

  void answerStatus(const std::string& backend, const CommandReply& reply) {
    runBackendService(backend, "status", [this, reply](ServiceRun run) {
      Result<ServiceState> state = serviceStateFrom(run);
      // An unknown status answer is passed to the page as an error instead of a guessed state.
      if (!state) return reply(std::unexpected(state.error()));
      reply(serviceStatusJson(*state, daemon.status()));
    });
  }

  Result<std::string> backend() {
    Result<std::string> path = daemon.backendPath();
    if (!path) return wrap("cannot find stashwick-backend beside this program", path.error());
    return path;
  }

  void status(const CommandReply& reply) {
    Result<std::string> path = backend();
    if (!path) return reply(std::unexpected(path.error()));
    answerStatus(*path, reply);
  }

  void enable(const CommandReply& reply) {
    Result<std::string> path = backend();
    if (!path) return reply(std::unexpected(path.error()));
    // Checked after the path lookup, so a missing backend is reported even while a change runs.
    if (busy) return reply(fail("the background service is being changed already"));
    busy = true;
    chain(*path, {"install", "start"}, alreadyInstalled, [this, path = *path, reply](Status done) {
      // Cleared before the follow-up status run, which changes nothing.
      busy = false;
      if (!done) {
        return reply(wrap("cannot turn on background backups", done.error()));
      }
      answerStatus(path, reply);
    });
  }

  void disable(const CommandReply& reply) {
    Result<std::string> path = backend();
    if (!path) return reply(std::unexpected(path.error()));
    if (busy) return reply(fail("the background service is being changed already"));
    busy = true;
    chain(*path, {"uninstall"}, notInstalled, [this, path = *path, reply](Status done) {
      if (!done) {
        // On failure, busy is cleared here; on success, it stays set until ensureDaemon has
        // finished.
        busy = false;
        return reply(wrap("cannot turn off background backups", done.error()));
      }
      // The service's daemon has gone; without one of ours the window would
      // have none left.
      daemon.ensureDaemon([this, path, reply] {
        busy = false;
        answerStatus(path, reply);
      });
    });
  }
};

}  // namespace

void registerServiceCommands(CommandRegistry& registry, DaemonSupervisor& daemon) {
  // The handlers share one ServiceCommands through the shared_ptr, so its busy flag covers enable
  // and disable together.
  auto commands = std::make_shared<ServiceCommands>(ServiceCommands{.daemon = daemon});
  registry.add("service:status", [commands](const CommandContext&, const Json&,
                                            CommandReply reply) { commands->status(reply); });
  registry.add("service:enable", [commands](const CommandContext&, const Json&,
                                            CommandReply reply) { commands->enable(reply); });
  registry.add("service:disable", [commands](const CommandContext&, const Json&,
                                             CommandReply reply) { commands->disable(reply); });
  // The daemon is captured by reference, so the supervisor must outlive these handlers.
  registry.add("sidecar:status", [&daemon](const CommandContext&, const Json&, CommandReply reply) {
    reply(toJson(daemon.status()));
  });
  // Retry on the page's connection error: start our daemon again when it has
  // ended (or use one that answers by now), then say where things stand.
  registry.add("sidecar:retry", [&daemon](const CommandContext&, const Json&, CommandReply reply) {
    daemon.ensureDaemon([&daemon, reply] { reply(toJson(daemon.status())); });
  });
}

}  // namespace stashwick::desktop
