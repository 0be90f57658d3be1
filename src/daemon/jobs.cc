/*
 * Keeps a table of jobs keyed by hex id, with one worker thread that runs pending jobs in queue
 * order and, when a persist callback is given, a writer thread that saves the whole table through
 * it. Every change takes a new version from clock_ and wakes changed_, which the worker and
 * waitForChange wait on. Submissions ask the writer for a write and then flush, blocking until a
 * write that covers their ask is done; asks that arrive together share one snapshot. shutdown
 * cancels pending jobs, cancels the running one's context, joins both threads and writes a last
 * time.
 */
#include "daemon/jobs.h"

#include <openssl/rand.h>

#include <algorithm>
#include <random>

#include "base/text.h"
#include "daemon/log.h"

namespace stashwick::daemon {
namespace {

Time now() { return Time::fromSys(std::chrono::system_clock::now()); }

std::string timeText(const Time& t) { return t.formatRFC3339Nano(); }

// An absent or null member reads as a default Time rather than an error; only a member that is
// present but not a string fails.
Result<Time> timeFrom(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return Time();
  if (!it->is_string()) return fail(std::string("job member ") + key + " is not a time");
  return parseRFC3339(it->get<std::string>());
}

}  // namespace

// Draws `bytes` random bytes from OpenSSL, falling back to std::random_device if RAND_bytes fails,
// and writes each byte as two lowercase hex digits; byte 0x3c gives "3c", so an id is twice as
// many characters as bytes.
std::string randomHexId(size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) {
    std::random_device device;
    for (auto& b : raw) b = static_cast<unsigned char>(device());
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : raw) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xf]);
  }
  return out;
}

// Accepts only 1..maxLength lowercase hex characters; an uppercase digit fails, so ids must be
// given in the form randomHexId makes.
bool isHexId(std::string_view text, size_t maxLength) {
  if (text.empty() || text.size() > maxLength) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

nlohmann::json jobToJson(const JobInfo& job) {
  nlohmann::json j = {
      {"id", job.id},
      {"type", job.type},
      {"status", job.status},
      {"progress", job.progress},
      {"created_at", timeText(job.createdAt)},
      {"started_at", timeText(job.startedAt)},
      {"completed_at", timeText(job.completedAt)},
      {"error", job.error},
      {"paths", job.paths},
      {"metadata", job.metadata},
  };
  // Written only when set; jobFromJson reads an absent schedule back as empty.
  if (!job.schedule.empty()) j["schedule"] = job.schedule;
  return j;
}

// Reads what jobToJson writes. id, type and status are required (at and get throw, caught below),
// and the other members default. The id must then pass isHexId, and each time must be absent, null
// or RFC 3339 text.
Result<JobInfo> jobFromJson(const nlohmann::json& j) {
  if (!j.is_object()) return fail("a job is not an object");
  JobInfo job;
  try {
    job.id = j.at("id").get<std::string>();
    job.type = j.at("type").get<std::string>();
    job.status = j.at("status").get<std::string>();
    job.progress = j.value("progress", int64_t{0});
    job.error = j.value("error", std::string());
    job.paths = j.value("paths", std::vector<std::string>());
    job.schedule = j.value("schedule", std::string());
    // A metadata member that is not an object is ignored, leaving the default.
    if (auto it = j.find("metadata"); it != j.end() && it->is_object()) job.metadata = *it;
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string("a job is malformed: ") + e.what());
  }
  if (!isHexId(job.id)) return fail("a job has an invalid id");
  // Member pointers let the three times share one parse, stopping at the first bad one.
  for (auto [key, member] :
       {std::pair{"created_at", &job.createdAt}, std::pair{"started_at", &job.startedAt},
        std::pair{"completed_at", &job.completedAt}}) {
    auto t = timeFrom(j, key);
    if (!t) return std::unexpected(t.error());
    *member = *t;
  }
  return job;
}

// The JobContext of one running job.
class JobTable::Runner : public JobContext {
 public:
  // Holds the table by reference and the job's id only; each update finds the entry again under
  // the table's mutex and does nothing if the job has been trimmed away meanwhile.
  Runner(JobTable& table, std::string id, Context context)
      : table_(table), id_(std::move(id)), context_(std::move(context)) {}

  const Context& context() const override { return context_; }

  // Clamps to 0..100 (140 becomes 100) and skips the touch when the value is unchanged, so waiters
  // are woken only for real progress.
  void setProgress(int64_t percent) override {
    percent = std::clamp<int64_t>(percent, 0, 100);
    std::lock_guard lock(table_.mutex_);
    auto it = table_.jobs_.find(id_);
    if (it == table_.jobs_.end() || it->second.info.progress == percent) return;
    it->second.info.progress = percent;
    table_.touch(it->second);
  }

