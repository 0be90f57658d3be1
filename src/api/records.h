// The daemon's records as both front-ends and the reference daemon see them.
//
// Every record has
//   void to_json(Json&, const Record&)       members in the order listed here;
//   Status readValue(const Json&, Record&, where)   lenient decoding (json.h).
// Times are never left out (an unset one is written 0001-01-01T00:00:00Z);
// members marked "omitted when empty" are left out when "", 0, false or empty.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/json.h"
#include "base/time.h"

namespace stashwick::api {

#define STASHWICK_API_RECORD(Record)                                  \
  void to_json(Json& j, const Record& r);                             \
  Status readValue(const Json& j, Record& r, std::string_view where); \
  inline void to_json(AnyJson& j, const Record& r) {                  \
    Json ordered;                                                     \
    to_json(ordered, r);                                              \
    j = AnyJson(ordered);                                             \
  }

// GET /api/v1/health
struct HealthResponse {
  std::string status;
  Time timestamp;
  bool operator==(const HealthResponse&) const = default;
};
STASHWICK_API_RECORD(HealthResponse)

// GET /api/v1/status
struct StatusResponse {
  std::string status;
  std::string version;
  std::string uptime;  // already formatted by the daemon
  Time timestamp;
  // Passed through as the daemon sent them; absent from older daemons.
  // simulation: {"enabled", "simulated": [...], "note"};
  // repository: {"kind", "location"} (secrets redacted by the daemon).
  std::optional<Json> simulation;
  std::optional<Json> repository;
  bool operator==(const StatusResponse&) const = default;
};
STASHWICK_API_RECORD(StatusResponse)

// GET /api/v1/status/tor
struct TorStatusResponse {
  bool connected = false;
  int64_t circuitCount = 0;  // "circuit_count"
  int64_t bootstrapPct = 0;  // "bootstrap_pct", 0-100
  Time lastActivity;         // "last_activity"
  bool operator==(const TorStatusResponse&) const = default;
};
STASHWICK_API_RECORD(TorStatusResponse)

// GET /api/v1/status/server
struct ServerStatusResponse {
  bool connected = false;
  Time lastContactAt;           // "last_contact_at"
  std::string accountStatus;    // "account_status"
  double creditsRemaining = 0;  // "credits_remaining"
  bool operator==(const ServerStatusResponse&) const = default;
};
STASHWICK_API_RECORD(ServerStatusResponse)

// GET /api/v1/account, reply to POST /api/v1/account/register
struct AccountResponse {
  std::string certHash;          // "cert_hash"
  Time registeredAt;             // "registered_at"
  double creditsRemaining = 0;   // "credits_remaining"
  int64_t storageUsedBytes = 0;  // "storage_used_bytes"
  std::string status;            // "not_registered" sends the desktop to setup
  std::string keyFile;           // "key_file": the account key file's path, omitted when empty
  bool operator==(const AccountResponse&) const = default;
};
STASHWICK_API_RECORD(AccountResponse)

// POST /api/v1/account/register. The member is always written; an empty
// address means the daemon's default server. The desktop sends {}.
struct RegisterRequest {
  std::string serverAddress;  // "server_address"
  bool operator==(const RegisterRequest&) const = default;
};
STASHWICK_API_RECORD(RegisterRequest)

// POST /api/v1/backup/start
struct BackupRequest {
  List<std::string> paths;                  // always written
  std::vector<std::string> exclude;         // omitted when empty
  std::map<std::string, std::string> tags;  // omitted when empty
  bool excludeCaches = false;               // "exclude_caches", omitted when false
  bool oneFileSystem = false;               // "one_file_system", omitted when false
  bool operator==(const BackupRequest&) const = default;
};
STASHWICK_API_RECORD(BackupRequest)

// Reply to POST /api/v1/backup/start as the command line reads it.
struct BackupStatusResponse {
  std::string jobId;  // "job_id"
  std::string status;
  int64_t progress = 0;
  int64_t bytesProcessed = 0;   // "bytes_processed"
  int64_t filesProcessed = 0;   // "files_processed"
  Time startedAt;               // "started_at"
  int64_t estimatedTimeMs = 0;  // "estimated_time_ms", omitted when empty
  std::string error;            // omitted when empty
  bool operator==(const BackupStatusResponse&) const = default;
};
STASHWICK_API_RECORD(BackupStatusResponse)

// POST /api/v1/restore/start
struct RestoreRequest {
  std::string snapshotId;  // "snapshot_id", as typed ("latest" allowed)
  std::string target;
  std::vector<std::string> paths;  // omitted when empty
  // The members below are omitted when empty or false.
  std::vector<std::string> include;  // only items matching these patterns
  std::vector<std::string> exclude;  // never items matching these patterns
  bool verify = false;
  bool overwrite = false;      // existing files at the target may be replaced
  bool noOwnership = false;    // "no_ownership"
  bool noPermissions = false;  // "no_permissions"
  bool operator==(const RestoreRequest&) const = default;
};
STASHWICK_API_RECORD(RestoreRequest)

// Reply to POST /api/v1/restore/start as the command line reads it.
struct RestoreStatusResponse {
  std::string jobId;  // "job_id"
  std::string status;
  int64_t progress = 0;
  int64_t bytesRestored = 0;  // "bytes_restored"
  int64_t filesRestored = 0;  // "files_restored"
  Time startedAt;             // "started_at"
  int64_t estimatedTimeMs = 0;
  std::string error;
  bool operator==(const RestoreStatusResponse&) const = default;
};
STASHWICK_API_RECORD(RestoreStatusResponse)

// One element of GET /api/v1/snapshots, and GET /api/v1/snapshots/{id}.
struct SnapshotResponse {
  std::string id;
  Time time;
  std::string hostname;
  List<std::string> paths;
  std::map<std::string, std::string> tags;  // omitted when empty
  int64_t size = 0;
  bool operator==(const SnapshotResponse&) const = default;
};
STASHWICK_API_RECORD(SnapshotResponse)

// One element of GET /api/v1/jobs, and GET /api/v1/jobs/{id}.
struct JobResponse {
  std::string id;
  std::string type;    // "backup", "restore", ...
  std::string status;  // "pending", "waiting", "running", "in-progress", "completed", ...
  int64_t progress = 0;
  Time createdAt;                           // "created_at"
  Time startedAt;                           // "started_at"
  Time completedAt;                         // "completed_at"; zero while the job runs
  std::string error;                        // omitted when empty
  std::map<std::string, AnyJson> metadata;  // omitted when empty

