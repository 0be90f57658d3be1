// The backend's areas, one class each, all built on the shared core: account and status, jobs
// (backups and restores), snapshots and maintenance, settings, schedules, the simulated
// network services, and updates. Every method is safe to call from any thread.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/browse_records.h"
#include "api/desktop_records.h"
#include "api/records.h"
#include "daemon/backend_core.h"
#include "daemon/snapshot_index.h"

namespace stashwick::daemon {

// A snapshot as the API shows it (restic's "key=value" tags as a map).
api::SnapshotResponse snapshotResponse(const SnapshotInfo& info);
// An engine failure as the API answers it: 404 for what is missing, 409 for a repository
// another operation holds, else 502.
Error resticToApi(const Error& err);

class AccountArea {
 public:
  explicit AccountArea(BackendCore& core) : core_(core) {}
  api::HealthResponse health() const;
  api::Json status();
  Result<api::AccountResponse> account(const Context& ctx);
  Result<api::AccountResponse> registerAccount(const Context& ctx,
                                               const api::RegisterRequest& request);

 private:
  BackendCore& core_;
};

class SnapshotArea {
 public:
  explicit SnapshotArea(BackendCore& core);
  ~SnapshotArea();
  // Stops indexing (a build under way is cancelled). Idempotent.
  void stop();
  Result<std::vector<api::SnapshotResponse>> snapshots(const Context& ctx);
  Result<api::SnapshotResponse> snapshot(const Context& ctx, const std::string& id);
  Status deleteSnapshot(const Context& ctx, const std::string& id);
  // The one snapshot an id, unique prefix or "latest" names: 404 when none, 400 when several.
  Result<SnapshotInfo> resolveSnapshot(const Context& ctx, Restic& restic, const std::string& id);
  // One folder of a snapshot (GET /snapshots/{id}/files?path=).
  Result<api::SnapshotFilesResponse> files(const Context& ctx, const std::string& id,
                                           const std::string& path);
  // What changed between two snapshots (GET /snapshots/{a}/diff/{b}).
  Result<api::SnapshotDiffResponse> diff(const Context& ctx, const std::string& from,
                                         const std::string& to);
  // Indexes the snapshot (a full id) for listing in the background, unless it is indexed.
  void indexLater(const std::string& snapshotId);
  // After a backup: the new snapshot is indexed ahead when snapshots are browsed here (any
  // index is kept), so that it opens at once; otherwise its first listing starts that.
  void snapshotMade(const std::string& snapshotId);
  SnapshotIndexStore& indexStore() { return index_; }

  // "check", "prune", "forget" (by the retention policy, without prune) or "unlock".
  // `options.policy` (forget and prune only) replaces the stored retention for this one run.
  Result<JobInfo> startMaintenance(const Context& ctx, const std::string& kind,
                                   const MaintenanceOptions& options = {});
  // A prune forgets snapshots outside the retention policy and drops their data; with
  // `alwaysPrune` it also drops data nothing refers to when no snapshot was forgotten.
  // A job a schedule started carries {"schedule": <name>, "trigger": `trigger`} as a
  // scheduled backup does. `requested`: a user asked for it (an identical pending one is
  // joined; the queue's limit applies).
  Result<JobInfo> submitMaintenance(const std::string& kind, const std::string& schedule,
                                    bool alwaysPrune = false,
                                    const MaintenanceOptions& options = {},
                                    const std::string& trigger = "schedule",
                                    bool requested = false);
  // What a forget with `policy` (the stored retention when none) would keep and remove, as
  // {"keep": [...], "remove": [...], "keep_within": "24h"?}; nothing changes.
  Result<api::Json> previewForget(const Context& ctx, const std::optional<ForgetPolicy>& policy);

 private:
  // Every snapshot; for a local repository kept while its snapshots folder holds the same
  // ones, so that resolving an id needs no restic.
  Result<std::vector<SnapshotInfo>> snapshotList(const Context& ctx, Restic& restic);
  // The indexes of snapshots no longer in the repository are dropped.
  void sweepIndexes(const Context& ctx, Restic& restic);
  // A maintenance job's work, by its kind, and each kind's part.
  Status runMaintenance(JobContext& job, const std::string& kind, const MaintenanceOptions& options,
                        bool alwaysPrune);
  Status runUnlock(JobContext& job, Restic& restic, bool removeAll);
  Status runCheck(JobContext& job, Restic& restic, const CheckFlags& flags);
  Status runForget(JobContext& job, const Engine& engine, const std::optional<ForgetPolicy>& policy,
                   bool prune, bool alwaysPrune);
  void indexLoop();

