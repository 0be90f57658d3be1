// Records only the desktop interface uses, and the daemon's fuller forms of
// shared replies (the desktop reads members the command line does not).
// Members the sender has no value for are left out; std::optional marks them.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/records.h"

namespace stashwick::api {

// POST /api/v1/account/payment
struct PaymentRequest {
  int64_t creditsRequested = 0;  // "credits_requested", at least 1
  bool operator==(const PaymentRequest&) const = default;
};
STASHWICK_API_RECORD(PaymentRequest)

// Reply to POST /api/v1/account/payment (Monero).
struct PaymentIntentResponse {
  std::string paymentAddress;   // "payment_address"
  Json amountXmr;               // "amount_xmr": number or text, shown as received
  double creditsRequested = 0;  // "credits_requested"
  Time expiresAt;               // "expires_at"
  bool operator==(const PaymentIntentResponse&) const = default;
};
STASHWICK_API_RECORD(PaymentIntentResponse)

// POST /api/v1/account/payment/ltc
struct LtcPaymentRequest {
  int64_t credits = 0;  // at least 1 (2 for a card purchase)
  bool operator==(const LtcPaymentRequest&) const = default;
};
STASHWICK_API_RECORD(LtcPaymentRequest)

// Reply to POST /api/v1/account/payment/ltc.
struct LtcPaymentIntentResponse {
  std::string paymentAddress;             // "payment_address"
  Time expiresAt;                         // "expires_at"
  Json ltcZarRateLocked;                  // "ltc_zar_rate_locked": number or numeric text
  Json creditPriceZar;                    // "credit_price_zar": number or numeric text
  std::optional<Json> expectedAmountLtc;  // "expected_amount_ltc", left out when unknown
  bool operator==(const LtcPaymentIntentResponse&) const = default;
};
STASHWICK_API_RECORD(LtcPaymentIntentResponse)

// GET /api/v1/account/payment/ltc/status
struct LtcPaymentStatusResponse {
  std::string status;           // "underpaid", "sufficient", ...
  Json receivedAmountLtc;       // "received_amount_ltc"
  Json expectedAmountLtc;       // "expected_amount_ltc"
  Json remainingAmountLtc;      // "remaining_amount_ltc"
  Json remainingAmountUsd;      // "remaining_amount_usd"
  double creditsRequested = 0;  // "credits_requested"
  bool operator==(const LtcPaymentStatusResponse&) const = default;
};
STASHWICK_API_RECORD(LtcPaymentStatusResponse)

struct ScheduleInfo {
  std::string type;      // "backup", "prune" or "check"
  std::string interval;  // e.g. "24h", as the user typed it
  bool enabled = false;
  std::optional<Time> lastRun;  // "last_run"
  std::optional<Time> nextRun;  // "next_run"
  // The last run's outcome, each omitted when empty: "succeeded", "failed" or "running",
  // the failure's reason and the job that ran.
  std::string lastStatus;  // "last_status"
  std::string lastError;   // "last_error"
  std::string lastJobId;   // "last_job_id"
  bool operator==(const ScheduleInfo&) const = default;
};
STASHWICK_API_RECORD(ScheduleInfo)

// GET /api/v1/schedules: schedule name -> schedule, in the object's order.
struct SchedulesResponse {
  std::vector<std::pair<std::string, ScheduleInfo>> schedules;
  bool operator==(const SchedulesResponse&) const = default;
};
STASHWICK_API_RECORD(SchedulesResponse)

// POST /api/v1/schedules
struct ScheduleCreateRequest {
  std::string type;
  std::string interval;
  bool enabled = true;  // always written
  std::string name;     // trimmed by the sender
  bool operator==(const ScheduleCreateRequest&) const = default;
};
STASHWICK_API_RECORD(ScheduleCreateRequest)

// PUT /api/v1/schedules/{name}
struct ScheduleUpdateRequest {
  bool enabled = false;  // always written
  bool operator==(const ScheduleUpdateRequest&) const = default;
};
STASHWICK_API_RECORD(ScheduleUpdateRequest)

// GET /api/v1/config (the members the desktop reads), reply to PUT.
struct ConfigResponse {
  List<std::string> excludePatterns;  // "exclude_patterns", restic exclude syntax
  std::string missingPathBehavior;    // "missing_path_behavior": "error" (also when
                                      // absent), "warn" or "ignore"; omitted when empty
  bool operator==(const ConfigResponse&) const = default;
};
STASHWICK_API_RECORD(ConfigResponse)

// PUT /api/v1/config. Absent members decode as nullopt so the daemon can tell
// a partial body from a full one; an unset member is left out when written, so
// "leave the patterns" (absent) and "no patterns" ([]) stay distinct.
struct ConfigUpdateRequest {
  std::optional<std::vector<std::string>> excludePatterns;
  std::optional<std::string> missingPathBehavior;
  bool operator==(const ConfigUpdateRequest&) const = default;
};
STASHWICK_API_RECORD(ConfigUpdateRequest)

// GET /api/v1/retention; each member omitted when empty (the desktop then
// shows its default).
struct RetentionResponse {
  std::string keepWithinDaily;    // "keep_within_daily"
  std::string keepWithinWeekly;   // "keep_within_weekly"
  std::string keepWithinMonthly;  // "keep_within_monthly"
  std::string keepWithinYearly;   // "keep_within_yearly"
  // "keep_within": every snapshot of this recent span is kept on top of the policy ("24
  // hours" in simple mode); omitted when empty.
  std::string keepWithin;
  bool operator==(const RetentionResponse&) const = default;
};
STASHWICK_API_RECORD(RetentionResponse)

// ---- Fuller daemon replies for shared endpoints ---------------------------

// "backend" member of GET /api/v1/status as the desktop reads it.
struct StatusBackend {
  bool registered = false;
  bool operator==(const StatusBackend&) const = default;
};
STASHWICK_API_RECORD(StatusBackend)

// GET /api/v1/status as the daemon answers it: the command line's members
// plus "backend" (left out when unset).
struct DaemonStatusResponse {
  std::string status;
  std::string version;
  std::string uptime;
  Time timestamp;
  std::optional<StatusBackend> backend;
  bool operator==(const DaemonStatusResponse&) const = default;
};
STASHWICK_API_RECORD(DaemonStatusResponse)

// GET /api/v1/jobs and /api/v1/jobs/{id} as the daemon answers them: the
// command line's JobResponse plus "paths" (always written).
struct JobDetail {
  JobResponse job;
  List<std::string> paths;
  bool operator==(const JobDetail&) const = default;
};
STASHWICK_API_RECORD(JobDetail)

// Replies to POST /api/v1/backup/start and /api/v1/restore/start as the
// daemon answers them: the job identifier under both "id" (desktop) and
// "job_id" (command line), then the command line's members.
struct BackupStartReply {
  BackupStatusResponse started;  // its jobId is written under both keys
  bool operator==(const BackupStartReply&) const = default;
};
STASHWICK_API_RECORD(BackupStartReply)

struct RestoreStartReply {
  RestoreStatusResponse started;  // its jobId is written under both keys
  bool operator==(const RestoreStartReply&) const = default;
};
STASHWICK_API_RECORD(RestoreStartReply)

// POST /api/v1/credentials/rotate as the daemon answers it: the new key under
// both "access_key" (command line) and "access_key_id" (desktop).
struct CredentialRotateReply {
  CredentialRotateResponse rotated;  // its accessKey is written under both keys
  bool operator==(const CredentialRotateReply&) const = default;
};
STASHWICK_API_RECORD(CredentialRotateReply)

}  // namespace stashwick::api
