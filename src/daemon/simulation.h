// Everything this daemon cannot do on one machine (Tor, the hosted backup server, payments,
// storage credentials, release updates) is simulated; a profile says what the simulation
// reports.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"

namespace stashwick::daemon {

struct SimulationProfile {
  bool torConnected = true;
  int64_t torBootstrapPct = 100;
  int64_t torCircuits = 3;
  bool serverConnected = true;
  std::string accountStatus = "active";
  double credits = 10;  // credits every account starts with
  // One backup per 23 hours, as the hosted service allows.
  bool backupRateLimit = false;
  // Seconds between the stages of a simulated payment (intent, underpaid, sufficient,
  // credited); a Monero payment is credited after two stages.
  int64_t paymentStepSeconds = 10;
  double xmrUsdRate = 150.05;
  double usdZarRate = 18.52;
  double ltcZarRate = 1523.40;
  bool s3Credentials = true;
  // Update offer: an empty version means the installed release is the newest.
  std::string latestVersion;
  std::string releaseNotesUrl;
  std::string channel = "stable";
  std::string releaseBinary;  // file served as the command line's release
  std::string releaseSha256;  // its expected digest; a file that differs is not served

  bool operator==(const SimulationProfile&) const = default;
};

// Parses a profile; members left out keep their defaults, unknown members are refused.
Result<SimulationProfile> parseSimulationProfile(std::string_view json);

// The profile in force, read again from its file whenever the file changes.
class Simulation {
 public:
  // An empty path uses the defaults.
  explicit Simulation(std::string path = {});

  // Reads the file once; a profile that cannot be read or parsed is an error.
  Status load();
  // The current profile. A file that turned bad keeps the last good profile (and says so in
  // the log once).
  SimulationProfile profile();

 private:
  std::string path_;
  std::mutex mutex_;
  SimulationProfile profile_;
  std::string loadedText_;
  std::string refusedText_;
};

}  // namespace stashwick::daemon
