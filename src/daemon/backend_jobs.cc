// Backups and restores: the jobs that run restic on the account's repository.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "base/text.h"
#include "daemon/backend_areas.h"
#include "daemon/log.h"
#include "daemon/validation.h"

namespace stashwick::daemon {
namespace {

// When the profile's backupRateLimit is on, a backup is refused until this long after
// state.lastBackupAt; the refusal's message names the same 23 hours.
constexpr auto kRateLimitWindow = std::chrono::hours(23);

Error badRequest(const std::string& message) { return apiError(400, "BAD_REQUEST", message); }

// Restic keeps tags as plain texts; the API's map travels as "key" (value "true") or
// "key=value".
Result<std::vector<std::string>> tagsForRestic(const std::map<std::string, std::string>& tags) {
  // Each map entry becomes one restic tag: {"daily":"true"} and {"daily":""} both give "daily",
  // {"env":"prod"} gives "env=prod". The map is ordered by key, so the list, and the join key
  // built from it, come out the same for the same tags.
  std::vector<std::string> out;
  for (const auto& [key, value] : tags) {
    std::string tag = (value == "true" || value.empty()) ? key : key + "=" + value;
    // Checked after the value is joined in, so a comma or control character in the value is
    // refused as well as one in the key; the first bad entry fails the whole list.
    if (key.empty() || tag.find(',') != std::string::npos || !isPrintable(tag) ||
        key.find('=') != std::string::npos) {
      return fail("invalid tag " + quote(key) +
                  ": tags may not be empty or contain commas, "
                  "\"=\" in the name, or control characters");
    }
    out.push_back(std::move(tag));
  }
  return out;
}

// Keeps an eye on the restore target and reports how much has arrived.
class RestoreMonitor {
  // Added to the walker thread's nice value, so restic's own threads get the processor first.
  static constexpr int kWalkerNice = 10;

 public:
  RestoreMonitor(JobContext& job, std::vector<std::string> roots, int64_t totalBytes,
                 int64_t totalFiles)
      : job_(job), roots_(std::move(roots)), totalBytes_(totalBytes), totalFiles_(totalFiles) {
    // Measured on the caller's thread before the watcher starts, so files already at the target
    // count as the starting point and only growth is reported as restored.
    baseline_ = measure();
    thread_ = std::thread([this] { loop(); });
  }
  // stop_ is set under the mutex so the loop cannot check the predicate and then miss the
  // notification; join waits for any walk in progress.
  ~RestoreMonitor() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  TreeSize measure() {
    TreeSize total;
    for (const std::string& root : roots_) {
      // &stop_ lets measureTree give up partway once the monitor is being destroyed.
      TreeSize size = measureTree(root, &stop_, 2'000'000);
      total.bytes += size.bytes;
      total.files += size.files;
    }
    return total;
  }

  void loop() {
    // The walk competes with restic for the processor: it yields to it, and takes at most a
    // tenth of the time on a large target.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kWalkerNice);
    std::unique_lock lock(mutex_);
    auto pause = std::chrono::milliseconds(1000);
    // The predicate returns true once stop_ is set, which ends the loop; otherwise each timeout
    // leads to one measurement.
    while (!wake_.wait_for(lock, pause, [&] { return stop_.load(); })) {
      // The lock is released during the walk so the destructor can set stop_ without waiting for
      // the walk to finish.
      lock.unlock();
      auto began = std::chrono::steady_clock::now();
      TreeSize size = measure();
      auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - began);
      // A walk that took 2 s gives an 18 s pause, so walking takes 2 of every 20 seconds; short
      // walks still pause at least one second.
      pause = std::max(std::chrono::milliseconds(1000), spent * 9);
      // Files replaced or removed at the target can make the difference negative, and growth from
      // other writers can exceed the total; both are clamped into 0..total.
      int64_t bytes = std::clamp<int64_t>(size.bytes - baseline_.bytes, 0, totalBytes_);
      int64_t files = std::clamp<int64_t>(size.files - baseline_.files, 0, totalFiles_);
      // Capped at 99 so the monitor never reports completion; with totalBytes_ 0 no percentage is
      // set, which also avoids dividing by zero. Example: 512 of 1024 bytes gives 50.
      if (totalBytes_ > 0) job_.setProgress(std::min<int64_t>(99, bytes * 100 / totalBytes_));
      job_.setMetadata({{"bytes_restored", bytes}, {"files_restored", files}});
      lock.lock();
    }
  }

