// A cached index of what a snapshot holds, one file per snapshot, so that any folder of a
// snapshot lists without running restic. Snapshots never change, so an index is built once,
// from one whole `restic ls --json` listing, and stays right until the snapshot is forgotten.
//
// The file holds one block per folder (its path and its entries, folders first, then by
// name) and, at the end, a table of the folders' path hashes sorted for a binary search. It
// is read through a read-only mapping: a lookup touches the table and one block, so the
// memory a listing takes is the folder's, whatever the size of the snapshot. Building keeps
// only the entries of the folders on the path being listed, since restic lists a folder's
// contents right after the folder itself.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/browse_records.h"
#include "base/context.h"
#include "base/error.h"
#include "daemon/restic_output.h"

namespace stashwick::daemon {

class Restic;

// Writes an index from the items of a whole snapshot in the order `restic ls` lists them.
class SnapshotIndexWriter {
 public:
  // `file` is open for writing and stays the caller's.
  SnapshotIndexWriter(std::FILE* file, std::string snapshotId);

  void add(const SnapshotEntry& entry);
  // Writes the remaining folders, the table and the header. Fails when the items came in an
  // order the index cannot follow or a write failed.
  Status finish();

 private:
  struct Item {
    uint8_t type = 0;
    uint32_t mode = 0;
    int64_t size = 0;
    int64_t seconds = 0;
    uint32_t nanos = 0;
    int32_t offset = 0;
    std::string name;
  };
  struct OpenFolder {
    std::string path;
    std::vector<Item> items;
  };
  void close(OpenFolder& folder);
  void put(const void* bytes, size_t size);

  std::FILE* file_;
  std::string snapshotId_;
  std::string error_;
  uint64_t written_ = 0;
  uint64_t items_ = 0;
  std::vector<OpenFolder> open_;
  std::vector<std::pair<uint64_t, uint64_t>> table_;  // path hash, block offset
};

// What an index says of one folder.
struct IndexedFolder {
  enum class Kind { kFolder, kMissing, kNotAFolder };
  Kind kind = Kind::kMissing;
  api::List<api::SnapshotEntry> entries = api::List<api::SnapshotEntry>::emptyArray();
};

// One index file, mapped read-only.
class SnapshotIndex {
 public:
  // Fails when the file is missing, is not an index of `snapshotId`, or is damaged.
  static Result<std::unique_ptr<SnapshotIndex>> open(const std::string& path,
                                                     const std::string& snapshotId);
  ~SnapshotIndex();
  SnapshotIndex(const SnapshotIndex&) = delete;
  SnapshotIndex& operator=(const SnapshotIndex&) = delete;

  // `dir` is absolute and clean ("/" or "/a/b"). Fails only when the file is damaged.
  Result<IndexedFolder> folder(std::string_view dir) const;
  uint64_t folderCount() const { return folders_; }

 private:
  SnapshotIndex() = default;
  // The block of the folder, as its offset, if the index has it.
  Result<std::optional<uint64_t>> findBlock(std::string_view dir) const;

  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
  uint64_t folders_ = 0;
  uint64_t tableOffset_ = 0;
};

// The index files of one daemon, in a folder of its cache.
class SnapshotIndexStore {
 public:
  // Keeps at most `keep` indexes; the least recently used go first.
  explicit SnapshotIndexStore(std::string dir, size_t keep = 16);

  const std::string& dir() const { return dir_; }
  // The snapshot's index (`snapshotId` is a full id), or null when none was built or it is
  // unusable (then it is removed).
  std::unique_ptr<SnapshotIndex> find(const std::string& snapshotId);
  // Builds the snapshot's index from restic's listing unless it exists.
  Status build(const Context& ctx, const Restic& restic, const std::string& snapshotId);
  void remove(const std::string& snapshotId);
  // Whether any index is kept (someone has browsed a snapshot here).
  bool any() const;
  // Removes the indexes of every snapshot not named.
  void keepOnly(const std::set<std::string>& snapshotIds);

 private:
  std::string pathOf(const std::string& snapshotId) const;
  void evict();

  std::string dir_;
  size_t keep_;
  std::mutex mutex_;  // one build at a time
};

}  // namespace stashwick::daemon
