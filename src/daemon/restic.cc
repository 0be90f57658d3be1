#include "daemon/restic.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "daemon/child_process.h"

namespace stashwick::daemon {
namespace {

using Json = nlohmann::json;

constexpr int kExitIncomplete = 3;

int64_t intMember(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return 0;
  return it->is_number_float() ? static_cast<int64_t>(it->get<double>()) : it->get<int64_t>();
}

Json parseLine(std::string_view line) {
  if (line.empty() || line.front() != '{') return Json();
  return Json::parse(line, nullptr, false);
}

bool isMessage(const Json& j, std::string_view type) {
  if (!j.is_object()) return false;
  auto it = j.find("message_type");
  return it != j.end() && it->is_string() && it->get<std::string>() == type;
}

// Restic reports a missing repository in a few wordings, depending on the backend.
bool saysMissing(const std::string& text) {
  return text.find("Is there a repository at the following location?") != std::string::npos ||
         text.find("repository does not exist") != std::string::npos;
}

}  // namespace

struct Restic::Run {
  ChildResult child;
};

std::string resticFailure(const std::string& stderrText) {
  std::vector<std::string> lines = split(stderrText, "\n");
  std::string last;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    std::string line(trimSpace(*it));
    if (line.empty()) continue;
    if (line.starts_with("Fatal: ")) return toValidUtf8(line.substr(7));
    if (last.empty()) last = line;
  }
  return toValidUtf8(last);
}

std::string resticFailure(const ChildResult& child) {
  std::string message = resticFailure(child.stderrText);
  if (!message.empty()) return message;
  if (child.signal != 0) {
    const char* name = sigabbrev_np(child.signal);
    return "restic was killed by signal " + std::to_string(child.signal) +
           (name != nullptr ? " (SIG" + std::string(name) + ")" : std::string());
  }
  if (child.exitCode != 0) return "restic exited with status " + std::to_string(child.exitCode);
  return "restic ended without a result";
}

bool parseBackupStatus(std::string_view line, BackupProgress& progress) {
  Json j = parseLine(line);
  if (!isMessage(j, "status")) return false;
  if (auto it = j.find("percent_done"); it != j.end() && it->is_number()) {
    progress.fraction = it->get<double>();
  }
  progress.filesDone = intMember(j, "files_done");
  progress.totalFiles = intMember(j, "total_files");
  progress.bytesDone = intMember(j, "bytes_done");
  progress.totalBytes = intMember(j, "total_bytes");
  if (auto it = j.find("current_files");
      it != j.end() && it->is_array() && !it->empty() && it->front().is_string()) {
    progress.currentFile = it->front().get<std::string>();
  }
  return true;
}

bool parseBackupSummary(std::string_view line, BackupSummary& summary) {
  Json j = parseLine(line);
  if (!isMessage(j, "summary")) return false;
  summary.snapshotId = j.value("snapshot_id", std::string());
  summary.filesProcessed = intMember(j, "total_files_processed");
  summary.bytesProcessed = intMember(j, "total_bytes_processed");
  summary.filesNew = intMember(j, "files_new");
  summary.filesChanged = intMember(j, "files_changed");
  summary.dataAdded = intMember(j, "data_added");
  return true;
}

std::optional<std::string> parseBackupError(std::string_view line) {
  Json j = parseLine(line);
  if (!isMessage(j, "error")) return std::nullopt;
  std::string item = j.value("item", std::string());
  std::string during = j.value("during", std::string());
  std::string text = item.empty() ? std::string("an item") : item;
  text += ": cannot be read";
  if (!during.empty()) text += " during " + during;
  return text;
}

Restic::Restic(ResticSettings settings, std::string password)
    : settings_(std::move(settings)), password_(std::move(password)) {}

Restic::~Restic() { OPENSSL_cleanse(password_.data(), password_.size()); }

std::vector<std::string> Restic::environment() const {
  std::vector<std::string> env;
  for (std::string& entry : currentEnvironment()) {
    // The daemon decides which repository and password restic uses.
    if (entry.starts_with("RESTIC_")) continue;
    env.push_back(std::move(entry));
  }
  env.push_back("RESTIC_REPOSITORY=" + settings_.repository);
  env.push_back("RESTIC_PASSWORD=" + password_);
  env.push_back("RESTIC_PROGRESS_FPS=2");
  return env;
}

