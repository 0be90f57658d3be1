// Readers for restic's --json output that work line by line, as restic prints, so that a
// snapshot of a million files never has to be held in memory to answer for one folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stashwick::daemon {

// One item of a snapshot as the API shows it.
struct SnapshotEntry {
  std::string name;
  std::string path;         // absolute, as inside the snapshot
  std::string type;         // "dir", "file", "symlink" or "other"
  int64_t size = 0;         // regular files only
  std::string mtime;        // RFC 3339, as restic gives it
  uint32_t mode = 0;        // Unix permission bits (0644 ...), with set-id and sticky bits
  std::string permissions;  // restic's "drwxr-xr-x" form
  bool operator==(const SnapshotEntry&) const = default;
};

// restic's mode (Go's file mode: type bits high, permissions low) as Unix permission bits.
uint32_t unixPermissions(uint64_t goMode);

// The parent directory of an absolute snapshot path ("/a/b" -> "/a", "/a" -> "/").
std::string parentPath(std::string_view path);

// Collects the entries directly inside `dir` from the lines of `restic ls --json <snapshot>
// <dir>` (or of a whole listing): everything else is dropped as it arrives.
class DirectoryListing {
 public:
  explicit DirectoryListing(std::string dir);

  void feed(std::string_view line);

  // The snapshot's full id, from the listing's first line (empty if none came).
  const std::string& snapshotId() const { return snapshotId_; }
  const std::vector<std::string>& snapshotPaths() const { return snapshotPaths_; }
  bool sawSnapshot() const { return !snapshotId_.empty(); }
  // The directory is in the snapshot ("/" always is once the snapshot was seen).
  bool found() const { return found_; }
  // The path is in the snapshot but is not a directory.
  bool notADirectory() const { return notADirectory_; }
  // The entries, directories first, then by name.
  std::vector<SnapshotEntry> take();

 private:
  std::string dir_;
  std::string snapshotId_;
  std::vector<std::string> snapshotPaths_;
  bool found_ = false;
  bool notADirectory_ = false;
  std::vector<SnapshotEntry> entries_;
};

// Reads one "struct_type":"node" line of `restic ls --json`.
std::optional<SnapshotEntry> parseLsNode(std::string_view line);

// An item that differs between two snapshots.
struct DiffEntry {
  std::string path;  // without restic's trailing "/" for directories
  std::string type;  // "dir" or "file" from the diff alone; the listing refines it
  int64_t size = 0;
  bool operator==(const DiffEntry&) const = default;
};

struct SnapshotDiff {
  std::string from;  // full ids, from the statistics line
  std::string to;
  std::vector<DiffEntry> added;
  std::vector<DiffEntry> removed;
  std::vector<DiffEntry> changed;  // content ("M") or type ("T") changed
  int64_t bytesAdded = 0;
  int64_t bytesRemoved = 0;
  bool sawStatistics = false;
};

// Feeds the lines of `restic diff --json <a> <b>`.
class DiffCollector {
 public:
  void feed(std::string_view line);
  SnapshotDiff& result() { return diff_; }

 private:
  SnapshotDiff diff_;
};

}  // namespace stashwick::daemon
