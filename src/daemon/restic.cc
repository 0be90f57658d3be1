/*
 * Runs the restic program as a child process for the daemon and turns its exit status, JSON output
 * and error text into typed results. Every operation goes through run, which builds the argument
 * list and an environment naming the repository and password, and then wipes its copy of the
 * password. The callers either stream stdout lines through a callback (backup, restore, ls, diff)
 * or parse the whole stdout once the child has ended (snapshots, stats, forget). Failures are
 * summed up by resticFailure, which picks the most telling line of restic's stderr. The password
 * lives as long as the object and is wiped in its destructor.
 */
#include "daemon/restic.h"

#include <dirent.h>
#include <openssl/crypto.h>
#include <signal.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "base/text.h"
#include "daemon/child_process.h"

namespace stashwick::daemon {
namespace {

using Json = nlohmann::json;

// The exit status that backup accepts alongside 0, provided a summary line was also seen. Any
// other non-zero status counts as a failed backup.
constexpr int kExitIncomplete = 3;

// A member that is missing or not a number reads as 0. A floating value is truncated toward zero,
// so 12.9 becomes 12.
int64_t intMember(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return 0;
  return it->is_number_float() ? static_cast<int64_t>(it->get<double>()) : it->get<int64_t>();
}

// Only lines starting with '{' are parsed, and parsing runs without exceptions. Any other line
// gives null and malformed JSON gives a discarded value, so the callers' object checks reject both
// without throwing.
Json parseLine(std::string_view line) {
  if (line.empty() || line.front() != '{') return Json();
  return Json::parse(line, nullptr, false);
}

// True only for a JSON object whose message_type member is a string equal to `type`; the
// comparison is case sensitive.
bool isMessage(const Json& j, std::string_view type) {
  if (!j.is_object()) return false;
  auto it = j.find("message_type");
  return it != j.end() && it->is_string() && it->get<std::string>() == type;
}

}  // namespace

// Either phrase anywhere in the text is enough. The match is case sensitive.
bool saysLocked(const std::string& text) {
  return text.find("unable to create lock") != std::string::npos ||
         text.find("repository is already locked") != std::string::npos;
}

// The first phrase alone is enough. The "Is there a repository" question counts only when one of
// the two not-found phrases appears somewhere in the same text.
bool saysMissing(const std::string& text) {
  if (text.find("repository does not exist") != std::string::npos) return true;
  // restic asks "Is there a repository ...?" after any failure to read the config file. Only a
  // config file that is not there means no repository: a server refusing the password, a
  // certificate not trusted or a server not reached is no reason to create a new one.
  return text.find("Is there a repository at the following location?") != std::string::npos &&
         (text.find("does not exist") != std::string::npos ||
          text.find("no such file or directory") != std::string::npos);
}

// Walks stderr from its last line backward, skipping blank lines. The latest "Fatal: " line wins,
// without its prefix. Failing that, the lock line nearest the end is used, and failing that, the
// last non-blank line. For example, "repository is already locked by PID 5" followed by advice to
// run unlock gives the first line. Empty stderr gives an empty string.
std::string resticFailure(const std::string& stderrText) {
  std::vector<std::string> lines = split(stderrText, "\n");
  std::string last;
  std::string locked;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    std::string line(trimSpace(*it));
    if (line.empty()) continue;
    // substr(7) drops exactly the seven characters of "Fatal: ".
    if (line.starts_with("Fatal: ")) return toValidUtf8(line.substr(7));
    if (last.empty()) last = line;
    // A lock held by someone else: the line that says whose it is, not the advice below it.
    if (locked.empty() && line.find("is already locked") != std::string::npos) locked = line;
  }
  return toValidUtf8(locked.empty() ? last : locked);
}

