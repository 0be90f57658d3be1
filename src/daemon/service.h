// Registration of the daemon as a systemd service ("stashwick-backend service ...").
#pragma once

#include <ostream>
#include <string>

#include "daemon/options.h"

namespace stashwick::daemon {

inline constexpr const char* kUnitName = "stashwick-backend.service";

// Where the service lives; the defaults come from the environment, tests point it elsewhere.
struct ServiceSetup {
  std::string systemdRunDir = "/run/systemd/system";  // exists while systemd runs
  std::string userUnitDir;                            // $XDG_CONFIG_HOME/systemd/user
  std::string systemUnitDir = "/etc/systemd/system";
  std::string executable;  // the daemon executable the unit starts
  std::string systemctl = "systemctl";
  std::string loginctl = "loginctl";
  std::string user;  // for lingering of user services
  bool root = false;
};

Result<ServiceSetup> defaultServiceSetup(const Environment& env);

// The unit file's text for the executable.
std::string unitText(const std::string& executable, bool system);

// Runs one action, talking to the user on `out` and `err`; returns the exit status.
int runServiceAction(const ServiceOptions& options, const ServiceSetup& setup, std::ostream& out,
                     std::ostream& err);

}  // namespace stashwick::daemon
