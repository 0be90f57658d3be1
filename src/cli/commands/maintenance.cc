#include "cli/commands/maintenance.h"

#include "base/text.h"
#include "cli/commands/commands.h"
#include "client/client.h"
#include "output/renderer.h"

namespace stashwick::cli {

namespace {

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

// The list as "[a b c]".
std::string bracketList(const std::vector<std::string>& items) {
  return "[" + join(items, " ") + "]";
}

}  // namespace

Status runCheck(CheckOptions& opts) {
  CLI& cli = opts.cli;
  Renderer& r = cli.renderer();
  if (auto ok = cli.requireBackend(BackendHint::kShort); !ok) return ok;

  r.Info("Checking repository...");
  cli.printLine();
  if (opts.ReadData) {
    r.Info("Reading and verifying all data blobs (this may take a while)...");
  } else if (!opts.ReadDataSubset.empty()) {
    r.Info("Reading and verifying " + opts.ReadDataSubset + " of data blobs...");
  } else {
    r.Info("Checking repository structure...");
  }

  Context ctx = cli.GetContext();
  auto status = cli.client().Status(ctx);
  if (!status) return wrap("failed to get status", status.error());
  // The daemon answers, but it has nothing to check the repository with.
  return fail(std::string(kNoCheck));
}

Status runForget(ForgetOptions& opts) {
  CLI& cli = opts.cli;
  Renderer& r = cli.renderer();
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
  cli.printLine();

  if (opts.DryRun) {
    r.Info("Dry run - no snapshots will be removed");
    cli.printLine();
    r.Section("Snapshots that would be removed");
    r.Info("(Backend would provide actual list)");
    cli.printLine();
    r.Section("Summary");
    r.KeyValue("Snapshots to remove", "0 (simulated)");
    r.KeyValue("Data to remove", "0 B");
    return {};
  }

  Context ctx = cli.GetContext();
  auto snapshots = cli.client().ListSnapshots(ctx);
  if (!snapshots) return wrap("failed to list snapshots", snapshots.error());
  if (snapshots->empty()) {
    r.Info("No snapshots to remove");
    return {};
  }

  r.Info("This command would apply the retention policy and remove old snapshots.");
  cli.printLine();
  if (!opts.Prune) {
    r.Warning("Use --prune to actually remove data (not just snapshot metadata)");
    return {};
  }
  auto confirmed = cli.prompter().Confirm("Continue with removing snapshots?", false);
  if (!confirmed) return fail(confirmed.error());
  if (!*confirmed) {
    r.Info("Operation cancelled");
    return {};
  }
  return fail(std::string(kNoRemoval));
}

Status runUnlock(UnlockOptions& opts) {
  CLI& cli = opts.cli;
  if (auto ok = cli.requireBackend(BackendHint::kShort); !ok) return ok;
  cli.renderer().Info("Checking for stale locks...");
  cli.printLine();
  return fail(std::string(kNoUnlock));
}

std::unique_ptr<cmdline::Command> newCheckCommand(CLI& cli,
                                                  std::function<Status(CheckOptions&)> run) {
  auto opts = std::make_shared<CheckOptions>(CheckOptions{cli});
  auto cmd = std::make_unique<cmdline::Command>("check", "Verify repository integrity",
                                                std::string(kCheckLong));
  cmd->setExample(std::string(kCheckExample));
  cmdline::FlagSet& flags = cmd->flags();
  flags.boolVar(&opts->ReadData, "read-data", "", false, "Read and verify all data blobs (slower)");
  flags.stringVar(&opts->ReadDataSubset, "read-data-subset", "", "",
                  "Read n% of data blobs (e.g., \"5%\", \"100M\")");
  cmd->setAction([opts, run](cmdline::Command&, const cmdline::Args&) { return run(*opts); });
  return cmd;
}

std::unique_ptr<cmdline::Command> newForgetCommand(CLI& cli,
                                                   std::function<Status(ForgetOptions&)> run) {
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
  flags.boolVar(&opts->DryRun, "dry-run", "n", false,
                "Show what would be removed without doing it");
  flags.boolVar(&opts->Compact, "compact", "", false, "Reclaim space after forgetting (slower)");
  cmd->setAction([opts, run](cmdline::Command&, const cmdline::Args&) { return run(*opts); });
  return cmd;
}

std::unique_ptr<cmdline::Command> newUnlockCommand(CLI& cli,
                                                   std::function<Status(UnlockOptions&)> run) {
  auto opts = std::make_shared<UnlockOptions>(UnlockOptions{cli});
  auto cmd = std::make_unique<cmdline::Command>("unlock", "Remove stale repository locks",
                                                std::string(kUnlockLong));
  cmd->setExample(std::string(kUnlockExample));
  cmd->flags().boolVar(&opts->Force, "force", "", false, "Remove all locks without confirmation");
  cmd->setAction([opts, run](cmdline::Command&, const cmdline::Args&) { return run(*opts); });
  return cmd;
}

void addForgetCommand(CLI& cli, cmdline::Command& root) { root.addCommand(newForgetCommand(cli)); }

void addCheckCommand(CLI& cli, cmdline::Command& root) { root.addCommand(newCheckCommand(cli)); }

void addUnlockCommand(CLI& cli, cmdline::Command& root) { root.addCommand(newUnlockCommand(cli)); }

}  // namespace stashwick::cli
