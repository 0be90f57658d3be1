/*
 * Turns restic's --json output lines into the daemon's types: ls nodes into snapshot entries, a
 * whole ls listing into one folder's direct children, and diff lines into added, removed and
 * changed items with byte totals. parseObject and the text and number helpers give null, empty or
 * zero for anything malformed, so bad lines are skipped, not failed on.
 */
#include "daemon/restic_output.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace stashwick::daemon {
namespace {

using Json = nlohmann::json;

Json parseObject(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  // Only lines starting with "{" are parsed, without exceptions; a failed or non-object parse
  // becomes a null value, which callers test with is_null.
  if (line.empty() || line.front() != '{') return Json();
  Json j = Json::parse(line, nullptr, false);
  return j.is_object() ? j : Json();
}

std::string text(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int64_t number(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return 0;
  // A float is cut toward zero (12.9 gives 12); a missing or non-numeric member gives 0.
  return it->is_number_float() ? static_cast<int64_t>(it->get<double>()) : it->get<int64_t>();
}

// The "path" member of a node line without parsing the line, when it holds no escapes.
std::optional<std::string_view> rawPath(std::string_view line) {
  constexpr std::string_view kKey = "\"path\":\"";
  // The key carries no space after the colon; a snapshot line's "paths" array does not match it,
  // and a path with a backslash holds escapes, so both are left to a full parse.
  size_t at = line.find(kKey);
  if (at == std::string_view::npos) return std::nullopt;
  size_t begin = at + kKey.size();
  size_t end = line.find('"', begin);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view path = line.substr(begin, end - begin);
  if (path.find('\\') != std::string_view::npos) return std::nullopt;
  return path;
}

std::string entryType(const std::string& resticType) {
  if (resticType == "dir" || resticType == "file" || resticType == "symlink") return resticType;
  return "other";
}

}  // namespace

uint32_t unixPermissions(uint64_t goMode) {
  // Go keeps the set-id and sticky bits apart from the permission bits.
  constexpr uint64_t kGoSetuid = 1ULL << 23;
  constexpr uint64_t kGoSetgid = 1ULL << 22;
  constexpr uint64_t kGoSticky = 1ULL << 20;
  // A Go mode with the setuid bit and 0755 gives 04755.
  uint32_t mode = static_cast<uint32_t>(goMode & 0777);
  if (goMode & kGoSetuid) mode |= 04000;
  if (goMode & kGoSetgid) mode |= 02000;
  if (goMode & kGoSticky) mode |= 01000;
  return mode;
}

std::string parentPath(std::string_view path) {
  size_t slash = path.rfind('/');
  // No slash, or only the leading one, means the root: "/home" gives "/", "/home/u" gives "/home".
  if (slash == std::string_view::npos || slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::optional<SnapshotEntry> parseLsNode(std::string_view line) {
  Json j = parseObject(line);
  if (text(j, "struct_type") != "node") return std::nullopt;
  SnapshotEntry e;
  e.path = text(j, "path");
  // Non-node lines and relative paths give nothing; size is kept for regular files only.
  if (e.path.empty() || e.path.front() != '/') return std::nullopt;
  e.name = text(j, "name");
  e.type = entryType(text(j, "type"));
  if (e.type == "file") e.size = number(j, "size");
  e.mtime = text(j, "mtime");
  // An integer mode may arrive as unsigned or signed; a float or missing one leaves the default.
  if (auto it = j.find("mode"); it != j.end() && it->is_number_unsigned()) {
    e.mode = unixPermissions(it->get<uint64_t>());
  } else if (it != j.end() && it->is_number_integer()) {
    e.mode = unixPermissions(static_cast<uint64_t>(it->get<int64_t>()));
  }
  e.permissions = text(j, "permissions");
  return e;
}

DirectoryListing::DirectoryListing(std::string dir) : dir_(std::move(dir)) {}

void DirectoryListing::feed(std::string_view line) {
  // Most lines of a whole listing are nodes outside the folder: look at the path before
  // parsing the line.
  if (auto raw = rawPath(line); raw && *raw != dir_ && parentPath(*raw) != dir_) return;
  Json j = parseObject(line);
  if (j.is_null()) return;
  std::string kind = text(j, "struct_type");
  if (kind == "snapshot") {
    snapshotId_ = text(j, "id");
    if (auto p = j.find("paths"); p != j.end() && p->is_array()) {
      for (const Json& path : *p) {
        if (path.is_string()) snapshotPaths_.push_back(path.get<std::string>());
      }
    }
    // The root exists whenever the snapshot does.
    if (dir_ == "/") found_ = true;
    return;
  }
  if (kind != "node") return;
  std::string path = text(j, "path");
  if (path == dir_) {
    // The folder's own node only shows whether it is a folder; it is never an entry.
    if (text(j, "type") == "dir") {
      found_ = true;
    } else {
      notADirectory_ = true;
    }
    return;
  }
  if (parentPath(path) != dir_) return;
  if (auto entry = parseLsNode(line)) {
    found_ = true;  // a child proves the folder, even when restic leaves its own node out
    entries_.push_back(std::move(*entry));
  }
}

std::vector<SnapshotEntry> DirectoryListing::take() {
  // Folders first, then names in byte order; the entries are moved out, so take once, after the
  // last line.
  std::sort(entries_.begin(), entries_.end(), [](const SnapshotEntry& a, const SnapshotEntry& b) {
    bool aDir = a.type == "dir";
    bool bDir = b.type == "dir";
    if (aDir != bDir) return aDir;
    return a.name < b.name;
  });
  return std::move(entries_);
}

void DiffCollector::feed(std::string_view line) {
  Json j = parseObject(line);
  if (j.is_null()) return;
  std::string kind = text(j, "message_type");
  if (kind == "statistics") {
    diff_.sawStatistics = true;
    diff_.from = text(j, "source_snapshot");
    diff_.to = text(j, "target_snapshot");
    if (auto a = j.find("added"); a != j.end() && a->is_object()) {
      diff_.bytesAdded = number(*a, "bytes");
    }
    if (auto r = j.find("removed"); r != j.end() && r->is_object()) {
      diff_.bytesRemoved = number(*r, "bytes");
    }
    return;
  }
  if (kind != "change") return;
  std::string path = text(j, "path");
  if (path.empty()) return;
  DiffEntry entry;
  entry.type = "file";
  // A trailing slash marks a folder and is cut; a bare "/" keeps it and stays typed "file".
  if (path.size() > 1 && path.back() == '/') {
    path.pop_back();
    entry.type = "dir";
  }
  entry.path = std::move(path);
  std::string modifier = text(j, "modifier");
  if (modifier == "+") {
    diff_.added.push_back(std::move(entry));
  } else if (modifier == "-") {
    diff_.removed.push_back(std::move(entry));
  } else if (modifier == "M" || modifier == "T") {
    diff_.changed.push_back(std::move(entry));
  }
  // "U" (metadata only) comes only with --metadata, which is not asked for.
}

}  // namespace stashwick::daemon
