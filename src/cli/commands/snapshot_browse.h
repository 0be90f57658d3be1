// Looking inside snapshots: `snapshots ls`, the content comparison of `snapshots diff`,
// where a restore put its files, what a backup stored, and completion of paths inside a
// snapshot. The daemon endpoints behind them are newer than the rest of the API, so a
// daemon without them (404) is reported as not supporting the operation.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/browse_records.h"
#include "api/records.h"
#include "cli/cli.h"
#include "cmdline/command.h"

namespace stashwick::cli {

struct RestoreOptions;

// Percent-encodes everything but letters, digits and "-._~" (and "/" when keepSlash),
// so an identifier or path cannot change which resource a request names.
std::string percentEncode(std::string_view text, bool keepSlash = false);

// GET /api/v1/snapshots/{id}/files?path=<dir>. A 404 from a daemon that has no such
// endpoint fails with "... is not supported by this daemon ...".
Result<api::SnapshotFilesResponse> listSnapshotFiles(CLI& cli, const Context& ctx,
                                                     std::string_view snapshot,
                                                     std::string_view dir);

// "drwxr-xr-x" from the entry's type and mode (numeric or already text).
std::string formatMode(const api::SnapshotEntry& entry);

struct SnapshotsLsOptions {
  CLI& cli;
  std::vector<std::string> args;  // snapshot [path]
};
Status runSnapshotsLs(SnapshotsLsOptions& opts);
std::unique_ptr<cmdline::Command> newSnapshotsLsCommand(CLI& cli);

// The comparison behind `snapshots diff`.
Status runSnapshotsCompare(CLI& cli, std::string_view first, std::string_view second);

// The closing lines of a completed backup: snapshot id, files new/changed, bytes added
// (one JSON object with --json).
void printBackupSummary(CLI& cli, const api::JobResponse& job);

// `restore --to-original` / `--yes`.
void addRestoreLocationFlags(cmdline::Command& cmd, RestoreOptions& opts);
// Checks the flags and, for a restore in place, asks before overwriting; false (with no
// error) when the user declines.
Result<bool> prepareRestoreLocation(RestoreOptions& opts);
// Where the restored items are now: <target>/<original path> for each.
void printRestoreLocations(CLI& cli, const api::RestoreRequest& request);

// Completion of a snapshot id, then of paths inside it (for `snapshots ls` and
// `restore`). `maxPaths` limits how many path words follow the snapshot (-1: any).
cmdline::CompletionFunc snapshotPathCompletion(CLI& cli, int maxPaths);

}  // namespace stashwick::cli