  JobContext& job_;
  std::vector<std::string> roots_;
  int64_t totalBytes_;
  int64_t totalFiles_;
  TreeSize baseline_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

// ---- Backup ----------------------------------------------------------------------

Result<JobInfo> JobArea::startBackup(const Context& ctx, const api::BackupRequest& request) {
  auto account = core_.requireAccount(ctx);
  if (!account) return std::unexpected(account.error());
  SimulationProfile profile = core_.profile();
  // Due simulated payments are settled before credits are read, so a payment that is already due
  // counts toward the check below.
  core_.settlePayments(profile);
  State state = core_.state().get();
  if (core_.credits(state, profile) <= 0) {
    return std::unexpected(
        apiError(402, "NO_CREDITS", "no credits remaining: add credits before backing up"));
  }
  // A zero lastBackupAt means no backup has been recorded, so the first backup is never rate
  // limited.
  if (profile.backupRateLimit && !state.lastBackupAt.isZero() &&
      currentTime().sub(state.lastBackupAt) < kRateLimitWindow) {
    return std::unexpected(
        apiError(429, "RATE_LIMITED", "backup rate limit exceeded: one backup every 23 hours"));
  }

  std::vector<std::string> requested(request.paths.begin(), request.paths.end());
  // No list means the configured paths; an empty one names nothing (a caller that read an
  // empty list of paths) and is not taken for "everything".
  if (!request.paths.isNull() && request.paths.empty()) {
    return std::unexpected(
        badRequest("the list of paths to back up is empty: name at least one path, or leave "
                   "\"paths\" out to back up the configured paths"));
  }
  bool fromSettings = request.paths.isNull();
  if (fromSettings) requested = state.paths;
  if (requested.empty()) {
    return std::unexpected(badRequest(
        "no paths to back up: name them, or add backup paths with 'stashwick paths add'"));
  }

  std::vector<std::string> paths;
  for (const std::string& raw : requested) {
    auto clean = cleanAbsolutePath(raw, "backup path");
    if (!clean) return std::unexpected(badRequest(clean.error().message()));
    struct stat st {};
    // lstat does not follow links, so a dangling symlink counts as present. For a missing path,
    // "ignore" skips it silently, "warn" skips it with a log line, and any other setting refuses
    // the whole backup.
    if (::lstat(clean->c_str(), &st) != 0) {
      if (state.missingPathBehavior == "ignore") continue;
      if (state.missingPathBehavior == "warn") {
        logLine("backup: skipping missing path " + *clean);
        continue;
      }
      return std::unexpected(apiError(400, "PATH_NOT_FOUND", "path not found: " + *clean));
    }
    // Duplicates are dropped after cleaning, keeping first-seen order.
    if (std::find(paths.begin(), paths.end(), *clean) == paths.end()) paths.push_back(*clean);
  }
  // Reached when every requested path was missing and skipped under "ignore" or "warn".
  if (paths.empty()) {
    return std::unexpected(apiError(400, "PATH_NOT_FOUND", "none of the backup paths exists"));
  }

  // The settings' exclude patterns come first and the request's are appended; request patterns
  // cannot remove configured ones.
  std::vector<std::string> excludes = state.excludePatterns;
  for (const std::string& pattern : request.exclude) {
    if (pattern.empty() || !isPrintable(pattern)) {
      return std::unexpected(badRequest("invalid exclude pattern " + quote(pattern)));
    }
    excludes.push_back(pattern);
  }
  auto tags = tagsForRestic(request.tags);
  if (!tags) return std::unexpected(badRequest(tags.error().message()));
  BackupFlags flags;
  flags.paths = std::move(paths);
  flags.excludes = std::move(excludes);
  flags.tags = std::move(*tags);
  flags.excludeCaches = request.excludeCaches;
  flags.oneFileSystem = request.oneFileSystem;
  // The schedule name is empty here, so the work below never adds schedule or trigger metadata for
  // a requested backup.
  return submitBackup(std::move(flags), {}, "schedule", true);
}

Result<JobInfo> JobArea::submitBackup(BackupFlags flags, const std::string& schedule,
                                      const std::string& trigger, bool requested) {
  std::vector<std::string> jobPaths = flags.paths;
  // Requests that would run the same restic command are the same backup.
  std::string joinKey = requested ? "backup\n" + join(backupArguments(flags), "\n") : "";
  // Runs later on the job worker; flags are moved into the closure, which is why jobPaths was
  // copied first.
  JobWork work = [this, flags = std::move(flags), schedule, trigger](JobContext& job) -> Status {
    const Context& ctx = job.context();
    // requireRepository refuses a repository that is missing or not the recorded one, so an
    // unmounted disk is never backed up to as if it were empty.
    auto engine = core_.requireRepository(ctx);
    if (!engine) return std::unexpected(engine.error());
    Restic& restic = *engine->restic;
    job.setMetadata({{"bytes_processed", 0}, {"files_processed", 0}});
    if (!schedule.empty()) job.setMetadata({{"schedule", schedule}, {"trigger", trigger}});
    auto onProgress = [&](const BackupProgress& p) {
      // floor and the cap at 99 leave 100 for the job's completion; a fraction of 0.996 shows 99.
      job.setProgress(std::min<int64_t>(99, static_cast<int64_t>(std::floor(p.fraction * 100))));
      job.setMetadata({{"bytes_processed", p.bytesDone},
                       {"files_processed", p.filesDone},
                       {"total_bytes", p.totalBytes},
                       {"total_files", p.totalFiles},
                       {"current_file", p.currentFile}});
    };
    // runLocking holds the repository against the daemon's other locking runs and waits out or
    // clears restic locks before giving up.
    auto summary =
        core_.runLocking(ctx, restic, [&] { return restic.backup(ctx, flags, onProgress); });
    if (!summary && summary.error().is(ErrorKind::kNotFound)) {
      // The repository went away under the backup: never start an empty one in its place.
      return std::unexpected(core_.repositoryMissing(engine->account->repository));
    }
    if (!summary) return std::unexpected(summary.error());

    // restic's summary names the snapshot by its short id; a local repository tells the full
    // one without running restic again.
    std::string snapshotId = summary->snapshotId;
    // When no full id is available the short id from the summary is kept and used as the key in
    // the state below.
    if (auto full = restic.fullSnapshotId(ctx, snapshotId)) snapshotId = *full;
    // The total_* fields repeat the processed figures so the finished job reads as fully done in
    // the same fields the progress callback filled.
    nlohmann::json done = {{"snapshot_id", snapshotId},
                           {"bytes_processed", summary->bytesProcessed},
                           {"files_processed", summary->filesProcessed},
                           {"files_new", summary->filesNew},
                           {"files_changed", summary->filesChanged},
                           {"files_unmodified", summary->filesUnmodified},
                           {"data_added", summary->dataAdded},
                           {"total_bytes_processed", summary->bytesProcessed},
                           {"total_files_processed", summary->filesProcessed},
                           {"total_bytes", summary->bytesProcessed},
                           {"total_files", summary->filesProcessed},
                           {"current_file", ""}};
    if (!summary->warnings.empty()) {
      done["warnings"] = summary->warnings;
      // Only the first 8 characters of the snapshot id go into the log line.
      logLine("backup: " + std::to_string(summary->warnings.size()) +
              " item(s) could not be read and are missing from snapshot " +
              snapshotId.substr(0, 8));
    }
    job.setMetadata(done);
    snapshots_.snapshotMade(snapshotId);
    // One synced write for the snapshot's record and a local repository's new size; a remote
    // repository is measured by restic, after the record is safe.
    const std::optional<int64_t> localSize = core_.localRepositorySize(*engine->account);
    (void)core_.save([&](State& s) {
      s.snapshotSizes[snapshotId] = summary->bytesProcessed;
      s.snapshotRecords[snapshotId] =
          SnapshotRecord{flags.paths, summary->filesProcessed, summary->bytesProcessed};
      s.lastBackupAt = currentTime();
      if (localSize) s.repositorySize = *localSize;
    });
    if (!localSize) core_.refreshRepositorySize(*engine->account, ctx);
    // In "simple" mode each backup queues a prune; whether that submission succeeds does not
    // affect this job.
    if (core_.state().get().mode == "simple") (void)snapshots_.submitMaintenance("prune", {});
    return {};
  };
  // Requested backups can join an identical waiting job through the join key; others are submitted
  // with their schedule name.
  if (requested) {
    return core_.jobs().submitRequested("backup", std::move(jobPaths), std::move(work),
                                        std::move(joinKey));
  }
  return core_.jobs().submit("backup", std::move(jobPaths), std::move(work), schedule);
}

// ---- Restore ---------------------------------------------------------------------

namespace {

// The restore's flags from a request, each value checked.
Result<RestoreFlags> restoreFlags(const api::RestoreRequest& request) {
  // Checked before the account, so a malformed request is refused without touching the key or the
  // repository.
  if (!isSnapshotRef(request.snapshotId)) {
    return std::unexpected(apiError(400, "INVALID_ID",
                                    "invalid snapshot id " + quote(request.snapshotId) +
                                        ": expected hex digits or \"latest\""));
  }
  // The target must be absolute: a relative one would be taken from the daemon's directory, not
  // the caller's.
  auto target = cleanAbsolutePath(request.target, "restore target");
  if (!target) {
    return std::unexpected(badRequest(target.error().message() +
                                      " (the daemon does not share your working directory)"));
  }
  RestoreFlags flags;
  flags.snapshot = request.snapshotId;
  flags.target = *target;
  for (const std::string& raw : request.paths) {
    auto clean = cleanAbsolutePath(raw, "restore path");
    if (!clean) return std::unexpected(badRequest(clean.error().message()));
    flags.paths.push_back(*clean);
  }
  // Include and exclude patterns get the same check; an empty or non-printable one in either list
  // refuses the restore.
  for (const auto* list : {&request.include, &request.exclude}) {
    for (const std::string& pattern : *list) {
      if (pattern.empty() || !isPrintable(pattern)) {
        return std::unexpected(badRequest("invalid pattern " + quote(pattern)));
      }
    }
  }
  flags.includes = request.include;
  flags.excludes = request.exclude;
  flags.verify = request.verify;
  flags.overwrite = request.overwrite;
  flags.noOwnership = request.noOwnership;
  flags.noPermissions = request.noPermissions;
  // unsupportedRestore vetoes flag combinations; its text becomes the 400 answer.
  if (auto why = unsupportedRestore(flags)) {
    return std::unexpected(apiError(400, "INVALID_REQUEST", *why));
  }
  return flags;
}

// The snapshot a restore reads: its full id, its paths and what the backup recorded of it.
struct RestoreSource {
  std::string id;
  std::vector<std::string> paths;
  std::optional<SnapshotRecord> record;
};

// From what the backup recorded when the request names the snapshot in full, else from restic.
Result<RestoreSource> restoreSource(const Context& ctx, Restic& restic, SnapshotArea& snapshots,
                                    const State& state, const std::string& snapshot) {
  // Only a full id found in the backup's records skips restic; a short id or "latest" is resolved
  // by restic.
  if (auto it = state.snapshotRecords.find(snapshot); it != state.snapshotRecords.end()) {
    return RestoreSource{snapshot, it->second.paths, it->second};
  }
  auto info = snapshots.resolveSnapshot(ctx, restic, snapshot);
  if (!info) {
    // A missing snapshot becomes a plain failure carrying the snapshot's name instead of passing
    // the 404 error on.
    if (info.error().status() == 404) return fail("snapshot " + quote(snapshot) + " not found");
    return std::unexpected(info.error());
  }
  RestoreSource source{info->id, info->paths, std::nullopt};
  // After resolving, the record is looked up again by the full id, so a short id still finds the
  // backup's totals.
  if (auto it = state.snapshotRecords.find(info->id); it != state.snapshotRecords.end()) {
    source.record = it->second;
  }
  return source;
}

// Where a path inside the snapshot lands at the restore's target.
std::string atTarget(const RestoreFlags& flags, const std::string& path) {
  // Paths inside a snapshot are absolute: target "/" leaves "/home/a" unchanged, target "/mnt/r"
  // gives "/mnt/r/home/a".
  return flags.target == "/" ? path : flags.target + path;
}

// The folders and files the restore writes: the paths it names, else the snapshot's.
std::vector<std::string> restoreRoots(const RestoreFlags& flags,
                                      const std::vector<std::string>& snapshotPaths) {
  std::vector<std::string> roots;
  for (const std::string& path : flags.paths.empty() ? snapshotPaths : flags.paths) {
    roots.push_back(atTarget(flags, path));
  }
  return roots;
}

bool anyExists(const std::vector<std::string>& paths) {
  return std::any_of(paths.begin(), paths.end(), [](const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  });
}

struct RestoreTotals {
  int64_t files = 0;
  int64_t bytes = 0;
};

// Walks what the restore will write: its totals, and (with `refuseExisting`) a refusal when
// files are already at the target.
Result<RestoreTotals> walkRestore(const Context& ctx, Restic& restic, const RestoreFlags& flags,
                                  bool refuseExisting) {
  RestoreTotals totals;
  int64_t existing = 0;
  std::string firstExisting;
  auto walked = restic.walk(ctx, flags.snapshot, flags.paths, [&](const SnapshotEntry& e) {
    // Directories are not counted or refused, since restoring into an existing folder only adds to
    // it; entries the include/exclude patterns drop are skipped too.
    if (e.type == "dir" || !restoreSelects(flags, e.path)) return;
    ++totals.files;
    totals.bytes += e.size;
    if (!refuseExisting) return;
    std::string at = atTarget(flags, e.path);
    struct stat st {};
    if (::lstat(at.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      // Every clash is counted, but only the first path is kept for the message.
      if (existing++ == 0) firstExisting = at;
    }
  });
  if (!walked) return std::unexpected(walked.error());
  if (existing > 0) {
    return fail("restore refused: " + std::to_string(existing) +
                " file(s) already exist at the target (first: " + firstExisting +
                ") and would be replaced; restore to another folder, or allow overwriting "
                "existing files");
  }
  return totals;
}

// What the restore will write: the backup's record of a whole snapshot when nothing at the
// target may be overwritten, else a walk of the snapshot.
Result<RestoreTotals> restoreTotals(const Context& ctx, Restic& restic, const RestoreFlags& flags,
                                    const RestoreSource& source,
                                    const std::vector<std::string>& roots) {
  bool selective = !flags.paths.empty() || !flags.includes.empty() || !flags.excludes.empty();
  // True only when overwriting is off and something already exists at a root; then each file must
  // be checked, so the recorded totals cannot be used.
  bool mayOverwrite = !flags.overwrite && anyExists(roots);
  // The backup's record covers the whole snapshot, so it stands in for a walk only when no paths
  // or patterns narrow the restore.
  if (source.record && !selective && !mayOverwrite) {
    return RestoreTotals{source.record->files, source.record->bytes};
  }
  return walkRestore(ctx, restic, flags, mayOverwrite);
}

}  // namespace

Result<JobInfo> JobArea::startRestore(const Context& ctx, const api::RestoreRequest& request) {
  auto flags = restoreFlags(request);
  if (!flags) return std::unexpected(flags.error());
  auto account = core_.requireAccount(ctx);
  if (!account) return std::unexpected(account.error());

  // A whole-snapshot restore is listed under its target; a partial one under the snapshot paths it
  // names.
  std::vector<std::string> jobPaths =
      flags->paths.empty() ? std::vector<std::string>{flags->target} : flags->paths;
  std::string joinKey = "restore\n" + join(restoreArguments(*flags), "\n");
  // The flags are copied into the closure; restore receives its own copy to change.
  JobWork work = [this, flags = *flags](JobContext& job) { return restore(job, flags); };
  return core_.jobs().submitRequested("restore", std::move(jobPaths), std::move(work),
                                      std::move(joinKey));
}

Status JobArea::restore(JobContext& job, RestoreFlags flags) {
  const Context& ctx = job.context();
  auto engine = core_.requireRepository(ctx);
  if (!engine) return std::unexpected(engine.error());
  Restic& restic = *engine->restic;
  auto source = restoreSource(ctx, restic, snapshots_, core_.state().get(), flags.snapshot);
  if (!source) return std::unexpected(source.error());
  // From here on the resolved full id replaces "latest" or a short id, so the walk, the restore
  // and the metadata all read the same snapshot.
  flags.snapshot = source->id;
  std::vector<std::string> roots = restoreRoots(flags, source->paths);
  auto totals = restoreTotals(ctx, restic, flags, *source, roots);
  if (!totals) return std::unexpected(totals.error());
  job.setMetadata({{"snapshot_id", flags.snapshot},
                   {"target", flags.target},
                   {"total_bytes", totals->bytes},
                   {"total_files", totals->files},
                   {"bytes_restored", 0},
                   {"files_restored", 0}});
  Result<RestoreOutcome> restored;
  {
    // The monitor lives only for the restic run: its destructor joins the watcher thread before
    // the final figures below are written, so a late measurement cannot overwrite them.
    RestoreMonitor monitor(job, roots, totals->bytes, totals->files);
    restored = core_.runLocking(ctx, restic, [&] { return restic.restore(ctx, flags); });
  }
  if (!restored) return std::unexpected(restored.error());
  // On success the expected totals are reported, not the last measurement, which may lag behind or
  // be clamped.
  job.setMetadata({{"bytes_restored", totals->bytes}, {"files_restored", totals->files}});
  if (restored->verified) {
    job.setMetadata({{"verified", true}, {"files_verified", restored->filesVerified}});
  }
  return {};
}

}  // namespace stashwick::daemon
