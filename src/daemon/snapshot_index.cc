/*
 * Builds, reads and manages per-snapshot index files. SnapshotIndexWriter takes restic's listing
 * entry by entry, keeps a stack of open folders, writes each folder's block when it closes, then
 * appends the hash table and overwrites the blank header at offset 0. SnapshotIndex maps a file
 * read-only, validates the header against the file size and snapshot id, and finds a folder's
 * block by binary search over the table. SnapshotIndexStore names files by snapshot id, builds
 * them through a temporary file renamed into place, and evicts the least recently touched.
 */
#include "daemon/snapshot_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/text.h"
#include "base/time.h"
#include "daemon/log.h"
#include "daemon/restic.h"
#include "sys/files.h"

namespace stashwick::daemon {
namespace {

constexpr char kMagic[8] = {'S', 'W', 'I', 'D', 'X', 0, 0, 1};
// Fields are written in native byte order, so a file from a machine of the other order reads this
// value swapped and fails the check in open.
constexpr uint32_t kByteOrder = 0x01020304;

// Written raw at offset 0; every member falls on its natural alignment, so the struct has no
// padding and takes 112 bytes.
struct Header {
  char magic[8];
  uint32_t byteOrder;
  uint32_t reserved;
  uint64_t folders;
  uint64_t items;
  uint64_t tableOffset;
  uint64_t fileSize;
  char snapshotId[64];
};

enum ItemType : uint8_t { kDir = 0, kFile = 1, kSymlink = 2, kOther = 3 };

uint8_t typeCode(const std::string& type) {
  if (type == "dir") return kDir;
  if (type == "file") return kFile;
  if (type == "symlink") return kSymlink;
  return kOther;
}

const char* typeName(uint8_t code) {
  switch (code) {
    case kDir:
      return "dir";
    case kFile:
      return "file";
    case kSymlink:
      return "symlink";
    default:
      return "other";
  }
}

// FNV-1a, 64 bits.
uint64_t pathHash(std::string_view path) {
  // Used only to order and find blocks; colliding paths are told apart by the path stored in each
  // block.
  uint64_t h = 14695981039346656037ULL;
  for (unsigned char c : path) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

std::string errnoText(int err) { return std::strerror(err); }

// Reads fields from a part of the mapped file, failing (once, for good) past its end.
class Cursor {
 public:
  // Callers pass the table offset as the size, so reading a block can never run into the table or
  // past the mapping.
  Cursor(const unsigned char* data, size_t size, uint64_t at) : data_(data), size_(size), at_(at) {}
  template <typename T>
  bool take(T& out) {
    if (!ok(sizeof(T))) return false;
    std::memcpy(&out, data_ + at_, sizeof(T));
    at_ += sizeof(T);
    return true;
  }
  bool text(size_t length, std::string_view& out) {
    if (!ok(length)) return false;
    out = std::string_view(reinterpret_cast<const char*>(data_ + at_), length);
    at_ += length;
    return true;
  }

 private:
  // Testing at_ <= size_ first keeps size_ - at_ from wrapping, so an offset past the end fails
  // instead of reading out of bounds.
  bool ok(size_t n) const { return at_ <= size_ && n <= size_ - at_; }
  const unsigned char* data_;
  size_t size_;
  uint64_t at_;
};

Error damaged() { return Error("the snapshot index is damaged"); }

}  // namespace

// ---- Writing ---------------------------------------------------------------------

SnapshotIndexWriter::SnapshotIndexWriter(std::FILE* file, std::string snapshotId)
    : file_(file), snapshotId_(std::move(snapshotId)) {
  // A zeroed header reserves the first bytes, which finish overwrites; the root is open from the
  // start because no entry names it.
  Header blank{};
  put(&blank, sizeof blank);
  open_.push_back(OpenFolder{"/", {}});
}

// After the first failure every later write is skipped; written_ is thus also the offset of the
// next block.
void SnapshotIndexWriter::put(const void* bytes, size_t size) {
  if (!error_.empty()) return;
  if (std::fwrite(bytes, 1, size, file_) != size) {
    error_ = "writing the snapshot index failed: " + errnoText(errno);
    return;
  }
  written_ += size;
}

void SnapshotIndexWriter::add(const SnapshotEntry& entry) {
  if (!error_.empty()) return;
  // An entry must be absolute, not the root itself, with a name that fits the 16-bit length
  // written for it.
  if (entry.path.size() < 2 || entry.path.front() != '/' || entry.name.empty() ||
      entry.name.size() > UINT16_MAX) {
    error_ = "the snapshot listing has an item the index cannot hold: " + quote(entry.path);
    return;
  }
  // The folder holding the item is open unless restic's order is not the one expected (a
  // folder's contents right after the folder).
  std::string parent = parentPath(entry.path);
  // Searches the open folders from the deepest up. After /a, /a/b and /a/b/x, the entry /a/c finds
  // /a, and the loop below writes /a/b before /a/c is added.
  auto holder = std::find_if(open_.rbegin(), open_.rend(),
                             [&](const OpenFolder& f) { return f.path == parent; });
  if (holder == open_.rend()) {
    error_ = "the snapshot listing came in an unexpected order at " + quote(entry.path);
    return;
  }
  while (open_.back().path != parent) {
    close(open_.back());
    open_.pop_back();
  }
  Item item;
  item.type = typeCode(entry.type);
  item.mode = entry.mode;
  item.size = entry.size;
  Time mtime;
  // An mtime that does not parse keeps a default Time rather than failing the build.
  if (auto t = parseRFC3339(entry.mtime)) mtime = *t;
  item.seconds = mtime.unixSeconds();
  item.nanos = static_cast<uint32_t>(mtime.nanosecond());
  item.offset = mtime.offsetSeconds();
  item.name = entry.name;
  open_.back().items.push_back(std::move(item));
  ++items_;
  // Each folder gets its own open entry, so even an empty one ends with a block of zero items and
  // lists as a folder.
  if (entry.type == "dir") open_.push_back(OpenFolder{entry.path, {}});
}

void SnapshotIndexWriter::close(OpenFolder& folder) {
  // Folders first, then names in byte order; folder() returns entries in this order.
  std::sort(folder.items.begin(), folder.items.end(), [](const Item& a, const Item& b) {
    bool aDir = a.type == kDir;
    bool bDir = b.type == kDir;
    if (aDir != bDir) return aDir;
    return a.name < b.name;
  });
  table_.emplace_back(pathHash(folder.path), written_);
  auto pathLength = static_cast<uint32_t>(folder.path.size());
  auto count = static_cast<uint32_t>(folder.items.size());
  // A block is a 32-bit path length, the path and a 32-bit count, then per item a type byte,
  // 16-bit name length, name, 32-bit mode, 64-bit size and seconds, 32-bit nanoseconds and 32-bit
  // offset, unaligned; readBlock reads this same order.
  put(&pathLength, sizeof pathLength);
  put(folder.path.data(), folder.path.size());
  put(&count, sizeof count);
  for (const Item& item : folder.items) {
    auto nameLength = static_cast<uint16_t>(item.name.size());
    put(&item.type, sizeof item.type);
    put(&nameLength, sizeof nameLength);
    put(item.name.data(), item.name.size());
    put(&item.mode, sizeof item.mode);
    put(&item.size, sizeof item.size);
    put(&item.seconds, sizeof item.seconds);
    put(&item.nanos, sizeof item.nanos);
    put(&item.offset, sizeof item.offset);
  }
  // Frees the items at once, so only folders still open hold memory.
  folder.items = {};
}

Status SnapshotIndexWriter::finish() {
  while (!open_.empty()) {
    close(open_.back());
    open_.pop_back();
  }
  // Once error_ is set the puts below do nothing and the header is not written.
  if (snapshotId_.size() != 64) error_ = "the snapshot index needs a full snapshot id";
  std::sort(table_.begin(), table_.end());
  Header header{};
  std::memcpy(header.magic, kMagic, sizeof kMagic);
  header.byteOrder = kByteOrder;
  header.folders = table_.size();
  header.items = items_;
  // Each table entry is 16 bytes, so the file ends at tableOffset + 16 × folders.
  header.tableOffset = written_;
  for (const auto& [hash, offset] : table_) {
    put(&hash, sizeof hash);
    put(&offset, sizeof offset);
  }
  header.fileSize = written_;
  std::memcpy(header.snapshotId, snapshotId_.data(), std::min<size_t>(64, snapshotId_.size()));
  // The flush pushes buffered blocks and table out before seeking back to overwrite the blank
  // header.
  if (error_.empty() &&
      (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0 ||
       std::fwrite(&header, 1, sizeof header, file_) != sizeof header || std::fflush(file_) != 0)) {
    error_ = "writing the snapshot index failed: " + errnoText(errno);
  }
  if (!error_.empty()) return fail(error_);
  return {};
}

// ---- Reading ---------------------------------------------------------------------

Result<std::unique_ptr<SnapshotIndex>> SnapshotIndex::open(const std::string& path,
                                                           const std::string& snapshotId) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    // Only a missing file is kNotFound; SnapshotIndexStore::find deletes the file on any other
    // error.
    return fail(path + ": " + errnoText(err), err == ENOENT ? ErrorKind::kNotFound : ErrorKind{});
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(Header))) {
    ::close(fd);
    return std::unexpected(damaged());
  }
  auto size = static_cast<size_t>(st.st_size);
  // The mapping stays usable after the descriptor is closed, until the destructor unmaps it.
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED) return fail(path + ": " + errnoText(errno));
  std::unique_ptr<SnapshotIndex> index(new SnapshotIndex());
  index->data_ = static_cast<const unsigned char*>(mapped);
  index->size_ = size;
  Header header{};
  std::memcpy(&header, index->data_, sizeof header);
  // The table must end exactly at the file's end, hold whole 16-byte entries matching the folder
  // count, and the id must match: a 1000-byte file with tableOffset 952 needs folders 3. On
  // failure the destructor of index unmaps.
  if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.byteOrder != kByteOrder ||
      header.fileSize != size || header.tableOffset < sizeof(Header) || header.tableOffset > size ||
      (size - header.tableOffset) / 16 != header.folders || (size - header.tableOffset) % 16 != 0 ||
      std::string_view(header.snapshotId, 64) != snapshotId) {
    return std::unexpected(damaged());
  }
  index->folders_ = header.folders;
  index->tableOffset_ = header.tableOffset;
  return index;
}