// Tries these in order: a dial failure, a line picked from stderr, a signal, a non-zero exit
// status, and finally a fixed text, so the result is never empty.
std::string resticFailure(const ChildResult& child) {
  // A repository server that cannot be reached shows as a dial failure somewhere in restic's
  // output, often under a later and less telling line ("error in cleanup handler: ...").
  if (size_t at = child.stderrText.rfind("dial tcp "); at != std::string::npos) {
    // With no newline after the match, end stays npos and substr keeps the rest of stderr.
    size_t end = child.stderrText.find('\n', at);
    return "the repository server cannot be reached: " +
           toValidUtf8(child.stderrText.substr(at, end == std::string::npos ? end : end - at));
  }
  std::string message = resticFailure(child.stderrText);
  if (!message.empty()) return message;
  if (child.signal != 0) {
    // sigabbrev_np gives the name without its "SIG" prefix, or null for an unknown number. For
    // example, signal 9 gives "restic was killed by signal 9 (SIGKILL)".
    const char* name = sigabbrev_np(child.signal);
    return "restic was killed by signal " + std::to_string(child.signal) +
           (name != nullptr ? " (SIG" + std::string(name) + ")" : std::string());
  }
  if (child.exitCode != 0) return "restic exited with status " + std::to_string(child.exitCode);
  return "restic ended without a result";
}

// Takes only status messages and updates `progress` in place. If percent_done is missing, fraction
// keeps its earlier value, and currentFile stays as it was when current_files is empty. The four
// counts are reset to 0 whenever their members are missing.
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

// Overwrites the id and the counts of `summary` but leaves its warnings alone, since backup
// collects those separately.
bool parseBackupSummary(std::string_view line, BackupSummary& summary) {
  Json j = parseLine(line);
  if (!isMessage(j, "summary")) return false;
  summary.snapshotId = j.value("snapshot_id", std::string());
  summary.filesProcessed = intMember(j, "total_files_processed");
  summary.bytesProcessed = intMember(j, "total_bytes_processed");
  summary.filesNew = intMember(j, "files_new");
  summary.filesChanged = intMember(j, "files_changed");
  summary.filesUnmodified = intMember(j, "files_unmodified");
  summary.dataAdded = intMember(j, "data_added");
  return true;
}

// A line such as {"message_type":"error","item":"/a.txt","during":"archival"} becomes "/a.txt:
// cannot be read during archival". Without an item the text starts with "an item".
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

// Wipes the stored password bytes before the string's memory is released.
Restic::~Restic() { OPENSSL_cleanse(password_.data(), password_.size()); }

// Drops every inherited RESTIC_ variable, so only the three values appended below reach restic.
// RESTIC_PROGRESS_FPS=2 keeps status lines to about two per second.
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
  // The argv order is fixed: the binary, the cache directory, the CA file when one is set, and
  // then the caller's arguments.
  ChildSpec spec;
  spec.argv.push_back(settings_.binary);
  spec.argv.push_back("--cache-dir=" + settings_.cacheDir);
  if (!settings_.cacert.empty()) spec.argv.push_back("--cacert=" + settings_.cacert);
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.environment = environment();
  // restic removes its repository lock when interrupted; a terminated one leaves it behind.
  spec.stopSignal = SIGINT;
  spec.killGrace = std::chrono::seconds(10);
  auto child = runChild(spec, ctx, onLine);
  // The environment holds a copy of the password. It is wiped here, before the result is checked,
  // so the copy is cleared even when the child could not be started.
  for (std::string& entry : spec.environment) {
    if (entry.starts_with("RESTIC_PASSWORD=")) OPENSSL_cleanse(entry.data(), entry.size());
  }
  if (!child) return wrap("cannot run restic", child.error());
  // A cancelled child reports the context's own error when ctx.check gives one. Otherwise it
  // reports a generic kCanceled error, so cancelled runs never reach the callers' success checks.
  if (child->cancelled) {
    if (auto s = ctx.check(); !s) return std::unexpected(s.error());
    return fail("context canceled", ErrorKind::kCanceled);
  }
  return Run{std::move(*child)};
}

// `what` names the step in the error text, for example "prune failed: ...".
Status Restic::runChecked(const Context& ctx, const std::string& what,
                          const std::vector<std::string>& args) const {
  auto r = run(ctx, args);
  if (!r) return std::unexpected(r.error());
  if (!r->child.succeeded()) {
    return fail(what + " failed: " + resticFailure(r->child));
  }
  return {};
}

