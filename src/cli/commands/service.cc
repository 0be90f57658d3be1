// `stashwick service`: registers the backend daemon with the system's service manager.
// The daemon executable carries the registration logic for each init system; these
// commands forward the action to it on the user's terminal and report how it ended.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "cli/commands/commands.h"
#include "cli/commands/daemon.h"
#include "cmdline/command.h"
#include "output/renderer.h"
#include "sys/spawn.h"

namespace stashwick::cli {

namespace {

// Runs `stashwick-backend service <action>` (plus "--system" when `system` is set) on our
// terminal and waits for it.
Status runServiceAction(CLI& cli, const std::string& action, bool system) {
  Renderer& r = cli.renderer();
  std::string binary = findBackendBinary(cli);
  // An empty result means no backend executable was found; the user gets install guidance and
  // nothing is spawned.
  if (binary.empty()) {
    r.Error("Backend binary not found");
    r.Info("Ensure stashwick-backend is installed and in your PATH.");
    r.Info("Install locations: /usr/local/bin/, /usr/bin/, or in the same directory as this CLI.");
    return fail("stashwick-backend not found");
  }

  // The first element is the located executable, followed by `service`, the action and, for
  // install only, `--system`.
  std::vector<std::string> argv = {binary, "service", action};
  if (system) argv.push_back("--system");
  // Our own lines must be out before the installer starts talking on the same terminal.
  r.writer().flush();
  r.errWriter().flush();
  // The child shares this terminal, so its prompts and messages reach the user directly, and the
  // call waits until the child exits.
  auto ended = sys::runOnTerminal(sys::Command{std::move(argv), std::nullopt});
  // There are two kinds of failure: the process could not be run at all, or it ran and exited
  // unsuccessfully. The second reports the code, for example "service stop failed (exit code 1)".
  if (!ended) return wrap("service " + action + " failed", ended.error());
  if (!ended->success()) {
    return fail("service " + action + " failed (exit code " + std::to_string(ended->code) + ")");
  }
  return {};
}

// Builds a subcommand that forwards its own name as the action and never adds --system. `cli` is
// captured by reference, so the CLI must outlive the command tree; `action` is copied because the
// caller's string may be a temporary.
std::unique_ptr<cmdline::Command> newActionCommand(CLI& cli, const std::string& action,
                                                   std::string shortHelp,
                                                   std::string longHelp = {}) {
  auto cmd = std::make_unique<cmdline::Command>(action, std::move(shortHelp), std::move(longHelp));
  cmd->setAction([&cli, action](cmdline::Command&, const cmdline::Args&) {
    return runServiceAction(cli, action, false);
  });
  return cmd;
}

// The group has no action of its own; each subcommand forwards one action to the backend
// executable.
std::unique_ptr<cmdline::Command> newServiceCommand(CLI& cli) {
  auto group = std::make_unique<cmdline::Command>(
      "service", "Manage the backend system service",
      "Install, remove, and control the Quillmoor backend as a system service.\n"
      "\n"
      "When installed as a service, the backend starts automatically on boot (or login\n"
      "for user-level services) and restarts if it crashes. This is the recommended way\n"
      "to run the backend for unattended backups.\n"
      "\n"
      "Supported init systems:\n"
      "  - systemd  (most Linux distributions)\n"
      "  - OpenRC   (Alpine Linux, Gentoo)\n"
      "  - launchd  (macOS)\n"
      "  - Windows  (Task Scheduler / Windows Service)\n"
      "\n"
      "The init system is detected automatically.");
  group->setExample(
      "  # Install as user service (no root required)\n"
      "  stashwick service install\n"
      "\n"
      "  # Install as system service (requires root/admin)\n"
      "  sudo stashwick service install --system\n"
      "\n"
      "  # Check if the service is installed and running\n"
      "  stashwick service status\n"
      "\n"
      "  # Uninstall the service\n"
      "  stashwick service uninstall");

  // The flag's storage is a shared bool owned by the install action. Parsing writes it, and the
  // action reads it later, after this function has returned.
  auto system = std::make_shared<bool>(false);
  auto install = std::make_unique<cmdline::Command>(
      "install", "Install the backend as a system service",
      "Install the Quillmoor backend as a persistent system service.\n"
      "\n"
      "By default, installs as a user-level service that does not require root\n"
      "or administrator privileges. Use --system to install system-wide.\n"
      "\n"
      "User-level services:\n"
      "  - systemd: runs via systemd --user with loginctl linger enabled\n"
      "  - launchd: installs as a LaunchAgent in ~/Library/LaunchAgents\n"
      "  - Windows: creates a Task Scheduler task that runs at logon\n"
      "\n"
      "System-level services (--system, requires root/admin):\n"
      "  - systemd: installs in /etc/systemd/system/\n"
      "  - launchd: installs in /Library/LaunchDaemons/\n"
      "  - OpenRC:  installs in /etc/init.d/\n"
      "  - Windows: registers as a Windows Service");
  install->flags().boolVar(system.get(), "system", "", false,
                           "Install as system-level service (requires root/admin)");
  install->setAction([&cli, system](cmdline::Command&, const cmdline::Args&) {
    return runServiceAction(cli, "install", *system);
  });
  group->addCommand(std::move(install));

  // Uninstall, start, stop, restart and status take no --system flag, so they always run the
  // backend's plain `service <action>` form.
  group->addCommand(
      newActionCommand(cli, "uninstall", "Remove the backend system service",
                       "Stop, disable, and remove the Quillmoor backend service.\n"
                       "\n"
                       "This does not remove the backend binary, configuration, or backup data.\n"
                       "Only the service registration is removed."));
  group->addCommand(newActionCommand(cli, "start", "Start the backend service"));
  group->addCommand(newActionCommand(cli, "stop", "Stop the backend service"));
  group->addCommand(newActionCommand(cli, "restart", "Restart the backend service"));
  group->addCommand(newActionCommand(cli, "status", "Show backend service status"));
  return group;
}

}  // namespace

// Attaches the whole service group, with its six subcommands, under the root command.
void addServiceCommand(CLI& cli, cmdline::Command& root) {
  root.addCommand(newServiceCommand(cli));
}

}  // namespace stashwick::cli