  // Merges key by key into the existing metadata rather than replacing it; a non-object is
  // ignored, and the version moves only if some value actually differs.
  void setMetadata(const nlohmann::json& values) override {
    if (!values.is_object()) return;
    std::lock_guard lock(table_.mutex_);
    auto it = table_.jobs_.find(id_);
    if (it == table_.jobs_.end()) return;
    bool changed = false;
    for (const auto& [key, value] : values.items()) {
      auto& slot = it->second.info.metadata[key];
      if (slot != value) {
        slot = value;
        changed = true;
      }
    }
    if (changed) table_.touch(it->second);
  }

 private:
  JobTable& table_;
  std::string id_;
  Context context_;
};

// The writer thread exists only with a persist callback; without one askWrite reports success and
// nothing is ever written.
JobTable::JobTable(Persist persist, size_t keepFinished, size_t maxPending)
    : persist_(std::move(persist)), keepFinished_(keepFinished), maxPending_(maxPending) {
  if (persist_) writer_ = std::thread([this] { writerLoop(); });
}

// shutdown returns early once it has run and the worker is joined, so calling it before
// destruction leaves this call with nothing to do.
JobTable::~JobTable() { shutdown("the daemon shut down while the job was running"); }

// Caller holds mutex_. Every change takes the next clock_ value, so versions rise strictly across
// all jobs; waitForChange compares them with the version a waiter last saw.
void JobTable::touch(Entry& entry) {
  entry.info.version = ++clock_;
  changed_.notify_all();
}

// Adds saved jobs whose ids are not present yet. A job saved while still active is marked failed,
// since its work did not survive the restart. Returns how many were so marked and writes only if
// there were any.
int JobTable::restore(std::vector<JobInfo> saved) {
  int interrupted = 0;
  {
    std::lock_guard lock(mutex_);
    // Oldest first, so that the creation order survives.
    std::sort(saved.begin(), saved.end(),
              [](const JobInfo& a, const JobInfo& b) { return a.createdAt.before(b.createdAt); });
    for (JobInfo& job : saved) {
      // After the sort, duplicates of one id keep the oldest copy.
      if (jobs_.contains(job.id)) continue;
      if (job.active()) {
        job.status = std::string(job_status::kFailed);
        job.error = "the daemon stopped before this job finished";
        job.completedAt = now();
        ++interrupted;
      }
      Entry entry;
      entry.info = std::move(job);
      // sequence, not the random id, gives the order that list and trimLocked use.
      entry.sequence = ++sequence_;
      entry.info.version = ++clock_;
      jobs_.emplace(entry.info.id, std::move(entry));
    }
    trimLocked();
  }
  if (interrupted > 0) persist();
  return interrupted;
}

// Does nothing if the worker already runs or shutdown has begun, so a stopped table never runs
// jobs again.
void JobTable::start() {
  std::lock_guard lock(mutex_);
  if (worker_.joinable() || stopping_) return;
  worker_ = std::thread([this] { workerLoop(); });
}

// Pending jobs are cancelled and the queue cleared under the lock, and the running job's context
// is cancelled. The worker is then joined, which waits for that job's work to return. Next the
// writer is stopped after draining its asks. Last, the final persist writes on this thread,
// because askWrite fails once writerStop_ is set.
void JobTable::shutdown(const std::string& reason) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && !worker_.joinable()) return;
    stopping_ = true;
    shutdownReason_ = reason;
    for (auto& [id, entry] : jobs_) {
      if (entry.info.status == job_status::kPending) {
        entry.info.status = std::string(job_status::kCancelled);
        entry.info.error = reason;
        entry.info.completedAt = now();
        entry.work = nullptr;
        touch(entry);
      } else if (entry.info.status == job_status::kRunning) {
        entry.context.cancel();
      }
    }
    queue_.clear();
    changed_.notify_all();
  }
  if (worker_.joinable()) worker_.join();
  {
    std::lock_guard lock(writerMutex_);
    writerStop_ = true;
  }
  writerWake_.notify_all();
  if (writer_.joinable()) writer_.join();
  persist();
}

// Caller holds mutex_; the entry has no status yet, and the caller sets it.
JobTable::Entry JobTable::newEntryLocked(std::string type, std::vector<std::string> paths,
                                         std::string schedule) {
  Entry entry;
  entry.info.id = randomHexId();
  entry.info.type = std::move(type);
  entry.info.paths = std::move(paths);
  entry.info.schedule = std::move(schedule);
  entry.info.createdAt = now();
  entry.sequence = ++sequence_;
  return entry;
}

