// Paths, mode, configuration, retention and schedules: the settings kept in the state file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/text.h"
#include "daemon/backend.h"
#include "daemon/log.h"
#include "daemon/validation.h"

namespace stashwick::daemon {
namespace {

Time now() { return Time::fromSys(std::chrono::system_clock::now()); }

std::string errnoText(int err) {
  std::string text = std::strerror(err);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

const char* const kMissingBehaviors[] = {"error", "warn", "ignore"};
const char* const kScheduleTypes[] = {"backup", "prune", "check"};

template <size_t N>
bool oneOf(const std::string& value, const char* const (&choices)[N]) {
  return std::any_of(std::begin(choices), std::end(choices),
                     [&](const char* c) { return value == c; });
}

// When the schedule runs next: one interval after its last run (or its creation).
Time nextRun(const Schedule& schedule) {
  auto seconds = parseScheduleInterval(schedule.interval);
  const Time& base = schedule.lastRun.isZero() ? schedule.createdAt : schedule.lastRun;
  return base.add(std::chrono::seconds(seconds ? *seconds : 86400));
}

}  // namespace

// ---- Paths -----------------------------------------------------------------------

api::PathInfo Backend::pathInfo(const std::string& path) {
  api::PathInfo info;
  info.path = path;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) {
      info.exists = true;
      info.accessError = errnoText(errno);
    }
    return info;
  }
  info.exists = true;
  info.isDir = S_ISDIR(st.st_mode);
  if (::access(path.c_str(), info.isDir ? (R_OK | X_OK) : R_OK) != 0) {
    info.accessError = errnoText(errno);
  }
  if (info.isDir) {
    if (auto size = pathStats_.get(path)) {
      info.sizeBytes = size->bytes;
      info.fileCount = size->files;
    }
  }
  return info;
}

api::PathsResponse Backend::paths() {
  State state = state_.get();
  api::PathsResponse r;
  r.paths = api::List<api::PathInfo>::emptyArray();
  for (const std::string& path : state.paths) r.paths.push_back(pathInfo(path));
  r.totalPaths = static_cast<int64_t>(state.paths.size());
  return r;
}

Result<api::PathsResponse> Backend::addPath(const std::string& raw) {
  auto path = cleanAbsolutePath(raw, "path");
  if (!path) return std::unexpected(apiError(400, "BAD_REQUEST", path.error().message()));
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      return std::unexpected(apiError(400, "PATH_NOT_FOUND", "path does not exist: " + *path));
    }
    return std::unexpected(
        apiError(400, "PATH_UNREADABLE", "cannot use path " + *path + ": " + errnoText(errno)));
  }
  if (!S_ISDIR(st.st_mode)) {
    return std::unexpected(apiError(400, "NOT_A_DIRECTORY", "path is not a directory: " + *path));
  }
  bool duplicate = false;
  auto saved = save([&](State& s) {
    if (std::find(s.paths.begin(), s.paths.end(), *path) != s.paths.end()) {
      duplicate = true;
      return;
    }
    s.paths.push_back(*path);
  });
  if (duplicate) {
    return std::unexpected(apiError(409, "PATH_EXISTS", "path is already configured: " + *path));
  }
  if (!saved) return std::unexpected(saved.error());
  logLine("backup path added: " + *path);
  return paths();
}

Result<api::PathsResponse> Backend::removePath(const std::string& raw) {
  auto path = cleanAbsolutePath(raw, "path");
  if (!path) return std::unexpected(apiError(400, "BAD_REQUEST", path.error().message()));
  bool found = false;
  auto saved = save([&](State& s) {
    auto it = std::find(s.paths.begin(), s.paths.end(), *path);
    if (it == s.paths.end()) return;
    found = true;
    s.paths.erase(it);
  });
  if (!found) {
    return std::unexpected(
        apiError(404, "PATH_NOT_CONFIGURED", "path is not configured: " + *path));
  }
  if (!saved) return std::unexpected(saved.error());
  pathStats_.forget(*path);
  logLine("backup path removed: " + *path);
  return paths();
}

// ---- Mode --------------------------------------------------------------------------

api::ModeResponse Backend::mode() {
  State state = state_.get();
  api::ModeResponse r;
  r.mode = state.mode;
  r.features = api::List<std::string>::emptyArray();
  if (state.mode == "advanced") {
    r.description = "Full control: you decide when snapshots are forgotten and data is pruned.";
    r.features.push_back("Manual retention management");
    r.features.push_back("Prune and check through schedules, when you choose");
    r.features.push_back("No automatic pruning");
  } else {
    const Retention& k = state.retention;
    r.description = "Automatic retention and pruning after each backup.";
    r.features.push_back("Automatic retention: keeps snapshots for " + describeKeepWithin(k.daily) +
                         ", " + describeKeepWithin(k.weekly) + ", " +
                         describeKeepWithin(k.monthly) + ", " + describeKeepWithin(k.yearly));
    r.features.push_back("Automatic pruning after each backup");
    r.features.push_back("Simplified commands");
  }
  return r;
}

