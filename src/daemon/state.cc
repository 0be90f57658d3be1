#include "daemon/state.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include "base/text.h"
#include "daemon/log.h"
#include "daemon/validation.h"
#include "sys/files.h"

namespace stashwick::daemon {
namespace {

using Json = nlohmann::json;

constexpr int kStateVersion = 1;

std::string timeText(const Time& t) { return t.formatRFC3339Nano(); }

Time timeFrom(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return Time();
  auto t = parseRFC3339(it->get<std::string>());
  return t ? *t : Time();
}

Json paymentToJson(const Payment& p) {
  return {{"currency", p.currency},
          {"credits", p.credits},
          {"address", p.address},
          {"amount", p.amount},
          {"created_at", timeText(p.createdAt)},
          {"credited", p.credited}};
}

Payment paymentOf(const Json& j) {
  Payment p;
  p.currency = j.value("currency", std::string());
  p.credits = j.value("credits", int64_t{0});
  p.address = j.value("address", std::string());
  p.amount = j.value("amount", std::string());
  p.createdAt = timeFrom(j, "created_at");
  p.credited = j.value("credited", false);
  return p;
}

std::optional<Payment> paymentFrom(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_object()) return std::nullopt;
  return paymentOf(*it);
}

// Values another program (or a hand edit) may have put in the file, checked as a request
// setting them would be.
Status validateState(const State& s) {
  auto bad = [](std::string what, const std::string& value) {
    return fail("invalid " + what + " " + quote(value));
  };
  if (s.mode != "simple" && s.mode != "advanced") return bad("mode", s.mode);
  for (const std::string* keep :
       {&s.retention.daily, &s.retention.weekly, &s.retention.monthly, &s.retention.yearly}) {
    if (!isKeepWithin(*keep)) return bad("retention", *keep);
  }
  if (s.missingPathBehavior != "error" && s.missingPathBehavior != "warn" &&
      s.missingPathBehavior != "ignore") {
    return bad("missing_path_behavior", s.missingPathBehavior);
  }
  for (const std::string& path : s.paths) {
    auto clean = cleanAbsolutePath(path, "path");
    if (!clean || !isPrintable(path)) return bad("path", path);
  }
  for (const std::string& pattern : s.excludePatterns) {
    if (!isPrintable(pattern)) return bad("exclude pattern", pattern);
  }
  if (!isPrintable(s.repository)) return bad("repository", s.repository);
  if (!s.repositoryId.empty() && !isHexId(s.repositoryId)) {
    return bad("repository_id", s.repositoryId);
  }
  if (!isPrintable(s.repositoryIdLocation)) {
    return bad("repository_id_location", s.repositoryIdLocation);
  }
  for (const Schedule& schedule : s.schedules) {
    if (!isScheduleName(schedule.name)) return bad("schedule name", schedule.name);
    if (schedule.type != "backup" && schedule.type != "prune" && schedule.type != "check") {
      return bad("schedule type", schedule.type);
    }
    if (!parseScheduleInterval(schedule.interval))
      return bad("schedule interval", schedule.interval);
  }
  if (!std::isfinite(s.creditsAdded) || s.creditsAdded < 0) {
    return bad("credits_added", std::to_string(s.creditsAdded));
  }
  if (s.repositorySize < 0) return bad("repository_size", std::to_string(s.repositorySize));
  for (const auto& [id, size] : s.snapshotSizes) {
    if (size < 0) return bad("snapshot size", std::to_string(size));
  }
  return {};
}

}  // namespace

