// What every part of the daemon's backend shares: the settings it was started with, the state
// file, the simulation profile, the job table, and the account whose key opens the repository.
// The areas (account, jobs, snapshots, settings, schedules, simulated services, updates) are
// built on it; see backend.h.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "daemon/account_key.h"
#include "daemon/jobs.h"
#include "daemon/options.h"
#include "daemon/path_stats.h"
#include "daemon/restic.h"
#include "daemon/simulation.h"
#include "daemon/state.h"

namespace stashwick::daemon {

// An error the HTTP layer answers with `status`, `code` and the message.
Error apiError(int status, std::string code, std::string message);

struct BackendOptions {
  Locations locations;
  std::string resticBinary;       // empty: "restic" from PATH
  std::string simulationProfile;  // empty: built-in defaults
  std::string version = "0.0.0";
};

// The account whose key opened the repository.
struct Account {
  std::shared_ptr<const AccountKey> key;
  std::string repository;
};

// A verified account and restic set up for its repository.
struct Engine {
  std::shared_ptr<const Account> account;
  std::unique_ptr<Restic> restic;
};

// The wall clock as a Time.
Time currentTime();

class BackendCore {
 public:
  explicit BackendCore(BackendOptions options);
  BackendCore(const BackendCore&) = delete;
  BackendCore& operator=(const BackendCore&) = delete;

  // Takes the data directory (one daemon per directory), loads the state and the simulation
  // profile and starts the job worker. Returns how many jobs the last run left unfinished.
  Result<int> open();
  // Cancels running jobs and releases the data directory.
  void close(const std::string& reason);

  const BackendOptions& options() const { return options_; }
  const Locations& locations() const { return options_.locations; }
  std::chrono::steady_clock::time_point startedAt() const { return startedAt_; }
  // The configured repository, or the default one in the data directory.
  std::string repository() const;
  StateStore& state() { return state_; }
  SimulationProfile profile() { return simulation_.profile(); }
  JobTable& jobs() { return *jobs_; }
  PathStats& pathStats() { return pathStats_; }

  // Changes and saves the state; a failure is logged and answered 500.
  Status save(const std::function<void(State&)>& change);

  Result<std::string> resticBinary() const;
  Result<std::unique_ptr<Restic>> engine(const Account& account) const;

  // The installed key file (null when there is none), read afresh when the file changed
  // (restore-account may have replaced it).
  Result<std::shared_ptr<const AccountKey>> readKeyFile();
  // The account whose key opens the repository; errors carry the HTTP status to answer with.
  Result<std::shared_ptr<const Account>> requireAccount(const Context& ctx);
  // The opening of everything that runs restic: the verified account, then restic for it.
  Result<Engine> requireEngine(const Context& ctx);
  // Makes the account the verified one; a new account's figures start afresh.
  void adoptAccount(const std::shared_ptr<const Account>& account, const Context& ctx);
  // Whether an account opens the repository, from the last check when it is recent.
  bool registeredCached();
  // After the repository changed: the next request checks the account again.
  void forgetVerifiedAccount();
  void refreshRepositorySize(const Account& account, const Context& ctx);

  // Credits from the profile plus those bought; settle due simulated payments first.
  double credits(const State& state, const SimulationProfile& profile) const;
  void settlePayments(const SimulationProfile& profile);

 private:
  void persistJobs(const std::vector<JobInfo>& jobs);
  Result<std::shared_ptr<const Account>> verify(std::shared_ptr<const Account> account,
                                                const std::string& checkKey, const Context& ctx);

  BackendOptions options_;
  std::chrono::steady_clock::time_point startedAt_;
  Simulation simulation_;
  StateStore state_;
  std::unique_ptr<JobTable> jobs_;
  PathStats pathStats_;
  int lockFd_ = -1;
  bool opened_ = false;

  // The last key file read, by what identifies its version on disk.
  struct KeyFileStamp {
    dev_t device;
    ino_t inode;
    off_t size;
    time_t mtime;
    long mtimeNanos;
    time_t ctime;
    long ctimeNanos;
    bool operator==(const KeyFileStamp&) const = default;
  };
  std::mutex keyMutex_;
  // The last search for restic: status requests come in bursts, and each search
  // tries every PATH folder.
  mutable std::mutex resticMutex_;
  mutable std::optional<Result<std::string>> resticFound_;
  mutable std::chrono::steady_clock::time_point resticFoundAt_;
  KeyFileStamp keyStamp_{};
  std::shared_ptr<const AccountKey> cachedKey_;

  // Account verification: which key (by certificate hash) opens which repository.
  std::mutex accountMutex_;
  std::shared_ptr<const Account> verified_;
  std::string failedKey_;  // cert hash + repository of the last failed check
  std::chrono::steady_clock::time_point failedAt_;
  Error failedError_;
};

}  // namespace stashwick::daemon
