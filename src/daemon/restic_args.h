// restic's command lines for backups, restores and retention, built from checked requests, and
// restic's rules for include and exclude patterns (to predict what a restore writes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/state.h"

namespace stashwick::daemon {

struct BackupFlags {
  std::vector<std::string> paths;  // absolute, cleaned
  std::vector<std::string> excludes;
  std::vector<std::string> tags;
  bool excludeCaches = false;  // skip folders holding a CACHEDIR.TAG
  bool oneFileSystem = false;  // stay on the file systems the paths are on
};

// "backup --json ... -- paths".
std::vector<std::string> backupArguments(const BackupFlags& flags);

struct RestoreFlags {
  std::string snapshot;               // full id, prefix or "latest"
  std::string target;                 // absolute folder
  std::vector<std::string> paths;     // items inside the snapshot (absolute); empty: all
  std::vector<std::string> includes;  // restic patterns: only matching items
  std::vector<std::string> excludes;  // restic patterns: never these
  bool verify = false;                // read the restored files back and compare
  bool overwrite = false;             // existing files at the target may be replaced
  bool noOwnership = false;
  bool noPermissions = false;
};

// Why restic cannot do what the restore asks, in words for the user; nullopt when it can.
std::optional<std::string> unsupportedRestore(const RestoreFlags& flags);

// "restore --target=... [--include=...] [--exclude=...] [--verify] -- snapshot".
std::vector<std::string> restoreArguments(const RestoreFlags& flags);

// A literal path as a restic pattern (wildcard characters escaped).
std::string escapePattern(std::string_view path);

// restic's pattern match: the pattern's components match consecutive components of the path
// anywhere (from the start when the pattern is absolute); "**" stands for any number of
// components; the path may go on below the match ("docs" matches "/home/u/docs/a.txt").
bool patternMatches(std::string_view pattern, std::string_view path);

// Whether restic restores the item at `path` (a file's absolute path inside the snapshot).
bool restoreSelects(const RestoreFlags& flags, std::string_view path);

// A policy the caller names for one forget or prune ("keep_last", "keep_daily", ... and
// "keep_tags" in the request body), used instead of the stored retention.
struct ForgetPolicy {
  int64_t last = 0, daily = 0, weekly = 0, monthly = 0, yearly = 0;
  std::vector<std::string> tags;
};

// "forget --json --keep-within-daily=... [--keep-within=24h] [--prune]", or with `policy` its
// --keep-* flags instead of the stored retention. `keepLastDay` keeps every snapshot of the last
// 24 hours on top of either.
std::vector<std::string> forgetArguments(const Retention& retention, bool keepLastDay, bool prune,
                                         const std::optional<ForgetPolicy>& policy = std::nullopt);

// The same forget as a dry run that takes no lock: what it would keep and remove.
std::vector<std::string> forgetPreviewArguments(const Retention& retention, bool keepLastDay,
                                                const std::optional<ForgetPolicy>& policy);

// What a repository check reads besides the structure: all data, or a part of it ("n/t",
// "x%" or a size; checked before it gets here).
struct CheckFlags {
  bool readData = false;
  std::string readDataSubset;
};

// "check [--read-data | --read-data-subset=...]".
std::vector<std::string> checkArguments(const CheckFlags& flags);

// "unlock", with `removeAll` "unlock --remove-all" (locks of running operations too).
std::vector<std::string> unlockArguments(bool removeAll);

// What one maintenance request asks for beyond its kind.
struct MaintenanceOptions {
  std::optional<ForgetPolicy> policy;  // forget and prune
  CheckFlags check;                    // check
  bool removeAll = false;              // unlock
};

}  // namespace stashwick::daemon
