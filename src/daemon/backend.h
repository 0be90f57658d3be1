// The daemon's operations behind the HTTP interface: one facade over the shared core and its
// areas (account, jobs, snapshots, settings, schedules, simulated services, updates).
#pragma once

#include <atomic>
#include <string>

#include "daemon/backend_areas.h"
#include "daemon/backend_core.h"
#include "daemon/backend_repository.h"

namespace stashwick::daemon {

class Backend {
 public:
  explicit Backend(BackendOptions options);
  ~Backend();
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  // Takes the data directory (one daemon per directory), loads the state and the simulation
  // profile, and starts the job worker and the scheduler.
  Status open();
  // Cancels running jobs, stops the threads and saves the state. Idempotent.
  void close(const std::string& reason = "the daemon shut down while the job was running");

  AccountArea& account() { return account_; }
  JobArea& jobs() { return jobs_; }
  SnapshotArea& snapshots() { return snapshots_; }
  SettingsArea& settings() { return settings_; }
  ScheduleArea& schedules() { return schedules_; }
  ServiceArea& services() { return services_; }
  UpdateArea& updates() { return updates_; }
  RepositoryArea& repository() { return repository_; }

  const Locations& locations() const { return core_.locations(); }
  std::string repositoryLocation() const { return core_.repository(); }

 private:
  BackendCore core_;
  AccountArea account_{core_};
  SnapshotArea snapshots_{core_};
  JobArea jobs_{core_, snapshots_};
  SettingsArea settings_{core_};
  ScheduleArea schedules_{core_, jobs_, snapshots_};
  ServiceArea services_{core_};
  UpdateArea updates_{core_};
  RepositoryArea repository_{core_};
  std::atomic<bool> closed_{false};
};

}  // namespace stashwick::daemon
