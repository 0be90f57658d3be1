#include "api/desktop_records.h"

namespace stashwick::api {

void to_json(Json& j, const PaymentRequest& r) {
  j = Json::object();
  put(j, "credits_requested", r.creditsRequested);
}
Status readValue(const Json& j, PaymentRequest& r, std::string_view) {
  return ObjectReader(j, "PaymentRequest").read("credits_requested", r.creditsRequested).status();
}

void to_json(Json& j, const PaymentIntentResponse& r) {
  j = Json::object();
  put(j, "payment_address", r.paymentAddress);
  put(j, "amount_xmr", r.amountXmr);
  put(j, "credits_requested", r.creditsRequested);
  put(j, "expires_at", r.expiresAt);
}
Status readValue(const Json& j, PaymentIntentResponse& r, std::string_view) {
  return ObjectReader(j, "PaymentIntentResponse")
      .read("payment_address", r.paymentAddress)
      .read("amount_xmr", r.amountXmr)
      .read("credits_requested", r.creditsRequested)
      .read("expires_at", r.expiresAt)
      .status();
}

void to_json(Json& j, const LtcPaymentRequest& r) {
  j = Json::object();
  put(j, "credits", r.credits);
}
Status readValue(const Json& j, LtcPaymentRequest& r, std::string_view) {
  return ObjectReader(j, "LtcPaymentRequest").read("credits", r.credits).status();
}

void to_json(Json& j, const LtcPaymentIntentResponse& r) {
  j = Json::object();
  put(j, "payment_address", r.paymentAddress);
  put(j, "expires_at", r.expiresAt);
  put(j, "ltc_zar_rate_locked", r.ltcZarRateLocked);
  put(j, "credit_price_zar", r.creditPriceZar);
  putOptional(j, "expected_amount_ltc", r.expectedAmountLtc);
}
Status readValue(const Json& j, LtcPaymentIntentResponse& r, std::string_view) {
  return ObjectReader(j, "LtcPaymentIntentResponse")
      .read("payment_address", r.paymentAddress)
      .read("expires_at", r.expiresAt)
      .read("ltc_zar_rate_locked", r.ltcZarRateLocked)
      .read("credit_price_zar", r.creditPriceZar)
      .read("expected_amount_ltc", r.expectedAmountLtc)
      .status();
}

void to_json(Json& j, const LtcPaymentStatusResponse& r) {
  j = Json::object();
  put(j, "status", r.status);
  put(j, "received_amount_ltc", r.receivedAmountLtc);
  put(j, "expected_amount_ltc", r.expectedAmountLtc);
  put(j, "remaining_amount_ltc", r.remainingAmountLtc);
  put(j, "remaining_amount_usd", r.remainingAmountUsd);
  put(j, "credits_requested", r.creditsRequested);
}
Status readValue(const Json& j, LtcPaymentStatusResponse& r, std::string_view) {
  return ObjectReader(j, "LtcPaymentStatusResponse")
      .read("status", r.status)
      .read("received_amount_ltc", r.receivedAmountLtc)
      .read("expected_amount_ltc", r.expectedAmountLtc)
      .read("remaining_amount_ltc", r.remainingAmountLtc)
      .read("remaining_amount_usd", r.remainingAmountUsd)
      .read("credits_requested", r.creditsRequested)
      .status();
}

void to_json(Json& j, const ScheduleInfo& r) {
  j = Json::object();
  put(j, "type", r.type);
  put(j, "interval", r.interval);
  put(j, "enabled", r.enabled);
  putOptional(j, "last_run", r.lastRun);
  putOptional(j, "next_run", r.nextRun);
  putOmitEmpty(j, "last_status", r.lastStatus);
  putOmitEmpty(j, "last_error", r.lastError);
  putOmitEmpty(j, "last_job_id", r.lastJobId);
}
Status readValue(const Json& j, ScheduleInfo& r, std::string_view) {
  return ObjectReader(j, "ScheduleInfo")
      .read("type", r.type)
      .read("interval", r.interval)
      .read("enabled", r.enabled)
      .read("last_run", r.lastRun)
      .read("next_run", r.nextRun)
      .read("last_status", r.lastStatus)
      .read("last_error", r.lastError)
      .read("last_job_id", r.lastJobId)
      .status();
}

void to_json(Json& j, const SchedulesResponse& r) {
  j = Json::object();
  for (const auto& [name, schedule] : r.schedules) j[name] = schedule;
}
Status readValue(const Json& j, SchedulesResponse& r, std::string_view) {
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

void to_json(Json& j, const ScheduleCreateRequest& r) {
  j = Json::object();
  put(j, "type", r.type);
  put(j, "interval", r.interval);
  put(j, "enabled", r.enabled);
  put(j, "name", r.name);
}
Status readValue(const Json& j, ScheduleCreateRequest& r, std::string_view) {
  return ObjectReader(j, "ScheduleCreateRequest")
      .read("type", r.type)
      .read("interval", r.interval)
      .read("enabled", r.enabled)
      .read("name", r.name)
      .status();
}

void to_json(Json& j, const ScheduleUpdateRequest& r) {
  j = Json::object();
  put(j, "enabled", r.enabled);
}
Status readValue(const Json& j, ScheduleUpdateRequest& r, std::string_view) {
  return ObjectReader(j, "ScheduleUpdateRequest").read("enabled", r.enabled).status();
}

void to_json(Json& j, const ConfigResponse& r) {
  j = Json::object();
  put(j, "exclude_patterns", r.excludePatterns);
  putOmitEmpty(j, "missing_path_behavior", r.missingPathBehavior);
}
Status readValue(const Json& j, ConfigResponse& r, std::string_view) {
  return ObjectReader(j, "ConfigResponse")
      .read("exclude_patterns", r.excludePatterns)
      .read("missing_path_behavior", r.missingPathBehavior)
      .status();
}

void to_json(Json& j, const ConfigUpdateRequest& r) {
  j = Json::object();
  Json patterns = Json::array();
  if (r.excludePatterns) {
    for (const auto& pattern : *r.excludePatterns) patterns.push_back(pattern);
  }
  j["exclude_patterns"] = std::move(patterns);
  putOptional(j, "missing_path_behavior", r.missingPathBehavior);
}
Status readValue(const Json& j, ConfigUpdateRequest& r, std::string_view) {
  return ObjectReader(j, "ConfigUpdateRequest")
      .read("exclude_patterns", r.excludePatterns)
      .read("missing_path_behavior", r.missingPathBehavior)
      .status();
}

void to_json(Json& j, const RetentionResponse& r) {
  j = Json::object();
  putOmitEmpty(j, "keep_within_daily", r.keepWithinDaily);
  putOmitEmpty(j, "keep_within_weekly", r.keepWithinWeekly);
  putOmitEmpty(j, "keep_within_monthly", r.keepWithinMonthly);
  putOmitEmpty(j, "keep_within_yearly", r.keepWithinYearly);
  putOmitEmpty(j, "keep_within", r.keepWithin);
}
Status readValue(const Json& j, RetentionResponse& r, std::string_view) {
  return ObjectReader(j, "RetentionResponse")
      .read("keep_within_daily", r.keepWithinDaily)
      .read("keep_within_weekly", r.keepWithinWeekly)
      .read("keep_within_monthly", r.keepWithinMonthly)
      .read("keep_within_yearly", r.keepWithinYearly)
      .read("keep_within", r.keepWithin)
      .status();
}

void to_json(Json& j, const StatusBackend& r) {
  j = Json::object();
  put(j, "registered", r.registered);
}
Status readValue(const Json& j, StatusBackend& r, std::string_view) {
  return ObjectReader(j, "StatusBackend").read("registered", r.registered).status();
}

void to_json(Json& j, const DaemonStatusResponse& r) {
  j = Json::object();
  put(j, "status", r.status);
  put(j, "version", r.version);
  put(j, "uptime", r.uptime);
  put(j, "timestamp", r.timestamp);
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
  to_json(j, r.job);
  put(j, "paths", r.paths);
}
Status readValue(const Json& j, JobDetail& r, std::string_view where) {
  if (auto s = readValue(j, r.job, where); !s) return s;
  return ObjectReader(j, "JobDetail").read("paths", r.paths).status();
}

void to_json(Json& j, const BackupStartReply& r) {
  j = Json::object();
  put(j, "id", r.started.jobId);
  Json rest = r.started;
  for (auto& [key, value] : rest.items()) j[key] = std::move(value);
}
Status readValue(const Json& j, BackupStartReply& r, std::string_view where) {
  if (auto s = readValue(j, r.started, where); !s) return s;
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
  if (auto s = readValue(j, r.started, where); !s) return s;
  if (r.started.jobId.empty()) {
    return ObjectReader(j, "RestoreStartReply").read("id", r.started.jobId).status();
  }
  return {};
}

void to_json(Json& j, const CredentialRotateReply& r) {
  j = Json::object();
  put(j, "status", r.rotated.status);
  put(j, "access_key", r.rotated.accessKey);
  put(j, "access_key_id", r.rotated.accessKey);
  put(j, "rotated_at", r.rotated.rotatedAt);
  putOmitEmpty(j, "warning", r.rotated.warning);
}
Status readValue(const Json& j, CredentialRotateReply& r, std::string_view where) {
  if (auto s = readValue(j, r.rotated, where); !s) return s;
  if (r.rotated.accessKey.empty()) {
    return ObjectReader(j, "CredentialRotateReply")
        .read("access_key_id", r.rotated.accessKey)
        .status();
  }
  return {};
}

}  // namespace stashwick::api
