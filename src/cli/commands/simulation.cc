/*
 * Turns the daemon's status reply into a Simulation and words it for users. simulationOf reads the
 * optional "simulation" and "repository" JSON members and skips any member of the wrong type.
 * fetchSimulation wraps a status call around it. covers, warningText and markSimulated are what
 * commands use to label values.
 */
#include "cli/commands/simulation.h"

#include <algorithm>

#include "base/text.h"
#include "cli/cli.h"
#include "client/client.h"

namespace stashwick::cli {

namespace {

// Maps a feature key to the words that warningText prints.
std::string featureName(const std::string& feature) {
  if (feature == "tor") return "Tor";
  if (feature == "server") return "backup server";
  if (feature == "credentials") return "storage credentials";
  return feature;  // "payments", "updates", and whatever a newer daemon adds
}

}  // namespace

bool Simulation::covers(std::string_view feature) const {
  // A disabled simulation covers nothing; simulationOf leaves the list empty in that case anyway.
  return enabled && std::ranges::find(simulated, feature) != simulated.end();
}

std::string Simulation::warningText() const {
  std::vector<std::string> names;
  for (const std::string& feature : simulated) names.push_back(featureName(feature));
  std::string text = "Network features are simulated by this daemon";
  // Example: simulated {"tor", "payments"} with location "/srv/repo" gives "Network features are
  // simulated by this daemon: Tor, payments. Backups are real, in /srv/repo."
  if (!names.empty()) text += ": " + join(names, ", ");
  text += ". Backups are real";
  if (!repositoryLocation.empty()) text += ", in " + repositoryLocation;
  return text + ".";
}

Simulation simulationOf(const api::StatusResponse& status) {
  Simulation out;
  if (!status.simulation || !status.simulation->is_object()) return out;
  const api::Json& simulation = *status.simulation;
  auto enabled = simulation.find("enabled");
  // Only a JSON true enables it. A missing member, false, or a non-boolean such as "yes" leaves it
  // disabled, and then the list and location are not read.
  out.enabled = enabled != simulation.end() && enabled->is_boolean() && enabled->get<bool>();
  if (!out.enabled) return out;
  if (auto list = simulation.find("simulated"); list != simulation.end() && list->is_array()) {
    for (const api::Json& item : *list) {
      // Non-string items are skipped, so one bad item does not spoil the whole reply.
      if (item.is_string()) out.simulated.push_back(item.get<std::string>());
    }
  }
  if (status.repository && status.repository->is_object()) {
    auto location = status.repository->find("location");
    if (location != status.repository->end() && location->is_string()) {
      out.repositoryLocation = location->get<std::string>();
    }
  }
  return out;
}

Simulation fetchSimulation(CLI& cli, const Context& ctx) {
  auto status = cli.client().Status(ctx);
  // A failed status call yields a default, disabled Simulation, so callers mark nothing.
  if (!status) return {};
  return simulationOf(*status);
}

std::string markSimulated(std::string_view text, bool simulated) {
  std::string out(text);
  if (simulated) out += " (simulated)";
  return out;
}

}  // namespace stashwick::cli