SnapshotIndex::~SnapshotIndex() {
  if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
}

// Binary search finds the first entry whose hash is not below the path's, then entries of equal
// hash are walked, reading each block's stored path; no match gives an empty optional.
Result<std::optional<uint64_t>> SnapshotIndex::findBlock(std::string_view dir) const {
  const uint64_t hash = pathHash(dir);
  auto entryAt = [&](uint64_t i) {
    std::pair<uint64_t, uint64_t> e;
    std::memcpy(&e.first, data_ + tableOffset_ + i * 16, 8);
    std::memcpy(&e.second, data_ + tableOffset_ + i * 16 + 8, 8);
    return e;
  };
  uint64_t lo = 0;
  uint64_t hi = folders_;
  while (lo < hi) {
    uint64_t mid = lo + (hi - lo) / 2;
    if (entryAt(mid).first < hash) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  for (uint64_t i = lo; i < folders_; ++i) {
    auto [h, offset] = entryAt(i);
    if (h != hash) break;
    Cursor c(data_, tableOffset_, offset);
    uint32_t length = 0;
    std::string_view path;
    if (!c.take(length) || !c.text(length, path)) return std::unexpected(damaged());
    if (path == dir) return std::optional<uint64_t>(offset);
  }
  return std::optional<uint64_t>();
}

Result<IndexedFolder> SnapshotIndex::folder(std::string_view dir) const {
  // Reads a block's items, handing each to `onItem`; stops early when it returns false.
  auto readBlock = [&](uint64_t offset, auto&& onItem) -> Status {
    Cursor c(data_, tableOffset_, offset);
    uint32_t length = 0;
    std::string_view path;
    uint32_t count = 0;
    if (!c.take(length) || !c.text(length, path) || !c.take(count)) {
      return std::unexpected(damaged());
    }
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t type = 0;
      uint16_t nameLength = 0;
      std::string_view name;
      uint32_t mode = 0;
      int64_t size = 0;
      int64_t seconds = 0;
      uint32_t nanos = 0;
      int32_t offsetSeconds = 0;
      if (!c.take(type) || !c.take(nameLength) || !c.text(nameLength, name) || !c.take(mode) ||
          !c.take(size) || !c.take(seconds) || !c.take(nanos) || !c.take(offsetSeconds)) {
        return std::unexpected(damaged());
      }
      if (!onItem(type, name, mode, size, seconds, nanos, offsetSeconds)) break;
    }
    return {};
  };

  IndexedFolder out;
  auto block = findBlock(dir);
  if (!block) return std::unexpected(block.error());
  if (*block) {
    out.kind = IndexedFolder::Kind::kFolder;
    // The root's children become /name, any other folder's dir/name.
    std::string prefix(dir == "/" ? "" : dir);
    prefix += '/';
    auto read =
        readBlock(**block, [&](uint8_t type, std::string_view name, uint32_t mode, int64_t size,
                               int64_t seconds, uint32_t nanos, int32_t offsetSeconds) {
          api::SnapshotEntry e;
          e.name = std::string(name);
          e.path = prefix + e.name;
          e.type = typeName(type);
          e.size = size;
          e.mtime = Time::fromUnix(seconds, nanos, offsetSeconds);
          e.mode = mode;
          out.entries.push_back(std::move(e));
          return true;
        });
    if (!read) return std::unexpected(read.error());
    return out;
  }
  // Not a folder: a file of that name in its parent, or nothing at all.
  if (dir == "/") return out;
  std::string parent = parentPath(dir);
  // For /a/f.txt the parent is /a and the name sought is f.txt.
  std::string_view last = dir.substr(dir.rfind('/') + 1);
  auto parentBlock = findBlock(parent);
  if (!parentBlock) return std::unexpected(parentBlock.error());
  if (*parentBlock) {
    auto read = readBlock(**parentBlock, [&](uint8_t type, std::string_view name, uint32_t, int64_t,
                                             int64_t, uint32_t, int32_t) {
      if (name != last) return true;
      // Only a non-folder of that name is reported; no such item leaves kMissing with no entries.
      if (type != kDir) out.kind = IndexedFolder::Kind::kNotAFolder;
      return false;
    });
    if (!read) return std::unexpected(read.error());
  }
  return out;
}

