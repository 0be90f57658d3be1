// `stashwick backup`: asks the daemon to back up files and directories, then follows
// the job until it ends, with a one-line percentage display on a terminal.

#include <chrono>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.h"
#include "base/duration.h"
#include "base/text.h"
#include "cli/cli.h"
#include "cli/commands/commands.h"
#include "cli/commands/progress.h"
#include "cli/commands/snapshot_browse.h"
#include "client/client.h"
#include "cmdline/command.h"
#include "output/renderer.h"
#include "sys/files.h"

namespace stashwick::cli {

namespace {

struct BackupOptions {
  CLI& cli;
  std::vector<std::string> Exclude;
  std::string ExcludeFile;
  bool ExcludeCaches = true;
  bool OneFileSystem = false;
  std::vector<std::string> Tags;
  bool DryRun = false;
  bool Stdin = false;
  std::string StdinFilename;
  std::vector<std::string> args;
};

// Polls may fail now and then; a daemon that has not answered any poll for this
// long has most likely gone away, and the command stops waiting for it.
constexpr Nanos kBackupUnansweredLimit = std::chrono::minutes(1);
// Overrides kBackupUnansweredLimit (a duration such as "2s"); for tests.
constexpr std::string_view kBackupUnansweredLimitEnv = "STASHWICK_BACKUP_UNANSWERED_LIMIT";

// One poll of the job, as the display and the state see it.
struct BackupSample {
  std::string jobId;
  std::string status;
  int64_t percent = 0;
  int64_t bytesDone = 0;
  int64_t filesDone = 0;
};

// What one run keeps while following its job.
class backupProgressState {
 public:
  backupProgressState(Renderer& renderer, std::optional<progressDisplay> display);

  // Shows the sample's percentage (when there is a display) and keeps its counts.
  void handleProgress(const BackupSample& sample);

  std::optional<progressDisplay>& display() { return display_; }
  int64_t lastBytes() const { return lastBytes_; }
  int64_t lastFiles() const { return lastFiles_; }

