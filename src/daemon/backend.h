// The daemon's operations behind the HTTP interface: account, backups and restores through
// restic, settings, schedules, and the simulated network features. Every method is safe to
// call from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/desktop_records.h"
#include "api/records.h"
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

// A release binary ready to be served.
struct ReleaseArtifact {
  std::string bytes;
  std::string sha256;
};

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

  // ---- Status --------------------------------------------------------------
  api::HealthResponse health() const;
  api::Json status();
  api::TorStatusResponse torStatus();
  api::ServerStatusResponse serverStatus();

  // ---- Account -------------------------------------------------------------
  Result<api::AccountResponse> account(const Context& ctx);
  Result<api::AccountResponse> registerAccount(const Context& ctx,
                                               const api::RegisterRequest& request);
  Result<api::PaymentIntentResponse> createXmrPayment(const api::PaymentRequest& request);
  Result<api::LtcPaymentIntentResponse> createLtcPayment(const api::LtcPaymentRequest& request);
  Result<api::LtcPaymentStatusResponse> ltcPaymentStatus();
  Result<api::CredentialsResponse> credentials();
  Result<api::CredentialRotateReply> rotateCredentials();

  // ---- Backups, restores, snapshots, jobs ------------------------------------
  Result<JobInfo> startBackup(const Context& ctx, const api::BackupRequest& request);
  Result<JobInfo> startRestore(const Context& ctx, const api::RestoreRequest& request);
  // "check", "prune" or "unlock".
  Result<JobInfo> startMaintenance(const Context& ctx, const std::string& kind);
  Result<std::vector<api::SnapshotResponse>> snapshots(const Context& ctx);
  Result<api::SnapshotResponse> snapshot(const Context& ctx, const std::string& id);
  Status deleteSnapshot(const Context& ctx, const std::string& id);
  JobTable& jobs() { return *jobs_; }

  // ---- Settings --------------------------------------------------------------
  api::PathsResponse paths();
  Result<api::PathsResponse> addPath(const std::string& path);
  Result<api::PathsResponse> removePath(const std::string& path);
  api::ModeResponse mode();
  Result<api::ModeResponse> setMode(const api::ModeUpdateRequest& request);
  api::Json config();
  Result<api::Json> updateConfig(const api::ConfigUpdateRequest& request,
                                 const std::optional<std::string>& repository);
  api::RetentionResponse retention();

  api::SchedulesResponse schedules();
  Status createSchedule(const api::ScheduleCreateRequest& request);
  Status updateSchedule(const std::string& name, const api::ScheduleUpdateRequest& request);
  Status deleteSchedule(const std::string& name);
  Result<JobInfo> triggerSchedule(const std::string& name);

  // ---- Updates ---------------------------------------------------------------
  api::UpdateConfig updateConfig();
  Result<api::UpdateConfig> setAutoUpdate(bool enabled);
  api::UpdateState updateState();
  api::UpdateState checkForUpdates(bool install);
  Result<ReleaseArtifact> releaseArtifact(const std::string& name);

  const Locations& locations() const { return options_.locations; }
  std::string repository() const;

 private:
  // The account whose key opened the repository.
  struct Account {
    Account(AccountKey k, std::string repo) : key(std::move(k)), repository(std::move(repo)) {}
    AccountKey key;
    std::string repository;
  };

  // The installed key file, if any, read afresh (restore-account may have replaced it).
  Result<std::optional<AccountKey>> readKeyFile() const;
  // The account whose key opens the repository; errors carry the HTTP status to answer with.
  Result<std::shared_ptr<const Account>> requireAccount(const Context& ctx);
  bool registeredCached();
  // Makes the account the verified one; a new account's figures start afresh.
  void adoptAccount(const std::shared_ptr<const Account>& account, const Context& ctx);
  Result<std::string> resticBinary() const;
  Result<std::unique_ptr<Restic>> engine(const Account& account) const;
  double credits(const State& state, const SimulationProfile& profile);
  void settlePayments(const SimulationProfile& profile);
  Status save(const std::function<void(State&)>& change);
  void persistJobs(const std::vector<JobInfo>& jobs);
  void refreshRepositorySize(const Account& account, const Context& ctx);

  Result<JobInfo> submitBackup(std::vector<std::string> paths, std::vector<std::string> excludes,
                               std::vector<std::string> tags, const std::string& schedule);
  // A prune forgets snapshots outside the retention policy and drops their data; with
  // `alwaysPrune` it also drops data nothing refers to when no snapshot was forgotten.
  Result<JobInfo> submitMaintenance(const std::string& kind, const std::string& schedule,
                                    bool alwaysPrune = false);
  api::PathInfo pathInfo(const std::string& path);
  void schedulerLoop();
  void wakeScheduler();
  Result<JobInfo> runSchedule(const Schedule& schedule);

  BackendOptions options_;
  std::chrono::steady_clock::time_point startedAt_;
  Simulation simulation_;
  StateStore state_;
  std::unique_ptr<JobTable> jobs_;
  PathStats pathStats_;
  int lockFd_ = -1;
  bool opened_ = false;
  std::atomic<bool> closed_{false};

  // Account verification: which key (by certificate hash) opens which repository.
  std::mutex accountMutex_;
  std::shared_ptr<const Account> verified_;
  std::string failedKey_;  // cert hash + repository of the last failed check
  std::chrono::steady_clock::time_point failedAt_;
  Error failedError_;

  std::mutex schedulerMutex_;
  std::condition_variable schedulerWake_;
  bool schedulerStop_ = false;
  std::thread scheduler_;
};

}  // namespace stashwick::daemon