Json stateToJson(const State& s) {
  Json schedules = Json::array();
  for (const Schedule& sc : s.schedules) {
    schedules.push_back({{"name", sc.name},
                         {"type", sc.type},
                         {"interval", sc.interval},
                         {"enabled", sc.enabled},
                         {"created_at", timeText(sc.createdAt)},
                         {"last_run", timeText(sc.lastRun)},
                         {"last_job_id", sc.lastJobId},
                         {"last_status", sc.lastStatus},
                         {"last_error", sc.lastError}});
  }
  Json records = Json::object();
  for (const auto& [id, r] : s.snapshotRecords) {
    records[id] = {{"paths", r.paths}, {"files", r.files}, {"bytes", r.bytes}};
  }
  Json jobs = Json::array();
  for (const JobInfo& job : s.jobs) jobs.push_back(jobToJson(job));
  Json j = {
      {"version", kStateVersion},
      {"paths", s.paths},
      {"mode", s.mode},
      {"retention",
       {{"daily", s.retention.daily},
        {"weekly", s.retention.weekly},
        {"monthly", s.retention.monthly},
        {"yearly", s.retention.yearly}}},
      {"exclude_patterns", s.excludePatterns},
      {"missing_path_behavior", s.missingPathBehavior},
      {"repository", s.repository},
      {"repository_id", s.repositoryId},
      {"repository_id_location", s.repositoryIdLocation},
      {"schedules", schedules},
      {"auto_update", s.autoUpdate},
      {"last_update_check", timeText(s.lastUpdateCheck)},
      {"installed_version", s.installedVersion},
      {"account_cert_hash", s.accountCertHash},
      {"credits_added", s.creditsAdded},
      {"last_backup_at", timeText(s.lastBackupAt)},
      {"credentials_rotated_at", timeText(s.credentialsRotatedAt)},
      {"snapshot_sizes", s.snapshotSizes},
      {"snapshot_records", records},
      {"repository_size", s.repositorySize},
      {"jobs", jobs},
  };
  if (s.xmrPayment) j["xmr_payment"] = paymentToJson(*s.xmrPayment);
  if (s.ltcPayment) j["ltc_payment"] = paymentToJson(*s.ltcPayment);
  if (!s.payments.empty()) {
    Json payments = Json::array();
    for (const Payment& p : s.payments) payments.push_back(paymentToJson(p));
    j["payments"] = payments;
  }
  return j;
}

Result<State> stateFromJson(const Json& j) {
  if (!j.is_object()) return fail("the state is not a JSON object");
  State s;
  try {
    int version = j.value("version", 0);
    if (version > kStateVersion) {
      return fail("the state file was written by a newer daemon (format " +
                  std::to_string(version) + ")");
    }
    s.paths = j.value("paths", s.paths);
    s.mode = j.value("mode", s.mode);
    if (auto r = j.find("retention"); r != j.end() && r->is_object()) {
      s.retention.daily = r->value("daily", s.retention.daily);
      s.retention.weekly = r->value("weekly", s.retention.weekly);
      s.retention.monthly = r->value("monthly", s.retention.monthly);
      s.retention.yearly = r->value("yearly", s.retention.yearly);
    }
    s.excludePatterns = j.value("exclude_patterns", s.excludePatterns);
    s.missingPathBehavior = j.value("missing_path_behavior", s.missingPathBehavior);
    s.repository = j.value("repository", s.repository);
    s.repositoryId = j.value("repository_id", s.repositoryId);
    s.repositoryIdLocation = j.value("repository_id_location", s.repositoryIdLocation);
    if (auto sc = j.find("schedules"); sc != j.end() && sc->is_array()) {
      for (const Json& item : *sc) {
        Schedule schedule;
        schedule.name = item.at("name").get<std::string>();
        schedule.type = item.at("type").get<std::string>();
        schedule.interval = item.at("interval").get<std::string>();
        schedule.enabled = item.value("enabled", true);
        schedule.createdAt = timeFrom(item, "created_at");
        schedule.lastRun = timeFrom(item, "last_run");
        schedule.lastJobId = item.value("last_job_id", std::string());
        schedule.lastStatus = item.value("last_status", std::string());
        schedule.lastError = item.value("last_error", std::string());
        s.schedules.push_back(std::move(schedule));
      }
    }
    s.autoUpdate = j.value("auto_update", s.autoUpdate);
    s.lastUpdateCheck = timeFrom(j, "last_update_check");
    s.installedVersion = j.value("installed_version", s.installedVersion);
    s.accountCertHash = j.value("account_cert_hash", s.accountCertHash);
    s.creditsAdded = j.value("credits_added", s.creditsAdded);
    s.lastBackupAt = timeFrom(j, "last_backup_at");
    s.credentialsRotatedAt = timeFrom(j, "credentials_rotated_at");
    s.xmrPayment = paymentFrom(j, "xmr_payment");
    s.ltcPayment = paymentFrom(j, "ltc_payment");
    if (auto list = j.find("payments"); list != j.end() && list->is_array()) {
      for (const Json& item : *list) {
        if (item.is_object()) s.payments.push_back(paymentOf(item));
      }
      if (s.payments.size() > kPaymentHistoryLimit) {
        s.payments.erase(s.payments.begin(),
                         s.payments.end() - static_cast<ptrdiff_t>(kPaymentHistoryLimit));
      }
    }
    s.snapshotSizes = j.value("snapshot_sizes", s.snapshotSizes);
    if (auto r = j.find("snapshot_records"); r != j.end() && r->is_object()) {
      for (const auto& [id, item] : r->items()) {
        if (!item.is_object()) continue;
        SnapshotRecord record;
        record.paths = item.value("paths", record.paths);
        record.files = item.value("files", int64_t{0});
        record.bytes = item.value("bytes", int64_t{0});
        s.snapshotRecords[id] = std::move(record);
      }
    }
    s.repositorySize = j.value("repository_size", s.repositorySize);
    if (auto jobs = j.find("jobs"); jobs != j.end() && jobs->is_array()) {
      for (const Json& item : *jobs) {
        auto job = jobFromJson(item);
        if (!job) return std::unexpected(job.error());
        s.jobs.push_back(std::move(*job));
      }
    }
  } catch (const Json::exception& e) {
    return fail(std::string("the state is malformed: ") + e.what());
  }
  if (auto valid = validateState(s); !valid) return std::unexpected(valid.error());
  return s;
}