  // A metadata member that is a JSON number / text; any other type counts as
  // absent.
  std::optional<double> metadataNumber(std::string_view key) const;
  std::optional<std::string> metadataText(std::string_view key) const;

  bool operator==(const JobResponse&) const = default;
};
STASHWICK_API_RECORD(JobResponse)

// GET and PUT /api/v1/mode
struct ModeResponse {
  std::string mode;  // "simple" or "advanced"
  std::string description;
  List<std::string> features;
  bool operator==(const ModeResponse&) const = default;
};
STASHWICK_API_RECORD(ModeResponse)

struct ModeUpdateRequest {
  std::string mode;
  bool acknowledge = false;  // always written
  bool operator==(const ModeUpdateRequest&) const = default;
};
STASHWICK_API_RECORD(ModeUpdateRequest)

struct PathInfo {
  std::string path;
  bool exists = false;
  bool isDir = false;       // "is_dir"
  int64_t sizeBytes = 0;    // "size_bytes", omitted when empty
  int64_t fileCount = 0;    // "file_count", omitted when empty
  std::string accessError;  // "access_error", omitted when empty
  bool operator==(const PathInfo&) const = default;
};
STASHWICK_API_RECORD(PathInfo)

// GET, POST and DELETE /api/v1/paths
struct PathsResponse {
  List<PathInfo> paths;
  int64_t totalPaths = 0;  // "total_paths"
  bool operator==(const PathsResponse&) const = default;
};
STASHWICK_API_RECORD(PathsResponse)

struct PathAddRequest {
  std::string path;
  bool operator==(const PathAddRequest&) const = default;
};
STASHWICK_API_RECORD(PathAddRequest)

struct PathRemoveRequest {
  std::string path;
  bool operator==(const PathRemoveRequest&) const = default;
};
STASHWICK_API_RECORD(PathRemoveRequest)

// GET /api/v1/credentials
struct CredentialsResponse {
  std::string accessKeyId;      // "access_key_id"
  std::string bucketName;       // "bucket_name"
  bool hasCredentials = false;  // "has_credentials"
  std::string dataBackend;      // "data_backend"
  bool operator==(const CredentialsResponse&) const = default;
};
STASHWICK_API_RECORD(CredentialsResponse)

// POST /api/v1/credentials/rotate as the command line reads it.
struct CredentialRotateResponse {
  std::string status;
  std::string accessKey;  // "access_key"
  std::string rotatedAt;  // "rotated_at", already formatted by the daemon
  std::string warning;    // omitted when empty
  bool operator==(const CredentialRotateResponse&) const = default;
};
STASHWICK_API_RECORD(CredentialRotateResponse)

// GET and PUT /api/v1/updates/config
struct UpdateConfig {
  bool autoUpdate = false;  // "auto_update"
  std::string channel;
  bool operator==(const UpdateConfig&) const = default;
};
STASHWICK_API_RECORD(UpdateConfig)

// Body of PUT /api/v1/updates/config: {"auto_update": true|false}.
struct AutoUpdateRequest {
  bool autoUpdate = false;  // always written
  bool operator==(const AutoUpdateRequest&) const = default;
};
STASHWICK_API_RECORD(AutoUpdateRequest)

// POST /api/v1/updates/check[?install=true], GET /api/v1/updates/status
struct UpdateState {
  std::string currentVersion;    // "current_version"
  std::string latestVersion;     // "latest_version", omitted when empty
  bool updateAvailable = false;  // "update_available"
  bool autoUpdate = false;       // "auto_update"
  std::string channel;
  Time lastChecked;             // "last_checked", never omitted
  std::string lastError;        // "last_error", omitted when empty
  std::string pendingPath;      // "pending_path", omitted when empty
  std::string releaseNotesUrl;  // "release_notes_url", omitted when empty
  bool operator==(const UpdateState&) const = default;
};
STASHWICK_API_RECORD(UpdateState)

// The daemon's error vocabulary. The HTTP status travels outside the body.
struct Error {
  std::string code;
  std::string message;
  std::string details;  // omitted when empty
  bool operator==(const Error&) const = default;
};
STASHWICK_API_RECORD(Error)

// An error reply body as the daemon writes it for both front-ends: the
// command line shows "error" (else "message") and branches on "code"; the
// desktop shows "error" and reads "code" and "details".
struct ErrorReply {
  std::string error;    // always written
  std::string code;     // omitted when empty
  std::string message;  // omitted when empty
  std::string details;  // omitted when empty
  bool operator==(const ErrorReply&) const = default;
};
STASHWICK_API_RECORD(ErrorReply)

// A reply whose content is ignored but must be a JSON object (or null).
struct Empty {
  bool operator==(const Empty&) const = default;
};
STASHWICK_API_RECORD(Empty)

}  // namespace stashwick::api
