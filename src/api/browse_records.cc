#include "api/browse_records.h"

namespace stashwick::api {

void to_json(Json& j, const SnapshotEntry& r) {
  j = Json::object();
  put(j, "name", r.name);
  put(j, "path", r.path);
  put(j, "type", r.type);
  put(j, "size", r.size);
  put(j, "mtime", r.mtime);
  put(j, "mode", r.mode);
}
Status readValue(const Json& j, SnapshotEntry& r, std::string_view) {
  return ObjectReader(j, "SnapshotEntry")
      .read("name", r.name)
      .read("path", r.path)
      .read("type", r.type)
      .read("size", r.size)
      .read("mtime", r.mtime)
      .read("mode", r.mode)
      .status();
}

void to_json(Json& j, const SnapshotFilesResponse& r) {
  j = Json::object();
  put(j, "snapshot_id", r.snapshotId);
  put(j, "path", r.path);
  put(j, "entries", r.entries);
}
Status readValue(const Json& j, SnapshotFilesResponse& r, std::string_view) {
  return ObjectReader(j, "SnapshotFilesResponse")
      .read("snapshot_id", r.snapshotId)
      .read("path", r.path)
      .read("entries", r.entries)
      .status();
}

void to_json(Json& j, const SnapshotDiffEntry& r) {
  j = Json::object();
  put(j, "path", r.path);
  put(j, "type", r.type);
  put(j, "size", r.size);
}
Status readValue(const Json& j, SnapshotDiffEntry& r, std::string_view) {
  return ObjectReader(j, "SnapshotDiffEntry")
      .read("path", r.path)
      .read("type", r.type)
      .read("size", r.size)
      .status();
}

void to_json(Json& j, const SnapshotDiffSummary& r) {
  j = Json::object();
  put(j, "added", r.added);
  put(j, "removed", r.removed);
  put(j, "changed", r.changed);
  put(j, "bytes_added", r.bytesAdded);
  put(j, "bytes_removed", r.bytesRemoved);
}
Status readValue(const Json& j, SnapshotDiffSummary& r, std::string_view) {
  return ObjectReader(j, "SnapshotDiffSummary")
      .read("added", r.added)
      .read("removed", r.removed)
      .read("changed", r.changed)
      .read("bytes_added", r.bytesAdded)
      .read("bytes_removed", r.bytesRemoved)
      .status();
}

void to_json(Json& j, const SnapshotDiffResponse& r) {
  j = Json::object();
  put(j, "from", r.from);
  put(j, "to", r.to);
  put(j, "added", r.added);
  put(j, "removed", r.removed);
  put(j, "changed", r.changed);
  Json summary;
  to_json(summary, r.summary);
  put(j, "summary", summary);
}
Status readValue(const Json& j, SnapshotDiffResponse& r, std::string_view) {
  return ObjectReader(j, "SnapshotDiffResponse")
      .read("from", r.from)
      .read("to", r.to)
      .read("added", r.added)
      .read("removed", r.removed)
      .read("changed", r.changed)
      .read("summary", r.summary)
      .status();
}

}  // namespace stashwick::api