// Reads the config with --no-lock, so probing never takes a repository lock. On success the state
// is kReady and, when `id` is given, the config must hold a non-empty string id. A wrong password
// is checked before a missing repository. Any other failure becomes an error, not a state.
Result<RepositoryState> Restic::probe(const Context& ctx, std::string* id) const {
  auto r = run(ctx, {"--no-lock", "cat", "config"});
  if (!r) return std::unexpected(r.error());
  if (r->child.succeeded()) {
    if (id != nullptr) {
      Json config = Json::parse(r->child.stdoutText, nullptr, false);
      auto it = config.is_object() ? config.find("id") : config.end();
      if (it == config.end() || !it->is_string() || it->get<std::string>().empty()) {
        return fail("cannot open the repository: its configuration names no id");
      }
      *id = it->get<std::string>();
    }
    return RepositoryState::kReady;
  }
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

// Streams restic's lines: status lines go to onProgress, the summary line is kept, and error lines
// become warnings. The run succeeds only without a signal, with exit status 0 or kExitIncomplete,
// and with a summary line. For example, status 3 plus a summary returns that summary and its
// warnings.
Result<BackupSummary> Restic::backup(
    const Context& ctx, const BackupFlags& flags,
    const std::function<void(const BackupProgress&)>& onProgress) const {
  std::vector<std::string> args = backupArguments(flags);

  BackupSummary summary;
  bool haveSummary = false;
  BackupProgress progress;
  auto r = run(ctx, args, [&](std::string_view line) {
    if (parseBackupStatus(line, progress)) {
      if (onProgress) onProgress(progress);
    } else if (parseBackupSummary(line, summary)) {
      haveSummary = true;
    } else if (auto warning = parseBackupError(line)) {
      // At most 100 warnings are kept; any later ones are dropped.
      if (summary.warnings.size() < 100) summary.warnings.push_back(*warning);
    }
  });
  if (!r) return std::unexpected(r.error());
  int code = r->child.exitCode;
  if (r->child.signal != 0 || (code != 0 && code != kExitIncomplete) || !haveSummary) {
    // A missing repository gets kNotFound so callers can tell it apart from other failed backups.
    if (saysMissing(r->child.stderrText)) {
      return fail("backup failed: the repository does not exist", ErrorKind::kNotFound);
    }
    return fail("backup failed: " + resticFailure(r->child));
  }
  return summary;
}

// A 64-character id is returned as given, unchecked. For a local path, with or without "local:", a
// snapshots file whose 64-character name starts with the prefix answers without running restic. No
// match or several matches fall back to restic, which must then list exactly one snapshot.
Result<std::string> Restic::fullSnapshotId(const Context& ctx, const std::string& shortId) const {
  if (shortId.size() == 64) return shortId;
  std::string local = settings_.repository;
  if (local.starts_with("local:")) local.erase(0, 6);
  // An empty prefix skips the directory scan, since every name would match it.
  if (!shortId.empty() && local.starts_with("/")) {
    // A local repository keeps each snapshot in a file named by its id.
    std::vector<std::string> matches;
    if (DIR* dir = ::opendir((local + "/snapshots").c_str())) {
      while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name.size() == 64 && name.starts_with(shortId)) matches.emplace_back(name);
      }
      ::closedir(dir);
    }
    if (matches.size() == 1) return matches.front();
  }
  auto found = snapshots(ctx, {shortId});
  if (!found) return std::unexpected(found.error());
  if (found->size() != 1) {
    return fail("snapshot " + shortId + " is not in the repository", ErrorKind::kNotFound);
  }
  return found->front().id;
}