  BackendCore& core_;
  SnapshotIndexStore index_;

  std::mutex listMutex_;
  std::string listRepository_;
  std::vector<std::string> listIds_;  // sorted
  std::vector<SnapshotInfo> list_;

  std::mutex indexMutex_;
  std::condition_variable indexWake_;
  std::vector<std::string> indexQueue_;
  std::string indexing_;
  bool indexStopped_ = false;
  Context indexContext_ = Context::background();
  std::thread indexThread_;
};

class JobArea {
 public:
  JobArea(BackendCore& core, SnapshotArea& snapshots) : core_(core), snapshots_(snapshots) {}
  Result<JobInfo> startBackup(const Context& ctx, const api::BackupRequest& request);
  Result<JobInfo> startRestore(const Context& ctx, const api::RestoreRequest& request);
  // `schedule` names the schedule that started it; `trigger` says how ("schedule" when due,
  // "manual" when triggered through the API).
  // `requested`: a user asked for it (an identical pending backup is joined; the queue's
  // limit applies).
  Result<JobInfo> submitBackup(BackupFlags flags, const std::string& schedule,
                               const std::string& trigger = "schedule", bool requested = false);
  JobTable& table() { return core_.jobs(); }

 private:
  // The restore job's work: `flags.snapshot` as the request named it.
  Status restore(JobContext& job, RestoreFlags flags);

  BackendCore& core_;
  SnapshotArea& snapshots_;
};

class SettingsArea {
 public:
  explicit SettingsArea(BackendCore& core) : core_(core) {}
  api::PathsResponse paths();
  Result<api::PathsResponse> addPath(const std::string& path);
  Result<api::PathsResponse> removePath(const std::string& path);
  api::ModeResponse mode();
  Result<api::ModeResponse> setMode(const api::ModeUpdateRequest& request);
  api::Json config();
  Result<api::Json> updateConfig(const api::ConfigUpdateRequest& request,
                                 const std::optional<std::string>& repository);
  api::RetentionResponse retention();

 private:
  api::PathInfo pathInfo(const std::string& path);

  BackendCore& core_;
};

// Schedules and the thread that runs them when due.
class ScheduleArea {
 public:
  ScheduleArea(BackendCore& core, JobArea& jobs, SnapshotArea& snapshots)
      : core_(core), jobs_(jobs), snapshots_(snapshots) {}
  ~ScheduleArea() { stop(); }

  api::SchedulesResponse schedules();
  Status createSchedule(const api::ScheduleCreateRequest& request);
  Status updateSchedule(const std::string& name, const api::ScheduleUpdateRequest& request);
  Status deleteSchedule(const std::string& name);
  Result<JobInfo> triggerSchedule(const std::string& name);

  void start();
  void stop();

 private:
  void loop();
  void wake();
  // Starts the schedule's work; `trigger` is "schedule" or "manual".
  Result<JobInfo> start(const Schedule& schedule, const std::string& trigger);
  // Records the run's outcome on the schedule; a run that could not start becomes a failed job.
  void noteRun(const Schedule& schedule, const Result<JobInfo>& started,
               const std::string& trigger);

  BackendCore& core_;
  JobArea& jobs_;
  SnapshotArea& snapshots_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// What the hosted service would answer, simulated: Tor, the backup server, payments and
// storage credentials.
class ServiceArea {
 public:
  explicit ServiceArea(BackendCore& core) : core_(core) {}
  api::TorStatusResponse torStatus();
  api::ServerStatusResponse serverStatus();
  Result<api::PaymentIntentResponse> createXmrPayment(const api::PaymentRequest& request);
  Result<api::LtcPaymentIntentResponse> createLtcPayment(const api::LtcPaymentRequest& request);
  Result<api::LtcPaymentStatusResponse> ltcPaymentStatus();
  // The payment intents made on this device, newest first, each with its state now.
  api::Json paymentHistory();
  Result<api::CredentialsResponse> credentials();
  Result<api::CredentialRotateReply> rotateCredentials();

 private:
  BackendCore& core_;
};

// A release binary ready to be served.
struct ReleaseArtifact {
  std::string bytes;
  std::string sha256;
};

// Release updates, simulated.
class UpdateArea {
 public:
  explicit UpdateArea(BackendCore& core) : core_(core) {}
  api::UpdateConfig config();
  Result<api::UpdateConfig> setAutoUpdate(bool enabled);
  api::UpdateState state();
  api::UpdateState check(bool install);
  Result<ReleaseArtifact> releaseArtifact(const std::string& name);

 private:
  BackendCore& core_;
};

}  // namespace stashwick::daemon
