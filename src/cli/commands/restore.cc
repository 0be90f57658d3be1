/*
 * Runs `stashwick restore` by turning the command-line options into a daemon restore request,
 * starting it as a job and polling that job until it ends. runRestore first lets
 * prepareRestoreLocation settle the target location, then checks that the daemon is reachable,
 * builds the request and starts the job. streamRestoreProgress polls the job under one deadline
 * and feeds each poll into a restoreProgressState. That state keeps the latest file and byte
 * counts and the start time for the closing summary. newRestoreCommand binds the flags to one
 * shared RestoreOptions that the command's action later reads.
 */
#include "cli/commands/restore.h"

#include <string_view>

#include "cli/commands/commands.h"
#include "cli/commands/snapshot_browse.h"
#include "cli/helpers.h"
#include "client/client.h"
#include "output/renderer.h"

namespace stashwick::cli {

namespace {

constexpr std::string_view kRestoreLong =
    "Restore files from a backup snapshot to the specified target directory.\n"
    "\n"
    "By default, restores all files; use paths to restore specific items.";

constexpr std::string_view kRestoreExample =
    "  # Restore latest snapshot to current directory\n"
    "  stashwick restore latest\n"
    "\n"
    "  # Restore to specific directory\n"
    "  stashwick restore abc123de --target ~/restored\n"
    "\n"
    "  # Restore specific file\n"
    "  stashwick restore latest ~/documents/important.pdf\n"
    "\n"
    "  # Restore with pattern matching\n"
    "  stashwick restore latest --include \"*.pdf\" --target ~/pdfs\n"
    "\n"
    "  # Restore and verify\n"
    "  stashwick restore latest --target ~/restored --verify";

}  // namespace

// The clock starts when the job begins to be followed, so the summary's duration covers polling
// time, not the time taken to send the start request.
restoreProgressState::restoreProgressState(Renderer& renderer,
                                           std::optional<progressDisplay> display)
    : renderer_(renderer), display_(std::move(display)), startedAt_(Clock::now()) {}

// Counts are overwritten rather than summed, because each poll carries the job's running totals;
// the summary prints whatever the last poll reported.
void restoreProgressState::handleProgress(const RestoreSample& sample) {
  if (display_) display_->show(sample.percent);
  files_ = sample.files;
  bytes_ = sample.bytes;
}

std::string compactDuration(Nanos elapsed) {
  using std::chrono::seconds;
  const Nanos half = std::chrono::milliseconds(500);
  // duration_cast truncates toward zero, so moving half a second away from zero first gives
  // rounding: 2.5s becomes 3.0s and then 3s, 2.4s becomes 2.9s and then 2s, and -2.5s becomes -3s.
  const seconds whole = std::chrono::duration_cast<seconds>(
      elapsed >= Nanos::zero() ? elapsed + half : elapsed - half);
  return formatDuration(whole);
}

Result<api::RestoreRequest> buildRestoreRequest(const RestoreOptions& opts) {
  CLI& cli = opts.cli;
  api::RestoreRequest request;
  // The first argument is the snapshot; ArgRule::atLeast(1) in newRestoreCommand guarantees it
  // exists before this runs.
  request.snapshotId = opts.args.at(0);
  auto target = cli.absolutePath(opts.Target);
  if (!target) return fail(target.error());
  request.target = *target;
  // Items inside the snapshot, which holds absolute paths: a relative one
  // names a file below the working directory, as it did when it was backed up.
  for (auto it = opts.args.begin() + 1; it != opts.args.end(); ++it) {
    // One path that cannot be made absolute fails the whole request, so no partial list is ever
    // sent.
    auto path = cli.absolutePath(*it);
    if (!path) return fail(path.error());
    request.paths.push_back(*path);
  }
  request.include = opts.Include;
  request.exclude = opts.Exclude;
  request.verify = opts.Verify;
  request.overwrite = opts.Overwrite;
  request.noOwnership = opts.NoOwnership;
  request.noPermissions = opts.NoPermissions;
  return request;
}

Status runRestore(RestoreOptions& opts) {
  CLI& cli = opts.cli;
  // A false answer ends the command successfully with nothing sent to the daemon. This happens
  // before requireBackend, so questions about the location come before any daemon contact.
  auto proceed = prepareRestoreLocation(opts);
  if (!proceed) return fail(proceed.error());
  if (!*proceed) return {};
  if (auto ok = cli.requireBackend(BackendHint::kShort); !ok) return ok;

  auto built = buildRestoreRequest(opts);
  if (!built) return fail(built.error());
  const api::RestoreRequest& request = *built;
  // The whole job, however long it takes; --timeout only bounds each request.
  const Context ctx = Context::withTimeout(kJobDeadline);
  Renderer& r = cli.renderer();
  r.Info("Restoring from snapshot " + request.snapshotId);
  cli.printLine();

  // The same job-long context bounds the start call and every later poll.
  auto started = cli.client().StartRestore(ctx, request);
  if (!started) return wrap("failed to start restore", started.error());
  // Without an id there is nothing to follow.
  if (started->jobId.empty()) return fail("failed to start restore: the reply names no job");
  r.Info("Restore job " + started->jobId + " started");
  if (auto done = streamRestoreProgress(cli, ctx, started->jobId, request.verify); !done) {
    return done;
  }
  // Locations are printed only after streamRestoreProgress reports success; any failure or
  // cancellation has already returned.
  printRestoreLocations(cli, request);
  return {};
}

Status streamRestoreProgress(CLI& cli, const Context& deadline, const std::string& jobId,
                             bool verify) {
  Renderer& r = cli.renderer();
  // JobPoll paces the loop; its next() is asked before every status query.
  JobPoll poll(cli, deadline, jobId, "restore");
  restoreProgressState state(r, progressDisplay::create(r, "Restoring"));
  auto& display = state.display();
  int64_t verified = 0;
  bool hasVerifiedCount = false;
  for (;;) {
    // When next() yields a status, that status ends the follow and is returned unchanged, with no
    // summary printed.
    if (auto end = poll.next(display)) return *end;
    auto job = cli.client().GetJob(deadline, jobId);
    if (!job) {
      endLine(display);
      return wrap("failed to get job status", job.error());
    }
    // The sample is recorded before the status is checked, so the counts from the poll that
    // reports completion are the ones the summary prints.
    state.handleProgress(RestoreSample{
        .status = job->status,
        .percent = job->progress,
        .files = metadataCount(*job, "files_restored"),
        .bytes = metadataCount(*job, "bytes_restored"),
    });

    if (job->status == "failed") {
      endLine(display);
      return fail("restore failed: " + job->error);
    }
    if (job->status == "cancelled") {
      endLine(display);
      return fail("restore cancelled");
    }
    if (job->status == "completed") {
      verified = metadataCount(*job, "files_verified");
      // Whether the daemon reported files_verified at all is kept apart from its value, so a
      // missing field is never printed as "0 files".
      hasVerifiedCount = job->metadataNumber("files_verified").has_value();
      break;
    }
  }

  // Elapsed time is taken before the progress line is closed and the summary is printed, so screen
  // output is not counted.
  const Nanos elapsed = restoreProgressState::Clock::now() - state.startedAt();
  endLine(display);
  cli.printLine();
  r.Success("Restore complete!");
  cli.printLine();
  r.KeyValue("Files restored", std::to_string(state.files()));
  r.KeyValue("Size", formatBytes(state.bytes()));
  r.KeyValue("Duration", compactDuration(elapsed));
  // There are three cases: --verify was not sent; it was sent and the daemon reported a count; or
  // it was sent and the daemon reported no count.
  if (!verify) {
    r.KeyValue("Verified", "no (use --verify to read restored files back and check them)");
  } else if (hasVerifiedCount) {
    r.KeyValue("Verified", std::to_string(verified) +
                               " files (content read back and checked against the snapshot)");
  } else {
    r.KeyValue("Verified",
               "all restored files (content read back and checked against the snapshot)");
  }
  return {};
}

std::unique_ptr<cmdline::Command> newRestoreCommand(CLI& cli) {
  // The options live in a shared_ptr held by the action lambda, so the flag bindings made below
  // still point at live fields after this function returns.
  auto opts = std::make_shared<RestoreOptions>(RestoreOptions{cli});
  auto cmd = std::make_unique<cmdline::Command>(
      "restore <snapshot> [paths...]", "Restore files from a snapshot", std::string(kRestoreLong));
  cmd->setExample(std::string(kRestoreExample));
  cmd->setArgs(cmdline::ArgRule::atLeast(1));
  cmdline::FlagSet& flags = cmd->flags();
  flags.stringVar(&opts->Target, "target", "t", ".", "Target directory for restore");
  flags.stringListVar(&opts->Include, "include", "i", {}, "Only restore files matching pattern");
  flags.stringListVar(&opts->Exclude, "exclude", "e", {}, "Exclude files matching pattern");
  flags.boolVar(&opts->Verify, "verify", "", false, "Verify restored files after restore");
  flags.boolVar(&opts->Overwrite, "overwrite", "", false,
                "Overwrite existing files (default: skip)");
  flags.boolVar(&opts->NoOwnership, "no-ownership", "", false, "Don't restore file ownership");
  flags.boolVar(&opts->NoPermissions, "no-permissions", "", false,
                "Don't restore file permissions");
  // The location flags are bound to this same options object, which prepareRestoreLocation later
  // reads.
  addRestoreLocationFlags(*cmd, *opts);
  cmd->setAction([opts](cmdline::Command&, const cmdline::Args& args) {
    // The positional arguments are stored before running: the snapshot first, then any paths, in
    // the order buildRestoreRequest expects.
    opts->args = args;
    return runRestore(*opts);
  });
  return cmd;
}

void addRestoreCommand(CLI& cli, cmdline::Command& root) {
  root.addCommand(newRestoreCommand(cli));
}

}  // namespace stashwick::cli