// ---- The store -------------------------------------------------------------------

SnapshotIndexStore::SnapshotIndexStore(std::string dir, size_t keep)
    : dir_(std::move(dir)), keep_(std::max<size_t>(1, keep)) {}

std::string SnapshotIndexStore::pathOf(const std::string& snapshotId) const {
  return dir_ + "/" + snapshotId + ".idx";
}

std::unique_ptr<SnapshotIndex> SnapshotIndexStore::find(const std::string& snapshotId) {
  // A missing file comes back null without a log line; any other failure removes the file.
  if (snapshotId.size() != 64) return nullptr;
  const std::string path = pathOf(snapshotId);
  auto index = SnapshotIndex::open(path, snapshotId);
  if (!index) {
    if (!index.error().is(ErrorKind::kNotFound)) {
      logLine("snapshot index " + path + " is unusable (" + index.error().message() +
              "); removing it");
      ::unlink(path.c_str());
    }
    return nullptr;
  }
  // The modification time tells which indexes were used last.
  ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
  return std::move(*index);
}

Status SnapshotIndexStore::build(const Context& ctx, const Restic& restic,
                                 const std::string& snapshotId) {
  // The lock allows one build at a time, which evict relies on when deleting .idx.tmp files; an
  // index that already opens is kept.
  if (snapshotId.size() != 64) return fail("the snapshot index needs a full snapshot id");
  std::lock_guard lock(mutex_);
  const std::string path = pathOf(snapshotId);
  if (SnapshotIndex::open(path, snapshotId)) return {};
  if (auto made = sys::ensureDirectory(dir_, 0700); !made) return made;
  const std::string temporary = path + ".tmp";
  // O_TRUNC reuses a temporary left by an interrupted build; the file is readable by the owner
  // only.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(temporary + ": " + errnoText(errno));
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return fail(temporary + ": " + errnoText(errno));
  }
  std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
  SnapshotIndexWriter writer(file, snapshotId);
  Status done =
      restic.walk(ctx, snapshotId, {}, [&](const SnapshotEntry& entry) { writer.add(entry); });
  if (done) done = writer.finish();
  // The file is closed whatever happened; a close failure counts only if nothing failed before.
  if (std::fclose(file) != 0 && done) done = fail(temporary + ": " + errnoText(errno));
  // Renaming over the final name means find never opens a half-written index.
  if (done && ::rename(temporary.c_str(), path.c_str()) != 0) {
    done = fail(path + ": " + errnoText(errno));
  }
  if (!done) {
    ::unlink(temporary.c_str());
    return done;
  }
  evict();
  return {};
}

