/*
 * Binds the members of each snapshot-browsing record to JSON member names. Each fields() calls the
 * given field callback once per member, with the JSON name and a reference to the member.
 * STASHWICK_JSON_RECORD is then applied to that record.
 */
#include "api/browse_records.h"

namespace stashwick::api {

// mode is a Json member, and readValue copies a Json as is, so whichever form the daemon sends is
// kept.
void fields(Fields<SnapshotEntry> auto& r, auto&& field) {
  field("name", r.name);
  field("path", r.path);
  field("type", r.type);
  field("size", r.size);
  field("mtime", r.mtime);
  field("mode", r.mode);
}
STASHWICK_JSON_RECORD(SnapshotEntry)

void fields(Fields<SnapshotFilesResponse> auto& r, auto&& field) {
  // The JSON names are snake case; snapshot_id is bound to snapshotId.
  field("snapshot_id", r.snapshotId);
  field("path", r.path);
  field("entries", r.entries);
}
STASHWICK_JSON_RECORD(SnapshotFilesResponse)

void fields(Fields<SnapshotDiffEntry> auto& r, auto&& field) {
  field("path", r.path);
  field("type", r.type);
  field("size", r.size);
}
STASHWICK_JSON_RECORD(SnapshotDiffEntry)

void fields(Fields<SnapshotDiffSummary> auto& r, auto&& field) {
  field("added", r.added);
  field("removed", r.removed);
  field("changed", r.changed);
  field("bytes_added", r.bytesAdded);
  field("bytes_removed", r.bytesRemoved);
}
STASHWICK_JSON_RECORD(SnapshotDiffSummary)

void fields(Fields<SnapshotDiffResponse> auto& r, auto&& field) {
  field("from", r.from);
  field("to", r.to);
  field("added", r.added);
  field("removed", r.removed);
  field("changed", r.changed);
  field("summary", r.summary);
}
STASHWICK_JSON_RECORD(SnapshotDiffResponse)

}  // namespace stashwick::api