Result<Restic::Run> Restic::run(const Context& ctx, const std::vector<std::string>& args,
                                const std::function<void(std::string_view)>& onLine) const {
  ChildSpec spec;
  spec.argv.push_back(settings_.binary);
  spec.argv.push_back("--cache-dir=" + settings_.cacheDir);
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.environment = environment();
  auto child = runChild(spec, ctx, onLine);
  for (std::string& entry : spec.environment) {
    if (entry.starts_with("RESTIC_PASSWORD=")) OPENSSL_cleanse(entry.data(), entry.size());
  }
  if (!child) return wrap("cannot run restic", child.error());
  if (child->cancelled) {
    if (auto s = ctx.check(); !s) return std::unexpected(s.error());
    return fail("context canceled", ErrorKind::kCanceled);
  }
  return Run{std::move(*child)};
}

Status Restic::runChecked(const Context& ctx, const std::string& what,
                          const std::vector<std::string>& args) const {
  auto r = run(ctx, args);
  if (!r) return std::unexpected(r.error());
  if (!r->child.succeeded()) {
    return fail(what + " failed: " + resticFailure(r->child));
  }
  return {};
}

Result<RepositoryState> Restic::probe(const Context& ctx) const {
  auto r = run(ctx, {"--no-lock", "cat", "config"});
  if (!r) return std::unexpected(r.error());
  if (r->child.succeeded()) return RepositoryState::kReady;
  const std::string& err = r->child.stderrText;
  if (err.find("wrong password or no key found") != std::string::npos) {
    return RepositoryState::kWrongPassword;
  }
  if (saysMissing(err)) return RepositoryState::kMissing;
  return fail("cannot open the repository: " + resticFailure(r->child));
}

Status Restic::init(const Context& ctx) const {
  return runChecked(ctx, "creating the repository", {"init"});
}

Result<BackupSummary> Restic::backup(
    const Context& ctx, const std::vector<std::string>& paths,
    const std::vector<std::string>& excludes, const std::vector<std::string>& tags,
    const std::function<void(const BackupProgress&)>& onProgress) const {
  std::vector<std::string> args = {"backup", "--json"};
  for (const std::string& pattern : excludes) args.push_back("--exclude=" + pattern);
  for (const std::string& tag : tags) args.push_back("--tag=" + tag);
  args.push_back("--");
  args.insert(args.end(), paths.begin(), paths.end());

  BackupSummary summary;
  bool haveSummary = false;
  BackupProgress progress;
  auto r = run(ctx, args, [&](std::string_view line) {
    if (parseBackupStatus(line, progress)) {
      if (onProgress) onProgress(progress);
    } else if (parseBackupSummary(line, summary)) {
      haveSummary = true;
    } else if (auto warning = parseBackupError(line)) {
      if (summary.warnings.size() < 100) summary.warnings.push_back(*warning);
    }
  });
  if (!r) return std::unexpected(r.error());
  int code = r->child.exitCode;
  if (r->child.signal != 0 || (code != 0 && code != kExitIncomplete) || !haveSummary) {
    if (saysMissing(r->child.stderrText)) {
      return fail("backup failed: the repository does not exist", ErrorKind::kNotFound);
    }
    return fail("backup failed: " + resticFailure(r->child));
  }
  return summary;
}

Status Restic::restore(const Context& ctx, const std::string& snapshot, const std::string& target,
                       const std::vector<std::string>& includes) const {
  std::vector<std::string> args = {"restore", "--target=" + target};
  for (const std::string& include : includes) args.push_back("--include=" + include);
  args.push_back("--");
  args.push_back(snapshot);
  return runChecked(ctx, "restore", args);
}

Result<std::vector<SnapshotInfo>> Restic::snapshots(const Context& ctx,
                                                    const std::vector<std::string>& ids) const {
  std::vector<std::string> args = {"--no-lock", "snapshots", "--json", "--"};
  args.insert(args.end(), ids.begin(), ids.end());
  auto r = run(ctx, args);
  if (!r) return std::unexpected(r.error());
  if (!r->child.succeeded()) {
    return fail("listing snapshots failed: " + resticFailure(r->child));
  }
  Json list = Json::parse(r->child.stdoutText, nullptr, false);
  if (list.is_null()) return std::vector<SnapshotInfo>{};
  if (!list.is_array()) return fail("listing snapshots failed: restic printed no snapshot list");
  std::vector<SnapshotInfo> out;
  for (const Json& item : list) {
    if (!item.is_object()) continue;
    SnapshotInfo info;
    info.id = item.value("id", std::string());
    info.hostname = item.value("hostname", std::string());
    if (auto p = item.find("paths"); p != item.end() && p->is_array()) {
      for (const Json& path : *p) {
        if (path.is_string()) info.paths.push_back(path.get<std::string>());
      }
    }
    if (auto t = item.find("tags"); t != item.end() && t->is_array()) {
      for (const Json& tag : *t) {
        if (tag.is_string()) info.tags.push_back(tag.get<std::string>());
      }
    }
    if (auto t = parseRFC3339(item.value("time", std::string()))) info.time = *t;
    if (!info.id.empty()) out.push_back(std::move(info));
  }
  return out;
}

