/*
 * Maps the desktop records to and from JSON. Most records list their members through fields() and
 * STASHWICK_JSON_RECORD, with omitEmpty marking members left out when empty. The rest are written
 * and read by hand with put, putOmitEmpty and ObjectReader, because their shape is not one member
 * per key. These cases are a name-keyed object kept as pairs, optional members, one record
 * flattened into another, and values written under two keys and read from whichever is filled.
 */
#include "api/desktop_records.h"

namespace stashwick::api {

void fields(Fields<PaymentRequest> auto& r, auto&& field) {
  field("credits_requested", r.creditsRequested);
}
STASHWICK_JSON_RECORD(PaymentRequest)

void fields(Fields<PaymentIntentResponse> auto& r, auto&& field) {
  field("payment_address", r.paymentAddress);
  field("amount_xmr", r.amountXmr);
  field("credits_requested", r.creditsRequested);
  field("expires_at", r.expiresAt);
}
STASHWICK_JSON_RECORD(PaymentIntentResponse)

void fields(Fields<LtcPaymentRequest> auto& r, auto&& field) { field("credits", r.credits); }
STASHWICK_JSON_RECORD(LtcPaymentRequest)

void fields(Fields<LtcPaymentIntentResponse> auto& r, auto&& field) {
  field("payment_address", r.paymentAddress);
  field("expires_at", r.expiresAt);
  field("ltc_zar_rate_locked", r.ltcZarRateLocked);
  field("credit_price_zar", r.creditPriceZar);
  field("expected_amount_ltc", r.expectedAmountLtc);
}
STASHWICK_JSON_RECORD(LtcPaymentIntentResponse)

void fields(Fields<LtcPaymentStatusResponse> auto& r, auto&& field) {
  field("status", r.status);
  field("received_amount_ltc", r.receivedAmountLtc);
  field("expected_amount_ltc", r.expectedAmountLtc);
  field("remaining_amount_ltc", r.remainingAmountLtc);
  field("remaining_amount_usd", r.remainingAmountUsd);
  field("credits_requested", r.creditsRequested);
}
STASHWICK_JSON_RECORD(LtcPaymentStatusResponse)

void fields(Fields<ScheduleInfo> auto& r, auto&& field) {
  field("type", r.type);
  field("interval", r.interval);
  field("enabled", r.enabled);
  field("last_run", r.lastRun);
  field("next_run", r.nextRun);
  field("last_status", r.lastStatus, omitEmpty);
  field("last_error", r.lastError, omitEmpty);
  field("last_job_id", r.lastJobId, omitEmpty);
}
STASHWICK_JSON_RECORD(ScheduleInfo)

void to_json(Json& j, const SchedulesResponse& r) {
  j = Json::object();
  // Each schedule becomes a member named after it, written in the vector's order. A repeated name
  // overwrites the earlier schedule.
  for (const auto& [name, schedule] : r.schedules) j[name] = schedule;
}
Status readValue(const Json& j, SchedulesResponse& r, std::string_view) {
  // r is cleared first, so a null body yields no schedules. The where text names the failing
  // schedule, e.g. SchedulesResponse.nightly. On a failure, the schedules read before it stay in
  // r.
  r.schedules.clear();
  if (j.is_null()) return {};
  if (!j.is_object()) return std::unexpected(typeError(j, "value", "SchedulesResponse"));
  for (const auto& [name, value] : j.items()) {
    ScheduleInfo schedule;
    if (auto s = readValue(value, schedule, "SchedulesResponse." + name); !s) return s;
    r.schedules.emplace_back(name, std::move(schedule));
  }
  return {};
}

void fields(Fields<ScheduleCreateRequest> auto& r, auto&& field) {
  field("type", r.type);
  field("interval", r.interval);
  field("enabled", r.enabled);
  field("name", r.name);
}
STASHWICK_JSON_RECORD(ScheduleCreateRequest)

void fields(Fields<ScheduleUpdateRequest> auto& r, auto&& field) { field("enabled", r.enabled); }
STASHWICK_JSON_RECORD(ScheduleUpdateRequest)

void fields(Fields<ConfigResponse> auto& r, auto&& field) {
  field("exclude_patterns", r.excludePatterns);
  field("missing_path_behavior", r.missingPathBehavior, omitEmpty);
}
STASHWICK_JSON_RECORD(ConfigResponse)

// An absent exclude_patterns leaves the daemon's patterns as they are, [] removes
// them all: the two are written differently so that a request keeps its meaning.
void to_json(Json& j, const ConfigUpdateRequest& r) {
  j = Json::object();
  if (r.excludePatterns) {
    Json patterns = Json::array();
    for (const auto& pattern : *r.excludePatterns) patterns.push_back(pattern);
    j["exclude_patterns"] = std::move(patterns);
  }
  putOptional(j, "missing_path_behavior", r.missingPathBehavior);
}
Status readValue(const Json& j, ConfigUpdateRequest& r, std::string_view) {
  return ObjectReader(j, "ConfigUpdateRequest")
      .read("exclude_patterns", r.excludePatterns)
      .read("missing_path_behavior", r.missingPathBehavior)
      .status();
}

void fields(Fields<RetentionResponse> auto& r, auto&& field) {
  field("keep_within_daily", r.keepWithinDaily, omitEmpty);
  field("keep_within_weekly", r.keepWithinWeekly, omitEmpty);
  field("keep_within_monthly", r.keepWithinMonthly, omitEmpty);
  field("keep_within_yearly", r.keepWithinYearly, omitEmpty);
  field("keep_within", r.keepWithin, omitEmpty);
}
STASHWICK_JSON_RECORD(RetentionResponse)

void fields(Fields<StatusBackend> auto& r, auto&& field) { field("registered", r.registered); }
STASHWICK_JSON_RECORD(StatusBackend)

void to_json(Json& j, const DaemonStatusResponse& r) {
  j = Json::object();
  put(j, "status", r.status);
  put(j, "version", r.version);
  put(j, "uptime", r.uptime);
  put(j, "timestamp", r.timestamp);
  // backend is written only when set, so no key appears rather than a null.
  if (r.backend) j["backend"] = *r.backend;
}
Status readValue(const Json& j, DaemonStatusResponse& r, std::string_view) {
  return ObjectReader(j, "DaemonStatusResponse")
      .read("status", r.status)
      .read("version", r.version)
      .read("uptime", r.uptime)
      .read("timestamp", r.timestamp)
      .read("backend", r.backend)
      .status();
}

void to_json(Json& j, const JobDetail& r) {
  // JobDetail is flat: the job's members go into the object and paths is added beside them, not
  // nested. Reading takes both from the one object and stops before paths if the job fails.
  to_json(j, r.job);
  put(j, "paths", r.paths);
}
Status readValue(const Json& j, JobDetail& r, std::string_view where) {
  if (auto s = readValue(j, r.job, where); !s) return s;
  return ObjectReader(j, "JobDetail").read("paths", r.paths).status();
}

void to_json(Json& j, const BackupStartReply& r) {
  j = Json::object();
  // id is put in first. Then every member from converting started is moved in after it, so a
  // member of started named id would replace it.
  put(j, "id", r.started.jobId);
  Json rest = r.started;
  for (auto& [key, value] : rest.items()) j[key] = std::move(value);
}
Status readValue(const Json& j, BackupStartReply& r, std::string_view where) {
  if (auto s = readValue(j, r.started, where); !s) return s;
  // An empty jobId means the reply lacked job_id, so id is used instead. {"id":"a1"} gives a1,
  // while {"id":"a1","job_id":"b2"} keeps b2.
  if (r.started.jobId.empty()) {
    return ObjectReader(j, "BackupStartReply").read("id", r.started.jobId).status();
  }
  return {};
}

void to_json(Json& j, const RestoreStartReply& r) {
  j = Json::object();
  put(j, "id", r.started.jobId);
  Json rest = r.started;
  for (auto& [key, value] : rest.items()) j[key] = std::move(value);
}
Status readValue(const Json& j, RestoreStartReply& r, std::string_view where) {
  // The same fallback as BackupStartReply: id is read only when started left jobId empty.
  if (auto s = readValue(j, r.started, where); !s) return s;
  if (r.started.jobId.empty()) {
    return ObjectReader(j, "RestoreStartReply").read("id", r.started.jobId).status();
  }
  return {};
}

void to_json(Json& j, const CredentialRotateReply& r) {
  j = Json::object();
  // Only these keys are written, with accessKey repeated under both names; warning is left out
  // when empty.
  put(j, "status", r.rotated.status);
  put(j, "access_key", r.rotated.accessKey);
  put(j, "access_key_id", r.rotated.accessKey);
  put(j, "rotated_at", r.rotated.rotatedAt);
  putOmitEmpty(j, "warning", r.rotated.warning);
}
Status readValue(const Json& j, CredentialRotateReply& r, std::string_view where) {
  if (auto s = readValue(j, r.rotated, where); !s) return s;
  // When access_key gave nothing, the key is read from access_key_id, so a reply carrying only
  // that name still fills accessKey.
  if (r.rotated.accessKey.empty()) {
    return ObjectReader(j, "CredentialRotateReply")
        .read("access_key_id", r.rotated.accessKey)
        .status();
  }
  return {};
}

}  // namespace stashwick::api
