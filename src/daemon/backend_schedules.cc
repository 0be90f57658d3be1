// Schedules: kept in the state file, run by a thread of their own when due.
#include <sys/stat.h>

#include <algorithm>

#include "base/text.h"
#include "daemon/backend_areas.h"
#include "daemon/log.h"
#include "daemon/validation.h"

namespace stashwick::daemon {
namespace {

// The accepted schedule types. createSchedule refuses any other value. start sends "prune" and
// "check" to maintenance and treats every other type as a backup.
const char* const kScheduleTypes[] = {"backup", "prune", "check"};

// When the schedule runs next: one interval after its last run (or its creation).
Time nextRun(const Schedule& schedule) {
  auto seconds = parseScheduleInterval(schedule.interval);
  const Time& base = schedule.lastRun.isZero() ? schedule.createdAt : schedule.lastRun;
  // An interval that does not parse falls back to 86400 seconds (one day). A zero lastRun means
  // the schedule never ran, so the count starts from createdAt. Example: created at 10:00 with an
  // interval of 3600 seconds, it is due at 11:00; after a run stamped 11:02, it is due at 12:02.
  return base.add(std::chrono::seconds(seconds ? *seconds : 86400));
}

}  // namespace

void ScheduleArea::start() {
  // The thread keeps a pointer to this object and runs loop until stop sets stop_ and joins it.
  thread_ = std::thread([this] { loop(); });
}

void ScheduleArea::stop() {
  {
    std::lock_guard lock(mutex_);
    // stop_ is set under the mutex because loop reads it with that mutex held, just before it
    // waits.
    stop_ = true;
  }
  wake_.notify_all();
  // The joinable check lets stop run when start never ran, or for a second time.
  if (thread_.joinable()) thread_.join();
}

// ---- Schedules ---------------------------------------------------------------------

api::SchedulesResponse ScheduleArea::schedules() {
  // This works on a copy of the state, so a save made while the list is built does not show in it.
  State state = core_.state().get();
  api::SchedulesResponse r;
  for (const Schedule& s : state.schedules) {
    api::ScheduleInfo info;
    info.type = s.type;
    info.interval = s.interval;
    info.enabled = s.enabled;
    if (!s.lastRun.isZero()) info.lastRun = s.lastRun;
    // Only enabled schedules report a next run; a disabled one leaves nextRun unset.
    if (s.enabled) info.nextRun = nextRun(s);
    info.lastJobId = s.lastJobId;
    info.lastStatus = s.lastStatus;
    info.lastError = s.lastError;
    // A run that started: its job tells how it went, as long as the table keeps it.
    if (!s.lastJobId.empty()) {
      // When the job table no longer has the job, the lastStatus and lastError stored in the state
      // stand as they are.
      if (auto job = core_.jobs().find(s.lastJobId)) {
        if (job->active()) {
          info.lastStatus = "running";
          info.lastError.clear();
        } else if (job->status == job_status::kCompleted) {
          info.lastStatus = "succeeded";
          info.lastError.clear();
        } else {
          info.lastStatus = "failed";
          // A job that ended without completing and left no message is reported by its status, as
          // in "the job was <status>".
          info.lastError = job->error.empty() ? "the job was " + job->status : job->error;
        }
      }
    }
    r.schedules.emplace_back(s.name, std::move(info));
  }
  return r;
}

Status ScheduleArea::createSchedule(const api::ScheduleCreateRequest& request) {
  // The name is trimmed before it is checked and stored, so " daily " and "daily" count as the
  // same name.
  std::string name(trimSpace(request.name));
  if (!isScheduleName(name)) {
    return std::unexpected(
        apiError(400, "BAD_REQUEST",
                 "invalid schedule name " + quote(request.name) +
                     ": use 1 to 64 letters, digits, blanks, dots, underscores or hyphens"));
  }
  if (!oneOf(request.type, kScheduleTypes)) {
    return std::unexpected(apiError(
        400, "BAD_REQUEST",
        "invalid schedule type " + quote(request.type) + ": expected backup, prune or check"));
  }
  auto seconds = parseScheduleInterval(request.interval);
  if (!seconds) return std::unexpected(apiError(400, "BAD_REQUEST", seconds.error().message()));
  bool duplicate = false;
  // The duplicate check runs inside the save callback, against the state being saved, so two
  // creates with the same name cannot both add a schedule.
  auto saved = core_.save([&](State& s) {
    if (std::any_of(s.schedules.begin(), s.schedules.end(),
                    [&](const Schedule& sc) { return sc.name == name; })) {
      duplicate = true;
      return;
    }
    Schedule schedule;
    schedule.name = name;
    schedule.type = request.type;
    schedule.interval = request.interval;
    schedule.enabled = request.enabled;
    schedule.createdAt = currentTime();
    s.schedules.push_back(std::move(schedule));
  });
  // A duplicate is reported before the save result: in that case the callback returned without
  // changing anything.
  if (duplicate) {
    return std::unexpected(
        apiError(409, "SCHEDULE_EXISTS", "a schedule named " + quote(name) + " already exists"));
  }
  if (!saved) return saved;
  logLine("schedule " + quote(name) + " created: " + request.type + " every " + request.interval);
  // Waking the loop makes it recompute its wait with the new schedule, instead of sleeping for up
  // to 60 seconds first.
  wake();
  return {};
}

Status ScheduleArea::updateSchedule(const std::string& name,
                                    const api::ScheduleUpdateRequest& request) {
  bool found = false;
  auto saved = core_.save([&](State& s) {
    for (Schedule& sc : s.schedules) {
      if (sc.name != name) continue;
      found = true;
      // Only enabled can change; the type and interval stay as they were created.
      sc.enabled = request.enabled;
    }
  });
  // A missing name is reported before any save error.
  if (!found) {
    return std::unexpected(apiError(404, "NOT_FOUND", "schedule " + quote(name) + " not found"));
  }
  if (!saved) return saved;
  wake();
  return {};
}

Status ScheduleArea::deleteSchedule(const std::string& name) {
  bool found = false;
  auto saved = core_.save([&](State& s) {
    // erase_if returns how many schedules it removed, so found is true only when the name was
    // present.
    found = std::erase_if(s.schedules, [&](const Schedule& sc) { return sc.name == name; }) > 0;
  });
  if (!found) {
    return std::unexpected(apiError(404, "NOT_FOUND", "schedule " + quote(name) + " not found"));
  }
  if (!saved) return saved;
  logLine("schedule " + quote(name) + " deleted");
  wake();
  return {};
}

// A manual trigger runs whether or not the schedule is enabled or due, and does not check
// scheduleBusy. When the account check fails, nothing is recorded against the schedule.
Result<JobInfo> ScheduleArea::triggerSchedule(const std::string& name) {
  State state = core_.state().get();
  auto it = std::find_if(state.schedules.begin(), state.schedules.end(),
                         [&](const Schedule& sc) { return sc.name == name; });
  if (it == state.schedules.end()) {
    return std::unexpected(apiError(404, "NOT_FOUND", "schedule " + quote(name) + " not found"));
  }
  auto account = core_.requireAccount(Context::withTimeout(std::chrono::seconds(30)));
  if (!account) return std::unexpected(account.error());
  auto started = start(*it, "manual");
  noteRun(*it, started, "manual");
  return started;
}

// Records the outcome of a start on the schedule. A start that failed is also recorded as a failed
// job; for a backup, that job lists the configured paths.
void ScheduleArea::noteRun(const Schedule& schedule, const Result<JobInfo>& started,
                           const std::string& trigger) {
  std::string jobId;
  std::string error;
  if (started) {
    jobId = started->id;
  } else {
    // A run that cannot start is a failed job like any other, where the user looks.
    error = started.error().message();
    JobInfo failed = core_.jobs().recordFailed(
        schedule.type,
        schedule.type == "backup" ? core_.state().get().paths : std::vector<std::string>{}, error,
        {{"schedule", schedule.name}, {"trigger", trigger}}, schedule.name);
    jobId = failed.id;
  }
  (void)core_.save([&](State& s) {
    for (Schedule& sc : s.schedules) {
      if (sc.name != schedule.name) continue;
      sc.lastRun = currentTime();
      sc.lastJobId = jobId;
      sc.lastStatus = started ? "running" : "failed";
      sc.lastError = error;
    }
  });
}

Result<JobInfo> ScheduleArea::start(const Schedule& schedule, const std::string& trigger) {
  (void)core_.save([&](State& s) {
    for (Schedule& sc : s.schedules) {
      if (sc.name == schedule.name) sc.lastRun = currentTime();
    }
  });
  if (schedule.type == "prune" || schedule.type == "check") {
    // The third argument is true only for prune.
    return snapshots_.submitMaintenance(schedule.type, schedule.name, schedule.type == "prune", {},
                                        trigger);
  }

  State state = core_.state().get();
  SimulationProfile profile = core_.profile();
  // Due simulated payments are credited first, so they count in the credits check below. Only
  // backups require credits above zero.
  core_.settlePayments(profile);
  if (core_.credits(core_.state().get(), profile) <= 0) {
    return std::unexpected(apiError(402, "NO_CREDITS", "no credits remaining"));
  }
  std::vector<std::string> paths;
  for (const std::string& path : state.paths) {
    struct stat st {};
    // lstat does not follow links, so a path that exists as a dangling symlink is still kept. For
    // a missing path, "error" aborts the whole run, "warn" logs and skips it, and any other value
    // skips it silently.
    if (::lstat(path.c_str(), &st) == 0) {
      paths.push_back(path);
    } else if (state.missingPathBehavior == "error") {
      return std::unexpected(apiError(400, "PATH_NOT_FOUND", "path not found: " + path));
    } else if (state.missingPathBehavior == "warn") {
      logLine("schedule " + quote(schedule.name) + ": skipping missing path " + path);
    }
  }
  // Reached when no paths are configured or all of them are missing.
  if (paths.empty()) {
    return std::unexpected(apiError(400, "NO_PATHS", "no backup paths to back up"));
  }
  BackupFlags flags;
  flags.paths = std::move(paths);
  flags.excludes = state.excludePatterns;
  return jobs_.submitBackup(std::move(flags), schedule.name, trigger);
}

void ScheduleArea::wake() {
  { std::lock_guard lock(mutex_); }
  wake_.notify_all();
}

void ScheduleArea::loop() {
  // The mutex guards only stop_ and the wait. It is released while the schedules are scanned, so
  // start and save run without it.
  std::unique_lock lock(mutex_);
  while (!stop_) {
    lock.unlock();
    State state = core_.state().get();
    Time current = currentTime();
    std::optional<Time> earliest;
    for (const Schedule& schedule : state.schedules) {
      if (!schedule.enabled) continue;
      Time due = nextRun(schedule);
      if (due.after(current)) {
        if (!earliest || due.before(*earliest)) earliest = due;
        continue;
      }
      // A schedule whose job is still running is skipped and does not set earliest, so the loop
      // looks at it again within 60 seconds.
      if (core_.jobs().scheduleBusy(schedule.name)) continue;
      // Given a value on both paths below.
      Result<JobInfo> started = std::unexpected(Error());
      if (auto account = core_.requireAccount(Context::withTimeout(std::chrono::seconds(30)))) {
        started = start(schedule, "schedule");
      } else {
        started = std::unexpected(account.error());
      }
      noteRun(schedule, started, "schedule");
      if (started) {
        logLine("schedule " + quote(schedule.name) + " started job " + started->id.substr(0, 8));
      } else {
        logLine("schedule " + quote(schedule.name) +
                " could not run: " + started.error().message());
      }
      // With earliest at the current time, the wait below clamps to 1 second.
      earliest = current;  // look again at once: the run moved this schedule on
    }
    lock.lock();
    if (stop_) break;
    auto wait = std::chrono::seconds(60);
    if (earliest) {
      // Example: a run due in 29.4 seconds truncates to 29, plus 1 gives a 30 second wait.
      // Anything overdue clamps to 1 second, and anything past 60 seconds clamps to 60.
      auto until = std::chrono::duration_cast<std::chrono::seconds>(earliest->sub(currentTime()));
      wait = std::clamp(until + std::chrono::seconds(1), std::chrono::seconds(1), wait);
    }
    wake_.wait_for(lock, wait);
  }
}

}  // namespace stashwick::daemon
