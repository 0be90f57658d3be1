// What a daemon says it only simulates (the reference daemon fakes Tor, the
// backup server, payments, storage credentials and updates; its backups are
// real). Commands that show such values mark them "(simulated)" so that a
// simulated Tor connection or balance never reads as a real one. A daemon
// that sends no "simulation" member changes nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.h"
#include "base/context.h"

namespace stashwick::cli {

class CLI;

struct Simulation {
  bool enabled = false;
  std::vector<std::string> simulated;  // "tor", "server", "payments", "credentials", "updates"
  std::string repositoryLocation;      // where backups really go, when the daemon says

  // Whether `feature` is simulated.
  bool covers(std::string_view feature) const;
  // "⚠ "-less warning text: "Network features are simulated by this daemon:
  // Tor, backup server, ... Backups are real, in <location>."
  std::string warningText() const;
};

// The simulation the status reply describes; disabled when it has none.
Simulation simulationOf(const api::StatusResponse& status);

// Asks the daemon's status for it; any failure counts as no simulation.
Simulation fetchSimulation(CLI& cli, const Context& ctx);

// "<text> (simulated)" when `simulated`, else the text.
std::string markSimulated(std::string_view text, bool simulated);

}  // namespace stashwick::cli