// Watches the output for restic's verify report and reads the leading digits, so "finished
// verifying 12 files in /target" gives 12. When flags.verify is set, a run without that line fails
// even if restic itself succeeded.
Result<RestoreOutcome> Restic::restore(const Context& ctx, const RestoreFlags& flags) const {
  RestoreOutcome outcome;
  auto r = run(ctx, restoreArguments(flags), [&](std::string_view line) {
    // "finished verifying 12 files in /target (took 1ms)"
    constexpr std::string_view kVerified = "finished verifying ";
    if (!line.starts_with(kVerified)) return;
    std::string_view rest = line.substr(kVerified.size());
    int64_t files = 0;
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
      files = files * 10 + (rest[digits] - '0');
      ++digits;
    }
    if (digits > 0) {
      outcome.verified = true;
      outcome.filesVerified = files;
    }
  });
  if (!r) return std::unexpected(r.error());
  if (!r->child.succeeded()) return fail("restore failed: " + resticFailure(r->child));
  if (flags.verify && !outcome.verified) {
    return fail("restore failed: restic did not report verifying the restored files");
  }
  return outcome;
}

namespace {

// restic's words for a snapshot it cannot find, or a prefix that names several.
Error snapshotLookupError(const std::string& why, const std::string& snapshot) {
  if (why.find("no matching ID") != std::string::npos ||
      why.find("no snapshot") != std::string::npos) {
    return Error("snapshot " + quote(snapshot) + " not found", ErrorKind::kNotFound);
  }
  if (why.find("multiple") != std::string::npos) {
    Error err("snapshot id prefix " + quote(snapshot) + " matches more than one snapshot",
              ErrorKind::kApi);
    err.withStatus(400, "AMBIGUOUS_ID");
    return err;
  }
  return Error("reading the snapshot failed: " + why);
}

}  // namespace

Result<SnapshotFolder> Restic::listFolder(const Context& ctx, const std::string& snapshot,
                                          const std::string& dir) const {
  // Every output line goes to the listing. Failure, or output without a snapshot, is a lookup
  // error, and a file or an absent folder each get their own error. Messages show the first 8
  // characters of the snapshot id.
  DirectoryListing listing(dir);
  auto r = run(ctx, {"--no-lock", "ls", "--json", "--", snapshot, dir},
               [&](std::string_view line) { listing.feed(line); });
  if (!r) return std::unexpected(r.error());
  if (!r->child.succeeded() || !listing.sawSnapshot()) {
    return std::unexpected(snapshotLookupError(resticFailure(r->child), snapshot));
  }
  if (listing.notADirectory()) {
    Error err(
        dir + " is a file in snapshot " + listing.snapshotId().substr(0, 8) + ", not a folder",
        ErrorKind::kApi);
    err.withStatus(400, "NOT_A_FOLDER");
    return std::unexpected(err);
  }
  if (!listing.found()) {
    return fail("no folder " + dir + " in snapshot " + listing.snapshotId().substr(0, 8),
                ErrorKind::kNotFound);
  }
  return SnapshotFolder{listing.snapshotId(), listing.take()};
}

// With folders, lists them recursively; without, runs a plain ls of the snapshot. The snapshot
// line is recognized only when restic prints the key and the value with no space between them.
Status Restic::walk(const Context& ctx, const std::string& snapshot,
                    const std::vector<std::string>& dirs,
                    const std::function<void(const SnapshotEntry&)>& onEntry) const {
  std::vector<std::string> args = {"--no-lock", "ls", "--json"};
  if (!dirs.empty()) args.push_back("--recursive");
  args.push_back("--");
  args.push_back(snapshot);
  args.insert(args.end(), dirs.begin(), dirs.end());
  bool sawSnapshot = false;
  auto r = run(ctx, args, [&](std::string_view line) {
    if (auto entry = parseLsNode(line)) {
      onEntry(*entry);
    } else if (line.find("\"struct_type\":\"snapshot\"") != std::string_view::npos) {
      sawSnapshot = true;
    }
  });
  if (!r) return std::unexpected(r.error());
  if (!r->child.succeeded() || !sawSnapshot) {
    return std::unexpected(snapshotLookupError(resticFailure(r->child), snapshot));
  }
  return {};
}