void SnapshotIndexStore::remove(const std::string& snapshotId) {
  if (snapshotId.size() == 64) ::unlink(pathOf(snapshotId).c_str());
}

bool SnapshotIndexStore::any() const {
  DIR* dir = ::opendir(dir_.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (dirent* entry = ::readdir(dir)) {
    if (std::string_view(entry->d_name).ends_with(".idx")) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

void SnapshotIndexStore::keepOnly(const std::set<std::string>& snapshotIds) {
  DIR* dir = ::opendir(dir_.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> gone;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    // 68 is a 64-character id plus .idx; temporaries and other names are left alone.
    if (name.size() != 68 || !name.ends_with(".idx")) continue;
    if (!snapshotIds.contains(std::string(name.substr(0, 64)))) gone.emplace_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : gone) ::unlink((dir_ + "/" + name).c_str());
}

void SnapshotIndexStore::evict() {
  DIR* dir = ::opendir(dir_.c_str());
  if (dir == nullptr) return;
  std::vector<std::pair<int64_t, std::string>> found;  // modified (ns), name
  std::vector<std::string> leftovers;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name.ends_with(".idx.tmp")) {
      leftovers.emplace_back(name);  // an interrupted build (builds run one at a time)
      continue;
    }
    if (!name.ends_with(".idx")) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0) continue;
    // Nanosecond modification times order indexes from least to most recently used, since find
    // touches each index it opens.
    found.emplace_back(st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec, std::string(name));
  }
  ::closedir(dir);
  for (const std::string& name : leftovers) ::unlink((dir_ + "/" + name).c_str());
  if (found.size() <= keep_) return;
  std::sort(found.begin(), found.end());
  // Removes the oldest found.size() - keep_ files: with keep_ 16 and 18 indexes, the two least
  // recently used go.
  for (size_t i = 0; i + keep_ < found.size(); ++i) {
    ::unlink((dir_ + "/" + found[i].second).c_str());
  }
}

}  // namespace stashwick::daemon
