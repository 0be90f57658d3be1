#include "api/records.h"

namespace stashwick::api {

void to_json(Json& j, const HealthResponse& r) {
  j = Json::object();
  put(j, "status", r.status);
  put(j, "timestamp", r.timestamp);
}
Status readValue(const Json& j, HealthResponse& r, std::string_view) {
  return ObjectReader(j, "HealthResponse")
      .read("status", r.status)
      .read("timestamp", r.timestamp)
      .status();
}

void to_json(Json& j, const StatusResponse& r) {
  j = Json::object();
  put(j, "status", r.status);
  put(j, "version", r.version);
  put(j, "uptime", r.uptime);
  put(j, "timestamp", r.timestamp);
  putOptional(j, "simulation", r.simulation);
  putOptional(j, "repository", r.repository);
}
Status readValue(const Json& j, StatusResponse& r, std::string_view) {
  return ObjectReader(j, "StatusResponse")
      .read("status", r.status)
      .read("version", r.version)
      .read("uptime", r.uptime)
      .read("timestamp", r.timestamp)
      .read("simulation", r.simulation)
      .read("repository", r.repository)
      .status();
}

void to_json(Json& j, const TorStatusResponse& r) {
  j = Json::object();
  put(j, "connected", r.connected);
  put(j, "circuit_count", r.circuitCount);
  put(j, "bootstrap_pct", r.bootstrapPct);
  put(j, "last_activity", r.lastActivity);
}
Status readValue(const Json& j, TorStatusResponse& r, std::string_view) {
  return ObjectReader(j, "TorStatusResponse")
      .read("connected", r.connected)
      .read("circuit_count", r.circuitCount)
      .read("bootstrap_pct", r.bootstrapPct)
      .read("last_activity", r.lastActivity)
      .status();
}

void to_json(Json& j, const ServerStatusResponse& r) {
  j = Json::object();
  put(j, "connected", r.connected);
  put(j, "last_contact_at", r.lastContactAt);
  put(j, "account_status", r.accountStatus);
  put(j, "credits_remaining", r.creditsRemaining);
}
Status readValue(const Json& j, ServerStatusResponse& r, std::string_view) {
  return ObjectReader(j, "ServerStatusResponse")
      .read("connected", r.connected)
      .read("last_contact_at", r.lastContactAt)
      .read("account_status", r.accountStatus)
      .read("credits_remaining", r.creditsRemaining)
      .status();
}

void to_json(Json& j, const AccountResponse& r) {
  j = Json::object();
  put(j, "cert_hash", r.certHash);
  put(j, "registered_at", r.registeredAt);
  put(j, "credits_remaining", r.creditsRemaining);
  put(j, "storage_used_bytes", r.storageUsedBytes);
  put(j, "status", r.status);
  putOmitEmpty(j, "key_file", r.keyFile);
}
Status readValue(const Json& j, AccountResponse& r, std::string_view) {
  return ObjectReader(j, "AccountResponse")
      .read("cert_hash", r.certHash)
      .read("registered_at", r.registeredAt)
      .read("credits_remaining", r.creditsRemaining)
      .read("storage_used_bytes", r.storageUsedBytes)
      .read("status", r.status)
      .read("key_file", r.keyFile)
      .status();
}

void to_json(Json& j, const RegisterRequest& r) {
  j = Json::object();
  put(j, "server_address", r.serverAddress);
}
Status readValue(const Json& j, RegisterRequest& r, std::string_view) {
  return ObjectReader(j, "RegisterRequest").read("server_address", r.serverAddress).status();
}

void to_json(Json& j, const BackupRequest& r) {
  j = Json::object();
  put(j, "paths", r.paths);
  putOmitEmpty(j, "exclude", r.exclude);
  putOmitEmpty(j, "tags", r.tags);
  putOmitEmpty(j, "exclude_caches", r.excludeCaches);
  putOmitEmpty(j, "one_file_system", r.oneFileSystem);
}
Status readValue(const Json& j, BackupRequest& r, std::string_view) {
  return ObjectReader(j, "BackupRequest")
      .read("paths", r.paths)
      .read("exclude", r.exclude)
      .read("tags", r.tags)
      .read("exclude_caches", r.excludeCaches)
      .read("one_file_system", r.oneFileSystem)
      .status();
}

void to_json(Json& j, const BackupStatusResponse& r) {
  j = Json::object();
  put(j, "job_id", r.jobId);
  put(j, "status", r.status);
  put(j, "progress", r.progress);
  put(j, "bytes_processed", r.bytesProcessed);
  put(j, "files_processed", r.filesProcessed);
  put(j, "started_at", r.startedAt);
  putOmitEmpty(j, "estimated_time_ms", r.estimatedTimeMs);
  putOmitEmpty(j, "error", r.error);
}
Status readValue(const Json& j, BackupStatusResponse& r, std::string_view) {
  return ObjectReader(j, "BackupStatusResponse")
      .read("job_id", r.jobId)
      .read("status", r.status)
      .read("progress", r.progress)
      .read("bytes_processed", r.bytesProcessed)
      .read("files_processed", r.filesProcessed)
      .read("started_at", r.startedAt)
      .read("estimated_time_ms", r.estimatedTimeMs)
      .read("error", r.error)
      .status();
}

void to_json(Json& j, const RestoreRequest& r) {
  j = Json::object();
  put(j, "snapshot_id", r.snapshotId);
  put(j, "target", r.target);
  putOmitEmpty(j, "paths", r.paths);
  putOmitEmpty(j, "include", r.include);
  putOmitEmpty(j, "exclude", r.exclude);
  putOmitEmpty(j, "verify", r.verify);
  putOmitEmpty(j, "overwrite", r.overwrite);
  putOmitEmpty(j, "no_ownership", r.noOwnership);
  putOmitEmpty(j, "no_permissions", r.noPermissions);
}
Status readValue(const Json& j, RestoreRequest& r, std::string_view) {
  return ObjectReader(j, "RestoreRequest")
      .read("snapshot_id", r.snapshotId)
      .read("target", r.target)
      .read("paths", r.paths)
      .read("include", r.include)
      .read("exclude", r.exclude)
      .read("verify", r.verify)
      .read("overwrite", r.overwrite)
      .read("no_ownership", r.noOwnership)
      .read("no_permissions", r.noPermissions)
      .status();
}

void to_json(Json& j, const RestoreStatusResponse& r) {
  j = Json::object();
  put(j, "job_id", r.jobId);
  put(j, "status", r.status);
  put(j, "progress", r.progress);
  put(j, "bytes_restored", r.bytesRestored);
  put(j, "files_restored", r.filesRestored);
  put(j, "started_at", r.startedAt);
  putOmitEmpty(j, "estimated_time_ms", r.estimatedTimeMs);
  putOmitEmpty(j, "error", r.error);
}
Status readValue(const Json& j, RestoreStatusResponse& r, std::string_view) {
  return ObjectReader(j, "RestoreStatusResponse")
      .read("job_id", r.jobId)
      .read("status", r.status)
      .read("progress", r.progress)
      .read("bytes_restored", r.bytesRestored)
      .read("files_restored", r.filesRestored)
      .read("started_at", r.startedAt)
      .read("estimated_time_ms", r.estimatedTimeMs)
      .read("error", r.error)
      .status();
}

void to_json(Json& j, const SnapshotResponse& r) {
  j = Json::object();
  put(j, "id", r.id);
  put(j, "time", r.time);
  put(j, "hostname", r.hostname);
  put(j, "paths", r.paths);
  putOmitEmpty(j, "tags", r.tags);
  put(j, "size", r.size);
}
Status readValue(const Json& j, SnapshotResponse& r, std::string_view) {
  return ObjectReader(j, "SnapshotResponse")
      .read("id", r.id)
      .read("time", r.time)
      .read("hostname", r.hostname)
      .read("paths", r.paths)
      .read("tags", r.tags)
      .read("size", r.size)
      .status();
}

void to_json(Json& j, const JobResponse& r) {
  j = Json::object();
  put(j, "id", r.id);
  put(j, "type", r.type);
  put(j, "status", r.status);
  put(j, "progress", r.progress);
  put(j, "created_at", r.createdAt);
  put(j, "started_at", r.startedAt);
  put(j, "completed_at", r.completedAt);
  putOmitEmpty(j, "error", r.error);
  putOmitEmpty(j, "metadata", r.metadata);
}
Status readValue(const Json& j, JobResponse& r, std::string_view) {
  return ObjectReader(j, "JobResponse")
      .read("id", r.id)
      .read("type", r.type)
      .read("status", r.status)
      .read("progress", r.progress)
      .read("created_at", r.createdAt)
      .read("started_at", r.startedAt)
      .read("completed_at", r.completedAt)
      .read("error", r.error)
      .read("metadata", r.metadata)
      .status();
}

std::optional<double> JobResponse::metadataNumber(std::string_view key) const {
  auto it = metadata.find(std::string(key));
  if (it == metadata.end() || !it->second.is_number()) return std::nullopt;
  return it->second.get<double>();
}

std::optional<std::string> JobResponse::metadataText(std::string_view key) const {
  auto it = metadata.find(std::string(key));
  if (it == metadata.end() || !it->second.is_string()) return std::nullopt;
  return it->second.get<std::string>();
}

void to_json(Json& j, const ModeResponse& r) {
  j = Json::object();
  put(j, "mode", r.mode);
  put(j, "description", r.description);
  put(j, "features", r.features);
}
Status readValue(const Json& j, ModeResponse& r, std::string_view) {
  return ObjectReader(j, "ModeResponse")
      .read("mode", r.mode)
      .read("description", r.description)
      .read("features", r.features)
      .status();
}

void to_json(Json& j, const ModeUpdateRequest& r) {
  j = Json::object();
  put(j, "mode", r.mode);
  put(j, "acknowledge", r.acknowledge);
}
Status readValue(const Json& j, ModeUpdateRequest& r, std::string_view) {
  return ObjectReader(j, "ModeUpdateRequest")
      .read("mode", r.mode)
      .read("acknowledge", r.acknowledge)
      .status();
}

void to_json(Json& j, const PathInfo& r) {
  j = Json::object();
  put(j, "path", r.path);
  put(j, "exists", r.exists);
  put(j, "is_dir", r.isDir);
  putOmitEmpty(j, "size_bytes", r.sizeBytes);
  putOmitEmpty(j, "file_count", r.fileCount);
  putOmitEmpty(j, "access_error", r.accessError);
}
Status readValue(const Json& j, PathInfo& r, std::string_view) {
  return ObjectReader(j, "PathInfo")
      .read("path", r.path)
      .read("exists", r.exists)
      .read("is_dir", r.isDir)
      .read("size_bytes", r.sizeBytes)
      .read("file_count", r.fileCount)
      .read("access_error", r.accessError)
      .status();
}

void to_json(Json& j, const PathsResponse& r) {
  j = Json::object();
  put(j, "paths", r.paths);
  put(j, "total_paths", r.totalPaths);
}
Status readValue(const Json& j, PathsResponse& r, std::string_view) {
  return ObjectReader(j, "PathsResponse")
      .read("paths", r.paths)
      .read("total_paths", r.totalPaths)
      .status();
}

void to_json(Json& j, const PathAddRequest& r) {
  j = Json::object();
  put(j, "path", r.path);
}
Status readValue(const Json& j, PathAddRequest& r, std::string_view) {
  return ObjectReader(j, "PathAddRequest").read("path", r.path).status();
}

void to_json(Json& j, const PathRemoveRequest& r) {
  j = Json::object();
  put(j, "path", r.path);
}
Status readValue(const Json& j, PathRemoveRequest& r, std::string_view) {
  return ObjectReader(j, "PathRemoveRequest").read("path", r.path).status();
}

void to_json(Json& j, const CredentialsResponse& r) {
  j = Json::object();
  put(j, "access_key_id", r.accessKeyId);
  put(j, "bucket_name", r.bucketName);
  put(j, "has_credentials", r.hasCredentials);
  put(j, "data_backend", r.dataBackend);
}
Status readValue(const Json& j, CredentialsResponse& r, std::string_view) {
  return ObjectReader(j, "CredentialsResponse")
      .read("access_key_id", r.accessKeyId)
      .read("bucket_name", r.bucketName)
      .read("has_credentials", r.hasCredentials)
      .read("data_backend", r.dataBackend)
      .status();
}

void to_json(Json& j, const CredentialRotateResponse& r) {
  j = Json::object();
  put(j, "status", r.status);
  put(j, "access_key", r.accessKey);
  put(j, "rotated_at", r.rotatedAt);
  putOmitEmpty(j, "warning", r.warning);
}
Status readValue(const Json& j, CredentialRotateResponse& r, std::string_view) {
  return ObjectReader(j, "CredentialRotateResponse")
      .read("status", r.status)
      .read("access_key", r.accessKey)
      .read("rotated_at", r.rotatedAt)
      .read("warning", r.warning)
      .status();
}

void to_json(Json& j, const UpdateConfig& r) {
  j = Json::object();
  put(j, "auto_update", r.autoUpdate);
  put(j, "channel", r.channel);
}
Status readValue(const Json& j, UpdateConfig& r, std::string_view) {
  return ObjectReader(j, "UpdateConfig")
      .read("auto_update", r.autoUpdate)
      .read("channel", r.channel)
      .status();
}

void to_json(Json& j, const AutoUpdateRequest& r) {
  j = Json::object();
  put(j, "auto_update", r.autoUpdate);
}
Status readValue(const Json& j, AutoUpdateRequest& r, std::string_view) {
  return ObjectReader(j, "AutoUpdateRequest").read("auto_update", r.autoUpdate).status();
}

void to_json(Json& j, const UpdateState& r) {
  j = Json::object();
  put(j, "current_version", r.currentVersion);
  putOmitEmpty(j, "latest_version", r.latestVersion);
  put(j, "update_available", r.updateAvailable);
  put(j, "auto_update", r.autoUpdate);
  put(j, "channel", r.channel);
  put(j, "last_checked", r.lastChecked);
  putOmitEmpty(j, "last_error", r.lastError);
  putOmitEmpty(j, "pending_path", r.pendingPath);
  putOmitEmpty(j, "release_notes_url", r.releaseNotesUrl);
}
Status readValue(const Json& j, UpdateState& r, std::string_view) {
  return ObjectReader(j, "UpdateState")
      .read("current_version", r.currentVersion)
      .read("latest_version", r.latestVersion)
      .read("update_available", r.updateAvailable)
      .read("auto_update", r.autoUpdate)
      .read("channel", r.channel)
      .read("last_checked", r.lastChecked)
      .read("last_error", r.lastError)
      .read("pending_path", r.pendingPath)
      .read("release_notes_url", r.releaseNotesUrl)
      .status();
}

void to_json(Json& j, const Error& r) {
  j = Json::object();
  put(j, "code", r.code);
  put(j, "message", r.message);
  putOmitEmpty(j, "details", r.details);
}
Status readValue(const Json& j, Error& r, std::string_view) {
  return ObjectReader(j, "Error")
      .read("code", r.code)
      .read("message", r.message)
      .read("details", r.details)
      .status();
}

void to_json(Json& j, const ErrorReply& r) {
  j = Json::object();
  put(j, "error", r.error);
  putOmitEmpty(j, "code", r.code);
  putOmitEmpty(j, "message", r.message);
  putOmitEmpty(j, "details", r.details);
}
Status readValue(const Json& j, ErrorReply& r, std::string_view) {
  return ObjectReader(j, "ErrorReply")
      .read("error", r.error)
      .read("code", r.code)
      .read("message", r.message)
      .read("details", r.details)
      .status();
}

void to_json(Json& j, const Empty&) { j = Json::object(); }
Status readValue(const Json& j, Empty&, std::string_view) {
  return ObjectReader(j, "struct {}").status();
}

}  // namespace stashwick::api