// First asks restic for the difference between the snapshots, and then fills in the items' types
// and sizes from listings of the two snapshots.
Result<SnapshotDiff> Restic::diff(const Context& ctx, const std::string& from,
                                  const std::string& to) const {
  DiffCollector collector;
  auto r = run(ctx, {"--no-lock", "diff", "--json", "--", from, to},
               [&](std::string_view line) { collector.feed(line); });
  if (!r) return std::unexpected(r.error());
  if (!r->child.succeeded()) {
    std::string why = resticFailure(r->child);
    if (why.find("no matching ID") != std::string::npos) {
      return fail("snapshot not found: " + why, ErrorKind::kNotFound);
    }
    return fail("comparing the snapshots failed: " + why);
  }
  SnapshotDiff diff = std::move(collector.result());
  diff.from = from;
  diff.to = to;
  // The diff names the items only; their listings give types and sizes.
  auto describe = [&](const std::string& snapshot,
                      std::vector<std::vector<DiffEntry>*> lists) -> Status {
    std::unordered_map<std::string, DiffEntry*> wanted;
    std::vector<std::string> parents;
    for (auto* list : lists) {
      for (DiffEntry& e : *list) {
        wanted.emplace(e.path, &e);
        parents.push_back(parentPath(e.path));
      }
    }
    if (wanted.empty()) return {};
    std::sort(parents.begin(), parents.end());
    parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
    // A few folders are listed alone; many, by one walk through the whole snapshot.
    std::vector<std::string> args = {"--no-lock", "ls", "--json", "--", snapshot};
    // Up to 100 distinct parents are passed as arguments. With 101 or more, the whole snapshot is
    // listed instead.
    if (parents.size() <= 100) args.insert(args.end(), parents.begin(), parents.end());
    auto listed = run(ctx, args, [&](std::string_view line) {
      auto entry = parseLsNode(line);
      if (!entry) return;
      auto it = wanted.find(entry->path);
      if (it == wanted.end()) return;
      it->second->type = entry->type;
      it->second->size = entry->size;
    });
    if (!listed) return std::unexpected(listed.error());
    if (!listed->child.succeeded()) {
      return fail("comparing the snapshots failed: " + resticFailure(listed->child));
    }
    return {};
  };
  // Added and changed items exist in `to`, and removed items only in `from`, so each side gets its
  // own listing.
  if (auto s = describe(to, {&diff.added, &diff.changed}); !s) return std::unexpected(s.error());
  if (auto s = describe(from, {&diff.removed}); !s) return std::unexpected(s.error());
  return diff;
}

// An empty `ids` lists every snapshot. JSON null gives an empty list, and any other non-array is
// an error. Items without an id are skipped, and an unparsable time leaves the default.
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

// Uses restore-size mode and returns total_size and total_file_count, each 0 when missing.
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
  // A path is covered when it equals an include or lies below it. For example, "/home/a" covers
  // "/home/a/x" but not "/home/ab", and an include ending in '/' covers any path starting with it.
  // The index is in range, because a path that starts with the include and differs from it is
  // longer.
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

// Uses raw-data mode and returns its total_size, or 0 when the member is missing.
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

// Counts removed snapshots by summing the "remove" arrays of the first stdout line that parses as
// a JSON array. Later lines are not read, and with no such line the count is 0.
Result<int64_t> Restic::forgetByPolicy(const Context& ctx, const Retention& retention,
                                       bool keepLastDay, bool prune,
                                       const std::optional<ForgetPolicy>& policy) const {
  auto r = run(ctx, forgetArguments(retention, keepLastDay, prune, policy));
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

// Runs without --no-lock, unlike the read-only commands above.
Status Restic::forget(const Context& ctx, const std::vector<std::string>& ids) const {
  std::vector<std::string> args = {"forget", "--"};
  args.insert(args.end(), ids.begin(), ids.end());
  return runChecked(ctx, "deleting the snapshot", args);
}

Status Restic::prune(const Context& ctx) const { return runChecked(ctx, "prune", {"prune"}); }

}  // namespace stashwick::daemon
