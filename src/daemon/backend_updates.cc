// Release updates, simulated: the installed and latest versions, automatic updates, and the
// release binary served after its digest was checked.
#include "base/text.h"
#include "daemon/backend_areas.h"
#include "daemon/log.h"
#include "sys/files.h"
#include "sys/sha256.h"

namespace stashwick::daemon {
namespace {

// "1.2.10" > "1.2.9": dotted numbers compared part by part, a leading "v" ignored.
bool versionLess(std::string_view a, std::string_view b) {
  // Splits a version into numbers: each dot-separated part gives the value of its leading digits,
  // so "10-rc1" gives 10 and a part with no leading digit gives 0.
  auto parts = [](std::string_view v) {
    if (!v.empty() && (v.front() == 'v' || v.front() == 'V')) v.remove_prefix(1);
    std::vector<long> out;
    for (const std::string& p : split(v, ".")) {
      long n = 0;
      for (char c : p) {
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
      }
      out.push_back(n);
    }
    return out;
  };
  // Vectors compare element by element: {1,2,9} < {1,2,10} since 9 < 10, and a shorter prefix is
  // less, so "1.2" < "1.2.0".
  return parts(a) < parts(b);
}

}  // namespace

// Reads the stored automatic-update flag and the profile's channel fresh on each call, so
// setAutoUpdate can return it right after saving.
api::UpdateConfig UpdateArea::config() {
  api::UpdateConfig r;
  r.autoUpdate = core_.state().get().autoUpdate;
  r.channel = core_.profile().channel;
  return r;
}

Result<api::UpdateConfig> UpdateArea::setAutoUpdate(bool enabled) {
  // The flag is saved before the log line; if the save fails its error is returned and nothing is
  // logged.
  auto saved = core_.save([&](State& s) { s.autoUpdate = enabled; });
  if (!saved) return std::unexpected(saved.error());
  logLine(std::string("automatic updates ") + (enabled ? "enabled" : "disabled"));
  return config();
}

api::UpdateState UpdateArea::state() {
  SimulationProfile profile = core_.profile();
  State state = core_.state().get();
  api::UpdateState r;
  // An empty installedVersion means no simulated install has happened yet, so the daemon's own
  // version from its options is reported.
  r.currentVersion =
      state.installedVersion.empty() ? core_.options().version : state.installedVersion;
  r.autoUpdate = state.autoUpdate;
  r.channel = profile.channel;
  r.lastChecked = state.lastUpdateCheck;
  if (!profile.latestVersion.empty()) {
    r.latestVersion = profile.latestVersion;
    // Example: current "v1.4.2" and latest "1.5.0" give {1,4,2} < {1,5,0}, so an update is
    // available; an empty latestVersion leaves these fields at their defaults.
    r.updateAvailable = versionLess(r.currentVersion, profile.latestVersion);
    if (r.updateAvailable) r.releaseNotesUrl = profile.releaseNotesUrl;
  }
  if (!profile.torConnected) {
    r.lastError = "cannot reach the update site: Tor is not connected (simulated)";
  }
  return r;
}

api::UpdateState UpdateArea::check(bool install) {
  (void)core_.save([&](State& s) { s.lastUpdateCheck = currentTime(); });
  api::UpdateState r = state();
  // Installing only records the latest version as installed; the second state() then compares it
  // with itself, so updateAvailable becomes false.
  if (install && r.updateAvailable && r.lastError.empty()) {
    std::string version = r.latestVersion;
    (void)core_.save([&](State& s) { s.installedVersion = version; });
    logLine("simulated installation of release " + version);
    r = state();
  }
  return r;
}

Result<ReleaseArtifact> UpdateArea::releaseArtifact(const std::string& name) {
  if (name != "cli") {
    return std::unexpected(apiError(404, "NOT_FOUND", "no release artifact named " + quote(name)));
  }
  SimulationProfile profile = core_.profile();
  if (profile.releaseBinary.empty()) {
    return std::unexpected(
        apiError(404, "NOT_FOUND", "no release binary is available (simulation profile)"));
  }
  auto bytes = sys::readFile(profile.releaseBinary);
  if (!bytes) {
    return std::unexpected(apiError(502, "RELEASE_UNAVAILABLE",
                                    "cannot read the release binary: " + bytes.error().message()));
  }
  std::string digest = sys::sha256Hex(*bytes);
  // The bytes are served only when their SHA-256 hex digest equals the profile's published one;
  // that digest is returned with the bytes.
  if (digest != profile.releaseSha256) {
    logLine("refusing to serve the release binary " + profile.releaseBinary +
            ": its SHA-256 does not match the published digest");
    return std::unexpected(apiError(502, "RELEASE_UNVERIFIED",
                                    "the release binary does not match its published digest"));
  }
  return ReleaseArtifact{std::move(*bytes), std::move(digest)};
}

}  // namespace stashwick::daemon
