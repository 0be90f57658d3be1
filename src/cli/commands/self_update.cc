// `stashwick self-update`: shows or sets the daemon's automatic-update preference, and
// installs the newest command-line release that the daemon fetched and verified, by
// replacing this program's executable in one atomic step.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/records.h"
#include "cli/cli.h"
#include "cli/commands/commands.h"
#include "cli/helpers.h"
#include "client/client.h"
#include "cmdline/command.h"
#include "output/renderer.h"
#include "sys/executable.h"
#include "sys/files.h"
#include "sys/sha256.h"

namespace stashwick::cli {

namespace {

struct SelfUpdateOptions {
  CLI& cli;
  bool Check = false;          // --check: report only
  bool IncludeDaemon = false;  // --include-daemon: let the daemon install its own update
  bool ShowStatus = false;     // --status: show the preference
  std::string Auto;            // --auto: "on"/"off" (and yes/no, true/false)
};

constexpr std::string_view kSelfUpdateLong =
    "Update the Quillmoor client to the latest signed release.\n"
    "\n"
    "The CLI cannot reach the public update host directly. It delegates the\n"
    "fetch to the backend daemon, which downloads the new binary through the\n"
    "existing Tor circuit and verifies its signature against the embedded\n"
    "public key before streaming bytes back. The CLI then atomically replaces\n"
    "its own executable on disk.\n"
    "\n"
    "Use --check to inspect availability without installing. Use\n"
    "--auto=on|off to opt in or out of automatic updates (the daemon honours\n"
    "this for the backend; the desktop frontend reads the same flag).";
constexpr std::string_view kSelfUpdateExample =
    "  # Check whether an update is available\n"
    "  stashwick self-update --check\n"
    "\n"
    "  # Install the latest CLI release\n"
    "  stashwick self-update\n"
    "\n"
    "  # Disable automatic updates (warning: future server protocol changes\n"
    "  # may break the client until you manually update)\n"
    "  stashwick self-update --auto=off";

// The release artifact of the command line, as the daemon names it.
constexpr std::string_view kCLIArtifact = "cli";

std::string enabledText(bool enabled) { return enabled ? "enabled" : "disabled"; }

// A daemon that cannot be reached at all gets one plain instruction.
Error daemonError(const Error& error) {
  if (isConnectionError(error)) {
    return Error("cannot reach the backend daemon — start it with `stashwick daemon start`",
                 ErrorKind::kBackendNotRunning);
  }
  return error;
}

std::optional<bool> parseAutoValue(std::string_view value) {
  if (value == "on" || value == "yes" || value == "true") return true;
  if (value == "off" || value == "no" || value == "false") return false;
  return std::nullopt;
}

Status showAutoUpdate(CLI& cli, const Context& ctx) {
  auto config = cli.client().GetUpdateConfig(ctx);
  if (!config) return fail(daemonError(config.error()));
  Renderer& r = cli.renderer();
  r.KeyValue("Auto-update", enabledText(config->autoUpdate));
  r.KeyValue("Channel", config->channel);
  return {};
}

Status setAutoUpdate(CLI& cli, const Context& ctx, bool enabled) {
  auto config = cli.client().SetAutoUpdate(ctx, enabled);
  if (!config) return fail(daemonError(config.error()));
  Renderer& r = cli.renderer();
  // What the daemon now reports, not what was asked for.
  r.Success("Auto-update set to " + enabledText(config->autoUpdate));
  if (!config->autoUpdate) {
    cli.printLine();
    r.Warning("Automatic updates are now disabled.");
    r.Info("Older clients may eventually be rejected by the server when the protocol changes.");
    r.Info("Run `stashwick self-update` periodically to stay on a supported version.");
  }
  return {};
}

void printUpdateState(Renderer& r, const api::UpdateState& state) {
  r.KeyValue("Current version", state.currentVersion);
  if (!state.latestVersion.empty()) r.KeyValue("Latest version", state.latestVersion);
  r.KeyValue("Channel", state.channel);
  r.KeyValue("Auto-update", enabledText(state.autoUpdate));
  if (!state.lastError.empty()) r.Warning("Last check error: " + state.lastError);
}

// The running program's executable with every symbolic link resolved, so that a link to it
// keeps pointing at the new version.
Result<std::string> runningExecutable() {
  auto located = sys::currentExecutable();
  if (!located) return wrap("locating CLI executable", located.error());
  auto resolved = sys::resolveSymlinks(*located);
  if (!resolved) return wrap("resolving CLI executable", resolved.error());
  return resolved;
}

Status checkAndInstall(SelfUpdateOptions& opts, const Context& ctx) {
  CLI& cli = opts.cli;
  Renderer& r = cli.renderer();
  auto state = cli.client().CheckForUpdates(ctx, opts.IncludeDaemon);
  if (!state) return fail(daemonError(state.error()));
  printUpdateState(r, *state);

  if (!state->updateAvailable) {
    r.Success("CLI is already up to date.");
    return {};
  }
  if (opts.Check) {
    r.Info("A newer release (" + state->latestVersion + ") is available.");
    if (!state->releaseNotesUrl.empty()) r.KeyValue("Release notes", state->releaseNotesUrl);
    r.Info("Run `stashwick self-update` to install it.");
    return {};
  }

  r.Info("Downloading CLI " + state->latestVersion + " through Tor...");
  auto binary = cli.client().FetchUpdateBinary(ctx, kCLIArtifact);
  if (!binary) return fail(daemonError(binary.error()));
  // The daemon checked the release's signature; this catches damage on the way here.
  if (sys::sha256Hex(binary->data) != binary->sha256) {
    return fail(
        "downloaded bytes did not match the daemon's verified SHA256 (transport corruption?)");
  }
  // An empty file in place of the program would leave the user without a working CLI.
  if (binary->data.empty()) return fail("the daemon sent an empty CLI release");

  auto executable = runningExecutable();
  if (!executable) return fail(executable.error());
  if (auto replaced = sys::atomicReplace(*executable, binary->data); !replaced) {
    return wrap("replacing " + *executable, replaced.error());
  }
  r.Success("Installed CLI " + state->latestVersion + " at " + *executable);
  return {};
}

Status runSelfUpdate(SelfUpdateOptions& opts) {
  CLI& cli = opts.cli;
  if (opts.ShowStatus) {
    Context ctx = cli.GetContext();
    return showAutoUpdate(cli, ctx);
  }
  if (!opts.Auto.empty()) {
    // Checked before anything is sent.
    std::optional<bool> enabled = parseAutoValue(opts.Auto);
    if (!enabled) return fail("--auto must be one of: on, off");
    Context ctx = cli.GetContext();
    return setAutoUpdate(cli, ctx, *enabled);
  }
  Context ctx = cli.GetContext();
  return checkAndInstall(opts, ctx);
}

std::unique_ptr<cmdline::Command> newSelfUpdateCommand(CLI& cli) {
  auto opts = std::make_shared<SelfUpdateOptions>(SelfUpdateOptions{cli});
  auto cmd = std::make_unique<cmdline::Command>(
      "self-update", "Update the Quillmoor CLI to the latest signed release",
      std::string(kSelfUpdateLong));
  cmd->setExample(std::string(kSelfUpdateExample));
  cmdline::FlagSet& flags = cmd->flags();
  flags.boolVar(&opts->Check, "check", "", false, "Only check for updates; do not install");
  flags.boolVar(&opts->IncludeDaemon, "include-daemon", "", false,
                "Also apply backend daemon update if available");
  flags.boolVar(&opts->ShowStatus, "status", "", false,
                "Show current auto-update setting and exit");
  flags.stringVar(&opts->Auto, "auto", "", "", "Set automatic-update preference: on or off");
  cmd->setAction([opts](cmdline::Command&, const cmdline::Args&) { return runSelfUpdate(*opts); });
  return cmd;
}

}  // namespace

void addSelfUpdateCommand(CLI& cli, cmdline::Command& root) {
  root.addCommand(newSelfUpdateCommand(cli));
}

}  // namespace stashwick::cli
