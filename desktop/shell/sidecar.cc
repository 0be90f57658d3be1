/*
 * Keeps one backend daemon available for the window. ensureDaemon queues a callback and probes the
 * health URL; decide then accepts a daemon that answers, gives up on a foreign answer, or spawns
 * the backend found beside the executable. A spawned child's output is relayed and remembered, a
 * repeating probe marks it running once it answers, and its end is recorded. Waiter callbacks run
 * once a decision has been made, not when the daemon answers; status() reports the state with the
 * child's last output line.
 */
#include "sidecar.h"

#include <string.h>

#include <cctype>
#include <filesystem>

#include "base/text.h"

namespace stashwick::desktop {

namespace {

// A daemon that answers does so in milliseconds, and a refused connection is
// known at once. The bound is wall time, though, and the main loop is busy
// building the window right after the check starts: leave room for that.
constexpr std::chrono::milliseconds kProbeBound{5000};
// How often we look whether our freshly started daemon answers yet.
constexpr guint kWatchIntervalMs = 200;

}  // namespace

BackendChildSlot::~BackendChildSlot() {
  if (child_ != nullptr) g_object_unref(child_);
}

// Replaces any child held before and keeps a reference of its own, under the mutex.
void BackendChildSlot::fill(GSubprocess* child) {
  std::lock_guard lock(mutex_);
  if (child_ != nullptr) g_object_unref(child_);
  child_ = G_SUBPROCESS(g_object_ref(child));
}

bool BackendChildSlot::filled() {
  std::lock_guard lock(mutex_);
  return child_ != nullptr;
}

Result<std::string> sidecarPathFor(std::string_view exePath, std::string_view name) {
  std::filesystem::path exe(exePath);
  // Rejects a relative path or one with no directory and file part. "/" fails the parent test,
  // while "/opt/app/stashwick" with name "stashwick-backend" gives "/opt/app/stashwick-backend".
  if (!exe.is_absolute() || !exe.has_parent_path() || exe.parent_path() == exe ||
      !exe.has_filename()) {
    return fail("the program's own path " + quote(exePath) + " has no parent directory");
  }
  return (exe.parent_path() / name).string();
}

Result<std::string> sidecarPath(std::string_view name) {
  GError* error = nullptr;
  // On Linux this link names the running executable itself, so the backend is found beside the
  // real file, not beside a symlink to it.
  char* exe = g_file_read_link("/proc/self/exe", &error);
  if (exe == nullptr) {
    // The message is copied before the GError is freed.
    Error failure("cannot determine the program's own path: " + std::string(error->message));
    g_error_free(error);
    return fail(failure);
  }
  Result<std::string> path = sidecarPathFor(exe, name);
  g_free(exe);
  return path;
}

nlohmann::json toJson(const SidecarStatus& status) {
  return {
      {"state", status.state},
      {"reason", status.reason},
      {"exit_code", status.exitCode ? nlohmann::json(*status.exitCode) : nlohmann::json(nullptr)}};
}

std::string withoutTimestamp(std::string_view line) {
  line = trimSpace(line);
  // "2026-12-17T05:00:00Z text" or "2026-12-17T05:00:00.123+01:00 text"
  size_t space = line.find(' ');
  std::string_view first = line.substr(0, space);
  // A first word is taken as a stamp when it is at least 20 characters long, starts with a digit,
  // and has '-' at 4 and 7 and 'T' at 10.
  bool stamped = first.size() >= 20 && first[4] == '-' && first[7] == '-' && first[10] == 'T' &&
                 std::isdigit(static_cast<unsigned char>(first[0]));
  // A stamp with nothing after it is kept as the whole line.
  if (stamped && space != std::string_view::npos) line = trimSpace(line.substr(space + 1));
  return std::string(line);
}

DaemonSupervisor::DaemonSupervisor(const AppConfig& config, RelayWriter write, Probe probe)
    : config_(config), write_(std::move(write)), probe_(std::move(probe)) {}

void DaemonSupervisor::start() {
  ensureDaemon([] {});
}

void DaemonSupervisor::ensureDaemon(std::function<void()> done) {
  waiters_.push_back(std::move(done));
  // A probe is already in flight; this waiter is answered with the others when it completes.
  if (deciding_) return;
  // A child of ours is still alive, so no probe is made, and every queued waiter runs now.
  if (childAlive_) return finishWaiters();
  // Set before the probe call, so a probe that answers synchronously still sees a consistent
  // state.
  deciding_ = true;
  status_ = {.state = "starting", .reason = "looking for a running daemon"};
  std::string url(config_.daemonHealthUrl);
  probe_(url, kProbeBound, [this](ProbeResult probe) { decide(probe); });
}

void DaemonSupervisor::decide(const ProbeResult& probe) {
  deciding_ = false;
  std::string address(config_.daemonAddress);
  switch (probe.outcome) {
    case ProbeResult::Outcome::kAnswered:
      status_ = {.state = "external",
                 .reason = "a daemon already answers on " + address + "; none was started"};
      write_("[backend] a daemon already answers on " + address + "; using it\n");
      break;
    case ProbeResult::Outcome::kForeign:
      status_ = {.state = "failed",
                 .reason = address + " is taken by a program that does not answer as the daemon " +
                           "(HTTP " + std::to_string(probe.httpStatus) + ")"};
      write_("[backend] " + status_.reason + "; no daemon started\n");
      break;
    case ProbeResult::Outcome::kNothing:
      // Waiters run right after a spawn, while the new daemon is still "starting" or has "failed".
      spawn();
      break;
  }
  finishWaiters();
}

void DaemonSupervisor::finishWaiters() {
  // The list is moved out first, so a waiter that calls ensureDaemon adds to a fresh list instead
  // of the one being iterated.
  std::vector<std::function<void()>> waiters = std::move(waiters_);
  waiters_.clear();
  for (auto& waiter : waiters) waiter();
}

Result<std::string> DaemonSupervisor::backendPath() const {
  return sidecarPath(config_.sidecarName);
}

void DaemonSupervisor::spawn() {
  Result<std::string> path = backendPath();
  if (!path) {
    status_ = {.state = "failed",
               .reason = "failed to create sidecar command: " + path.error().message()};
    write_("[backend] " + status_.reason + "\n");
    return;
  }

  GSubprocessLauncher* launcher = g_subprocess_launcher_new(
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                    G_SUBPROCESS_FLAGS_STDERR_PIPE));
  // Marks the child as the window's own daemon; runBackendService removes this variable for its
  // runs.
  g_subprocess_launcher_setenv(launcher, "STASHWICK_MANAGED", "1", TRUE);
  const char* argv[] = {path->c_str(), nullptr};
  GError* error = nullptr;
  GSubprocess* child = g_subprocess_launcher_spawnv(launcher, argv, &error);
  g_object_unref(launcher);
  if (child == nullptr) {
    status_ = {.state = "failed",
               .reason = "failed to spawn daemon: " + std::string(error->message)};
    write_("[backend] " + status_.reason + "\n");
    g_error_free(error);
    return;
  }

