// The backup engine: restic, run as a child process for each operation. The repository
// password reaches restic through its environment only, never its command line.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "daemon/child_process.h"
#include "daemon/restic_args.h"
#include "daemon/restic_output.h"
#include "daemon/state.h"

namespace stashwick::daemon {

struct ResticSettings {
  std::string binary;      // absolute path of the restic executable
  std::string repository;  // any restic repository location
  std::string cacheDir;
  std::string cacert;  // certificate file trusted for an HTTPS server (--cacert); empty: none
};

struct BackupProgress {
  double fraction = 0;  // 0..1
  int64_t filesDone = 0;
  int64_t totalFiles = 0;
  int64_t bytesDone = 0;
  int64_t totalBytes = 0;
  std::string currentFile;
};

struct BackupSummary {
  std::string snapshotId;  // as restic reports it (possibly shortened)
  int64_t filesProcessed = 0;
  int64_t bytesProcessed = 0;
  int64_t filesNew = 0;
  int64_t filesChanged = 0;
  int64_t filesUnmodified = 0;
  int64_t dataAdded = 0;
  // Files that could not be read; the snapshot was made without them.
  std::vector<std::string> warnings;
};

struct SnapshotInfo {
  std::string id;
  Time time;
  std::string hostname;
  std::vector<std::string> paths;
  std::vector<std::string> tags;
};

struct RestoreSize {
  int64_t bytes = 0;
  int64_t files = 0;
};

// What a restore of a snapshot (or of some paths in it) will write.
struct SnapshotContents {
  std::string id;                  // the full id of the snapshot meant
  std::vector<std::string> paths;  // the snapshot's backed-up paths
  int64_t bytes = 0;               // regular files only
  int64_t files = 0;
};

struct RestoreOutcome {
  bool verified = false;  // restic read the restored files back and found them whole
  int64_t filesVerified = 0;
};

struct SnapshotFolder {
  std::string snapshotId;  // full id
  std::vector<SnapshotEntry> entries;
};

// What a forget would keep and remove (restic forget --dry-run), over all its groups.
struct ForgetPreview {
  struct Kept {
    SnapshotInfo snapshot;
    std::vector<std::string> reasons;  // restic's words: "last snapshot", "daily snapshot", ...
  };
  std::vector<Kept> keep;
  std::vector<SnapshotInfo> remove;
  bool valid = false;  // restic's list was found
};

enum class RepositoryState { kReady, kMissing, kWrongPassword };

class Restic {
 public:
  Restic(ResticSettings settings, std::string password);
  ~Restic();
  Restic(const Restic&) = delete;
  Restic& operator=(const Restic&) = delete;

  // The repository location restic is given.
  const std::string& repository() const { return settings_.repository; }

