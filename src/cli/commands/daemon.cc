/*
 * Runs the `daemon` subcommands against a backend process that is tracked only through files in
 * the configuration directory: daemon.pid holds its number and logs/backend.log receives its
 * output. Start finds the executable, then either runs it in the foreground on this terminal or
 * spawns it detached with the log as its output and records the PID. Stop, status and the running
 * check read the PID file and trust the number only when that process runs the daemon executable.
 * Status also queries the daemon's API for its version and connections, and logs prints the log's
 * tail or follows the file.
 */
#include "cli/commands/daemon.h"

#include <signal.h>

#include <utility>

#include "api/records.h"
#include "cli/commands/commands.h"
#include "client/client.h"
#include "output/renderer.h"
#include "output/visible.h"
#include "sys/executable.h"
#include "sys/files.h"
#include "sys/last_lines.h"
#include "sys/pid_file.h"
#include "sys/process.h"
#include "sys/spawn.h"

namespace stashwick::cli {

namespace {

// The number of trailing log lines that `daemon logs` prints when --follow is not given.
constexpr size_t kLogTailLines = 50;

std::string logDirectory(CLI& cli) { return cli.configManager().GetConfigDir() + "/logs"; }

// A PID file may outlive its daemon, and the number may since belong to another program;
// only a process running the daemon executable counts as ours.
bool isOurDaemon(pid_t pid) { return sys::isOurProcess(pid, std::string(kBackendBinaryName)); }

}  // namespace

// The PATH search runs first, so a copy found there wins over the fixed paths and over the file
// beside the command line. Each later candidate must itself be an executable file, and an empty
// string means no candidate qualified.
std::string findBackendBinary(const BackendSearch& search) {
  if (auto found = sys::findExecutable(kBackendBinaryName, search.pathList)) return *found;
  for (const std::string& candidate : search.fixedPaths) {
    if (sys::isExecutableFile(candidate)) return candidate;
  }
  if (!search.ownDirectory.empty()) {
    std::string beside = search.ownDirectory + "/" + std::string(kBackendBinaryName);
    if (sys::isExecutableFile(beside)) return beside;
  }
  return {};
}

std::string findBackendBinary(const CLI& cli) {
  BackendSearch search;
  search.pathList = cli.env()("PATH").value_or("");
  // The fixed locations are tried after PATH, so they still find the daemon when PATH is unset
  // (value_or gives "") or does not include them.
  search.fixedPaths = {"/usr/local/bin/stashwick-backend", "/usr/bin/stashwick-backend"};
  // Packages may put the daemon beside the command line; the not-found hint names it.
  if (auto self = sys::currentExecutable()) search.ownDirectory = sys::directoryOf(*self);
  return findBackendBinary(search);
}

std::string daemonPidPath(CLI& cli) { return cli.configManager().GetConfigDir() + "/daemon.pid"; }

std::string daemonLogPath(CLI& cli) { return logDirectory(cli) + "/backend.log"; }

// Errors from readPidFile pass through unchanged, and every caller in this file treats any error
// as no daemon.
Result<pid_t> getDaemonPID(CLI& cli) { return sys::readPidFile(daemonPidPath(cli)); }

bool isDaemonRunning(CLI& cli) {
  auto pid = getDaemonPID(cli);
  return pid && isOurDaemon(*pid);
}

Status runDaemonStart(DaemonStartOptions& opts) {
  CLI& cli = opts.cli;
  Renderer& r = cli.renderer();

  // Only a live daemon process named in the PID file blocks a second start; a stale or reused
  // number does not.
  if (isDaemonRunning(cli)) {
    r.Info("Backend daemon is already running");
    return {};
  }
  r.Info("Starting backend daemon...");

  std::string binary = findBackendBinary(cli);
  if (binary.empty()) {
    return fail("backend binary not found. Please ensure stashwick-backend is in your PATH");
  }

  // Foreground mode writes neither a PID file nor a log, so `daemon stop` and `daemon status` do
  // not see a daemon started this way.
  if (opts.Foreground) {
    r.Info("Running in foreground mode");
    r.Info("Press Ctrl+C to stop");
    cli.printLine();
    // Flushing first keeps our buffered lines ahead of the daemon's output on the shared terminal.
    cli.out().flush();
    // The daemon shares our terminal: its output shows here and Ctrl-C reaches it
    // (we ignore the signal meanwhile and report how it ended).
    auto status = sys::runOnTerminal(sys::Command{{binary, "serve"}, std::nullopt});
    if (!status) return wrap("failed to start daemon", status.error());
    // A clean exit, or an end by SIGINT or SIGTERM, counts as a normal stop; any other exit code
    // or signal is reported through describe().
    if (status->success() || status->signal == SIGINT || status->signal == SIGTERM) {
      r.Info("Backend daemon stopped");
      return {};
    }
    return wrap("backend daemon stopped", Error(status->describe()));
  }

  // The log directory is created with mode 0700 and the log file with 0600, so only the owner is
  // granted access.
  if (auto made = sys::ensureDirectory(logDirectory(cli), 0700); !made) {
    return wrap("failed to create log directory", made.error());
  }
  std::string logPath = daemonLogPath(cli);
  auto log = sys::openForAppend(logPath, 0600);
  if (!log) return wrap("failed to open log file", log.error());

  // spawnDetached gets the open log descriptor for the child's output and returns the child's PID.
  auto pid = sys::spawnDetached(sys::Command{{binary, "serve"}, std::nullopt}, log->get());
  // The daemon holds its own copy of the descriptor.
  log->reset();
  if (!pid) return wrap("failed to start daemon", pid.error());

  // A failed PID write is only a warning, yet afterwards stop, status and the running check cannot
  // find this daemon.
  if (!sys::writePidFile(daemonPidPath(cli), *pid)) r.Warning("Failed to write PID file");

  r.Success("Backend daemon started");
  r.KeyValue("PID", std::to_string(*pid));
  r.KeyValue("Log", logPath);
  return {};
}

Status runDaemonStop(CLI& cli) {
  Renderer& r = cli.renderer();
  // Only the PID file decides here: a missing or unreadable file means there is nothing to stop,
  // and that is reported as success.
  auto pid = getDaemonPID(cli);
  if (!pid) {
    r.Info("Backend daemon is not running");
    return {};
  }
  r.Info("Stopping backend daemon (PID " + std::to_string(*pid) + ")...");

  // A live process that is not the daemon never gets the signal; the file stays, as it
  // does for a daemon that has died.
  if (sys::processAlive(*pid) && !isOurDaemon(*pid)) {
    return fail("failed to send signal: process " + std::to_string(*pid) +
                " is not the backend daemon");
  }
  // terminate is reached for our daemon and for a number whose process is no longer alive; after a
  // successful signal the PID file is removed, and any failure to remove it is ignored.
  if (auto sent = sys::terminate(*pid); !sent) return wrap("failed to send signal", sent.error());

  (void)sys::removePidFile(daemonPidPath(cli));
  r.Success("Backend daemon stopped");
  return {};
}

// The outcome of the stop is discarded, so restart goes on to start even when nothing was running
// or the stop failed. runDaemonStart then returns early if the PID file still names a live daemon.
Status runDaemonRestart(CLI& cli) {
  (void)runDaemonStop(cli);
  // A restart always starts detached, because Foreground keeps its default of false.
  DaemonStartOptions start{cli};
  return runDaemonStart(start);
}

Status runDaemonStatus(CLI& cli) {
  Renderer& r = cli.renderer();
  r.Section("Backend Daemon");
  cli.printLine();

  auto pid = getDaemonPID(cli);
  // A missing file and a number that is not running the daemon executable both show as not
  // running, and the API is never contacted in that case.
  if (!pid || !isOurDaemon(*pid)) {
    r.KeyValue("Status", "Not running", &Colors::Error);
    cli.printLine();
    r.Info("Start with: stashwick daemon start");
    return {};
  }
  r.KeyValue("Status", "Running", &Colors::Success);
  r.KeyValue("PID", std::to_string(*pid));

  Client& client = cli.client();
  Context ctx = cli.GetContext();
  // Each API query is optional. A failed Status leaves out the version, uptime and URL, and a
  // failed TorStatus ends the output before the Connections section while still returning success.
  if (auto status = client.Status(ctx)) {
    r.KeyValue("Version", status->version);
    r.KeyValue("Uptime", status->uptime);
    r.KeyValue("API", cli.backendURL());
  }
  cli.printLine();

  auto tor = client.TorStatus(ctx);
  if (!tor) return {};
  r.Section("Connections");
  if (tor->connected) {
    r.KeyValue("Tor", "Connected", &Colors::Success);
  } else {
    r.KeyValue("Tor", "Disconnected", &Colors::Error);
  }
  auto server = client.ServerStatus(ctx);
  // A failed server query and a reply with connected set to false both print Unreachable.
  if (server && server->connected) {
    r.KeyValue("Server", "Reachable", &Colors::Success);
  } else {
    r.KeyValue("Server", "Unreachable", &Colors::Error);
  }
  return {};
}

Status runDaemonLogs(DaemonLogsOptions& opts) {
  CLI& cli = opts.cli;
  Renderer& r = cli.renderer();
  std::string path = daemonLogPath(cli);

  // When existence cannot be told, opening the file reports why.
  if (auto exists = sys::pathExists(path); exists && !*exists) {
    r.Info("No log file found");
    r.Info("The daemon may not have been started yet.");
    return {};
  }

  // Following hands the terminal to `tail -f`, looked up on PATH, until it exits.
  if (opts.Follow) {
    auto ended = sys::runOnTerminal(sys::Command{{"tail", "-f", path}, std::nullopt});
    if (!ended) return wrap("failed to follow log file", ended.error());
    // Ctrl-C is the way to stop following, not a failure.
    if (ended->signal == SIGINT) return {};
    // Any end other than SIGINT goes to exitError, and the error it returns is wrapped under
    // "tail".
    if (auto ok = sys::exitError(*ended); !ok) return wrap("tail", ok.error());
    return {};
  }

  // Over-long lines come shortened with a marker; the lines counted are the true last ones.
  auto lines = sys::readLastLines(path, kLogTailLines);
  if (!lines) return wrap("failed to open log file", lines.error());
  std::ostream& out = r.writer();
  // The lines are written straight to the renderer's writer instead of through Output, each passed
  // through visibleText and ended with a newline.
  for (const std::string& line : *lines) out << visibleText(line) << '\n';
  out.flush();
  return {};
}

std::unique_ptr<cmdline::Command> newDaemonCommand(CLI& cli) {
  auto group = std::make_unique<cmdline::Command>(
      "daemon", "Control the backend daemon",
      "Control the Quillmoor backend daemon.\n"
      "\n"
      "The daemon must be running to perform backup and restore operations.\n"
      "It manages the Tor connection and communicates with the server.");
  group->setExample(
      "  # Start daemon\n"
      "  stashwick daemon start\n"
      "\n"
      "  # Check status\n"
      "  stashwick daemon status\n"
      "\n"
      "  # View logs\n"
      "  stashwick daemon logs --follow");

  // A shared_ptr keeps the flag target alive and shares it between the flag set and the action
  // lambda, as it does for the logs options.
  auto startOpts = std::make_shared<DaemonStartOptions>(DaemonStartOptions{cli});
  auto start = std::make_unique<cmdline::Command>("start", "Start the backend daemon");
  start->flags().boolVar(&startOpts->Foreground, "foreground", "", false,
                         "Run in foreground (don't daemonize)");
  start->setAction(
      [startOpts](cmdline::Command&, const cmdline::Args&) { return runDaemonStart(*startOpts); });
  group->addCommand(std::move(start));

  auto stop = std::make_unique<cmdline::Command>("stop", "Stop the backend daemon");
  // Actions without options capture cli by reference, so the CLI must outlive the command tree.
  stop->setAction([&cli](cmdline::Command&, const cmdline::Args&) { return runDaemonStop(cli); });
  group->addCommand(std::move(stop));

  auto restart = std::make_unique<cmdline::Command>("restart", "Restart the backend daemon");
  restart->setAction(
      [&cli](cmdline::Command&, const cmdline::Args&) { return runDaemonRestart(cli); });
  group->addCommand(std::move(restart));

  auto status = std::make_unique<cmdline::Command>("status", "Show daemon status");
  status->setAction(
      [&cli](cmdline::Command&, const cmdline::Args&) { return runDaemonStatus(cli); });
  group->addCommand(std::move(status));

  auto logsOpts = std::make_shared<DaemonLogsOptions>(DaemonLogsOptions{cli});
  auto logs = std::make_unique<cmdline::Command>("logs", "Show daemon logs");
  logs->flags().boolVar(&logsOpts->Follow, "follow", "f", false, "Follow log output");
  logs->setAction(
      [logsOpts](cmdline::Command&, const cmdline::Args&) { return runDaemonLogs(*logsOpts); });
  group->addCommand(std::move(logs));

  return group;
}

void addDaemonCommand(CLI& cli, cmdline::Command& root) { root.addCommand(newDaemonCommand(cli)); }

}  // namespace stashwick::cli