// The copy is taken before the entry moves into the map, so the caller can use it after the lock
// is released.
JobInfo JobTable::insertLocked(Entry entry) {
  touch(entry);
  JobInfo copy = entry.info;
  jobs_.emplace(copy.id, std::move(entry));
  return copy;
}

// During shutdown a job is still recorded but is born cancelled with the shutdown reason and no
// work, so the caller gets a definite answer instead of a job that never runs.
JobInfo JobTable::addLocked(std::string type, std::vector<std::string> paths, JobWork work,
                            std::string schedule, std::string joinKey) {
  Entry entry = newEntryLocked(std::move(type), std::move(paths), std::move(schedule));
  entry.joinKey = std::move(joinKey);
  if (stopping_) {
    entry.info.status = std::string(job_status::kCancelled);
    entry.info.error = shutdownReason_;
    entry.info.completedAt = entry.info.createdAt;
  } else {
    entry.info.status = std::string(job_status::kPending);
    entry.work = std::move(work);
    queue_.push_back(entry.info.id);
  }
  return insertLocked(std::move(entry));
}

// Scans the queue linearly. Only still-pending jobs count, so a request with the same joinKey
// merges into a waiting job but never into a running one. An empty key never joins.
const JobTable::Entry* JobTable::pendingWithKeyLocked(const std::string& joinKey) const {
  if (joinKey.empty() || stopping_) return nullptr;
  for (const std::string& id : queue_) {
    auto it = jobs_.find(id);
    if (it != jobs_.end() && it->second.joinKey == joinKey &&
        it->second.info.status == job_status::kPending) {
      return &it->second;
    }
  }
  return nullptr;
}

// A join returns the waiting job as it stands, without writing. Otherwise the job is added and the
// writer asked; if the writer has stopped, the write happens here. flush then blocks until a write
// covering this ask is done.
JobInfo JobTable::submit(std::string type, std::vector<std::string> paths, JobWork work,
                         std::string schedule, std::string joinKey) {
  JobInfo copy;
  bool asked = true;
  {
    std::lock_guard lock(mutex_);
    if (const Entry* waiting = pendingWithKeyLocked(joinKey)) return waiting->info;
    copy = addLocked(std::move(type), std::move(paths), std::move(work), std::move(schedule),
                     std::move(joinKey));
    asked = askWrite();
  }
  // On disk before it is answered (a job that was accepted survives a crash); requests that
  // come together share one write.
  if (!asked) writeNow();
  flush();
  return copy;
}

// Like submit, but without a schedule, and refused with 429 QUEUE_FULL once maxPending_ jobs wait.
// During shutdown the limit is skipped, since the job is recorded as cancelled anyway.
Result<JobInfo> JobTable::submitRequested(std::string type, std::vector<std::string> paths,
                                          JobWork work, std::string joinKey) {
  JobInfo copy;
  bool asked = true;
  {
    std::lock_guard lock(mutex_);
    if (const Entry* waiting = pendingWithKeyLocked(joinKey)) return waiting->info;
    if (!stopping_) {
      if (queue_.size() >= maxPending_) {
        Error err("too many jobs are waiting (" + std::to_string(queue_.size()) +
                      "); wait for some to finish, or cancel some ('stashwick jobs' lists them)",
                  ErrorKind::kApi);
        err.withStatus(429, "QUEUE_FULL");
        return std::unexpected(err);
      }
    }
    copy = addLocked(std::move(type), std::move(paths), std::move(work), {}, std::move(joinKey));
    asked = askWrite();
  }
  if (!asked) writeNow();
  flush();
  return copy;
}

// Records a job that failed before it could run, with created, started and completed all at one
// instant. It never enters the queue, so trimLocked runs here to keep the number of finished jobs
// bounded.
JobInfo JobTable::recordFailed(std::string type, std::vector<std::string> paths, std::string error,
                               nlohmann::json metadata, std::string schedule) {
  JobInfo copy;
  {
    std::lock_guard lock(mutex_);
    Entry entry = newEntryLocked(std::move(type), std::move(paths), std::move(schedule));
    entry.info.startedAt = entry.info.createdAt;
    entry.info.completedAt = entry.info.createdAt;
    entry.info.status = std::string(job_status::kFailed);
    entry.info.error = std::move(error);
    if (metadata.is_object()) entry.info.metadata = std::move(metadata);
    copy = insertLocked(std::move(entry));
    trimLocked();
  }
  changed_.notify_all();
  persist();
  return copy;
}

