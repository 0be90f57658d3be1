// What every part of the daemon's backend shares: the settings it was started with, the state
// file, the simulation profile, the job table, and the account whose key opens the repository.
// The areas (account, jobs, snapshots, settings, schedules, simulated services, updates) are
// built on it; see backend.h.
#pragma once

#include <sys/types.h>

#include <atomic>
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
  // How long a job waits for a repository lock that a live restic elsewhere holds.
  std::chrono::milliseconds lockWait = std::chrono::minutes(5);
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

// Whether restic failed because another process holds the repository's lock.
bool isRepositoryLocked(const Error& error);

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
  // The opening of a job on the repository: requireEngine, then checkRepository.
  Result<Engine> requireRepository(const Context& ctx);
  // Refuses a repository that is missing at its location or is not the one recorded there
  // (recording it when none is), so that a disk that is not mounted is never taken for an
  // empty repository. The first time in a run it also removes stale locks (those of a
  // restic that no longer runs).
  Status checkRepository(const Context& ctx, const Engine& engine);
  // restic unlock: removes the locks of processes that no longer run (never a live one).
  // False when it could not.
  bool clearStaleLocks(const Context& ctx, const Restic& restic);
  // The daemon's own runs of restic that take the repository's lock (the jobs' and a snapshot's
  // deletion) hold the repository while they run, so that they never meet each other's lock.
  using RepositoryHold = std::unique_lock<std::timed_mutex>;
  // Waits until the repository is free (or `ctx` ends) and holds it.
  Result<RepositoryHold> holdRepository(const Context& ctx);
  // Holds the repository only when it is free now.
  std::optional<RepositoryHold> tryHoldRepository();
  // Runs a job's restic `step` that takes the repository's lock, holding the repository. When
  // the step fails on a lock, stale locks (of a restic that no longer runs) are removed and it
  // runs again at once; a lock that a live restic elsewhere holds is waited out, the step tried
  // again now and then, for up to BackendOptions::lockWait. `onWait` hears restic's words on
  // the lock before each wait. A step stopped by `ctx` leaves no lock of its own behind.
  template <typename Step>
  auto runLocking(const Context& ctx, const Restic& restic, Step step,
                  const std::function<void(const std::string&)>& onWait = {}) -> decltype(step()) {
    auto hold = holdRepository(ctx);
    if (!hold) return std::unexpected(hold.error());
    auto outcome = step();
    for (LockWait wait; !outcome && isRepositoryLocked(outcome.error());) {
      if (auto waited = waitForLock(ctx, restic, wait, outcome.error(), onWait); !waited) {
        return std::unexpected(waited.error());
      }
      outcome = step();
    }
    if (!outcome && ctx.cancelled()) clearLocksAfterStop(restic);
    return outcome;
  }
  // A file's version on disk: what tells that it was replaced or changed.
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
  // The version of a local repository's config file; none for a remote repository or a
  // missing file. Taken before restic reads the id, it says which file that id came from.
  static std::optional<KeyFileStamp> repositoryConfigStamp(const std::string& location);
  // Records the id of the repository at `location` (after it was created), or forgets the
  // recorded one when `id` is empty. `checked`: the config file's version (taken before the
  // id was read) that is then known to hold this id, so that the next job does not ask
  // restic again.
  void recordRepositoryId(const std::string& location, const std::string& id,
                          std::optional<KeyFileStamp> checked = std::nullopt);
  // The recorded id of the repository at `location`; empty when none is.
  std::string recordedRepositoryId(const std::string& location) const;
  // The answer for a repository that is not at its recorded location.
  Error repositoryMissing(const std::string& location) const;
  // Makes the account the verified one; a new account's figures start afresh.
  void adoptAccount(const std::shared_ptr<const Account>& account, const Context& ctx);
  // Whether an account opens the repository, from the last check when it is recent. An
  // account whose repository is missing or not the recorded one is registered; what is wrong
  // with the repository is then stored in `repositoryProblem`.
  bool registeredCached(std::string* repositoryProblem = nullptr);
  // After the repository changed: the next request checks the account again.
  void forgetVerifiedAccount();
  void refreshRepositorySize(const Account& account, const Context& ctx);
  // The size of a local repository's files; none for a remote one (restic measures that).
  std::optional<int64_t> localRepositorySize(const Account& account) const;

  // Credits from the profile plus those bought; settle due simulated payments first.
  double credits(const State& state, const SimulationProfile& profile) const;
  void settlePayments(const SimulationProfile& profile);

 private:
  // How long a job has been waiting for a lock held elsewhere.
  struct LockWait {
    bool started = false;
    std::chrono::steady_clock::time_point giveUpAt;
    std::chrono::milliseconds pause{0};
  };
  // Before a step that met `locked` runs again: removes stale locks, then (from the second
  // time on) waits a while; fails when the wait is over or `ctx` ended.
  Status waitForLock(const Context& ctx, const Restic& restic, LockWait& wait, const Error& locked,
                     const std::function<void(const std::string&)>& onWait);
  // After a restic was stopped: removes the lock it may have left (restic keeps a lock it took
  // a moment before SIGINT), with a time limit of its own, the job's context having ended.
  void clearLocksAfterStop(const Restic& restic);
  void persistJobs(const std::vector<JobInfo>& jobs);
  Result<std::shared_ptr<const Account>> verify(std::shared_ptr<const Account> account,
                                                const std::string& checkKey, const Context& ctx);
  // Records `id` for `location` when none is recorded; refuses a different one.
  Status matchRepositoryId(const std::string& location, const std::string& id);
  // The repository at `location` answered with its recorded id while its config file was
  // at version `stamp`.
  void noteIdentityChecked(const std::string& location, const std::optional<KeyFileStamp>& stamp);

  BackendOptions options_;
  std::chrono::steady_clock::time_point startedAt_;
  Simulation simulation_;
  StateStore state_;
  std::unique_ptr<JobTable> jobs_;
  PathStats pathStats_;
  int lockFd_ = -1;
  bool opened_ = false;

  std::mutex keyMutex_;
  // The last search for restic: status requests come in bursts, and each search
  // tries every PATH folder.
  mutable std::mutex resticMutex_;
  mutable std::optional<Result<std::string>> resticFound_;
  mutable std::chrono::steady_clock::time_point resticFoundAt_;
  KeyFileStamp keyStamp_{};
  // A local repository's config file as it was when its id last matched: unchanged, it is
  // not opened again.
  std::mutex identityMutex_;
  std::string identityCheckedAt_;
  KeyFileStamp identityStamp_{};
  // Set once stale locks were looked for in this run (see checkRepository).
  std::atomic<bool> staleLocksCleared_{false};
  std::timed_mutex repositoryGate_;
  std::shared_ptr<const AccountKey> cachedKey_;

  // Account verification: which key (by certificate hash) opens which repository.
  std::mutex accountMutex_;
  std::shared_ptr<const Account> verified_;
  std::string failedKey_;  // cert hash + repository of the last failed check
  std::chrono::steady_clock::time_point failedAt_;
  Error failedError_;
};

}  // namespace stashwick::daemon
