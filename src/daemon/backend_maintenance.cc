// Maintenance of the repository: check, forget, prune and unlock as jobs, and the preview of
// a forget.
#include <functional>

#include "base/text.h"
#include "daemon/backend_areas.h"

namespace stashwick::daemon {
namespace {

// Simple mode never forgets a snapshot of the last 24 hours, and neither does a policy the
// user names (the command line promises it when it shows the policy).
bool keepsLastDay(const State& state, const std::optional<ForgetPolicy>& policy) {
  // Simple mode always keeps the last day, and so does any named policy. Only advanced mode with
  // no policy forgets by the stored retention alone, without the 24-hour window.
  return state.mode == "simple" || policy.has_value();
}

// What the job says while it waits for a lock that another restic holds.
std::function<void(const std::string&)> lockWaitNote(JobContext& job) {
  // The lambda captures the job by reference, so the function it returns must not outlive the job.
  // Each lock name the lock wait reports overwrites the "waiting_for_lock" metadata.
  return [&job](const std::string& lock) { job.setMetadata({{"waiting_for_lock", lock}}); };
}

// The rules a forget keeps snapshots by, on the job: the policy the request names, else the
// stored retention.
void noteKeepRules(JobContext& job, const std::optional<ForgetPolicy>& policy,
                   const Retention& retention, bool keepLastDay) {
  // A named policy replaces the stored retention in the metadata, so the two sets of keys never
  // appear on one job.
  if (policy) {
    job.setMetadata({{"keep_last", policy->last},
                     {"keep_daily", policy->daily},
                     {"keep_weekly", policy->weekly},
                     {"keep_monthly", policy->monthly},
                     {"keep_yearly", policy->yearly},
                     {"keep_tags", policy->tags}});
  } else {
    job.setMetadata({{"keep_within_daily", retention.daily},
                     {"keep_within_weekly", retention.weekly},
                     {"keep_within_monthly", retention.monthly},
                     {"keep_within_yearly", retention.yearly}});
  }
  // The 24-hour window is recorded on top of whichever rules were noted above, matching the
  // keepLastDay flag that forgetByPolicy receives.
  if (keepLastDay) job.setMetadata({{"keep_within", "24h"}});
}

// Requests that would run the same restic command are the same job.
std::string requestedJoinKey(const std::string& kind, const MaintenanceOptions& options) {
  // The subset is always followed by a newline, even when it is empty. So a check with readData
  // and subset "1/5" gives "maintenance\ncheck\nread-data\n1/5\n", while a plain check gives
  // "maintenance\ncheck\n\n".
  std::string joinKey =
      "maintenance\n" + kind + "\n" + (options.check.readData ? "read-data\n" : "") +
      options.check.readDataSubset + "\n" + (options.removeAll ? "remove-all\n" : "");
  if (options.policy) {
    // The arguments are rendered against a default Retention with both flags off, so only the
    // requested policy shapes the key, not the stored retention.
    joinKey += join(forgetArguments(Retention(), false, false, options.policy), "\n");
  }
  return joinKey;
}

}  // namespace

Result<JobInfo> SnapshotArea::startMaintenance(const Context& ctx, const std::string& kind,
                                               const MaintenanceOptions& options) {
  // The kind is checked before the account, so an unknown operation is reported as 404 even
  // without an account.
  if (kind != "check" && kind != "prune" && kind != "forget" && kind != "unlock") {
    return std::unexpected(
        apiError(404, "NOT_FOUND", "unknown maintenance operation " + quote(kind)));
  }
  auto account = core_.requireAccount(ctx);
  if (!account) return std::unexpected(account.error());
  // Requested jobs have no schedule, so the "schedule" trigger is never written as metadata. They
  // always pass alwaysPrune, so a requested prune runs even when the forget removes nothing.
  return submitMaintenance(kind, {}, true, options, "schedule", true);
}

Result<JobInfo> SnapshotArea::submitMaintenance(const std::string& kind,
                                                const std::string& schedule, bool alwaysPrune,
                                                const MaintenanceOptions& options,
                                                const std::string& trigger, bool requested) {
  // Everything is captured by value because the work runs later, after this call has returned.
  // `this` must still be alive when the job runs.
  JobWork work = [this, kind, alwaysPrune, options, schedule, trigger](JobContext& job) -> Status {
    if (!schedule.empty()) job.setMetadata({{"schedule", schedule}, {"trigger", trigger}});
    return runMaintenance(job, kind, options, alwaysPrune);
  };
  if (requested) {
    // Requested jobs are joined by the restic command they would run, so identical requests share
    // one job.
    return core_.jobs().submitRequested(kind, {}, std::move(work), requestedJoinKey(kind, options));
  }
  // The prune that follows each backup in simple mode: one waiting is enough.
  std::string joinKey = schedule.empty() ? "maintenance\n" + kind + "\ninternal" : "";
  return core_.jobs().submit(kind, {}, std::move(work), schedule, std::move(joinKey));
}

Status SnapshotArea::runMaintenance(JobContext& job, const std::string& kind,
                                    const MaintenanceOptions& options, bool alwaysPrune) {
  auto engine = core_.requireRepository(job.context());
  if (!engine) return std::unexpected(engine.error());
  // Any kind other than unlock or check reaches runForget. Prune sets the prune flag there, and
  // forget runs without it.
  if (kind == "unlock") return runUnlock(job, *engine->restic, options.removeAll);
  if (kind == "check") return runCheck(job, *engine->restic, options.check);
  return runForget(job, *engine, options.policy, kind == "prune", alwaysPrune);
}

Status SnapshotArea::runUnlock(JobContext& job, Restic& restic, bool removeAll) {
  const Context& ctx = job.context();
  if (removeAll) job.setMetadata({{"remove_all", true}});
  // Never while the daemon's own restic holds a lock that --remove-all would take away.
  auto hold = core_.holdRepository(ctx);
  if (!hold) return std::unexpected(hold.error());
  return restic.unlock(ctx, removeAll);
}

Status SnapshotArea::runCheck(JobContext& job, Restic& restic, const CheckFlags& flags) {
  const Context& ctx = job.context();
  if (flags.readData) job.setMetadata({{"read_data", true}});
  if (!flags.readDataSubset.empty()) {
    job.setMetadata({{"read_data_subset", flags.readDataSubset}});
  }
  // Progress starts at 10 before restic reports anything; after that, its own percentages replace
  // it.
  job.setProgress(10);
  return core_.runLocking(
      ctx, restic,
      [&] { return restic.check(ctx, flags, [&job](int pct) { job.setProgress(pct); }); },
      lockWaitNote(job));
}

Status SnapshotArea::runForget(JobContext& job, const Engine& engine,
                               const std::optional<ForgetPolicy>& policy, bool prune,
                               bool alwaysPrune) {
  const Context& ctx = job.context();
  Restic& restic = *engine.restic;
  auto onWait = lockWaitNote(job);
  State state = core_.state().get();
  const Retention& retention = state.retention;
  bool keepLastDay = keepsLastDay(state, policy);
  noteKeepRules(job, policy, retention, keepLastDay);
  // The policy, retention, window and prune flag all go to one forgetByPolicy call. That call runs
  // under runLocking, which reports lock waits through onWait.
  auto removed = core_.runLocking(
      ctx, restic,
      [&] { return restic.forgetByPolicy(ctx, retention, keepLastDay, prune, policy); }, onWait);
  if (!removed) return std::unexpected(removed.error());
  job.setMetadata({{"snapshots_removed", *removed}});
  // The index sweep runs only when snapshots were actually removed.
  if (*removed > 0) sweepIndexes(ctx, restic);
  // A plain forget refreshes the repository size only when it removed something, and never prunes.
  if (!prune) {
    if (*removed > 0) core_.refreshRepositorySize(*engine.account, ctx);
    return {};
  }
  // With nothing removed, a separate prune runs only when alwaysPrune is set. Its error is
  // returned as the job's status.
  if (*removed == 0 && alwaysPrune) {
    if (auto pruned = core_.runLocking(
            ctx, restic, [&] { return restic.prune(ctx); }, onWait);
        !pruned) {
      return pruned;
    }
  }
  // After a prune, the size is refreshed if snapshots went or if a prune was forced.
  if (*removed > 0 || alwaysPrune) core_.refreshRepositorySize(*engine.account, ctx);
  return {};
}

Result<api::Json> SnapshotArea::previewForget(const Context& ctx,
                                              const std::optional<ForgetPolicy>& policy) {
  // Unlike the jobs, the preview asks for the engine rather than the repository. restic errors are
  // mapped with resticToApi.
  auto engine = core_.requireEngine(ctx);
  if (!engine) return std::unexpected(engine.error());
  State state = core_.state().get();
  bool keepLastDay = keepsLastDay(state, policy);
  auto preview = engine->restic->forgetPreview(ctx, state.retention, keepLastDay, policy);
  if (!preview) return std::unexpected(resticToApi(preview.error()));

  // The stored snapshot size is used when the state knows this id; otherwise the size is left as
  // snapshotResponse set it.
  auto record = [&state](const SnapshotInfo& info) {
    api::SnapshotResponse r = snapshotResponse(info);
    if (auto it = state.snapshotSizes.find(info.id); it != state.snapshotSizes.end()) {
      r.size = it->second;
    }
    return api::Json(r);
  };
  api::Json keep = api::Json::array();
  for (const ForgetPreview::Kept& kept : preview->keep) {
    api::Json item = record(kept.snapshot);
    // Only kept snapshots carry reasons; removed ones are plain records.
    item["reasons"] = kept.reasons;
    keep.push_back(std::move(item));
  }
  api::Json remove = api::Json::array();
  for (const SnapshotInfo& info : preview->remove) remove.push_back(record(info));
  api::Json reply = {{"keep", std::move(keep)}, {"remove", std::move(remove)}};
  // The reply reports the 24-hour window on the same condition that was passed to forgetPreview.
  if (keepLastDay) reply["keep_within"] = "24h";
  return reply;
}

}  // namespace stashwick::daemon
