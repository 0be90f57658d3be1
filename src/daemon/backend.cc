/*
 * Starts and stops the daemon around the shared core. open() opens the core, starts the scheduler,
 * logs the engine and locations, and after an unclean stop queues an unlock. close() stops the
 * scheduler and snapshot indexing before the core.
 */
#include "daemon/backend.h"

#include "daemon/log.h"
#include "daemon/validation.h"

namespace stashwick::daemon {

Backend::Backend(BackendOptions options) : core_(std::move(options)) {}

Backend::~Backend() { close(); }

Status Backend::open() {
  auto interrupted = core_.open();
  if (!interrupted) return std::unexpected(interrupted.error());
  // The core reports how many stored jobs were still running when the daemon last stopped; the
  // core has already marked them failed.
  if (*interrupted > 0) {
    logLine(std::to_string(*interrupted) +
            " job(s) were cut short when the daemon last stopped; marked them failed");
  }
  schedules_.start();

  if (auto binary = core_.resticBinary(); !binary) {
    logLine("warning: " + binary.error().message());
  }
  const Locations& loc = core_.locations();
  logLine("data directory " + loc.dataDir + ", repository " + redactRepository(core_.repository()) +
          ", key file " + loc.keyFile());
  logLine(
      "network features (Tor, backup server, payments, storage credentials, updates) are "
      "simulated by this reference daemon");
  if (*interrupted > 0) {
    // The unlock is queued only when a readable key file exists, since without an account there is
    // no repository to unlock.
    if (auto key = core_.readKeyFile(); key && *key) {
      // A restic process that was killed leaves its lock behind.
      (void)snapshots_.submitMaintenance("unlock", {});
    }
  }
  return {};
}

void Backend::close(const std::string& reason) {
  // exchange lets only the first call, explicit or from the destructor, do the shutdown.
  if (closed_.exchange(true)) return;
  schedules_.stop();
  snapshots_.stop();
  core_.close(reason);
}

}  // namespace stashwick::daemon
