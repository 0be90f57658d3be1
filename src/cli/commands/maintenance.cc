// `stashwick check`, `forget` and `unlock`: upkeep of the backup repository.
//
// Each starts a job on the daemon (POST /api/v1/maintenance/check, forget,
// prune, unlock), follows it like a backup, and reports success only once the
// daemon says the job completed. A daemon without those endpoints (404) gets a
// plain "not supported ... nothing was verified/removed/changed" failure.

#include "api/maintenance.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/time.h"
#include "cli/cli.h"
#include "cli/commands/commands.h"
#include "cli/commands/progress.h"
#include "client/client.h"
#include "cmdline/command.h"
#include "output/renderer.h"

namespace stashwick::cli {

namespace {

// The flag set writes into these fields and the check action reads them when it runs. When both
// are given, ReadData wins in runCheck.
struct CheckOptions {
  CLI& cli;
  bool ReadData = false;
  std::string ReadDataSubset;  // "5%", "100M"; not validated
};

// Keep counts of zero mean unset: policyBody and the printed policy use only positive counts,
// while runForget's presence test accepts any non-zero one. Compact selects pruning just as Prune
// does.
struct ForgetOptions {
  CLI& cli;
  int64_t KeepLast = 0;
  int64_t KeepDaily = 0;
  int64_t KeepWeekly = 0;
  int64_t KeepMonthly = 0;
  int64_t KeepYearly = 0;
  std::vector<std::string> KeepTag;
  bool Prune = false;
  bool DryRun = false;
  bool Compact = false;
};

// Force only adds remove_all to the unlock request; neither value asks for confirmation.
struct UnlockOptions {
  CLI& cli;
  bool Force = false;  // also removes locks that are not stale (restic --remove-all)
};

constexpr std::string_view kCheckLong =
    "Verify the integrity of your backup repository.\n"
    "\n"
    "This checks that all data is present and uncorrupted.\n"
    "Use --read-data to verify the actual data blobs (slower but more thorough).";
constexpr std::string_view kCheckExample =
    "  # Quick check (structure only)\n"
    "  stashwick check\n"
    "\n"
    "  # Full check (read all data)\n"
    "  stashwick check --read-data\n"
    "\n"
    "  # Sample check (read 5% of data)\n"
    "  stashwick check --read-data-subset 5%";

constexpr std::string_view kForgetLong =
    "Apply a retention policy to remove old snapshots.\n"
    "\n"
    "This frees up storage space by removing snapshots you no longer need.\n"
    "Use --dry-run first to see what would be removed.";
constexpr std::string_view kForgetExample =
    "  # Preview what would be removed\n"
    "  stashwick forget --keep-daily 7 --keep-weekly 4 --dry-run\n"
    "\n"
    "  # Remove old snapshots (keep last week + last 4 weeks)\n"
    "  stashwick forget --keep-daily 7 --keep-weekly 4 --prune\n"
    "\n"
    "  # Keep tagged snapshots forever\n"
    "  stashwick forget --keep-last 5 --keep-tag important --prune";

constexpr std::string_view kUnlockLong =
    "Remove stale locks from the repository.\n"
    "\n"
    "Locks are created during operations to prevent concurrent access.\n"
    "If an operation is interrupted, locks may remain and block future operations.\n"
    "\n"
    "Only use this if you're sure no other backup operation is running!";
constexpr std::string_view kUnlockExample =
    "  stashwick unlock\n"
    "\n"
    "  # Force unlock without confirmation\n"
    "  stashwick unlock --force";

// What the daemon cannot do for us. Each is an error, so neither a user nor a
// script takes the work for done.
constexpr std::string_view kNoCheck =
    "repository check is not supported by the backend daemon; nothing was verified";
constexpr std::string_view kNoRemoval =
    "removing snapshots is not supported by the backend daemon; nothing was removed";
constexpr std::string_view kNoUnlock =
    "removing locks is not supported by the backend daemon; nothing was changed";
constexpr std::string_view kNoPreview =
    "previewing a retention policy is not supported by the backend daemon; nothing was removed";

// The list as "[a b c]".
std::string bracketList(const std::vector<std::string>& items) {
  // Example: {"important", "daily"} becomes "[important daily]".
  return "[" + join(items, " ") + "]";
}

// Starts a maintenance job. A daemon without the endpoint answers 404: the
// operation is not supported, said as `unsupported`.
Result<api::JobResponse> startMaintenance(CLI& cli, std::string_view operation,
                                          const api::Json& body, std::string_view unsupported) {
  // When body is empty, the request carries an empty RequestBody instead of a JSON payload.
  Context ctx = cli.GetContext();
  api::JobResponse job;
  auto started = body.empty()
                     ? cli.client().PostJSON(ctx, "/api/v1/maintenance/" + std::string(operation),
                                             RequestBody(), job)
                     : cli.client().PostJSON(ctx, "/api/v1/maintenance/" + std::string(operation),
                                             RequestBody(body), job);
  if (!started) {
    // A 404 means the daemon lacks the endpoint, so the caller's unsupported text is returned
    // unwrapped; any other failure is wrapped with the operation, e.g. "failed to start prune:
    // ...".
    if (IsNotFound(started.error())) return fail(std::string(unsupported));
    return wrap("failed to start " + std::string(operation), started.error());
  }
  // A successful reply without a job id could not be followed, so it fails rather than passing as
  // started.
  if (job.id.empty())
    return fail("failed to start " + std::string(operation) + ": the reply names no job");
  return job;
}

// Follows a maintenance job to its end, with the percentage line on a
// terminal. The completed job comes back; a failed or cancelled one is an
// error carrying the daemon's reason (restic's finding).
Result<api::JobResponse> followMaintenance(CLI& cli, const std::string& jobId, std::string label,
                                           std::string_view what) {
  Renderer& r = cli.renderer();
  // One deadline covers the whole wait, every poll and every status fetch, rather than a fresh
  // per-request context each time.
  const Context deadline = Context::withTimeout(kJobDeadline);
  auto display = progressDisplay::create(r, std::move(label));
  PollTicker ticker(kJobPollInterval);
  // Each pass waits one poll interval first, then fetches the job; statuses other than completed,
  // failed and cancelled keep the loop going until the deadline ends it with an error.
  for (;;) {
    if (auto tick = ticker.wait(deadline); !tick) {
      endLine(display);
      return fail(tick.error());
    }
    auto job = cli.client().GetJob(deadline, jobId);
    if (!job) {
      endLine(display);
      return wrap("failed to get job status (job " + jobId + ")", job.error());
    }
    // Progress is drawn before the status tests, so a finished job shows its last percentage
    // before the line is ended.
    if (display) display->show(job->progress);
    if (job->status == "completed") {
      endLine(display);
      return *job;
    }
    if (job->status == "failed") {
      endLine(display);
      // The daemon may already name the operation ("repository check failed: ..."): say it once.
      const std::string prefix = std::string(what) + " failed";
      // Example: with what "repository check", the error "Repository check failed: pack missing"
      // lowercases to start with the prefix and is returned as is, while "pack missing" becomes
      // "repository check failed: pack missing". The prefix itself is not lowercased, so the match
      // relies on what being lower case, as every caller here passes it.
      if (toLower(job->error).starts_with(prefix)) return fail(job->error);
      return fail(prefix + ": " + job->error);
    }
    if (job->status == "cancelled") {
      endLine(display);
      // A cancelled job gives "<what> cancelled" with no reason attached.
      return fail(std::string(what) + " cancelled");
    }
  }
}

// The policy the user gave, as the body of forget, prune and the preview.
api::Json policyBody(const ForgetOptions& opts) {
  api::Json body = api::Json::object();
  // Only positive counts are sent; zero and negative ones are left out. Example: --keep-daily 7
  // --keep-weekly 4 --keep-tag important gives
  // {"keep_daily":7,"keep_weekly":4,"keep_tags":["important"]}.
  const std::pair<const char*, int64_t> counts[] = {
      {"keep_last", opts.KeepLast},     {"keep_daily", opts.KeepDaily},
      {"keep_weekly", opts.KeepWeekly}, {"keep_monthly", opts.KeepMonthly},
      {"keep_yearly", opts.KeepYearly},
  };
  for (const auto& [key, count] : counts) {
    if (count > 0) body[key] = count;
  }
  if (!opts.KeepTag.empty()) body["keep_tags"] = opts.KeepTag;
  return body;
}

// One snapshot of a preview as "  id  date  paths", with restic's reasons for keeping it.
std::string previewLine(const api::Json& snapshot) {
  // Missing fields become empty strings; the id is cut to its first eight bytes, and the time is
  // reformatted only when it parses as RFC 3339, otherwise shown as sent.
  std::string id = snapshot.value("id", "");
  if (id.size() > 8) id = id.substr(0, 8);
  std::string when = snapshot.value("time", "");
  if (auto t = parseRFC3339(when)) when = t->formatDateTime();
  std::vector<std::string> paths;
  // Entries of paths or reasons that are not strings are skipped instead of failing the line.
  if (auto it = snapshot.find("paths"); it != snapshot.end() && it->is_array()) {
    for (const api::Json& path : *it) {
      if (path.is_string()) paths.push_back(path.get<std::string>());
    }
  }
  std::string line = "  " + id + "  " + when + "  " + join(paths, ", ");
  std::vector<std::string> reasons;
  if (auto it = snapshot.find("reasons"); it != snapshot.end() && it->is_array()) {
    for (const api::Json& reason : *it) {
      if (reason.is_string()) reasons.push_back(reason.get<std::string>());
    }
  }
  // Example: id "abcdef1234", paths ["/home", "/etc"] and reasons ["last snapshot"] give "
  // abcdef12  <time>  /home, /etc  (last snapshot)"; with no reasons the parenthesis is left off.
  if (!reasons.empty()) line += "  (" + join(reasons, ", ") + ")";
  return line;
}

// Returns the array under key, or one static empty array when the key is missing or holds
// something else, so callers can loop and take size without checks.
const api::Json& listMember(const api::Json& reply, const char* key) {
  static const api::Json kEmpty = api::Json::array();
  auto it = reply.find(key);
  return it != reply.end() && it->is_array() ? *it : kEmpty;
}

Status printForgetPreview(CLI& cli, const ForgetOptions& opts) {
  Renderer& r = cli.renderer();
  Context ctx = cli.GetContext();
  api::Json preview;
  auto asked = cli.client().PostJSON(ctx, "/api/v1/maintenance/forget/preview",
                                     RequestBody(policyBody(opts)), preview);
  if (!asked) {
    if (IsNotFound(asked.error())) return fail(std::string(kNoPreview));
    return wrap("failed to preview the retention policy", asked.error());
  }
  // A reply that is not an object, or has no "remove" member, fails; a missing "keep" member is
  // tolerated and printed as None.
  if (!preview.is_object() || !preview.contains("remove")) {
    return fail("failed to preview the retention policy: the reply lists no snapshots to remove");
  }
  const api::Json& keep = listMember(preview, "keep");
  const api::Json& remove = listMember(preview, "remove");
  // The whole reply goes to Output; the callback prints both lists, their sizes and the dry-run
  // note.
  r.Output(preview, [&] {
    r.Section("Snapshots that would be kept");
    for (const api::Json& snapshot : keep) cli.printLine(previewLine(snapshot));
    if (keep.empty()) r.Info("None");
    cli.printLine();
    r.Section("Snapshots that would be removed");
    for (const api::Json& snapshot : remove) cli.printLine(previewLine(snapshot));
    if (remove.empty()) r.Info("None: the policy keeps every snapshot");
    cli.printLine();
    r.Section("Summary");
    r.KeyValue("Snapshots to keep", std::to_string(keep.size()));
    r.KeyValue("Snapshots to remove", std::to_string(remove.size()));
    cli.printLine();
    r.Info("Dry run - nothing was removed");
  });
  return {};
}

Status runCheck(CheckOptions& opts) {
  CLI& cli = opts.cli;
  Renderer& r = cli.renderer();
  // A part of the data that restic cannot read is refused before the daemon is asked.
  if (!opts.ReadDataSubset.empty()) {
    if (auto problem = api::readDataSubsetProblem(opts.ReadDataSubset)) return fail(*problem);
  }
  if (auto ok = cli.requireBackend(BackendHint::kShort); !ok) return ok;

  r.Info("Checking repository...");
  cli.printLine();
  std::string checkType;
  api::Json body = api::Json::object();
  // --read-data wins when both flags are given: the subset is then validated above but neither
  // shown nor sent.
  if (opts.ReadData) {
    r.Info("Reading and verifying all data blobs (this may take a while)...");
    checkType = "full";
    body["read_data"] = true;
  } else if (!opts.ReadDataSubset.empty()) {
    r.Info("Reading and verifying " + opts.ReadDataSubset + " of data blobs...");
    checkType = "partial (" + opts.ReadDataSubset + ")";
    body["read_data_subset"] = opts.ReadDataSubset;
  } else {
    r.Info("Checking repository structure...");
    checkType = "structure";
  }

  // For a structure-only check the body stays an empty object.
  auto job = startMaintenance(cli, "check", body, kNoCheck);
  if (!job) return fail(job.error());
  r.Info("Check job " + job->id + " started");
  auto done = followMaintenance(cli, job->id, "Checking", "repository check");
  // A failed check prints its own failure line, then returns the error from followMaintenance
  // unchanged.
  if (!done) {
    cli.printLine();
    r.Error("Repository check failed");
    return fail(done.error());
  }

  Context ctx = cli.GetContext();
  // This call serves only the version line: if it fails, the summary leaves that line out and the
  // check still succeeds.
  auto status = cli.client().Status(ctx);
  cli.printLine();
  r.Success("Repository is healthy!");
  cli.printLine();
  r.Section("Summary");
  r.KeyValue("Check type", checkType);
  if (status) r.KeyValue("Backend version", status->version);
  r.KeyValue("Status", "OK");
  return {};
}

Status runForget(ForgetOptions& opts) {
  CLI& cli = opts.cli;
  Renderer& r = cli.renderer();
  // The same labelled counts drive both the presence test and the printed policy, so their order
  // sets the print order.
  const std::pair<const char*, int64_t> counts[] = {
      {"Keep last", opts.KeepLast},     {"Keep daily", opts.KeepDaily},
      {"Keep weekly", opts.KeepWeekly}, {"Keep monthly", opts.KeepMonthly},
      {"Keep yearly", opts.KeepYearly},
  };
  // A policy that keeps nothing is refused; a negative count counts as given.
  bool anyCount = false;
  for (const auto& [label, count] : counts) anyCount = anyCount || count != 0;
  if (!anyCount) return fail("at least one --keep-* flag must be specified");

  if (auto ok = cli.requireBackend(BackendHint::kShort); !ok) return ok;

  r.Section("Applying retention policy");
  cli.printLine();
  for (const auto& [label, count] : counts) {
    if (count > 0) r.KeyValue(label, std::to_string(count));
  }
  if (!opts.KeepTag.empty()) r.KeyValue("Keep tags", bracketList(opts.KeepTag));
  r.KeyValue("Also kept", "every snapshot of the last 24 hours");
  cli.printLine();

  // A dry run goes to the preview endpoint and returns before snapshots are listed, anything is
  // confirmed or any job starts.
  if (opts.DryRun) return printForgetPreview(cli, opts);

  Context ctx = cli.GetContext();
  auto snapshots = cli.client().ListSnapshots(ctx);
  if (!snapshots) return wrap("failed to list snapshots", snapshots.error());
  // With no snapshots at all nothing can be removed, so no job is started and the command
  // succeeds.
  if (snapshots->empty()) {
    r.Info("No snapshots to remove");
    return {};
  }

  // --compact implies pruning: it selects the prune endpoint and the confirmation, and otherwise
  // changes only the final message.
  const bool prune = opts.Prune || opts.Compact;
  if (prune) {
    // Only the pruning path asks, with no as the default; a plain forget starts without a prompt.
    auto confirmed = cli.prompter().Confirm("Continue with removing snapshots?", false);
    if (!confirmed) return fail(confirmed.error());
    if (!*confirmed) {
      r.Info("Operation cancelled");
      return {};
    }
  }
  r.Info("Removing snapshots...");
  // Both kinds of run send the same policy body; only the endpoint differs.
  auto job = startMaintenance(cli, prune ? "prune" : "forget", policyBody(opts), kNoRemoval);
  if (!job) return fail(job.error());
  r.Info("Forget job " + job->id + " started");
  // The word given to followMaintenance matches the endpoint, so a failure reads "prune failed:
  // ..." or "forget failed: ...".
  auto done = followMaintenance(cli, job->id, "Removing", prune ? "prune" : "forget");
  if (!done) return fail(done.error());
  r.Success("Retention policy applied");
  // The removed count is printed only when the finished job's metadata holds it as a number.
  if (done->metadataNumber("snapshots_removed")) {
    r.KeyValue("Snapshots removed", std::to_string(metadataCount(*done, "snapshots_removed")));
  }
  if (prune) {
    r.Success(opts.Compact ? "Repository compacted" : "Unused data removed");
  } else {
    r.Warning("Use --prune to actually remove data (not just snapshot metadata)");
  }
  return {};
}

// Force adds remove_all to the request body; no prompt is shown either way, and success is
// reported only after the job completes.
Status runUnlock(UnlockOptions& opts) {
  CLI& cli = opts.cli;
  if (auto ok = cli.requireBackend(BackendHint::kShort); !ok) return ok;
  Renderer& r = cli.renderer();
  r.Info(opts.Force ? "Removing all locks..." : "Checking for stale locks...");
  cli.printLine();
  api::Json body = api::Json::object();
  if (opts.Force) body["remove_all"] = true;
  auto job = startMaintenance(cli, "unlock", body, kNoUnlock);
  if (!job) return fail(job.error());
  auto done = followMaintenance(cli, job->id, "Unlocking", "unlock");
  if (!done) return fail(done.error());
  r.Success("Repository is unlocked");
  return {};
}

std::unique_ptr<cmdline::Command> newCheckCommand(CLI& cli) {
  // The options live in a shared_ptr captured by the action, so the field pointers given to the
  // flag set stay valid as long as the command keeps its action.
  auto opts = std::make_shared<CheckOptions>(CheckOptions{cli});
  auto cmd = std::make_unique<cmdline::Command>("check", "Verify repository integrity",
                                                std::string(kCheckLong));
  cmd->setExample(std::string(kCheckExample));
  cmdline::FlagSet& flags = cmd->flags();
  flags.boolVar(&opts->ReadData, "read-data", "", false, "Read and verify all data blobs (slower)");
  flags.stringVar(&opts->ReadDataSubset, "read-data-subset", "", "",
                  "Read n% of data blobs (e.g., \"5%\", \"100M\")");
  cmd->setAction([opts](cmdline::Command&, const cmdline::Args&) { return runCheck(*opts); });
  return cmd;
}

std::unique_ptr<cmdline::Command> newForgetCommand(CLI& cli) {
  auto opts = std::make_shared<ForgetOptions>(ForgetOptions{cli});
  auto cmd = std::make_unique<cmdline::Command>("forget", "Remove old snapshots",
                                                std::string(kForgetLong));
  cmd->setExample(std::string(kForgetExample));
  cmdline::FlagSet& flags = cmd->flags();
  flags.intVar(&opts->KeepLast, "keep-last", "", 0, "Keep last n snapshots");
  flags.intVar(&opts->KeepDaily, "keep-daily", "", 0, "Keep n daily snapshots");
  flags.intVar(&opts->KeepWeekly, "keep-weekly", "", 0, "Keep n weekly snapshots");
  flags.intVar(&opts->KeepMonthly, "keep-monthly", "", 0, "Keep n monthly snapshots");
  flags.intVar(&opts->KeepYearly, "keep-yearly", "", 0, "Keep n yearly snapshots");
  flags.stringListVar(&opts->KeepTag, "keep-tag", "", {}, "Never remove snapshots with this tag");
  flags.boolVar(&opts->Prune, "prune", "", false,
                "Actually remove data (not just snapshot metadata)");
  // -n is the short form of --dry-run; the other flags have none.
  flags.boolVar(&opts->DryRun, "dry-run", "n", false,
                "Show what would be removed without doing it");
  flags.boolVar(&opts->Compact, "compact", "", false, "Reclaim space after forgetting (slower)");
  cmd->setAction([opts](cmdline::Command&, const cmdline::Args&) { return runForget(*opts); });
  return cmd;
}

std::unique_ptr<cmdline::Command> newUnlockCommand(CLI& cli) {
  auto opts = std::make_shared<UnlockOptions>(UnlockOptions{cli});
  auto cmd = std::make_unique<cmdline::Command>("unlock", "Remove stale repository locks",
                                                std::string(kUnlockLong));
  cmd->setExample(std::string(kUnlockExample));
  cmd->flags().boolVar(&opts->Force, "force", "", false, "Remove all locks without confirmation");
  cmd->setAction([opts](cmdline::Command&, const cmdline::Args&) { return runUnlock(*opts); });
  return cmd;
}

}  // namespace

void addForgetCommand(CLI& cli, cmdline::Command& root) { root.addCommand(newForgetCommand(cli)); }

void addCheckCommand(CLI& cli, cmdline::Command& root) { root.addCommand(newCheckCommand(cli)); }

void addUnlockCommand(CLI& cli, cmdline::Command& root) { root.addCommand(newUnlockCommand(cli)); }

}  // namespace stashwick::cli
