// Paths, mode, configuration and retention: the settings kept in the state file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "daemon/backend_areas.h"
#include "daemon/log.h"
#include "daemon/validation.h"
#include "sys/os_error.h"

namespace stashwick::daemon {
namespace {

using sys::errnoText;

// The accepted values of missingPathBehavior. In updateConfig, an empty value is stored as
// "error".
const char* const kMissingBehaviors[] = {"error", "warn", "ignore"};

}  // namespace

// ---- Paths -----------------------------------------------------------------------

api::PathInfo SettingsArea::pathInfo(const std::string& path) {
  api::PathInfo info;
  info.path = path;
  struct stat st {};
  // stat follows symlinks, so a link is described by its target.
  if (::stat(path.c_str(), &st) != 0) {
    // ENOENT and ENOTDIR leave exists false. Any other failure, such as a denied parent folder,
    // reports the path as existing, with the reason in accessError.
    if (errno != ENOENT && errno != ENOTDIR) {
      info.exists = true;
      info.accessError = errnoText(errno);
    }
    return info;
  }
  info.exists = true;
  info.isDir = S_ISDIR(st.st_mode);
  // A directory needs read and execute permission to be listed and entered; a file needs read
  // permission only.
  if (::access(path.c_str(), info.isDir ? (R_OK | X_OK) : R_OK) != 0) {
    info.accessError = errnoText(errno);
  }
  if (info.isDir) {
    // The size and count come only from the pathStats cache; they stay unset until it has an entry
    // for the path.
    if (auto size = core_.pathStats().get(path)) {
      info.sizeBytes = size->bytes;
      info.fileCount = size->files;
    }
  }
  return info;
}

api::PathsResponse SettingsArea::paths() {
  State state = core_.state().get();
  api::PathsResponse r;
  // Starts as an explicit empty array, so a state with no paths still yields an empty list.
  r.paths = api::List<api::PathInfo>::emptyArray();
  for (const std::string& path : state.paths) r.paths.push_back(pathInfo(path));
  r.totalPaths = static_cast<int64_t>(state.paths.size());
  return r;
}

Result<api::PathsResponse> SettingsArea::addPath(const std::string& typed) {
  // "~/…" is the home of the user the daemon runs as, whose folders it backs up;
  // the desktop page that sends it has no home of its own to expand it with.
  std::string raw = typed;
  const char* home = std::getenv("HOME");
  // Only "~" and "~/..." are expanded, never "~user", and only with an absolute HOME. Example:
  // HOME=/home/a and "~/docs" give "/home/a/docs".
  if ((typed == "~" || typed.starts_with("~/")) && home != nullptr && home[0] == '/') {
    raw = std::string(home) + typed.substr(1);
  }
  auto path = cleanAbsolutePath(raw, "path");
  if (!path) return std::unexpected(apiError(400, "BAD_REQUEST", path.error().message()));
  struct stat st {};
  // The cleaned path is the one checked and stored.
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
  auto saved = core_.save([&](State& s) {
    // Paths are compared as text, so one folder reached through two different spellings or a
    // symlink can be stored twice.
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
  // Returns the full listing, with fresh stat results for every path.
  return paths();
}

Result<api::PathsResponse> SettingsArea::removePath(const std::string& raw) {
  // There is no tilde expansion and no stat check here, so a folder that has since disappeared can
  // still be removed.
  auto path = cleanAbsolutePath(raw, "path");
  if (!path) return std::unexpected(apiError(400, "BAD_REQUEST", path.error().message()));
  bool found = false;
  auto saved = core_.save([&](State& s) {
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
  // The cached statistics are dropped only after the removal is saved.
  core_.pathStats().forget(*path);
  logLine("backup path removed: " + *path);
  return paths();
}

// ---- Mode --------------------------------------------------------------------------

api::ModeResponse SettingsArea::mode() {
  State state = core_.state().get();
  api::ModeResponse r;
  r.mode = state.mode;
  r.features = api::List<std::string>::emptyArray();
  // Any mode other than "advanced" is described as simple.
  if (state.mode == "advanced") {
    r.description = "Full control: you decide when snapshots are forgotten and data is pruned.";
    r.features.push_back("Manual retention management");
    r.features.push_back("Prune and check through schedules, when you choose");
    r.features.push_back("No automatic pruning");
  } else {
    const Retention& k = state.retention;
    r.description = "Automatic retention and pruning after each backup.";
    r.features.push_back(
        "Automatic retention: keeps every snapshot of the last 24 hours, and "
        "snapshots for " +
        describeKeepWithin(k.daily) + ", " + describeKeepWithin(k.weekly) + ", " +
        describeKeepWithin(k.monthly) + ", " + describeKeepWithin(k.yearly));
    r.features.push_back("Automatic pruning after each backup");
    r.features.push_back("Simplified commands");
  }
  return r;
}

Result<api::ModeResponse> SettingsArea::setMode(const api::ModeUpdateRequest& request) {
  if (request.mode != "simple" && request.mode != "advanced") {
    return std::unexpected(
        apiError(400, "INVALID_MODE",
                 "invalid mode " + quote(request.mode) + ": expected simple or advanced"));
  }
  // Only the switch to advanced needs the acknowledgement; returning to simple does not.
  if (request.mode == "advanced" && !request.acknowledge) {
    return std::unexpected(apiError(
        400, "ACKNOWLEDGEMENT_REQUIRED",
        "switching to advanced mode must be acknowledged: retention becomes your responsibility"));
  }
  auto saved = core_.save([&](State& s) {
    // Returning from advanced to simple resets retention to its defaults. Setting simple while
    // already in simple keeps the current policy.
    if (request.mode == "simple" && s.mode != "simple") s.retention = Retention();
    s.mode = request.mode;
  });
  if (!saved) return std::unexpected(saved.error());
  logLine("mode switched to " + request.mode);
  return mode();
}

// ---- Configuration -----------------------------------------------------------------

api::Json SettingsArea::config() {
  State state = core_.state().get();
  api::ConfigResponse r;
  r.excludePatterns = api::List<std::string>(state.excludePatterns);
  r.missingPathBehavior = state.missingPathBehavior;
  api::Json j = r;
  // Only the redacted form of the repository leaves the daemon.
  j["repository"] = redactRepository(core_.repository());
  return j;
}

Result<api::Json> SettingsArea::updateConfig(const api::ConfigUpdateRequest& request,
                                             const std::optional<std::string>& repositoryValue) {
  if (request.excludePatterns) {
    // Every pattern is validated before anything is saved, so one bad pattern rejects the whole
    // update. The emptiness check uses the trimmed text, but the 4096 limit applies to the raw
    // text.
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
  // An absent field leaves the setting alone, while an empty one resets it to "error" below.
  if (request.missingPathBehavior && !request.missingPathBehavior->empty() &&
      !oneOf(*request.missingPathBehavior, kMissingBehaviors)) {
    return std::unexpected(apiError(400, "BAD_REQUEST",
                                    "invalid missing_path_behavior " +
                                        quote(*request.missingPathBehavior) +
                                        ": expected error, warn or ignore"));
  }
  std::optional<std::string> newRepository;
  // A client echoes back the redacted text it got from config. An unchanged redacted value
  // therefore means no change, and it is never saved over the real repository.
  if (repositoryValue && *repositoryValue != redactRepository(core_.repository())) {
    const std::string& repo = *repositoryValue;
    // An empty value passes these checks; so does any printable value up to 4096 characters that
    // does not start with a hyphen.
    if (!isPrintable(repo) || repo.size() > 4096 || (!repo.empty() && repo.front() == '-')) {
      return std::unexpected(apiError(400, "BAD_REQUEST", "invalid repository " + quote(repo)));
    }
    // A value equal to the default repository is stored as an empty string.
    newRepository = repo == core_.locations().defaultRepository() ? std::string() : repo;
  }
  auto saved = core_.save([&](State& s) {
    if (request.excludePatterns) {
      s.excludePatterns.clear();
      for (const std::string& p : *request.excludePatterns) {
        // Patterns are stored trimmed.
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
    // After a repository change, forgetVerifiedAccount is called, and the log shows only the
    // redacted form.
    core_.forgetVerifiedAccount();
    logLine("repository set to " + redactRepository(core_.repository()));
  }
  return config();
}

api::RetentionResponse SettingsArea::retention() {
  Retention k = core_.state().get().retention;
  api::RetentionResponse r;
  // The state is read twice, once for the policy and once for the mode; a save in between could
  // mix the two.
  r.keepWithinDaily = describeKeepWithin(k.daily);
  // Simple mode keeps every snapshot of the last day on top of the policy.
  if (core_.state().get().mode == "simple") r.keepWithin = describeKeepWithin("24h");
  r.keepWithinWeekly = describeKeepWithin(k.weekly);
  r.keepWithinMonthly = describeKeepWithin(k.monthly);
  r.keepWithinYearly = describeKeepWithin(k.yearly);
  return r;
}

}  // namespace stashwick::daemon
