/*
 * Gives every daemon record its JSON encoding and decoding from one list of members per record.
 * Each fields function names the keys in the order they are written. STASHWICK_JSON_RECORD runs
 * that list with a FieldWriter to build to_json, and with a FieldReader over an ObjectReader named
 * after the record to build readValue. A plain field is always written, an omitEmpty field goes
 * through putOmitEmpty, and an optional field is written only when set, while reading treats all
 * three alike. JobResponse adds typed lookups into its free-form metadata, and Empty accepts any
 * object while reading nothing.
 */
#include "api/records.h"

namespace stashwick::api {

// The Fields constraint lets one function take both the const record when writing and a mutable
// one when reading, so the key list cannot drift between the two directions.
void fields(Fields<HealthResponse> auto& r, auto&& field) {
  field("status", r.status);
  field("timestamp", r.timestamp);
}
STASHWICK_JSON_RECORD(HealthResponse)

void fields(Fields<StatusResponse> auto& r, auto&& field) {
  field("status", r.status);
  field("version", r.version);
  field("uptime", r.uptime);
  field("timestamp", r.timestamp);
  // These members are std::optional<Json>, so FieldWriter picks its optional overload and leaves
  // them out when unset; a JSON null on reading resets them.
  field("simulation", r.simulation);
  field("repository", r.repository);
}
STASHWICK_JSON_RECORD(StatusResponse)

void fields(Fields<TorStatusResponse> auto& r, auto&& field) {
  field("connected", r.connected);
  field("circuit_count", r.circuitCount);
  field("bootstrap_pct", r.bootstrapPct);
  field("last_activity", r.lastActivity);
}
STASHWICK_JSON_RECORD(TorStatusResponse)

void fields(Fields<ServerStatusResponse> auto& r, auto&& field) {
  field("connected", r.connected);
  field("last_contact_at", r.lastContactAt);
  field("account_status", r.accountStatus);
  field("credits_remaining", r.creditsRemaining);
}
STASHWICK_JSON_RECORD(ServerStatusResponse)

void fields(Fields<AccountResponse> auto& r, auto&& field) {
  field("cert_hash", r.certHash);
  field("registered_at", r.registeredAt);
  field("credits_remaining", r.creditsRemaining);
  field("storage_used_bytes", r.storageUsedBytes);
  field("status", r.status);
  // With omitEmpty an empty path leaves the key out; the tag changes nothing when reading.
  field("key_file", r.keyFile, omitEmpty);
}
STASHWICK_JSON_RECORD(AccountResponse)

void fields(Fields<RegisterRequest> auto& r, auto&& field) {
  field("server_address", r.serverAddress);
}
STASHWICK_JSON_RECORD(RegisterRequest)

void fields(Fields<BackupRequest> auto& r, auto&& field) {
  // paths is a List, so with no items it is written as null unless it was read from an array or
  // built from a vector: decoding {"paths":[]} and encoding again keeps "paths":[].
  field("paths", r.paths);
  // Empty vectors and maps under omitEmpty are left out entirely, never written as null or [].
  field("exclude", r.exclude, omitEmpty);
  field("tags", r.tags, omitEmpty);
  // With both flags false, neither key appears in the request.
  field("exclude_caches", r.excludeCaches, omitEmpty);
  field("one_file_system", r.oneFileSystem, omitEmpty);
}
STASHWICK_JSON_RECORD(BackupRequest)

void fields(Fields<BackupStatusResponse> auto& r, auto&& field) {
  field("job_id", r.jobId);
  field("status", r.status);
  field("progress", r.progress);
  field("bytes_processed", r.bytesProcessed);
  field("files_processed", r.filesProcessed);
  field("started_at", r.startedAt);
  field("estimated_time_ms", r.estimatedTimeMs, omitEmpty);
  field("error", r.error, omitEmpty);
}
STASHWICK_JSON_RECORD(BackupStatusResponse)

void fields(Fields<RestoreRequest> auto& r, auto&& field) {
  field("snapshot_id", r.snapshotId);
  field("target", r.target);
  field("paths", r.paths, omitEmpty);
  field("include", r.include, omitEmpty);
  field("exclude", r.exclude, omitEmpty);
  field("verify", r.verify, omitEmpty);
  field("overwrite", r.overwrite, omitEmpty);
  field("no_ownership", r.noOwnership, omitEmpty);
  field("no_permissions", r.noPermissions, omitEmpty);
}
STASHWICK_JSON_RECORD(RestoreRequest)

void fields(Fields<RestoreStatusResponse> auto& r, auto&& field) {
  field("job_id", r.jobId);
  field("status", r.status);
  field("progress", r.progress);
  field("bytes_restored", r.bytesRestored);
  field("files_restored", r.filesRestored);
  field("started_at", r.startedAt);
  field("estimated_time_ms", r.estimatedTimeMs, omitEmpty);
  field("error", r.error, omitEmpty);
}
STASHWICK_JSON_RECORD(RestoreStatusResponse)

void fields(Fields<SnapshotResponse> auto& r, auto&& field) {
  field("id", r.id);
  field("time", r.time);
  field("hostname", r.hostname);
  field("paths", r.paths);
  field("tags", r.tags, omitEmpty);
  field("size", r.size);
}
STASHWICK_JSON_RECORD(SnapshotResponse)

void fields(Fields<JobResponse> auto& r, auto&& field) {
  field("id", r.id);
  field("type", r.type);
  field("status", r.status);
  field("progress", r.progress);
  field("created_at", r.createdAt);
  field("started_at", r.startedAt);
  field("completed_at", r.completedAt);
  field("error", r.error, omitEmpty);
  // Values are AnyJson, so objects inside them come back with sorted keys whatever order the
  // daemon sent.
  field("metadata", r.metadata, omitEmpty);
}
STASHWICK_JSON_RECORD(JobResponse)

std::optional<double> JobResponse::metadataNumber(std::string_view key) const {
  auto it = metadata.find(std::string(key));
  if (it == metadata.end() || !it->second.is_number()) return std::nullopt;
  return it->second.get<double>();
}

// A number stored under the key, such as 5, gives nullopt rather than "5".
std::optional<std::string> JobResponse::metadataText(std::string_view key) const {
  auto it = metadata.find(std::string(key));
  if (it == metadata.end() || !it->second.is_string()) return std::nullopt;
  return it->second.get<std::string>();
}

void fields(Fields<ModeResponse> auto& r, auto&& field) {
  field("mode", r.mode);
  field("description", r.description);
  field("features", r.features);
}
STASHWICK_JSON_RECORD(ModeResponse)

void fields(Fields<ModeUpdateRequest> auto& r, auto&& field) {
  field("mode", r.mode);
  field("acknowledge", r.acknowledge);
}
STASHWICK_JSON_RECORD(ModeUpdateRequest)

void fields(Fields<PathInfo> auto& r, auto&& field) {
  field("path", r.path);
  field("exists", r.exists);
  field("is_dir", r.isDir);
  field("size_bytes", r.sizeBytes, omitEmpty);
  field("file_count", r.fileCount, omitEmpty);
  field("access_error", r.accessError, omitEmpty);
}
STASHWICK_JSON_RECORD(PathInfo)

void fields(Fields<PathsResponse> auto& r, auto&& field) {
  // Each element is decoded by PathInfo's own readValue, which ignores the place it is handed, so
  // a bad member inside an element is reported under a name such as PathInfo.size_bytes.
  field("paths", r.paths);
  field("total_paths", r.totalPaths);
}
STASHWICK_JSON_RECORD(PathsResponse)

void fields(Fields<PathAddRequest> auto& r, auto&& field) { field("path", r.path); }
STASHWICK_JSON_RECORD(PathAddRequest)

void fields(Fields<PathRemoveRequest> auto& r, auto&& field) { field("path", r.path); }
STASHWICK_JSON_RECORD(PathRemoveRequest)

void fields(Fields<CredentialsResponse> auto& r, auto&& field) {
  field("access_key_id", r.accessKeyId);
  field("bucket_name", r.bucketName);
  field("has_credentials", r.hasCredentials);
  field("data_backend", r.dataBackend);
}
STASHWICK_JSON_RECORD(CredentialsResponse)

void fields(Fields<CredentialRotateResponse> auto& r, auto&& field) {
  field("status", r.status);
  field("access_key", r.accessKey);
  field("rotated_at", r.rotatedAt);
  field("warning", r.warning, omitEmpty);
}
STASHWICK_JSON_RECORD(CredentialRotateResponse)

void fields(Fields<UpdateConfig> auto& r, auto&& field) {
  field("auto_update", r.autoUpdate);
  field("channel", r.channel);
}
STASHWICK_JSON_RECORD(UpdateConfig)

void fields(Fields<AutoUpdateRequest> auto& r, auto&& field) { field("auto_update", r.autoUpdate); }
STASHWICK_JSON_RECORD(AutoUpdateRequest)

void fields(Fields<UpdateState> auto& r, auto&& field) {
  field("current_version", r.currentVersion);
  field("latest_version", r.latestVersion, omitEmpty);
  field("update_available", r.updateAvailable);
  field("auto_update", r.autoUpdate);
  field("channel", r.channel);
  field("last_checked", r.lastChecked);
  field("last_error", r.lastError, omitEmpty);
  field("pending_path", r.pendingPath, omitEmpty);
  field("release_notes_url", r.releaseNotesUrl, omitEmpty);
}
STASHWICK_JSON_RECORD(UpdateState)

void fields(Fields<Error> auto& r, auto&& field) {
  field("code", r.code);
  field("message", r.message);
  field("details", r.details, omitEmpty);
}
STASHWICK_JSON_RECORD(Error)

void fields(Fields<ErrorReply> auto& r, auto&& field) {
  field("error", r.error);
  // Only error is always written, so a reply with just an error text encodes as a one-member
  // object.
  field("code", r.code, omitEmpty);
  field("message", r.message, omitEmpty);
  field("details", r.details, omitEmpty);
}
STASHWICK_JSON_RECORD(ErrorReply)

void to_json(Json& j, const Empty&) { j = Json::object(); }
Status readValue(const Json& j, Empty&, std::string_view) {
  // The ObjectReader constructor does the whole check: an object or null passes with every key
  // ignored, while any other value, such as [], fails with "struct {}" as the record name.
  return ObjectReader(j, "struct {}").status();
}

}  // namespace stashwick::api