  status_ = {.state = "starting", .reason = "the daemon was started and does not answer yet"};
  childAlive_ = true;
  // Forgets the previous child's output, so an old line is not shown for this one.
  lastOutput_.clear();
  slot_.fill(child);
  RelayWriter relay = [this](std::string_view text) {
    write_(text);
    noteOutput(text);
  };
  // Both streams share one writer, so lastOutput_ holds the last line from either.
  relayStream(g_subprocess_get_stdout_pipe(child), relay);
  relayStream(g_subprocess_get_stderr_pipe(child), relay);
  g_subprocess_wait_async(
      child, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<DaemonSupervisor*>(data);
        GSubprocess* ended = G_SUBPROCESS(source);
        g_subprocess_wait_finish(ended, result, nullptr);
        // Clearing this ends the health watch and lets the next ensureDaemon start a fresh probe.
        self->childAlive_ = false;
        SidecarStatus& status = self->status_;
        status.state = "exited";
        if (g_subprocess_get_if_exited(ended)) {
          status.exitCode = g_subprocess_get_exit_status(ended);
          status.reason = "the daemon exited with status " + std::to_string(*status.exitCode);
        } else if (g_subprocess_get_if_signaled(ended)) {
          int signal = g_subprocess_get_term_sig(ended);
          // glibc returns the name without "SIG", so 15 reads "signal 15 (SIGTERM)".
          const char* name = sigabbrev_np(signal);
          status.exitCode.reset();
          status.reason = "the daemon was ended by signal " + std::to_string(signal) +
                          (name != nullptr ? std::string(" (SIG") + name + ")" : "");
        }
      },
      this);
  // slot_ took its own reference in fill, so the one from spawnv is released here.
  g_object_unref(child);
  watchUntilAnswering();
}

// Our daemon counts as running once it answers the health check; until then,
// or until it ends, look again every little while.
void DaemonSupervisor::watchUntilAnswering() {
  // A one-shot timer that is re-armed only after a probe that did not answer, so probes never
  // overlap; with a 200 ms interval and a daemon slow to answer, the probes come that far apart.
  g_timeout_add(
      kWatchIntervalMs,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<DaemonSupervisor*>(data);
        if (!self->childAlive_) return G_SOURCE_REMOVE;
        std::string url(self->config_.daemonHealthUrl);
        self->probe_(url, kProbeBound, [self](ProbeResult probe) {
          // A result that arrives after the child ended or the state changed is discarded.
          if (!self->childAlive_ || self->status_.state != "starting") return;
          if (probe.outcome == ProbeResult::Outcome::kAnswered) {
            self->status_ = {.state = "running",
                             .reason = "the daemon started by this program answers"};
          } else {
            self->watchUntilAnswering();
          }
        });
        return G_SOURCE_REMOVE;
      },
      this);
}

void DaemonSupervisor::noteOutput(std::string_view text) {
  // Strips the relay's 10-character "[backend] " prefix before looking for a timestamp.
  if (text.starts_with("[backend] ")) text.remove_prefix(10);
  std::string line = withoutTimestamp(text);
  if (line.empty()) return;
  // Keeps at most 300 bytes and marks the cut with an ellipsis.
  if (line.size() > 300) line = line.substr(0, 300) + "…";
  lastOutput_ = line;
}

SidecarStatus DaemonSupervisor::status() const {
  SidecarStatus current = status_;
  // The last line is added only after the child exits, giving for example "the daemon exited with
  // status 1: <its last line>".
  if (current.state == "exited" && !lastOutput_.empty()) {
    current.reason += ": " + lastOutput_;
  }
  return current;
}

}  // namespace stashwick::desktop
