// Background jobs (backups, restores, prunes, checks): an in-memory table with one worker that
// runs them one at a time, so that two restic commands never fight over the repository lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"

namespace stashwick::daemon {

namespace job_status {
inline constexpr std::string_view kPending = "pending";
inline constexpr std::string_view kRunning = "running";
inline constexpr std::string_view kCompleted = "completed";
inline constexpr std::string_view kFailed = "failed";
inline constexpr std::string_view kCancelled = "cancelled";
}  // namespace job_status

struct JobInfo {
  std::string id;
  std::string type;    // backup, restore, prune, check, unlock
  std::string status;  // one of job_status
  int64_t progress = 0;
  Time createdAt;
  Time startedAt;    // zero until it runs
  Time completedAt;  // zero until it ends
  std::string error;
  std::vector<std::string> paths;
  nlohmann::json metadata = nlohmann::json::object();
  std::string schedule;  // the schedule that started it, if any
  uint64_t version = 0;  // grows with every change (not persisted)

  bool active() const { return status == job_status::kPending || status == job_status::kRunning; }
  bool operator==(const JobInfo&) const = default;
};

// The persisted form (the state file's own, not the API's).
nlohmann::json jobToJson(const JobInfo& job);
Result<JobInfo> jobFromJson(const nlohmann::json& j);

// What a running job may do besides its work.
class JobContext {
 public:
  virtual ~JobContext() = default;
  // Cancelled when the job is cancelled or the daemon shuts down.
  virtual const Context& context() const = 0;
  virtual void setProgress(int64_t percent) = 0;
  // Merges the members of `values` into the job's metadata.
  virtual void setMetadata(const nlohmann::json& values) = 0;
};

using JobWork = std::function<Status(JobContext&)>;

class JobTable {
 public:
  // Called with the jobs worth keeping after jobs were added, started or ended. It runs on a
  // writer thread of its own: changes that come while it writes are written together next
  // time (one write per batch of changes, however many jobs a burst of requests adds). A new
  // job is written before submit returns.
  using Persist = std::function<void(const std::vector<JobInfo>&)>;

  // How many jobs a user may have waiting at once (submitRequested refuses more).
  static constexpr size_t kMaxPending = 100;

  explicit JobTable(Persist persist = {}, size_t keepFinished = 50,
                    size_t maxPending = kMaxPending);
  ~JobTable();
  JobTable(const JobTable&) = delete;
  JobTable& operator=(const JobTable&) = delete;

  // Takes the jobs of an earlier run. Jobs that were still pending or running then were cut
  // short by the daemon's end; they are marked failed. Returns how many were.
  int restore(std::vector<JobInfo> saved);

  // Starts the worker thread.
  void start();
  // Cancels every pending and running job (as cancelled, with `reason` as their error) and
  // waits for the worker to finish.
  void shutdown(const std::string& reason);

  // While a job submitted with the same non-empty `joinKey` is still pending, that job is
  // returned and no other is added (an identical request joins it).
  JobInfo submit(std::string type, std::vector<std::string> paths, JobWork work,
                 std::string schedule = {}, std::string joinKey = {});
  // A job a user asked for: as submit, but with the pending jobs at the limit the request is
  // refused (429 QUEUE_FULL).
  Result<JobInfo> submitRequested(std::string type, std::vector<std::string> paths, JobWork work,
                                  std::string joinKey);
  // Waits until every change made so far is written.
  void flush();

  // Records work that could not start as a job that failed at once with `error`, so that the
  // failure is seen where the jobs are.
  JobInfo recordFailed(std::string type, std::vector<std::string> paths, std::string error,
                       nlohmann::json metadata, std::string schedule = {});

  // By full id or unique prefix of at least four hex digits. Errors: "invalid job id",
  // ambiguous prefix (both kGeneric, HTTP 400) or "job not found" (kNotFound).
  Result<JobInfo> find(std::string_view id) const;
  // Newest first; a status filter keeps only jobs of that status.
  std::vector<JobInfo> list(const std::string& statusFilter = {}) const;
  // A pending job ends at once; a running one is stopped and ends as cancelled. A finished
  // job cannot be cancelled (an error of kind kApi with status 409).
  Result<JobInfo> cancel(std::string_view id);
  // True when a job started by this schedule is still pending or running.
  bool scheduleBusy(const std::string& schedule) const;

  // Waits until the job has changed since `seenVersion`, `timeout` passes or the table shuts
  // down; returns the job as it is then (nullopt if it is gone).
  std::optional<JobInfo> waitForChange(const std::string& id, uint64_t seenVersion,
                                       std::chrono::milliseconds timeout) const;
  bool stopping() const { return stopping_; }

 private:
  struct Entry {
    JobInfo info;
    Context context;
    JobWork work;
    uint64_t sequence = 0;  // creation order
    std::string joinKey;    // identical requests join the job while it is pending
  };
  class Runner;

  void workerLoop();
  void writerLoop();
  // Asks the writer thread for a write of the current jobs.
  void persist();
  // Asks the writer thread for a write; false once it has stopped (the caller writes itself).
  // New jobs ask while still holding the table's lock, so anyone who sees a job also sees its
  // write asked for. Lock order: mutex_, then writerMutex_ (never the other way round).
  bool askWrite();
  // Writes the current jobs now.
  void writeNow();
  // A new job's entry: its id, type, paths, schedule, creation time and place in the order.
  Entry newEntryLocked(std::string type, std::vector<std::string> paths, std::string schedule);
  // Puts the entry in the table; the job as it is then.
  JobInfo insertLocked(Entry entry);
  JobInfo addLocked(std::string type, std::vector<std::string> paths, JobWork work,
                    std::string schedule, std::string joinKey);
  // The pending job submitted with `joinKey`, if any.
  const Entry* pendingWithKeyLocked(const std::string& joinKey) const;
  void touch(Entry& entry);
  void trimLocked();
  Result<std::string> resolveLocked(std::string_view id) const;

  Persist persist_;
  size_t keepFinished_;
  size_t maxPending_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, Entry> jobs_;
  std::deque<std::string> queue_;
  uint64_t clock_ = 0;
  uint64_t sequence_ = 0;
  std::atomic<bool> stopping_{false};
  std::string shutdownReason_;
  std::thread worker_;

  std::mutex writeMutex_;  // one write at a time, each of the jobs as they are then
  std::mutex writerMutex_;
  std::condition_variable writerWake_;
  uint64_t writesAsked_ = 0;  // guarded by writerMutex_
  uint64_t writesDone_ = 0;   // the asks covered by a finished write
  bool writerStop_ = false;
  std::thread writer_;
};

// 32 random hex digits.
std::string randomHexId(size_t bytes = 16);
bool isHexId(std::string_view text, size_t maxLength = 64);

}  // namespace stashwick::daemon