StateStore::StateStore(std::string path) : path_(std::move(path)) {}

Status StateStore::load() {
  std::lock_guard lock(mutex_);
  auto exists = sys::pathExists(path_);
  if (!exists) return wrap("cannot read the state file", exists.error());
  if (!*exists) {
    state_ = State();
    return {};
  }
  auto text = sys::readFile(path_);
  if (!text) return wrap("cannot read the state file", text.error());

  Json j = Json::parse(*text, nullptr, false);
  Result<State> parsed =
      j.is_discarded() ? Result<State>(fail("it is not valid JSON")) : stateFromJson(j);
  if (parsed) {
    state_ = std::move(*parsed);
    return {};
  }

  // Keep the damaged file for a person to look at, and start afresh.
  std::string stamp = Time::fromSys(std::chrono::system_clock::now()).formatRFC3339();
  std::erase(stamp, ':');
  std::string aside = path_ + ".corrupt-" + stamp;
  if (::rename(path_.c_str(), aside.c_str()) != 0) {
    return fail("the state file " + path_ + " is damaged (" + parsed.error().message() +
                ") and cannot be moved aside: " + std::strerror(errno));
  }
  logLine("state file " + path_ + " is damaged (" + parsed.error().message() + "); moved it to " +
          aside + " and starting with default settings");
  state_ = State();
  return {};
}

State StateStore::get() const {
  std::lock_guard lock(mutex_);
  return state_;
}

Status StateStore::update(const std::function<void(State&)>& change) {
  std::lock_guard lock(mutex_);
  State before = state_;
  change(state_);
  if (state_ == before) return {};
  if (auto saved = saveLocked(); !saved) {
    // What is not on disk is not in force either: it would vanish at the next start.
    state_ = std::move(before);
    return wrap("the change was not made", saved.error());
  }
  return {};
}

Status StateStore::saveLocked() {
  std::string text = stateToJson(state_).dump(2, ' ', false, Json::error_handler_t::replace);
  text.push_back('\n');
  if (auto written = sys::atomicWriteFile(path_, text, 0600); !written) {
    return wrap("cannot save the state file", written.error());
  }
  return {};
}

}  // namespace stashwick::daemon