Result<RestoreSize> Restic::restoreSize(const Context& ctx, const std::string& snapshotId) const {
  auto r = run(ctx, {"--no-lock", "stats", "--json", "--mode=restore-size", "--", snapshotId});
  if (!r) return std::unexpected(r.error());
  if (!r->child.succeeded()) {
    return fail("measuring the snapshot failed: " + resticFailure(r->child));
  }
  Json j = Json::parse(r->child.stdoutText, nullptr, false);
  if (!j.is_object()) return fail("measuring the snapshot failed: restic printed no figures");
  return RestoreSize{intMember(j, "total_size"), intMember(j, "total_file_count")};
}

Result<SnapshotContents> Restic::contents(const Context& ctx, const std::string& snapshot,
                                          const std::vector<std::string>& includes) const {
  SnapshotContents out;
  bool sawSnapshot = false;
  auto covered = [&](const std::string& path) {
    if (includes.empty()) return true;
    return std::any_of(includes.begin(), includes.end(), [&](const std::string& inc) {
      return path == inc ||
             (path.starts_with(inc) && (inc.ends_with("/") || path[inc.size()] == '/'));
    });
  };
  auto r = run(ctx, {"--no-lock", "ls", "--json", "--", snapshot}, [&](std::string_view line) {
    Json j = parseLine(line);
    if (!j.is_object()) return;
    std::string kind = j.value("struct_type", std::string());
    if (kind == "snapshot") {
      sawSnapshot = true;
      out.id = j.value("id", std::string());
      if (auto p = j.find("paths"); p != j.end() && p->is_array()) {
        for (const Json& path : *p) {
          if (path.is_string()) out.paths.push_back(path.get<std::string>());
        }
      }
    } else if (kind == "node" && j.value("type", std::string()) == "file" &&
               covered(j.value("path", std::string()))) {
      out.bytes += intMember(j, "size");
      ++out.files;
    }
  });
  if (!r) return std::unexpected(r.error());
  if (!r->child.succeeded() || !sawSnapshot) {
    std::string why = resticFailure(r->child);
    if (why.find("no matching ID") != std::string::npos ||
        why.find("no snapshot") != std::string::npos) {
      return fail("snapshot not found", ErrorKind::kNotFound);
    }
    return fail("reading the snapshot failed: " + why);
  }
  return out;
}

Result<int64_t> Restic::repositorySize(const Context& ctx) const {
  auto r = run(ctx, {"--no-lock", "stats", "--json", "--mode=raw-data"});
  if (!r) return std::unexpected(r.error());
  if (!r->child.succeeded()) {
    return fail("measuring the repository failed: " + resticFailure(r->child));
  }
  Json j = Json::parse(r->child.stdoutText, nullptr, false);
  if (!j.is_object()) return fail("measuring the repository failed: restic printed no figures");
  return intMember(j, "total_size");
}

Result<int64_t> Restic::forgetByPolicy(const Context& ctx, const Retention& retention,
                                       bool prune) const {
  std::vector<std::string> args = {"forget",
                                   "--json",
                                   "--keep-within-daily=" + retention.daily,
                                   "--keep-within-weekly=" + retention.weekly,
                                   "--keep-within-monthly=" + retention.monthly,
                                   "--keep-within-yearly=" + retention.yearly};
  if (prune) args.push_back("--prune");
  auto r = run(ctx, args);
  if (!r) return std::unexpected(r.error());
  if (!r->child.succeeded()) {
    return fail("applying the retention policy failed: " + resticFailure(r->child));
  }
  // The JSON list comes first; a prune may print more lines after it.
  int64_t removed = 0;
  for (const std::string& line : split(r->child.stdoutText, "\n")) {
    Json groups = Json::parse(line, nullptr, false);
    if (!groups.is_array()) continue;
    for (const Json& group : groups) {
      if (!group.is_object()) continue;
      auto it = group.find("remove");
      if (it != group.end() && it->is_array()) removed += static_cast<int64_t>(it->size());
    }
    break;
  }
  return removed;
}

Status Restic::forget(const Context& ctx, const std::vector<std::string>& ids) const {
  std::vector<std::string> args = {"forget", "--"};
  args.insert(args.end(), ids.begin(), ids.end());
  return runChecked(ctx, "deleting the snapshot", args);
}

Status Restic::prune(const Context& ctx) const { return runChecked(ctx, "prune", {"prune"}); }

Status Restic::check(const Context& ctx) const {
  return runChecked(ctx, "repository check", {"check"});
}

Status Restic::unlock(const Context& ctx) const {
  return runChecked(ctx, "removing stale locks", {"unlock"});
}

}  // namespace stashwick::daemon
