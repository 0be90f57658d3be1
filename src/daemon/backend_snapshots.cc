// Snapshots: listing, resolving, browsing and forgetting them.
#include <dirent.h>

#include <algorithm>

#include "base/text.h"
#include "daemon/backend_areas.h"
#include "daemon/log.h"
#include "daemon/restic.h"
#include "daemon/validation.h"

namespace stashwick::daemon {
namespace {

std::map<std::string, std::string> tagsFromRestic(const std::vector<std::string>& tags) {
  // A tag "k=v" is split at its first '='. A bare tag maps to "true", and a later tag with the
  // same key overwrites an earlier one. Example: "a=b=c" gives a → "b=c".
  std::map<std::string, std::string> out;
  for (const std::string& tag : tags) {
    size_t eq = tag.find('=');
    if (eq == std::string::npos) {
      out[tag] = "true";
    } else {
      out[tag.substr(0, eq)] = tag.substr(eq + 1);
    }
  }
  return out;
}

// The ids in a local repository's snapshots folder (restic names each snapshot's file by its
// id), sorted; none when the repository is not a local folder or the folder cannot be read.
std::optional<std::vector<std::string>> localSnapshotIds(std::string repository) {
  // A "local:" prefix is removed. Only an absolute path then counts as a local folder.
  if (repository.starts_with("local:")) repository.erase(0, 6);
  if (!repository.starts_with("/")) return std::nullopt;
  DIR* dir = ::opendir((repository + "/snapshots").c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> ids;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    // Only names 64 characters long that pass isSnapshotRef are kept; every other entry is
    // skipped.
    if (name.size() == 64 && isSnapshotRef(name)) ids.emplace_back(name);
  }
  ::closedir(dir);
  // readdir gives no order. The sort lets snapshotList compare this list with its cache and lets
  // files search it with lower_bound.
  std::sort(ids.begin(), ids.end());
  return ids;
}

Error invalidId(const std::string& id) {
  return apiError(400, "INVALID_ID",
                  "invalid snapshot id " + quote(id) + ": expected hex digits or \"latest\"");
}

Error ambiguousId(const std::string& id) {
  return apiError(400, "AMBIGUOUS_ID",
                  "snapshot id prefix " + quote(id) + " matches more than one snapshot");
}

Error snapshotNotFound(const std::string& id) {
  return apiError(404, "NOT_FOUND", "snapshot " + quote(id) + " not found");
}

}  // namespace

Error resticToApi(const Error& err) {
  // API errors pass through and not-found errors become 404. Restic's "already locked" message
  // becomes 409, and every other failure becomes 502.
  if (err.is(ErrorKind::kApi)) return err;
  if (err.is(ErrorKind::kNotFound)) return apiError(404, "NOT_FOUND", err.message());
  const std::string& text = err.message();
  if (text.find("already locked") != std::string::npos) {
    return apiError(409, "REPOSITORY_BUSY",
                    "the repository is busy with another operation; try again when it has "
                    "finished (" +
                        text + ")");
  }
  return apiError(502, "ENGINE_FAILED", text);
}

api::SnapshotResponse snapshotResponse(const SnapshotInfo& info) {
  api::SnapshotResponse r;
  r.id = info.id;
  r.time = info.time;
  r.hostname = info.hostname;
  r.paths = api::List<std::string>(info.paths);
  r.tags = tagsFromRestic(info.tags);
  return r;
}

SnapshotArea::SnapshotArea(BackendCore& core)
    : core_(core), index_(core.locations().cacheDir + "/browse", 8) {}

SnapshotArea::~SnapshotArea() { stop(); }

void SnapshotArea::stop() {
  {
    std::lock_guard lock(indexMutex_);
    indexStopped_ = true;
    // The queue is emptied and the shared context cancelled under the lock, so a build in progress
    // can stop and indexLoop returns on its next wake.
    indexQueue_.clear();
    indexContext_.cancel();
  }
  indexWake_.notify_all();
  // The destructor calls stop again; the joinable check makes that second call harmless.
  if (indexThread_.joinable()) indexThread_.join();
}

void SnapshotArea::indexLater(const std::string& snapshotId) {
  // Only full 64-character ids are queued. An id that is queued or being indexed is not added
  // again.
  if (snapshotId.size() != 64) return;
  {
    std::lock_guard lock(indexMutex_);
    if (indexStopped_ || indexing_ == snapshotId ||
        std::find(indexQueue_.begin(), indexQueue_.end(), snapshotId) != indexQueue_.end()) {
      return;
    }
    indexQueue_.push_back(snapshotId);
    // The worker thread is started on the first queued id, under the lock, so only one is ever
    // created.
    if (!indexThread_.joinable()) indexThread_ = std::thread([this] { indexLoop(); });
  }
  indexWake_.notify_all();
}

void SnapshotArea::snapshotMade(const std::string& snapshotId) {
  // New snapshots are queued only when index_.any() holds.
  if (index_.any()) indexLater(snapshotId);
}

void SnapshotArea::indexLoop() {
  for (;;) {
    std::string id;
    {
      std::unique_lock lock(indexMutex_);
      indexWake_.wait(lock, [&] { return indexStopped_ || !indexQueue_.empty(); });
      if (indexStopped_) return;
      id = indexQueue_.front();
      indexQueue_.erase(indexQueue_.begin());
      // indexing_ is set while the lock is still held, so indexLater does not queue this id again
      // during the build.
      indexing_ = id;
    }
    const Context& ctx = indexContext_;
    if (auto engine = core_.requireEngine(ctx)) {
      Restic& restic = *engine->restic;
      // The list of snapshots is read ahead too, so that "latest" resolves at once.
      (void)snapshotList(ctx, restic);
      auto built = index_.build(ctx, restic, id);
      // A build failure after cancellation is not logged.
      if (!built && !ctx.cancelled()) {
        logLine("indexing snapshot " + id.substr(0, 8) +
                " for browsing failed: " + built.error().message());
      }
    }
    // The lock is taken again only after the build, so indexLater can queue ids while it runs.
    std::lock_guard lock(indexMutex_);
    indexing_.clear();
  }
}

Result<std::vector<SnapshotInfo>> SnapshotArea::snapshotList(const Context& ctx, Restic& restic) {
  const std::string repository = restic.repository();
  auto ids = localSnapshotIds(repository);
  if (ids) {
    std::lock_guard lock(listMutex_);
    // For a local repository, the cached list is reused as long as the repository and its folder's
    // sorted ids match the last call. In that case, restic does not run.
    if (listRepository_ == repository && listIds_ == *ids) return list_;
  }
  auto list = restic.snapshots(ctx);
  if (!list) return std::unexpected(resticToApi(list.error()));
  // The ids cached are those restic listed. If they differ from the folder's ids, the next call
  // runs restic again.
  if (ids) {
    std::vector<std::string> listed;
    for (const SnapshotInfo& info : *list) listed.push_back(info.id);
    std::sort(listed.begin(), listed.end());
    std::lock_guard lock(listMutex_);
    listRepository_ = repository;
    listIds_ = std::move(listed);
    list_ = *list;
  }
  return list;
}

// Drops the indexes of snapshots that are no longer listed. When restic fails, every index is
// kept.
void SnapshotArea::sweepIndexes(const Context& ctx, Restic& restic) {
  auto list = restic.snapshots(ctx);
  if (!list) return;
  std::set<std::string> ids;
  for (const SnapshotInfo& info : *list) ids.insert(info.id);
  index_.keepOnly(ids);
}

// ---- Snapshots -------------------------------------------------------------------

Result<std::vector<api::SnapshotResponse>> SnapshotArea::snapshots(const Context& ctx) {
  auto engine = core_.requireEngine(ctx);
  if (!engine) return std::unexpected(engine.error());
  Restic& restic = *engine->restic;
  auto list = restic.snapshots(ctx);
  if (!list) return std::unexpected(resticToApi(list.error()));
  // Sizes come only from the state. Missing ones are left unset here; snapshot fills them in one
  // at a time.
  std::map<std::string, int64_t> sizes = core_.state().get().snapshotSizes;
  std::vector<api::SnapshotResponse> out;
  for (const SnapshotInfo& info : *list) {
    api::SnapshotResponse r = snapshotResponse(info);
    if (auto it = sizes.find(info.id); it != sizes.end()) r.size = it->second;
    out.push_back(std::move(r));
  }
  // Newest first; the stable sort keeps restic's order for equal times.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.time.after(b.time); });
  return out;
}

Result<SnapshotInfo> SnapshotArea::resolveSnapshot(const Context& ctx, Restic& restic,
                                                   const std::string& id) {
  // For a repository that is not a local folder, restic filters by the id, and more than one match
  // means the prefix is ambiguous.
  if (!localSnapshotIds(restic.repository())) {
    auto found = restic.snapshots(ctx, {id});
    if (!found) return std::unexpected(resticToApi(found.error()));
    if (found->empty()) return std::unexpected(snapshotNotFound(id));
    if (found->size() > 1) {
      return std::unexpected(ambiguousId(id));
    }
    return std::move(found->front());
  }
  // A local repository: from the list kept while its snapshots stay the same.
  auto list = snapshotList(ctx, restic);
  if (!list) return std::unexpected(list.error());
  const SnapshotInfo* match = nullptr;
  for (const SnapshotInfo& info : *list) {
    // "latest" is the snapshot with the greatest time; on a tie, the first one listed stays.
    if (id == "latest") {
      if (match == nullptr || info.time.after(match->time)) match = &info;
    } else if (info.id.starts_with(id)) {
      if (match != nullptr) {
        return std::unexpected(ambiguousId(id));
      }
      match = &info;
    }
  }
  if (match == nullptr) return std::unexpected(snapshotNotFound(id));
  return *match;
}

Result<api::SnapshotFilesResponse> SnapshotArea::files(const Context& ctx, const std::string& id,
                                                       const std::string& path) {
  if (!isSnapshotRef(id)) return std::unexpected(invalidId(id));
  // An empty path means the snapshot's root "/".
  auto dir = cleanAbsolutePath(path.empty() ? "/" : path, "path");
  if (!dir) return std::unexpected(apiError(400, "BAD_REQUEST", dir.error().message()));
  auto engine = core_.requireEngine(ctx);
  if (!engine) return std::unexpected(engine.error());
  Restic& restic = *engine->restic;
  // The snapshot's full id names its index. A local repository's snapshots folder tells it for
  // an id or a prefix; elsewhere a full id is taken as it is.
  std::string fullId;
  auto local = id == "latest" ? std::nullopt : localSnapshotIds(restic.repository());
  if (local) {
    // The first id not below the prefix is the only candidate. If the id after it also starts with
    // the prefix, the prefix is ambiguous. Example: "ab" in ["aa…", "ab1…", "ab9…"] lands on
    // "ab1…"; "ab9…" follows, so AMBIGUOUS_ID.
    auto match = std::lower_bound(local->begin(), local->end(), id);
    if (match == local->end() || !match->starts_with(id)) {
      return std::unexpected(snapshotNotFound(id));
    }
    if (match + 1 != local->end() && (match + 1)->starts_with(id)) {
      return std::unexpected(ambiguousId(id));
    }
    fullId = *match;
  } else if (id.size() == 64) {
    // A full id for a repository that is not a local folder is used without checking that it
    // exists.
    fullId = id;
  } else {
    auto info = resolveSnapshot(ctx, restic, id);
    if (!info) return std::unexpected(info.error());
    fullId = info->id;
  }
  api::SnapshotFilesResponse r;
  r.snapshotId = fullId;
  r.path = *dir;
  // When the index cannot give the folder, the error is logged and the index is removed. Listing
  // then falls back to restic, and indexLater below queues a rebuild.
  if (auto index = index_.find(fullId)) {
    auto folder = index->folder(*dir);
    if (folder) {
      const std::string shortId = fullId.substr(0, 8);
      switch (folder->kind) {
        case IndexedFolder::Kind::kFolder:
          r.entries = std::move(folder->entries);
          return r;
        case IndexedFolder::Kind::kNotAFolder:
          return std::unexpected(apiError(
              400, "NOT_A_FOLDER", *dir + " is a file in snapshot " + shortId + ", not a folder"));
        case IndexedFolder::Kind::kMissing:
          return std::unexpected(
              apiError(404, "NOT_FOUND", "no folder " + *dir + " in snapshot " + shortId));
      }
    }
    logLine("snapshot index of " + fullId.substr(0, 8) + ": " + folder.error().message() +
            "; listing through restic");
    index_.remove(fullId);
  }
  // Not indexed yet: this folder through restic, and the whole snapshot indexed meanwhile.
  indexLater(fullId);
  auto folder = restic.listFolder(ctx, fullId, *dir);
  if (!folder) return std::unexpected(resticToApi(folder.error()));
  r.entries = api::List<api::SnapshotEntry>::emptyArray();
  for (SnapshotEntry& e : folder->entries) {
    api::SnapshotEntry out;
    out.name = std::move(e.name);
    out.path = std::move(e.path);
    out.type = std::move(e.type);
    out.size = e.size;
    // An mtime that does not parse is left unset.
    if (auto t = parseRFC3339(e.mtime)) out.mtime = *t;
    out.mode = e.mode;
    r.entries.push_back(std::move(out));
  }
  return r;
}

Result<api::SnapshotDiffResponse> SnapshotArea::diff(const Context& ctx, const std::string& from,
                                                     const std::string& to) {
  for (const std::string& id : {from, to}) {
    // Both ids are checked before the engine is required.
    if (!isSnapshotRef(id)) return std::unexpected(invalidId(id));
  }
  auto engine = core_.requireEngine(ctx);
  if (!engine) return std::unexpected(engine.error());
  Restic& restic = *engine->restic;
  // restic compares full ids only ("latest" and prefixes are resolved first).
  auto a = resolveSnapshot(ctx, restic, from);
  if (!a) return std::unexpected(a.error());
  auto b = resolveSnapshot(ctx, restic, to);
  if (!b) return std::unexpected(b.error());
  auto diff = restic.diff(ctx, a->id, b->id);
  if (!diff) return std::unexpected(resticToApi(diff.error()));
  auto entries = [](const std::vector<DiffEntry>& list) {
    api::List<api::SnapshotDiffEntry> out = api::List<api::SnapshotDiffEntry>::emptyArray();
    for (const DiffEntry& e : list) out.push_back(api::SnapshotDiffEntry{e.path, e.type, e.size});
    return out;
  };
  api::SnapshotDiffResponse r;
  r.from = a->id;
  r.to = b->id;
  r.added = entries(diff->added);
  r.removed = entries(diff->removed);
  r.changed = entries(diff->changed);
  // The summary counts are the lengths of the three lists.
  r.summary.added = static_cast<int64_t>(diff->added.size());
  r.summary.removed = static_cast<int64_t>(diff->removed.size());
  r.summary.changed = static_cast<int64_t>(diff->changed.size());
  r.summary.bytesAdded = diff->bytesAdded;
  r.summary.bytesRemoved = diff->bytesRemoved;
  return r;
}

Result<api::SnapshotResponse> SnapshotArea::snapshot(const Context& ctx, const std::string& id) {
  if (!isSnapshotRef(id)) {
    return std::unexpected(apiError(400, "INVALID_ID", "invalid snapshot id " + quote(id)));
  }
  auto engine = core_.requireEngine(ctx);
  if (!engine) return std::unexpected(engine.error());
  Restic& restic = *engine->restic;
  auto info = resolveSnapshot(ctx, restic, id);
  if (!info) return std::unexpected(info.error());
  api::SnapshotResponse r = snapshotResponse(*info);
  std::map<std::string, int64_t> sizes = core_.state().get().snapshotSizes;
  // A size already in the state is used as it is. Otherwise, restoreSize computes one and saves
  // it; when that fails, the size stays unset.
  if (auto it = sizes.find(info->id); it != sizes.end()) {
    r.size = it->second;
  } else if (auto size = restic.restoreSize(ctx, info->id)) {
    r.size = size->bytes;
    (void)core_.save([&](State& s) { s.snapshotSizes[info->id] = size->bytes; });
  }
  return r;
}

Status SnapshotArea::deleteSnapshot(const Context& ctx, const std::string& id) {
  // "latest" is refused, so only an id or a prefix can delete a snapshot.
  if (id == "latest" || !isSnapshotRef(id)) {
    return std::unexpected(apiError(
        400, "INVALID_ID", "invalid snapshot id " + quote(id) + ": name the snapshot by its id"));
  }
  auto engine = core_.requireEngine(ctx);
  if (!engine) return std::unexpected(engine.error());
  Restic& restic = *engine->restic;
  // Resolve a prefix first: restic would skip an unknown id without failing.
  auto found = resolveSnapshot(ctx, restic, id);
  if (!found) return std::unexpected(found.error());
  const std::string fullId = found->id;
  // A job that runs restic on the repository now would meet restic's lock: it is refused as
  // restic would refuse it, without waiting for the job.
  auto hold = core_.tryHoldRepository();
  if (!hold) {
    return std::unexpected(apiError(409, "REPOSITORY_BUSY",
                                    "the repository is busy with another operation; try again "
                                    "when it has finished (a job is using it)"));
  }
  if (auto forgotten = restic.forget(ctx, {fullId}); !forgotten) {
    return std::unexpected(resticToApi(forgotten.error()));
  }
  logLine("snapshot " + fullId.substr(0, 8) + " deleted");
  // The index and the cached size are dropped only after restic has forgotten the snapshot.
  index_.remove(fullId);
  (void)core_.save([&](State& s) { s.snapshotSizes.erase(fullId); });
  // In simple mode, a prune follows each deletion; its result is ignored.
  if (core_.state().get().mode == "simple") (void)submitMaintenance("prune", {}, true);
  return {};
}

}  // namespace stashwick::daemon
