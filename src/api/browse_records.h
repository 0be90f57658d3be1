// Records for looking inside snapshots: one directory level of a snapshot and
// the comparison of two snapshots.
//
//   GET /api/v1/snapshots/{id}/files?path=/abs/dir   -> SnapshotFilesResponse
//   GET /api/v1/snapshots/{a}/diff/{b}               -> SnapshotDiffResponse
#pragma once

#include <cstdint>
#include <string>

#include "api/records.h"

namespace stashwick::api {

// One item of a snapshot directory.
struct SnapshotEntry {
  std::string name;
  std::string path;  // absolute, as stored in the snapshot
  std::string type;  // "dir", "file", "symlink" or "other"
  int64_t size = 0;
  Time mtime;
  // The file mode as the daemon reports it: restic's numeric mode (type bits
  // above the permission bits) or a text such as "-rw-r--r--".
  Json mode;
  bool operator==(const SnapshotEntry&) const = default;
};
STASHWICK_API_RECORD(SnapshotEntry)

struct SnapshotFilesResponse {
  std::string snapshotId;  // "snapshot_id", the full id
  std::string path;
  List<SnapshotEntry> entries;  // directories first, then by name
  bool operator==(const SnapshotFilesResponse&) const = default;
};
STASHWICK_API_RECORD(SnapshotFilesResponse)

struct SnapshotDiffEntry {
  std::string path;
  std::string type;
  int64_t size = 0;
  bool operator==(const SnapshotDiffEntry&) const = default;
};
STASHWICK_API_RECORD(SnapshotDiffEntry)

struct SnapshotDiffSummary {
  int64_t added = 0;
  int64_t removed = 0;
  int64_t changed = 0;
  int64_t bytesAdded = 0;    // "bytes_added"
  int64_t bytesRemoved = 0;  // "bytes_removed"
  bool operator==(const SnapshotDiffSummary&) const = default;
};
STASHWICK_API_RECORD(SnapshotDiffSummary)

struct SnapshotDiffResponse {
  std::string from;  // full ids
  std::string to;
  List<SnapshotDiffEntry> added;
  List<SnapshotDiffEntry> removed;
  List<SnapshotDiffEntry> changed;
  SnapshotDiffSummary summary;
  bool operator==(const SnapshotDiffResponse&) const = default;
};
STASHWICK_API_RECORD(SnapshotDiffResponse)

}  // namespace stashwick::api
