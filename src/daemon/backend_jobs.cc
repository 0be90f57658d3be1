// Backups and restores: the jobs that run restic on the account's repository.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "base/text.h"
#include "daemon/backend_areas.h"
#include "daemon/log.h"
#include "daemon/validation.h"

namespace stashwick::daemon {
namespace {

constexpr auto kRateLimitWindow = std::chrono::hours(23);

Error badRequest(const std::string& message) { return apiError(400, "BAD_REQUEST", message); }

// Restic keeps tags as plain texts; the API's map travels as "key" (value "true") or
// "key=value".
Result<std::vector<std::string>> tagsForRestic(const std::map<std::string, std::string>& tags) {
  std::vector<std::string> out;
  for (const auto& [key, value] : tags) {
    std::string tag = (value == "true" || value.empty()) ? key : key + "=" + value;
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
 public:
  RestoreMonitor(JobContext& job, std::vector<std::string> roots, int64_t totalBytes,
                 int64_t totalFiles)
      : job_(job), roots_(std::move(roots)), totalBytes_(totalBytes), totalFiles_(totalFiles) {
    baseline_ = measure();
    thread_ = std::thread([this] { loop(); });
  }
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
      TreeSize size = measureTree(root, &stop_, 2'000'000);
      total.bytes += size.bytes;
      total.files += size.files;
    }
    return total;
  }

  void loop() {
    std::unique_lock lock(mutex_);
    auto pause = std::chrono::milliseconds(1000);
    while (!wake_.wait_for(lock, pause, [&] { return stop_.load(); })) {
      lock.unlock();
      auto began = std::chrono::steady_clock::now();
      TreeSize size = measure();
      // A large target takes a while to walk; never spend more than a fifth of the time on it.
      auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - began);
      pause = std::max(std::chrono::milliseconds(1000), spent * 4);
      int64_t bytes = std::clamp<int64_t>(size.bytes - baseline_.bytes, 0, totalBytes_);
      int64_t files = std::clamp<int64_t>(size.files - baseline_.files, 0, totalFiles_);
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
  core_.settlePayments(profile);
  State state = core_.state().get();
  if (core_.credits(state, profile) <= 0) {
    return std::unexpected(
        apiError(402, "NO_CREDITS", "no credits remaining: add credits before backing up"));
  }
  if (profile.backupRateLimit && !state.lastBackupAt.isZero() &&
      currentTime().sub(state.lastBackupAt) < kRateLimitWindow) {
    return std::unexpected(
        apiError(429, "RATE_LIMITED", "backup rate limit exceeded: one backup every 23 hours"));
  }

  std::vector<std::string> requested(request.paths.begin(), request.paths.end());
  bool fromSettings = requested.empty();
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
    if (::lstat(clean->c_str(), &st) != 0) {
      if (state.missingPathBehavior == "ignore") continue;
      if (state.missingPathBehavior == "warn") {
        logLine("backup: skipping missing path " + *clean);
        continue;
      }
      return std::unexpected(apiError(400, "PATH_NOT_FOUND", "path not found: " + *clean));
    }
    if (std::find(paths.begin(), paths.end(), *clean) == paths.end()) paths.push_back(*clean);
  }
  if (paths.empty()) {
    return std::unexpected(apiError(400, "PATH_NOT_FOUND", "none of the backup paths exists"));
  }