 private:
  Renderer& renderer_;
  std::optional<progressDisplay> display_;
  std::chrono::steady_clock::time_point startedAt_;
  int64_t lastBytes_ = 0;
  int64_t lastFiles_ = 0;
};

constexpr std::string_view kBackupLong =
    "Back up the specified files and directories to the Quillmoor server.\n"
    "\n"
    "Data is encrypted locally before upload - the server never sees your data.\n"
    "Backups are incremental: only new or changed files are uploaded, making\n"
    "subsequent backups fast and efficient.\n"
    "\n"
    "Uses maximum compression by default to minimize storage costs and upload time.";

constexpr std::string_view kBackupExample =
    "  # Backup home directory\n"
    "  stashwick backup ~\n"
    "\n"
    "  # Backup specific directories\n"
    "  stashwick backup ~/documents ~/photos\n"
    "\n"
    "  # Backup with exclusions\n"
    "  stashwick backup ~/projects --exclude \"node_modules\" --exclude \"*.log\"\n"
    "\n"
    "  # Backup with tags\n"
    "  stashwick backup ~/documents --tag work --tag important\n"
    "\n"
    "  # Dry run (see what would be backed up)\n"
    "  stashwick backup ~/documents --dry-run\n"
    "\n"
    "  # Backup from file list\n"
    "  find ~/important -name \"*.pdf\" | stashwick backup --stdin";

// A list as "[a b c]".
std::string listText(const std::vector<std::string>& items) { return "[" + join(items, " ") + "]"; }

bool isRateLimited(const Error& error) {
  const Error* api = error.find(ErrorKind::kApi);
  return api != nullptr && (api->code() == "RATE_LIMITED" || api->code() == "HTTP_429");
}

// The give-up limit for unanswered polls: the hidden override when it holds a
// positive duration, else the built-in minute.
Nanos unansweredLimit(const CLI& cli) {
  if (auto text = cli.env()(kBackupUnansweredLimitEnv)) {
    if (auto limit = parseDuration(*text); limit && *limit > Nanos::zero()) return *limit;
  }
  return kBackupUnansweredLimit;
}

backupProgressState::backupProgressState(Renderer& renderer, std::optional<progressDisplay> display)
    : renderer_(renderer),
      display_(std::move(display)),
      startedAt_(std::chrono::steady_clock::now()) {}

void backupProgressState::handleProgress(const BackupSample& sample) {
  if (display_) display_->show(sample.percent);
  lastBytes_ = sample.bytesDone;
  lastFiles_ = sample.filesDone;
}

// Exclude patterns of an --exclude-file text: one per line, surrounding blanks
// trimmed, blank lines and "#" comments skipped.
std::vector<std::string> parseExcludePatterns(std::string_view text) {
  std::vector<std::string> patterns;
  for (const std::string& line : split(text, "\n")) {
    std::string_view pattern = trimSpace(line);
    if (pattern.empty() || pattern.starts_with('#')) continue;
    patterns.emplace_back(pattern);
  }
  return patterns;
}

// The request the options and arguments make: paths from the arguments (and,
// with --stdin, standard input) made absolute against the working directory,
// patterns from --exclude and --exclude-file. Fails before anything is sent
// for an unreadable exclude file, --stdin-filename, or an empty --stdin list.
Result<api::BackupRequest> buildBackupRequest(BackupOptions& opts) {
  CLI& cli = opts.cli;
  if (!opts.StdinFilename.empty()) {
    return fail(
        "--stdin-filename is not supported: 'backup --stdin' reads a list of paths to back up, "
        "one per line, not the data of a file");
  }
  std::vector<std::string> typed = opts.args;
  if (opts.Stdin) {
    std::string line;
    size_t listed = 0;
    while (std::getline(cli.in(), line)) {
      std::string_view path = trimSpace(line);
      if (path.empty()) continue;
      typed.emplace_back(path);
      ++listed;
    }
    if (listed == 0) {
      return fail(
          "no paths on standard input: --stdin reads the paths to back up, one per line "
          "(for example: find ~/important -name \"*.pdf\" | stashwick backup --stdin)");
    }
  }

  api::BackupRequest request;
  request.paths = api::List<std::string>::emptyArray();
  for (const auto& path : typed) {
    auto absolute = cli.absolutePath(path);
    if (!absolute) return fail(absolute.error());
    request.paths.push_back(*absolute);
  }
  request.exclude = opts.Exclude;
  if (!opts.ExcludeFile.empty()) {
    const std::string file = cli.expandPath(opts.ExcludeFile);
    auto text = sys::readFile(file);
    if (!text) return wrap("failed to read exclude file " + file, text.error());
    for (auto& pattern : parseExcludePatterns(*text)) request.exclude.push_back(std::move(pattern));
  }
  for (const auto& tag : opts.Tags) request.tags[tag] = "true";
  request.excludeCaches = opts.ExcludeCaches;
  request.oneFileSystem = opts.OneFileSystem;
  return request;
}

Status runBackupDryRun(CLI& cli, const api::BackupRequest& request) {
  Renderer& r = cli.renderer();
  r.Info("Dry run - no files will be uploaded");
  cli.printLine();
  r.Section("Backup Configuration");
  r.KeyValue("Paths", listText(request.paths));
  if (!request.exclude.empty()) r.KeyValue("Exclude", listText(request.exclude));
  if (request.excludeCaches) r.KeyValue("Exclude caches", "yes (directories with CACHEDIR.TAG)");
  if (request.oneFileSystem) r.KeyValue("One file system", "yes");
  if (!request.tags.empty()) {
    std::vector<std::string> names;
    for (const auto& [name, value] : request.tags) names.push_back(name);
    r.KeyValue("Tags", listText(names));
  }
  cli.printLine();
  r.Info("To perform the actual backup, run without --dry-run");
  return {};
}

Status streamBackupProgress(CLI& cli, const Context& deadline, const std::string& jobId) {
  using Clock = std::chrono::steady_clock;
  Renderer& r = cli.renderer();
  backupProgressState state(r, progressDisplay::create(r, "Backing up"));
  auto& display = state.display();
  const Nanos giveUpAfter = unansweredLimit(cli);
  Clock::time_point lastAnswer = Clock::now();

  JobPoll poll(cli, deadline, jobId, "backup");
  for (;;) {
    if (auto end = poll.next(display)) return *end;

    auto job = cli.client().GetJob(deadline, jobId);
    if (!job) {
      // A passing failure is ignored; a daemon silent for the whole limit has
      // gone away, and waiting out the deadline would only hide that.
      if (Clock::now() - lastAnswer < giveUpAfter) continue;
      endLine(display);
      return wrap("lost contact with the backend daemon for " + formatDuration(giveUpAfter) +
                      " (backup job " + jobId + " may still be running; 'stashwick jobs' shows it)",
                  job.error());
    }
    lastAnswer = Clock::now();

    state.handleProgress(BackupSample{
        .jobId = job->id,
        .status = job->status,
        .percent = job->progress,
        .bytesDone = metadataCount(*job, "bytes_processed"),
        .filesDone = metadataCount(*job, "files_processed"),
    });

    if (job->status == "failed") {
      endLine(display);
      cli.printLine();
      r.Error("Backup failed");
      if (!job->error.empty()) r.ErrorWithDetails("Error", {job->error});
      return fail("backup failed: " + job->error);
    }
    if (job->status == "cancelled") {
      endLine(display);
      cli.printLine();
      r.Info("Backup cancelled");
      return fail("backup cancelled");
    }
    if (job->status == "completed") {
      endLine(display);
      cli.printLine();
      printBackupSummary(cli, *job);
      return {};
    }
  }
}

Status runBackup(BackupOptions& opts) {
  CLI& cli = opts.cli;
  if (opts.args.empty() && !opts.Stdin) {
    return fail("no paths specified. Use 'stashwick backup <path>' or '--stdin'");
  }
  // Everything the user gave is checked before the daemon hears of it.
  auto built = buildBackupRequest(opts);
  if (!built) return fail(built.error());
  const api::BackupRequest& request = *built;
  if (auto ok = cli.requireBackend(BackendHint::kLong); !ok) return ok;

  if (opts.DryRun) return runBackupDryRun(cli, request);

  // The whole job, however long it takes; --timeout only bounds each request.
  const Context ctx = Context::withTimeout(kJobDeadline);
  Renderer& r = cli.renderer();
  r.Info("Starting backup...");
  cli.printLine();

  auto started = cli.client().StartBackup(ctx, request);
  if (!started) {
    if (isRateLimited(started.error())) {
      r.Error("Backup rate limit exceeded");
      cli.printLine();
      r.Info("You can only run one backup every 23 hours.");
      r.Info("Use 'stashwick status' to check when you can back up again.");
      return fail(*started.error().find(ErrorKind::kApi));
    }
    return wrap("failed to start backup", started.error());
  }
  // Without an id there is nothing to follow; polling "/api/v1/jobs/" would
  // only ever fail.
  if (started->jobId.empty()) return fail("failed to start backup: the reply names no job");
  r.Info("Backup job " + started->jobId + " started");
  return streamBackupProgress(cli, ctx, started->jobId);
}

std::unique_ptr<cmdline::Command> newBackupCommand(CLI& cli) {
  auto opts = std::make_shared<BackupOptions>(BackupOptions{cli});
  auto cmd = std::make_unique<cmdline::Command>("backup [paths...]", "Create a new backup snapshot",
                                                std::string(kBackupLong));
  cmd->setExample(std::string(kBackupExample));
  cmdline::FlagSet& flags = cmd->flags();
  flags.stringListVar(&opts->Exclude, "exclude", "e", {},
                      "Exclude files matching pattern (can repeat)");
  flags.stringVar(&opts->ExcludeFile, "exclude-file", "", "", "Read exclude patterns from file");
  flags.boolVar(&opts->ExcludeCaches, "exclude-caches", "", true,
                "Exclude directories with CACHEDIR.TAG");
  flags.boolVar(&opts->OneFileSystem, "one-file-system", "", false,
                "Don't cross filesystem boundaries");
  flags.stringListVar(&opts->Tags, "tag", "t", {}, "Add tag to snapshot (can repeat)");
  flags.boolVar(&opts->DryRun, "dry-run", "n", false,
                "Don't actually upload, just show what would be done");
  flags.boolVar(&opts->Stdin, "stdin", "", false, "Read file list from stdin");
  flags.stringVar(&opts->StdinFilename, "stdin-filename", "", "",
                  "Name for stdin data (use with --stdin)");
  cmd->setAction([opts](cmdline::Command&, const cmdline::Args& args) {
    opts->args = args;
    return runBackup(*opts);
  });
  return cmd;
}

}  // namespace

void addBackupCommand(CLI& cli, cmdline::Command& root) { root.addCommand(newBackupCommand(cli)); }

}  // namespace stashwick::cli
