// The backend daemon the program works with: one that already answers on the
// daemon's address (the background service, or one started from the command
// line), or else our own managed child (the sidecar), whose fate the page can
// ask for.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_config.h"
#include "base/error.h"
#include "daemon_probe.h"
#include "output_relay.h"

namespace stashwick::desktop {

// Holds the running daemon. Keeping the process object keeps the write end of
// the daemon's standard input open until we exit, which is how the daemon
// learns that we are gone.
class BackendChildSlot {
 public:
  BackendChildSlot() = default;
  BackendChildSlot(const BackendChildSlot&) = delete;
  BackendChildSlot& operator=(const BackendChildSlot&) = delete;
  ~BackendChildSlot();

  void fill(GSubprocess* child);  // takes a reference
  bool filled();

 private:
  std::mutex mutex_;
  GSubprocess* child_ = nullptr;
};

// The daemon's path: `name` in the directory of the executable at `exePath`.
Result<std::string> sidecarPathFor(std::string_view exePath, std::string_view name);

// The directory of the running program, from /proc/self/exe, joined with `name`.
Result<std::string> sidecarPath(std::string_view name);

// What became of the daemon, as sidecar:status reports it.
struct SidecarStatus {
  // "none" (not decided yet), "starting" (looking for a daemon, or ours does not
  // answer yet), "running" (ours answers), "external" (another daemon answered,
  // none of ours started), "exited" (ours ended), "failed" (ours could not start).
  std::string state = "none";
  std::string reason;
  std::optional<int> exitCode;
};

nlohmann::json toJson(const SidecarStatus& status);

// A daemon log line without its leading timestamp, for showing as a reason.
std::string withoutTimestamp(std::string_view line);

class DaemonSupervisor {
 public:
  using Probe = std::function<void(const std::string& url, std::chrono::milliseconds, ProbeDone)>;

  DaemonSupervisor(const AppConfig& config, RelayWriter write, Probe probe = probeDaemon);
  DaemonSupervisor(const DaemonSupervisor&) = delete;
  DaemonSupervisor& operator=(const DaemonSupervisor&) = delete;

  // The setup hook: when a daemon already answers on the daemon's address, use
  // it; otherwise start ours with no arguments, STASHWICK_MANAGED=1 and three
  // pipes, and relay its output. Never fails and never blocks: problems end up
  // in the status and, prefixed with "[backend] ", on standard error.
  void start();

  // The same decision again (after the background service was removed): when
  // no daemon of ours runs and nothing answers, start ours. `done` runs once
  // decided.
  void ensureDaemon(std::function<void()> done);

  SidecarStatus status() const;
  bool ownDaemonRunning() const { return childAlive_; }

  // The daemon executable beside the program.
  Result<std::string> backendPath() const;

 private:
  void decide(const ProbeResult& probe);
  void spawn();
  void watchUntilAnswering();
  void noteOutput(std::string_view text);
  void finishWaiters();

  const AppConfig& config_;
  RelayWriter write_;
  Probe probe_;
  BackendChildSlot slot_;
  SidecarStatus status_;
  std::string lastOutput_;
  bool childAlive_ = false;
  bool deciding_ = false;
  std::vector<std::function<void()>> waiters_;
};

}  // namespace stashwick::desktop