  std::vector<std::string> excludes = state.excludePatterns;
  for (const std::string& pattern : request.exclude) {
    if (pattern.empty() || !isPrintable(pattern)) {
      return std::unexpected(badRequest("invalid exclude pattern " + quote(pattern)));
    }
    excludes.push_back(pattern);
  }
  auto tags = tagsForRestic(request.tags);
  if (!tags) return std::unexpected(badRequest(tags.error().message()));
  return submitBackup(std::move(paths), std::move(excludes), std::move(*tags), {});
}

Result<JobInfo> JobArea::submitBackup(std::vector<std::string> paths,
                                      std::vector<std::string> excludes,
                                      std::vector<std::string> tags, const std::string& schedule) {
  std::vector<std::string> jobPaths = paths;
  JobWork work = [this, paths = std::move(paths), excludes = std::move(excludes),
                  tags = std::move(tags)](JobContext& job) -> Status {
    const Context& ctx = job.context();
    auto engine = core_.requireEngine(ctx);
    if (!engine) return std::unexpected(engine.error());
    Restic& restic = *engine->restic;
    job.setMetadata({{"bytes_processed", 0}, {"files_processed", 0}});
    auto onProgress = [&](const BackupProgress& p) {
      job.setProgress(std::min<int64_t>(99, static_cast<int64_t>(std::floor(p.fraction * 100))));
      job.setMetadata({{"bytes_processed", p.bytesDone},
                       {"files_processed", p.filesDone},
                       {"total_bytes", p.totalBytes},
                       {"total_files", p.totalFiles},
                       {"current_file", p.currentFile}});
    };
    auto summary = restic.backup(ctx, paths, excludes, tags, onProgress);
    if (!summary && summary.error().is(ErrorKind::kNotFound)) {
      // The repository went away (or was never made at a new location): start a new one.
      logLine("backup: the repository does not exist; creating it");
      if (auto made = restic.init(ctx); !made) return made;
      summary = restic.backup(ctx, paths, excludes, tags, onProgress);
    }
    if (!summary) return std::unexpected(summary.error());

    std::string snapshotId = summary->snapshotId;
    if (auto found = restic.snapshots(ctx, {snapshotId}); found && found->size() == 1) {
      snapshotId = found->front().id;
    }
    nlohmann::json done = {{"snapshot_id", snapshotId},
                           {"bytes_processed", summary->bytesProcessed},
                           {"files_processed", summary->filesProcessed},
                           {"files_new", summary->filesNew},
                           {"files_changed", summary->filesChanged},
                           {"data_added", summary->dataAdded},
                           {"total_bytes", summary->bytesProcessed},
                           {"total_files", summary->filesProcessed},
                           {"current_file", ""}};
    if (!summary->warnings.empty()) {
      done["warnings"] = summary->warnings;
      logLine("backup: " + std::to_string(summary->warnings.size()) +
              " item(s) could not be read and are missing from snapshot " +
              snapshotId.substr(0, 8));
    }
    job.setMetadata(done);
    (void)core_.save([&](State& s) {
      s.snapshotSizes[snapshotId] = summary->bytesProcessed;
      s.lastBackupAt = currentTime();
    });
    core_.refreshRepositorySize(*engine->account, ctx);
    if (core_.state().get().mode == "simple") (void)snapshots_.submitMaintenance("prune", {});
    return {};
  };
  return core_.jobs().submit("backup", std::move(jobPaths), std::move(work), schedule);
}

// ---- Restore ---------------------------------------------------------------------

Result<JobInfo> JobArea::startRestore(const Context& ctx, const api::RestoreRequest& request) {
  if (!isSnapshotRef(request.snapshotId)) {
    return std::unexpected(apiError(400, "INVALID_ID",
                                    "invalid snapshot id " + quote(request.snapshotId) +
                                        ": expected hex digits or \"latest\""));
  }
  auto target = cleanAbsolutePath(request.target, "restore target");
  if (!target) {
    return std::unexpected(badRequest(target.error().message() +
                                      " (the daemon does not share your working directory)"));
  }
  std::vector<std::string> includes;
  for (const std::string& raw : request.paths) {
    auto clean = cleanAbsolutePath(raw, "restore path");
    if (!clean) return std::unexpected(badRequest(clean.error().message()));
    includes.push_back(*clean);
  }
  auto account = core_.requireAccount(ctx);
  if (!account) return std::unexpected(account.error());

  JobWork work = [this, snapshot = request.snapshotId, target = *target,
                  includes](JobContext& job) -> Status {
    const Context& ctx = job.context();
    auto engine = core_.requireEngine(ctx);
    if (!engine) return std::unexpected(engine.error());
    Restic& restic = *engine->restic;
    auto contents = restic.contents(ctx, snapshot, includes);
    if (!contents) {
      if (contents.error().is(ErrorKind::kNotFound)) {
        return fail("snapshot " + quote(snapshot) + " not found");
      }
      return std::unexpected(contents.error());
    }
    job.setMetadata({{"snapshot_id", contents->id},
                     {"target", target},
                     {"total_bytes", contents->bytes},
                     {"total_files", contents->files},
                     {"bytes_restored", 0},
                     {"files_restored", 0}});
    std::vector<std::string> roots;
    for (const std::string& path : includes.empty() ? contents->paths : includes) {
      roots.push_back(target == "/" ? path : target + path);
    }
    Status restored;
    {
      RestoreMonitor monitor(job, roots, contents->bytes, contents->files);
      restored = restic.restore(ctx, contents->id, target, includes);
    }
    if (!restored) return restored;
    job.setMetadata({{"bytes_restored", contents->bytes}, {"files_restored", contents->files}});
    return {};
  };
  return core_.jobs().submit(
      "restore", includes.empty() ? std::vector<std::string>{*target} : includes, std::move(work));
}

}  // namespace stashwick::daemon
