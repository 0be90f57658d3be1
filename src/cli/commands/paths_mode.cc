// `stashwick paths` and `stashwick mode`: the backup paths and the operating mode,
// both held by the daemon. Paths are normalised here; the daemon validates them.

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/cli.h"
#include "cli/commands/commands.h"
#include "cli/helpers.h"
#include "client/client.h"
#include "cmdline/command.h"
#include "output/format.h"
#include "output/renderer.h"

namespace stashwick::cli {

namespace {

// What the user must type to switch to advanced mode.
constexpr std::string_view kAdvancedModeAcknowledgement = "I understand";

// Filled by the --yes flag of `mode advanced`; the request sent still says acknowledge true either
// way.
struct ModeAdvancedOptions {
  CLI& cli;
  bool Yes = false;  // skip the typed acknowledgement
};

constexpr std::string_view kPathsLong =
    "View and manage directories to be backed up.\n"
    "\n"
    "Add or remove directories from your backup configuration.\n"
    "Each path must be an existing directory.";
constexpr std::string_view kPathsExample =
    "  # List current backup paths\n"
    "  stashwick paths\n"
    "\n"
    "  # Add a path\n"
    "  stashwick paths add ~/Documents\n"
    "\n"
    "  # Remove a path\n"
    "  stashwick paths remove ~/Downloads";
constexpr std::string_view kPathsAddLong =
    "Add a directory to be backed up.\n"
    "\n"
    "The path must exist and be a directory.";
constexpr std::string_view kPathsAddExample =
    "  # Add Documents folder\n"
    "  stashwick paths add ~/Documents\n"
    "\n"
    "  # Add with absolute path\n"
    "  stashwick paths add /home/user/projects";
constexpr std::string_view kPathsRemoveLong =
    "Remove a directory from the backup configuration.\n"
    "\n"
    "This does not delete any existing backups of the directory.";
constexpr std::string_view kPathsRemoveExample =
    "  # Remove Downloads folder\n"
    "  stashwick paths remove ~/Downloads";

constexpr std::string_view kModeLong =
    "View or switch between simple and advanced operating modes.\n"
    "\n"
    "Simple mode (default):\n"
    "  - Automatic retention: keeps every snapshot of the last 24 hours, then\n"
    "    snapshots for 7 days, 4 weeks, 12 months, 10 years\n"
    "  - Automatic pruning after each backup\n"
    "  - Simplified commands\n"
    "  - Best for most users\n"
    "\n"
    "Advanced mode:\n"
    "  - Manual retention management ('stashwick forget', 'stashwick forget --prune')\n"
    "  - Repository checks with 'stashwick check'\n"
    "  - No automatic pruning\n"
    "  - For users who need fine-grained control";
constexpr std::string_view kModeExample =
    "  # Show current mode\n"
    "  stashwick mode\n"
    "\n"
    "  # Switch to advanced mode\n"
    "  stashwick mode advanced\n"
    "\n"
    "  # Switch to simple mode\n"
    "  stashwick mode simple";
constexpr std::string_view kModeSimpleLong =
    "Switch to simple mode with automatic retention and pruning.\n"
    "\n"
    "Simple mode provides:\n"
    "  - Automatic retention: keeps every snapshot of the last 24 hours, then\n"
    "    snapshots for 7 days, 4 weeks, 12 months, 10 years\n"
    "  - Automatic pruning after each backup\n"
    "  - Simplified commands optimized for common use cases";
constexpr std::string_view kModeAdvancedLong =
    "Switch to advanced mode for manual control.\n"
    "\n"
    "Advanced mode provides:\n"
    "  - Manual retention management (you control when to prune)\n"
    "  - 'stashwick forget' and 'stashwick forget --prune' run restic's forget and\n"
    "    prune on the daemon; 'stashwick check' runs restic's check\n"
    "  - No automatic pruning\n"
    "\n"
    "WARNING: In advanced mode, you are responsible for managing snapshot\n"
    "retention. Without regular pruning, storage usage will grow indefinitely.";

// The argument of `paths add`/`paths remove` as the daemon gets it: "~/"
// expanded, made absolute against the working directory, cleaned lexically.
Result<std::string> backupPathArgument(CLI& cli, std::string_view argument) {
  // Only local normalisation happens here; existence and type are left to the daemon, and any
  // failure is wrapped as "invalid path".
  auto path = cli.absolutePath(argument);
  if (!path) return wrap("invalid path", path.error());
  return path;
}

// "✓", or "✗ (not found)", "✗ (not a directory)", "✗ (<access error>)".
std::string pathVerdict(const api::PathInfo& info) {
  // The tests run in order, so a missing path reports only "not found" even when an access error
  // is also set.
  if (!info.exists) return "✗ (not found)";
  if (!info.isDir) return "✗ (not a directory)";
  // The access error is shown as the daemon wrote it, e.g. "permission denied" gives "✗
  // (permission denied)".
  if (!info.accessError.empty()) return "✗ (" + info.accessError + ")";
  return "✓";
}

std::string modeDisplayName(std::string_view mode) {
  // Any mode other than "advanced", including an empty or unknown one, is shown as Simple.
  return mode == "advanced" ? "Advanced" : "Simple";
}

// The same check before every command here.
Status requireDaemon(CLI& cli) { return cli.requireBackend(BackendHint::kShort); }

// The daemon's reply already carries each path's existence, type, size, file count and access
// error; nothing here touches the file system.
void printPaths(CLI& cli, const api::PathsResponse& paths) {
  Renderer& r = cli.renderer();
  r.Heading("Backup Paths");
  cli.printLine();
  // The daemon's count decides, not the length of the list.
  if (paths.totalPaths == 0) {
    r.Info("No backup paths configured");
    cli.printLine();
    r.Info("Add paths with: stashwick paths add <directory>");
    return;
  }
  // Each entry gets its verdict and path; the total comes from the daemon's count, not from this
  // loop.
  for (const auto& info : paths.paths) {
    cli.printLine("  " + pathVerdict(info) + " " + info.path);
    // Size and file count appear only for existing directories with a positive size, so an empty
    // directory gets just its verdict line.
    if (info.exists && info.isDir && info.sizeBytes > 0) {
      cli.printLine("      Size: " + formatSize(info.sizeBytes) +
                    ", Files: " + std::to_string(info.fileCount));
    }
  }
  cli.printLine();
  r.KeyValue("Total paths", std::to_string(paths.totalPaths));
}

// Lays out the daemon's mode reply: display name, description, any features, then a hint naming
// the other mode's command.
void printMode(CLI& cli, const api::ModeResponse& mode) {
  Renderer& r = cli.renderer();
  r.Heading("Operating Mode");
  cli.printLine();
  r.KeyValue("Current mode", modeDisplayName(mode.mode));
  cli.printLine();
  r.Info(mode.description);
  cli.printLine();
  // The Features heading is left out when the daemon lists none.
  if (!mode.features.empty()) {
    r.Section("Features");
    for (const auto& feature : mode.features) cli.printLine("  • " + feature);
  }
  cli.printLine();
  // Only "simple" gets the hint toward advanced; any other value, unknown ones included, gets the
  // hint toward simple.
  if (mode.mode == "simple") {
    r.Info("Switch to advanced mode: stashwick mode advanced");
  } else {
    r.Info("Switch to simple mode: stashwick mode simple");
  }
}

// Shows what advanced mode asks of the user and reads the typed
// acknowledgement. False when the answer was anything else.
Result<bool> acknowledgeAdvancedMode(CLI& cli) {
  Renderer& r = cli.renderer();
  r.Heading("Warning: Switching to Advanced Mode");
  cli.printLine();
  r.Info("In advanced mode, you are responsible for:");
  cli.printLine("  • Running 'stashwick forget' to manage retention");
  cli.printLine("  • Running 'stashwick check' to verify repository health");
  cli.printLine("  • Monitoring storage usage");
  cli.printLine();
  r.Info("Without regular pruning, storage usage will grow indefinitely.");
  cli.printLine();
  // The prompt goes straight to the writer and is flushed so it shows before Input waits; Input
  // itself gets an empty label.
  r.writer() << "Type '" << kAdvancedModeAcknowledgement << "' to confirm: " << std::flush;
  auto answer = cli.prompter().Input("");
  // A read failure is an error, distinct from a wrong phrase, which returns false and lets the
  // caller report the cancellation.
  if (!answer) return wrap("failed to read input", answer.error());
  // The answer must equal the phrase exactly as Input returns it: "i understand" differs in case
  // and counts as a refusal, not an error.
  return *answer == kAdvancedModeAcknowledgement;
}

Status runPathsList(CLI& cli) {
  if (auto ok = requireDaemon(cli); !ok) return ok;
  Context ctx = cli.GetContext();
  auto paths = cli.client().ListPaths(ctx);
  if (!paths) return wrap("failed to get paths", paths.error());
  // Output receives the daemon's reply together with a callback; printPaths runs inside that
  // callback.
  cli.renderer().Output(*paths, [&] { printPaths(cli, *paths); });
  return {};
}

Status runPathsAdd(CLI& cli, std::string_view path) {
  // The argument is normalised before the daemon is checked, so a bad path fails without
  // contacting it; the new total comes from the daemon's reply.
  auto normalized = backupPathArgument(cli, path);
  if (!normalized) return fail(normalized.error());
  if (auto ok = requireDaemon(cli); !ok) return ok;
  Context ctx = cli.GetContext();
  auto paths = cli.client().AddPath(ctx, *normalized);
  if (!paths) return wrap("failed to add path", paths.error());
  Renderer& r = cli.renderer();
  // The success line shows the normalised path, so "~/Documents" appears in its absolute form.
  r.Success("Added: " + *normalized);
  r.KeyValue("Total paths", std::to_string(paths->totalPaths));
  return {};
}

Status runPathsRemove(CLI& cli, std::string_view path) {
  // Removal uses the same normalisation as add, so "~/Downloads" and its absolute form name the
  // same entry when given from the same working directory.
  auto normalized = backupPathArgument(cli, path);
  if (!normalized) return fail(normalized.error());
  if (auto ok = requireDaemon(cli); !ok) return ok;
  Context ctx = cli.GetContext();
  auto paths = cli.client().RemovePath(ctx, *normalized);
  if (!paths) return wrap("failed to remove path", paths.error());
  Renderer& r = cli.renderer();
  r.Success("Removed: " + *normalized);
  r.KeyValue("Total paths", std::to_string(paths->totalPaths));
  return {};
}

Status runModeShow(CLI& cli) {
  if (auto ok = requireDaemon(cli); !ok) return ok;
  Context ctx = cli.GetContext();
  auto mode = cli.client().GetMode(ctx);
  if (!mode) return wrap("failed to get mode", mode.error());
  cli.renderer().Output(*mode, [&] { printMode(cli, *mode); });
  return {};
}

// Reached only from `mode simple`; the success line names the mode the daemon reports back, not
// the one requested.
Status runModeSwitch(CLI& cli, std::string_view mode) {
  if (auto ok = requireDaemon(cli); !ok) return ok;
  Context ctx = cli.GetContext();
  // Only advanced mode needs the user's explicit acknowledgement.
  auto answer = cli.client().SwitchMode(
      ctx, api::ModeUpdateRequest{.mode = std::string(mode), .acknowledge = mode != "advanced"});
  if (!answer) return wrap("failed to switch mode", answer.error());
  Renderer& r = cli.renderer();
  r.Success("Switched to " + modeDisplayName(answer->mode) + " mode");
  cli.printLine();
  r.Info(answer->description);
  return {};
}

Status runModeSwitchAdvanced(ModeAdvancedOptions& opts) {
  CLI& cli = opts.cli;
  Renderer& r = cli.renderer();
  // The daemon is checked before the warning, so an unreachable daemon fails without asking
  // anything.
  if (auto ok = requireDaemon(cli); !ok) return ok;
  if (!opts.Yes) {
    auto acknowledged = acknowledgeAdvancedMode(cli);
    if (!acknowledged) return fail(acknowledged.error());
    // A wrong phrase prints a cancellation and returns a failure, so the refusal is not reported
    // as success.
    if (!*acknowledged) {
      r.Error("Mode switch cancelled");
      return fail("confirmation not provided");
    }
  }
  // A fresh deadline: the user may have taken a while to answer.
  Context ctx = cli.GetContext();
  auto answer =
      cli.client().SwitchMode(ctx, api::ModeUpdateRequest{.mode = "advanced", .acknowledge = true});
  if (!answer) return wrap("failed to switch mode", answer.error());
  r.Success("Switched to Advanced mode");
  cli.printLine();
  r.Info(answer->description);
  return {};
}

// Bare `paths` lists; add and remove each take exactly one path. The actions hold cli by
// reference, so the CLI must outlive the tree.
std::unique_ptr<cmdline::Command> newPathsCommand(CLI& cli) {
  auto paths =
      std::make_unique<cmdline::Command>("paths", "Manage backup paths", std::string(kPathsLong));
  paths->setExample(std::string(kPathsExample));
  paths->setAction([&cli](cmdline::Command&, const cmdline::Args&) { return runPathsList(cli); });

  auto add = std::make_unique<cmdline::Command>("add <path>", "Add a backup path",
                                                std::string(kPathsAddLong));
  add->setExample(std::string(kPathsAddExample));
  add->setArgs(cmdline::ArgRule::exactly(1));
  add->setAction(
      [&cli](cmdline::Command&, const cmdline::Args& args) { return runPathsAdd(cli, args[0]); });
  paths->addCommand(std::move(add));

  auto remove = std::make_unique<cmdline::Command>("remove <path>", "Remove a backup path",
                                                   std::string(kPathsRemoveLong));
  remove->setExample(std::string(kPathsRemoveExample));
  remove->setArgs(cmdline::ArgRule::exactly(1));
  remove->setAction([&cli](cmdline::Command&, const cmdline::Args& args) {
    return runPathsRemove(cli, args[0]);
  });
  paths->addCommand(std::move(remove));
  return paths;
}

std::unique_ptr<cmdline::Command> newModeAdvancedCommand(CLI& cli) {
  // As for the maintenance commands, the options sit in a shared_ptr kept alive by the action, so
  // the --yes pointer stays valid.
  auto opts = std::make_shared<ModeAdvancedOptions>(ModeAdvancedOptions{cli});
  auto cmd = std::make_unique<cmdline::Command>("advanced", "Switch to advanced mode",
                                                std::string(kModeAdvancedLong));
  // --yes skips only the typed phrase; the daemon check and the request still run.
  cmd->flags().boolVar(&opts->Yes, "yes", "", false,
                       "Skip confirmation prompt (for automated testing)");
  cmd->setAction(
      [opts](cmdline::Command&, const cmdline::Args&) { return runModeSwitchAdvanced(*opts); });
  return cmd;
}

// Bare `mode` shows the current mode; simple is built inline, while advanced comes from its own
// builder for the --yes flag.
std::unique_ptr<cmdline::Command> newModeCommand(CLI& cli) {
  auto mode = std::make_unique<cmdline::Command>("mode", "View or change operating mode",
                                                 std::string(kModeLong));
  mode->setExample(std::string(kModeExample));
  mode->setAction([&cli](cmdline::Command&, const cmdline::Args&) { return runModeShow(cli); });

  auto simple = std::make_unique<cmdline::Command>("simple", "Switch to simple mode",
                                                   std::string(kModeSimpleLong));
  // The simple subcommand takes no flags and always sends the fixed mode "simple".
  simple->setAction(
      [&cli](cmdline::Command&, const cmdline::Args&) { return runModeSwitch(cli, "simple"); });
  mode->addCommand(std::move(simple));
  mode->addCommand(newModeAdvancedCommand(cli));
  return mode;
}

}  // namespace

void addPathsCommand(CLI& cli, cmdline::Command& root) { root.addCommand(newPathsCommand(cli)); }

void addModeCommand(CLI& cli, cmdline::Command& root) { root.addCommand(newModeCommand(cli)); }

}  // namespace stashwick::cli
