// Background backups: the daemon's own user service, installed, started and
// removed through "stashwick-backend service ..." beside the program, and
// the page's commands service:status, service:enable and service:disable.
#pragma once

#include <functional>
#include <string>

#include "command_registry.h"
#include "sidecar.h"

namespace stashwick::desktop {

// One run of "stashwick-backend service <action>".
struct ServiceRun {
  std::string action;
  int exitStatus = -1;  // -1: it did not run to its end (see failure)
  std::string out;
  std::string err;
  std::string failure;  // could not be started, or was stopped for taking too long
};

struct ServiceState {
  bool available = true;  // the service can be managed here (systemd runs)
  bool installed = false;
  bool enabled = false;
  bool active = false;
  std::string scope;     // "user" or "system", when installed
  std::string unitFile;  // when installed
  std::string reason;    // why it is not available
};

// The state from a run of the "status" action; an error when the run says
// nothing we understand.
Result<ServiceState> serviceStateFrom(const ServiceRun& run);

// What a failed run said, as one line without "Error: " prefixes.
std::string serviceFailure(const ServiceRun& run);

// Whether a failed run of install/uninstall means there is nothing to do.
bool alreadyInstalled(const ServiceRun& run);
bool notInstalled(const ServiceRun& run);

// {"installed", "enabled", "active", "available", "detail"}; the detail says in
// words what it means for backups, given what the program's own daemon does.
nlohmann::json serviceStatusJson(const ServiceState& state, const SidecarStatus& sidecar);

using ServiceRunDone = std::function<void(ServiceRun)>;

// Runs "<backend> service <action>" on the main loop, its output captured,
// bounded in time; `done` runs once.
void runBackendService(const std::string& backend, const std::string& action, ServiceRunDone done);

void registerServiceCommands(CommandRegistry& registry, DaemonSupervisor& daemon);

}  // namespace stashwick::desktop