Result<api::ModeResponse> Backend::setMode(const api::ModeUpdateRequest& request) {
  if (request.mode != "simple" && request.mode != "advanced") {
    return std::unexpected(
        apiError(400, "INVALID_MODE",
                 "invalid mode " + quote(request.mode) + ": expected simple or advanced"));
  }
  if (request.mode == "advanced" && !request.acknowledge) {
    return std::unexpected(apiError(
        400, "ACKNOWLEDGEMENT_REQUIRED",
        "switching to advanced mode must be acknowledged: retention becomes your responsibility"));
  }
  auto saved = save([&](State& s) {
    if (request.mode == "simple" && s.mode != "simple") s.retention = Retention();
    s.mode = request.mode;
  });
  if (!saved) return std::unexpected(saved.error());
  logLine("mode switched to " + request.mode);
  return mode();
}

// ---- Configuration -----------------------------------------------------------------

api::Json Backend::config() {
  State state = state_.get();
  api::ConfigResponse r;
  r.excludePatterns = api::List<std::string>(state.excludePatterns);
  r.missingPathBehavior = state.missingPathBehavior;
  api::Json j = r;
  j["repository"] = redactRepository(repository());
  return j;
}

Result<api::Json> Backend::updateConfig(const api::ConfigUpdateRequest& request,
                                        const std::optional<std::string>& repositoryValue) {
  if (request.excludePatterns) {
    if (request.excludePatterns->size() > 1000) {
      return std::unexpected(apiError(400, "BAD_REQUEST", "too many exclude patterns (over 1000)"));
    }
    for (const std::string& pattern : *request.excludePatterns) {
      if (trimSpace(pattern).empty() || !isPrintable(pattern) || pattern.size() > 4096) {
        return std::unexpected(
            apiError(400, "BAD_REQUEST", "invalid exclude pattern " + quote(pattern)));
      }
    }
  }
  if (request.missingPathBehavior && !request.missingPathBehavior->empty() &&
      !oneOf(*request.missingPathBehavior, kMissingBehaviors)) {
    return std::unexpected(apiError(400, "BAD_REQUEST",
                                    "invalid missing_path_behavior " +
                                        quote(*request.missingPathBehavior) +
                                        ": expected error, warn or ignore"));
  }
  std::optional<std::string> newRepository;
  if (repositoryValue && *repositoryValue != redactRepository(repository())) {
    const std::string& repo = *repositoryValue;
    if (!isPrintable(repo) || repo.size() > 4096 || (!repo.empty() && repo.front() == '-')) {
      return std::unexpected(apiError(400, "BAD_REQUEST", "invalid repository " + quote(repo)));
    }
    newRepository = repo == options_.locations.defaultRepository() ? std::string() : repo;
  }
  auto saved = save([&](State& s) {
    if (request.excludePatterns) {
      s.excludePatterns.clear();
      for (const std::string& p : *request.excludePatterns) {
        s.excludePatterns.emplace_back(trimSpace(p));
      }
    }
    if (request.missingPathBehavior) {
      s.missingPathBehavior =
          request.missingPathBehavior->empty() ? "error" : *request.missingPathBehavior;
    }
    if (newRepository) s.repository = *newRepository;
  });
  if (!saved) return std::unexpected(saved.error());
  if (newRepository) {
    std::lock_guard lock(accountMutex_);
    verified_.reset();
    failedKey_.clear();
    logLine("repository set to " + redactRepository(repository()));
  }
  return config();
}

api::RetentionResponse Backend::retention() {
  Retention k = state_.get().retention;
  api::RetentionResponse r;
  r.keepWithinDaily = describeKeepWithin(k.daily);
  r.keepWithinWeekly = describeKeepWithin(k.weekly);
  r.keepWithinMonthly = describeKeepWithin(k.monthly);
  r.keepWithinYearly = describeKeepWithin(k.yearly);
  return r;
}

// ---- Schedules ---------------------------------------------------------------------

api::SchedulesResponse Backend::schedules() {
  State state = state_.get();
  api::SchedulesResponse r;
  for (const Schedule& s : state.schedules) {
    api::ScheduleInfo info;
    info.type = s.type;
    info.interval = s.interval;
    info.enabled = s.enabled;
    if (!s.lastRun.isZero()) info.lastRun = s.lastRun;
    if (s.enabled) info.nextRun = nextRun(s);
    r.schedules.emplace_back(s.name, std::move(info));
  }
  return r;
}

Status Backend::createSchedule(const api::ScheduleCreateRequest& request) {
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
  auto saved = save([&](State& s) {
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
    schedule.createdAt = now();
    s.schedules.push_back(std::move(schedule));
  });
  if (duplicate) {
    return std::unexpected(
        apiError(409, "SCHEDULE_EXISTS", "a schedule named " + quote(name) + " already exists"));
  }
  if (!saved) return saved;
  logLine("schedule " + quote(name) + " created: " + request.type + " every " + request.interval);
  wakeScheduler();
  return {};
}