  // Whether the repository exists and the password opens it; when it does and `id` is given,
  // the repository's own id (from its configuration) is stored there.
  Result<RepositoryState> probe(const Context& ctx, std::string* id = nullptr) const;
  Status init(const Context& ctx) const;
  // Fails with kind kNotFound when the repository does not exist.
  Result<BackupSummary> backup(const Context& ctx, const BackupFlags& flags,
                               const std::function<void(const BackupProgress&)>& onProgress) const;
  // The full id of a snapshot restic named by its short id (a backup's summary gives only
  // that): read from a local repository's folder, else asked of restic.
  Result<std::string> fullSnapshotId(const Context& ctx, const std::string& shortId) const;
  // `flags.snapshot` is a full id, a unique prefix or "latest".
  Result<RestoreOutcome> restore(const Context& ctx, const RestoreFlags& flags) const;
  // The entries directly inside `dir` of the snapshot, read as restic lists them. Errors of
  // kind kNotFound name what is missing (the snapshot, or the folder in it).
  Result<SnapshotFolder> listFolder(const Context& ctx, const std::string& snapshot,
                                    const std::string& dir) const;
  // Every item at or below `dirs` (all items when empty), one at a time as restic lists them.
  Status walk(const Context& ctx, const std::string& snapshot, const std::vector<std::string>& dirs,
              const std::function<void(const SnapshotEntry&)>& onEntry) const;
  // What changed from snapshot `from` to `to` (full ids), with types and sizes of the items.
  Result<SnapshotDiff> diff(const Context& ctx, const std::string& from,
                            const std::string& to) const;
  // All snapshots, or the ones named (ids, prefixes or "latest"); unknown names are left out.
  Result<std::vector<SnapshotInfo>> snapshots(const Context& ctx,
                                              const std::vector<std::string>& ids = {}) const;
  Result<RestoreSize> restoreSize(const Context& ctx, const std::string& snapshotId) const;
  // Walks the snapshot's listing; with `includes`, only files at or below those paths count.
  Result<SnapshotContents> contents(const Context& ctx, const std::string& snapshot,
                                    const std::vector<std::string>& includes) const;
  // Bytes the repository stores (after deduplication).
  Result<int64_t> repositorySize(const Context& ctx) const;
  // Forgets snapshots outside the retention policy and, when `prune`, drops their data.
  // Returns the number of snapshots forgotten.
  // `keepLastDay` keeps every snapshot of the last 24 hours on top of the policy.
  Result<int64_t> forgetByPolicy(const Context& ctx, const Retention& retention, bool keepLastDay,
                                 bool prune,
                                 const std::optional<ForgetPolicy>& policy = std::nullopt) const;
  Status forget(const Context& ctx, const std::vector<std::string>& ids) const;
  Status prune(const Context& ctx) const;
  // What forgetByPolicy would keep and remove, changing nothing and taking no lock.
  Result<ForgetPreview> forgetPreview(const Context& ctx, const Retention& retention,
                                      bool keepLastDay,
                                      const std::optional<ForgetPolicy>& policy) const;
  // Fails with restic's findings on a damaged repository; `onProgress` gets 10..95 percent.
  Status check(const Context& ctx, const CheckFlags& flags = {},
               const std::function<void(int)>& onProgress = {}) const;
  // With `removeAll`, also the locks of operations that may still be running.
  Status unlock(const Context& ctx, bool removeAll = false) const;

 private:
  struct Run {
    ChildResult child;
  };
  Result<Run> run(const Context& ctx, const std::vector<std::string>& args,
                  const std::function<void(std::string_view)>& onLine = {}) const;
  Status runChecked(const Context& ctx, const std::string& what,
                    const std::vector<std::string>& args) const;
  std::vector<std::string> environment() const;

  ResticSettings settings_;
  std::string password_;
};

// Whether restic's error output says there is no repository at the location (as opposed to a
// repository it could not reach or open), in the wordings of its backends.
bool saysMissing(const std::string& stderrText);

// restic's last "Fatal: ..." message in a standard-error text, else its last line.
std::string resticFailure(const std::string& stderrText);
// The same for a finished run, saying how restic ended when it left no message (killed by a
// signal, or an exit status alone), so a failed job never carries an empty reason.
std::string resticFailure(const ChildResult& child);

// restic forget --json's groups as one list of kept and one of removed snapshots (empty
// output — a repository without snapshots — is a valid, empty preview).
ForgetPreview parseForgetGroups(std::string_view stdoutText);

// The job's percentage from a progress line of `restic check` ("[0:03] 42.50%  17 / 40
// packs"), or nothing for other lines. `readsData`: the check reads data after the structure.
std::optional<int> checkProgress(std::string_view line, bool readsData);

// restic could not take its lock: another restic holds one, or one ended without removing it.
bool saysLocked(const std::string& text);

// What a failed `restic check` found, from its error output ("error for tree ...: ...").
std::string checkFindings(const std::string& stderrText);

// Restic's --json backup status and summary lines.
bool parseBackupStatus(std::string_view line, BackupProgress& progress);
bool parseBackupSummary(std::string_view line, BackupSummary& summary);
// The message of a --json error line ("message_type":"error"), if it is one.
std::optional<std::string> parseBackupError(std::string_view line);

}  // namespace stashwick::daemon
