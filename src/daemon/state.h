// Settings and bookkeeping that survive a restart, kept in one JSON file that is replaced
// atomically on every change.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "daemon/jobs.h"

namespace stashwick::daemon {

// Keep-within durations in restic's notation ("7d", "12m", "10y").
struct Retention {
  std::string daily = "7d";
  std::string weekly = "28d";
  std::string monthly = "12m";
  std::string yearly = "10y";
  bool operator==(const Retention&) const = default;
};

struct Schedule {
  std::string name;
  std::string type;      // backup, prune, check
  std::string interval;  // as the user wrote it ("24h")
  bool enabled = true;
  Time createdAt;
  Time lastRun;  // zero: never
  // The last run: its job (empty when it could not start), "succeeded", "failed" or
  // "running", and why it failed.
  std::string lastJobId;
  std::string lastStatus;
  std::string lastError;
  bool operator==(const Schedule&) const = default;
};

// A simulated payment intent.
struct Payment {
  std::string currency;  // "xmr" or "ltc"
  int64_t credits = 0;
  std::string address;
  std::string amount;  // in the currency, as quoted when the intent was made
  Time createdAt;
  bool credited = false;
  bool operator==(const Payment&) const = default;
};

// How many payment intents the history keeps (the oldest go first).
inline constexpr size_t kPaymentHistoryLimit = 50;

// What a backup made, from restic's summary: restores need no listing for their totals.
struct SnapshotRecord {
  std::vector<std::string> paths;
  int64_t files = 0;
  int64_t bytes = 0;
  bool operator==(const SnapshotRecord&) const = default;
};

struct State {
  std::vector<std::string> paths;
  std::string mode = "simple";
  Retention retention;
  std::vector<std::string> excludePatterns;
  std::string missingPathBehavior = "error";
  std::string repository;  // empty: the default local repository
  // The id of the repository backups went to, recorded at first use, and the location (with
  // secrets redacted) it was found at: a missing or different repository there is refused.
  std::string repositoryId;
  std::string repositoryIdLocation;
  std::vector<Schedule> schedules;

  bool autoUpdate = true;
  Time lastUpdateCheck;
  std::string installedVersion;  // a simulated update that was installed

  std::string accountCertHash;  // the account the remaining members belong to
  double creditsAdded = 0;      // bought through simulated payments
  Time lastBackupAt;
  Time credentialsRotatedAt;
  std::optional<Payment> xmrPayment;
  std::optional<Payment> ltcPayment;
  std::vector<Payment> payments;  // every intent made, oldest first, at most the limit
  std::map<std::string, int64_t> snapshotSizes;           // snapshot id -> bytes
  std::map<std::string, SnapshotRecord> snapshotRecords;  // full snapshot id -> its figures
  int64_t repositorySize = 0;

  std::vector<JobInfo> jobs;

  bool operator==(const State&) const = default;
};

nlohmann::json stateToJson(const State& state);
Result<State> stateFromJson(const nlohmann::json& j);

class StateStore {
 public:
  explicit StateStore(std::string path);

  // Reads the file. A missing file gives the defaults; a file that cannot be parsed or holds
  // a value no request could set is moved aside (its new name and the reason are logged) and
  // the defaults are used. Only a file that cannot be
  // read or moved is an error.
  Status load();

  State get() const;
  // Applies `change` and writes the file. When the write fails the change is undone and the
  // error ("the change was not made: cannot save the state file: ...") is returned. A change
  // that changes nothing writes nothing.
  Status update(const std::function<void(State&)>& change);

  const std::string& path() const { return path_; }

 private:
  Status saveLocked();

  std::string path_;
  mutable std::mutex mutex_;
  State state_;
};

}  // namespace stashwick::daemon