Status Backend::updateSchedule(const std::string& name, const api::ScheduleUpdateRequest& request) {
  bool found = false;
  auto saved = save([&](State& s) {
    for (Schedule& sc : s.schedules) {
      if (sc.name != name) continue;
      found = true;
      sc.enabled = request.enabled;
    }
  });
  if (!found) {
    return std::unexpected(apiError(404, "NOT_FOUND", "schedule " + quote(name) + " not found"));
  }
  if (!saved) return saved;
  wakeScheduler();
  return {};
}

Status Backend::deleteSchedule(const std::string& name) {
  bool found = false;
  auto saved = save([&](State& s) {
    found = std::erase_if(s.schedules, [&](const Schedule& sc) { return sc.name == name; }) > 0;
  });
  if (!found) {
    return std::unexpected(apiError(404, "NOT_FOUND", "schedule " + quote(name) + " not found"));
  }
  if (!saved) return saved;
  logLine("schedule " + quote(name) + " deleted");
  wakeScheduler();
  return {};
}

Result<JobInfo> Backend::triggerSchedule(const std::string& name) {
  State state = state_.get();
  auto it = std::find_if(state.schedules.begin(), state.schedules.end(),
                         [&](const Schedule& sc) { return sc.name == name; });
  if (it == state.schedules.end()) {
    return std::unexpected(apiError(404, "NOT_FOUND", "schedule " + quote(name) + " not found"));
  }
  auto account = requireAccount(Context::withTimeout(std::chrono::seconds(30)));
  if (!account) return std::unexpected(account.error());
  return runSchedule(*it);
}

Result<JobInfo> Backend::runSchedule(const Schedule& schedule) {
  (void)save([&](State& s) {
    for (Schedule& sc : s.schedules) {
      if (sc.name == schedule.name) sc.lastRun = now();
    }
  });
  if (schedule.type == "prune") return submitMaintenance("prune", schedule.name, true);
  if (schedule.type == "check") return submitMaintenance("check", schedule.name);

  State state = state_.get();
  SimulationProfile profile = simulation_.profile();
  settlePayments(profile);
  if (credits(state_.get(), profile) <= 0) {
    return std::unexpected(apiError(402, "NO_CREDITS", "no credits remaining"));
  }
  std::vector<std::string> paths;
  for (const std::string& path : state.paths) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      paths.push_back(path);
    } else if (state.missingPathBehavior == "error") {
      return std::unexpected(apiError(400, "PATH_NOT_FOUND", "path not found: " + path));
    } else if (state.missingPathBehavior == "warn") {
      logLine("schedule " + quote(schedule.name) + ": skipping missing path " + path);
    }
  }
  if (paths.empty()) {
    return std::unexpected(apiError(400, "NO_PATHS", "no backup paths to back up"));
  }
  return submitBackup(std::move(paths), state.excludePatterns, {}, schedule.name);
}

void Backend::wakeScheduler() {
  { std::lock_guard lock(schedulerMutex_); }
  schedulerWake_.notify_all();
}

void Backend::schedulerLoop() {
  std::unique_lock lock(schedulerMutex_);
  while (!schedulerStop_) {
    lock.unlock();
    State state = state_.get();
    Time current = now();
    std::optional<Time> earliest;
    for (const Schedule& schedule : state.schedules) {
      if (!schedule.enabled) continue;
      Time due = nextRun(schedule);
      if (due.after(current)) {
        if (!earliest || due.before(*earliest)) earliest = due;
        continue;
      }
      if (jobs_->scheduleBusy(schedule.name)) continue;
      Result<JobInfo> started = std::unexpected(Error());
      if (auto account = requireAccount(Context::withTimeout(std::chrono::seconds(30)))) {
        started = runSchedule(schedule);
      } else {
        started = std::unexpected(account.error());
        (void)save([&](State& s) {
          for (Schedule& sc : s.schedules) {
            if (sc.name == schedule.name) sc.lastRun = current;
          }
        });
      }
      if (started) {
        logLine("schedule " + quote(schedule.name) + " started job " + started->id.substr(0, 8));
      } else {
        logLine("schedule " + quote(schedule.name) +
                " could not run: " + started.error().message());
      }
      earliest = current;  // look again at once: the run moved this schedule on
    }
    lock.lock();
    if (schedulerStop_) break;
    auto wait = std::chrono::seconds(60);
    if (earliest) {
      auto until = std::chrono::duration_cast<std::chrono::seconds>(earliest->sub(now()));
      wait = std::clamp(until + std::chrono::seconds(1), std::chrono::seconds(1), wait);
    }
    schedulerWake_.wait_for(lock, wait);
  }
}

}  // namespace stashwick::daemon