// Resolves a full id, or a unique prefix of at least 4 characters. jobs_ is ordered, so
// lower_bound lands on the first id not less than the prefix. If both that id and the next start
// with the prefix, it is ambiguous: prefix "ab12" with ids "ab12f0…" and "ab12f9…" fails.
Result<std::string> JobTable::resolveLocked(std::string_view id) const {
  if (!isHexId(id)) return fail("invalid job id " + quote(id));
  if (jobs_.contains(std::string(id))) return std::string(id);
  if (id.size() < 4) return fail("job not found", ErrorKind::kNotFound);
  auto it = jobs_.lower_bound(std::string(id));
  if (it == jobs_.end() || !it->first.starts_with(id)) {
    return fail("job not found", ErrorKind::kNotFound);
  }
  auto next = std::next(it);
  if (next != jobs_.end() && next->first.starts_with(id)) {
    return fail("job id prefix " + quote(id) + " matches more than one job");
  }
  return it->first;
}

Result<JobInfo> JobTable::find(std::string_view id) const {
  std::lock_guard lock(mutex_);
  auto key = resolveLocked(id);
  if (!key) return std::unexpected(key.error());
  return jobs_.at(*key).info;
}

// Copies under the lock and sorts outside it, newest first by sequence; an empty filter lists
// every status.
std::vector<JobInfo> JobTable::list(const std::string& statusFilter) const {
  std::vector<std::pair<uint64_t, JobInfo>> picked;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, entry] : jobs_) {
      if (!statusFilter.empty() && entry.info.status != statusFilter) continue;
      picked.emplace_back(entry.sequence, entry.info);
    }
  }
  std::sort(picked.begin(), picked.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<JobInfo> out;
  out.reserve(picked.size());
  for (auto& [seq, info] : picked) out.push_back(std::move(info));
  return out;
}

// A pending job ends at once: it is cancelled, dropped from the queue and written. A running job
// only has its context cancelled, and the worker records the cancelled status when the work
// returns, so the copy returned here still shows it running. A finished job is refused with 409.
Result<JobInfo> JobTable::cancel(std::string_view id) {
  JobInfo copy;
  bool ended = false;
  {
    std::lock_guard lock(mutex_);
    auto key = resolveLocked(id);
    if (!key) return std::unexpected(key.error());
    Entry& entry = jobs_.at(*key);
    if (!entry.info.active()) {
      Error err("job " + entry.info.id.substr(0, 8) + " is already " + entry.info.status,
                ErrorKind::kApi);
      err.withStatus(409, "JOB_FINISHED");
      return std::unexpected(err);
    }
    if (entry.info.status == job_status::kPending) {
      entry.info.status = std::string(job_status::kCancelled);
      entry.info.completedAt = now();
      entry.work = nullptr;
      std::erase(queue_, entry.info.id);
      touch(entry);
      ended = true;
    } else {
      entry.context.cancel();
    }
    copy = entry.info;
  }
  if (ended) persist();
  return copy;
}

// True while any active job carries this schedule.
bool JobTable::scheduleBusy(const std::string& schedule) const {
  std::lock_guard lock(mutex_);
  return std::any_of(jobs_.begin(), jobs_.end(), [&](const auto& item) {
    return item.second.info.schedule == schedule && item.second.info.active();
  });
}

// Waits up to timeout for the job's version to pass seenVersion, for the table to stop, or for the
// job to vanish. Returns nullopt only if the job is gone; otherwise it returns the current info,
// which may be unchanged after a timeout.
std::optional<JobInfo> JobTable::waitForChange(const std::string& id, uint64_t seenVersion,
                                               std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  auto current = [&]() -> const Entry* {
    auto it = jobs_.find(id);
    return it == jobs_.end() ? nullptr : &it->second;
  };
  changed_.wait_for(lock, timeout, [&] {
    const Entry* entry = current();
    return stopping_ || entry == nullptr || entry->info.version > seenVersion;
  });
  const Entry* entry = current();
  if (entry == nullptr) return std::nullopt;
  return entry->info;
}

// Drops the oldest finished jobs by sequence beyond keepFinished_, and never an active one; with
// keepFinished_ 100 and 103 finished jobs, the 3 lowest sequences go.
void JobTable::trimLocked() {
  std::vector<std::pair<uint64_t, std::string>> finished;
  for (const auto& [id, entry] : jobs_) {
    if (!entry.info.active()) finished.emplace_back(entry.sequence, id);
  }
  if (finished.size() <= keepFinished_) return;
  std::sort(finished.begin(), finished.end());
  size_t drop = finished.size() - keepFinished_;
  for (size_t i = 0; i < drop; ++i) jobs_.erase(finished[i].second);
}

