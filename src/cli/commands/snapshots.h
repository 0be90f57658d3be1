// `stashwick snapshots`: lists the daemon's snapshots (filtered and sorted here, as
// a table that fits the terminal), shows one, and puts two side by side. Read only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.h"
#include "cli/cli.h"
#include "cmdline/command.h"

namespace stashwick::cli {

// Flags of the list; the sub-commands take none.
struct SnapshotsOptions {
  CLI& cli;
  std::string Tag;      // keep snapshots carrying this tag key
  std::string Path;     // keep snapshots with a path containing this text
  std::string Host;     // keep snapshots of exactly this host
  int64_t Latest = 0;   // keep only the n newest; 0 or less: all
  std::string GroupBy;  // accepted, not acted on
};

// The snapshots that pass every filter that is set, in the order given.
std::vector<api::SnapshotResponse> filterSnapshots(const std::vector<api::SnapshotResponse>& list,
                                                   const SnapshotsOptions& opts);

// "-" for no tags, else the keys in byte order joined by ", "; values are ignored.
std::string formatTags(const std::map<std::string, std::string>& tags);
// "-", the one path shortened, or "~/docs (+2)" for three paths.
std::string formatPaths(const std::vector<std::string>& paths,
                        const std::optional<std::string>& home);
// A path below (or at) the home directory as "~/rest"; otherwise paths longer
// than 30 bytes become "..." and their tail.
std::string shortenPath(std::string_view path, const std::optional<std::string>& home);

Status runSnapshotsList(SnapshotsOptions& opts);
Status runSnapshotsShow(CLI& cli, std::string_view id);
Status runSnapshotsDiff(CLI& cli, std::string_view first, std::string_view second);

std::unique_ptr<cmdline::Command> newSnapshotsCommand(CLI& cli);

}  // namespace stashwick::cli