// Hands the write to the writer thread, or writes on this thread once the writer has stopped; it
// does not wait for the write to finish.
void JobTable::persist() {
  if (!askWrite()) writeNow();
}

bool JobTable::askWrite() {
  if (!persist_) return true;
  std::lock_guard lock(writerMutex_);
  if (writerStop_) return false;
  ++writesAsked_;
  writerWake_.notify_all();
  return true;
}

// Blocks until writesDone_ reaches the asks counted on entry; asks made while waiting are left to
// later writes.
void JobTable::flush() {
  std::unique_lock lock(writerMutex_);
  const uint64_t asked = writesAsked_;
  writerWake_.wait(lock, [&] { return writesDone_ >= asked; });
}

// Asks arriving during one write are all covered by the next one. On stop, outstanding asks are
// still written, and the loop returns only when none remain.
void JobTable::writerLoop() {
  std::unique_lock lock(writerMutex_);
  for (;;) {
    writerWake_.wait(lock, [&] { return writerStop_ || writesAsked_ > writesDone_; });
    if (writesAsked_ == writesDone_) return;
    // Every change asked for so far is in the jobs this write takes.
    const uint64_t covering = writesAsked_;
    lock.unlock();
    writeNow();
    lock.lock();
    // Every ask counted in covering was made before writeNow took its snapshot, so the change
    // behind it is in that snapshot.
    writesDone_ = covering;
    writerWake_.notify_all();
  }
}

void JobTable::writeNow() {
  // The jobs are taken under the write lock: a later write never carries older jobs.
  std::lock_guard writeLock(writeMutex_);
  std::vector<JobInfo> snapshot;
  {
    std::lock_guard lock(mutex_);
    std::vector<const Entry*> entries;
    for (const auto& [id, entry] : jobs_) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(),
              [](const Entry* a, const Entry* b) { return a->sequence < b->sequence; });
    for (const Entry* e : entries) snapshot.push_back(e->info);
  }
  persist_(snapshot);
}

// Takes jobs in queue order and skips ids whose job is no longer pending or has been trimmed. The
// work runs outside mutex_, so progress updates and cancel can take the lock meanwhile.
void JobTable::workerLoop() {
  for (;;) {
    std::string id;
    Context context;
    JobWork work;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // Ends even with jobs still queued; shutdown has already marked them cancelled and cleared
      // the queue.
      if (stopping_) return;
      id = queue_.front();
      queue_.pop_front();
      auto it = jobs_.find(id);
      if (it == jobs_.end() || it->second.info.status != job_status::kPending) continue;
      Entry& entry = it->second;
      entry.info.status = std::string(job_status::kRunning);
      entry.info.startedAt = now();
      touch(entry);
      context = entry.context;
      work = std::move(entry.work);
    }
    // The running state is written before the work starts, so after a crash restore finds the job
    // active and marks it failed.
    persist();

    Runner runner(*this, id, context);
    Status outcome;
    try {
      // A job without work completes at once; a std::exception from the work becomes the job's
      // failure instead of ending the worker thread.
      outcome = work ? work(runner) : Status{};
    } catch (const std::exception& e) {
      outcome = fail(std::string("internal error: ") + e.what());
    }

    {
      std::lock_guard lock(mutex_);
      auto it = jobs_.find(id);
      if (it != jobs_.end()) {
        Entry& entry = it->second;
        entry.info.completedAt = now();
        // Cancellation takes precedence over the outcome: a cancelled context makes the job
        // cancelled whatever its work returned, and the shutdown reason is set only during
        // shutdown.
        if (context.cancelled()) {
          entry.info.status = std::string(job_status::kCancelled);
          if (stopping_) entry.info.error = shutdownReason_;
        } else if (!outcome) {
          entry.info.status = std::string(job_status::kFailed);
          entry.info.error = outcome.error().message();
        } else {
          entry.info.status = std::string(job_status::kCompleted);
          // A completed job always shows 100, whatever the work last reported.
          entry.info.progress = 100;
        }
        logLine("job " + entry.info.id.substr(0, 8) + " (" + entry.info.type + ") " +
                entry.info.status + (entry.info.error.empty() ? "" : ": " + entry.info.error));
        touch(entry);
        trimLocked();
      }
    }
    persist();
  }
}

}  // namespace stashwick::daemon
