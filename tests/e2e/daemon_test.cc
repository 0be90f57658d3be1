// `stashwick daemon` with a stand-in daemon executable that really runs: a detached
// session, its log, the PID file, the stop signal, stale numbers and the log tail.
#include <gmock/gmock.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/daemon/backend_stand_in.h"
#include "harness/cli_test.h"
#include "sys/executable.h"
#include "sys/process.h"
#include "sys/spawn.h"

namespace stashwick::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A process of ours that is not the daemon (a `sleep`), killed when the test ends.
class UnrelatedProcess {
 public:
  // Starts `sleep 600` detached. If spawning fails, pid_ stays -1, which the tests catch with
  // ASSERT_GT.
  UnrelatedProcess() {
    auto started = sys::spawnDetached(sys::Command{{"sleep", "600"}, std::nullopt}, -1);
    if (started) pid_ = *started;
  }
  ~UnrelatedProcess() { stop(); }
  // Copying is deleted so that one process is never stopped by two owners.
  UnrelatedProcess(const UnrelatedProcess&) = delete;
  UnrelatedProcess& operator=(const UnrelatedProcess&) = delete;

  pid_t pid() const { return pid_; }
  void stop() {
    // Only a live process that is ours and named sleep is killed. Calling stop twice, explicitly
    // and from the destructor, therefore never signals another process that took the number since.
    if (pid_ > 0 && sys::isOurProcess(pid_, "sleep")) {
      ::kill(pid_, SIGKILL);
      waitForExit(pid_);
    }
  }

 private:
  // -1 means no process. stop() requires pid_ > 0, and kill with -1 would address every process
  // the caller may signal.
  pid_t pid_ = -1;
};

// The status output whenever no daemon of ours is found.
const std::string kNotRunningStatus =
    "\nBackend Daemon\n"
    "\n"
    "  Status: Not running\n"
    "\n"
    "ℹ Start with: stashwick daemon start\n";

class DaemonTest : public CliTest {
 protected:
  // The daemon executable sits in a bin directory next to home and goes first on PATH, so `daemon
  // start` finds it. configDir is created up front because the PID file and log directory live
  // under it.
  DaemonTest() : backend(home().parent_path() / "bin") {
    baseEnv["PATH"] = backend.dir().string() + ":" + baseEnv["PATH"];
    fs::create_directories(configDir());
  }

  fs::path pidFile() const { return configDir() / "daemon.pid"; }
  fs::path logFile() const { return configDir() / "logs" / "backend.log"; }

  // The lines `daemon start` prints on success. The PID must be read first, from the PID file or
  // the executable's records.
  std::string startedLines(pid_t pid) const {
    return "ℹ Starting backend daemon...\n"
           "✓ Backend daemon started\n"
           "  PID: " +
           std::to_string(pid) + "\n  Log: " + logFile().string() + "\n";
  }

  // Starts the stand-in through `daemon start` and waits until this very run has
  // recorded itself (so it acknowledges SIGTERM) and written its log lines.
  pid_t startDaemon() {
    auto r = run({"daemon", "start"});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    pid_t pid = recordedPid();
    // Waits until this run's PID is among those the executable recorded and the log holds one
    // "daemon: warming up" per recorded run. After a restart two runs are recorded, so the first
    // run's line alone does not pass.
    EXPECT_TRUE(eventually([&] {
      std::vector<pid_t> pids = backend.servePids();
      if (std::find(pids.begin(), pids.end(), pid) == pids.end()) return false;
      size_t runs = pids.size();
      std::string log = readWholeFile(logFile());
      size_t count = 0;
      // Searching again from at + 1 counts each occurrence exactly once.
      for (size_t at = log.find("daemon: warming up"); at != std::string::npos;
           at = log.find("daemon: warming up", at + 1)) {
        ++count;
      }
      return count >= runs;
    }));
    return pid;
  }

  // std::stoi skips leading whitespace and stops at the first non-digit. Any failure, in reading
  // or in parsing, becomes -1.
  pid_t recordedPid() const {
    try {
      return std::stoi(readWholeFile(pidFile()));
    } catch (...) {
      return -1;
    }
  }

  BackendStandIn backend;
};

TEST_F(DaemonTest, StartRunsServeDetachedAndStopEndsIt) {
  // The marker variable shows whether the daemon inherits the environment of the command that
  // started it.
  auto start = run({"daemon", "start"}, {.env = {{"STASHWICK_TEST_MARKER", "inherited"}}});
  ASSERT_EQ(start.exitCode, 0) << describe(start);
  pid_t pid = recordedPid();
  ASSERT_GT(pid, 0);
  EXPECT_EQ(start.out, startedLines(pid));
  EXPECT_EQ(start.err, "");

  // The PID file holds the bare number; the log and its directory are private.
  EXPECT_EQ(readWholeFile(pidFile()), std::to_string(pid));
  // Modes: 0600 for the PID file and the log, 0700 for the log directory.
  EXPECT_EQ(fileMode(pidFile()), 0600u);
  EXPECT_EQ(fileMode(logFile().parent_path()), 0700u);
  EXPECT_EQ(fileMode(logFile()), 0600u);

  // Both output streams of the daemon land in the log.
  ASSERT_TRUE(eventually([&] {
    // The log must receive exactly these two lines, in this order.
    return readWholeFile(logFile()) == "daemon: serving\ndaemon: warming up\n";
  })) << readWholeFile(logFile());
  // The executable was run exactly once, with serve.
  EXPECT_THAT(backend.calls(), ElementsAre("[serve]"));
  EXPECT_THAT(backend.servePids(), ElementsAre(pid));
  EXPECT_THAT(backend.lastEnvironment(), HasSubstr("STASHWICK_TEST_MARKER=inherited\n"));

  // A session of its own, no terminal input, our working directory.
  std::string proc = "/proc/" + std::to_string(pid);
  // A session ID equal to its own PID means the daemon leads a new session, apart from the
  // starter's terminal.
  EXPECT_EQ(::getsid(pid), pid);
  EXPECT_EQ(fs::read_symlink(proc + "/fd/0"), "/dev/null");
  EXPECT_EQ(fs::read_symlink(proc + "/cwd"), fs::canonical(workDir()));
  // It outlived the command that started it.
  EXPECT_TRUE(sys::processAlive(pid));

  // A second start finds the live daemon and runs nothing new.
  auto again = run({"daemon", "start"});
  EXPECT_EQ(again.exitCode, 0) << describe(again);
  EXPECT_EQ(again.out, "ℹ Backend daemon is already running\n");
  EXPECT_THAT(backend.calls(), ElementsAre("[serve]"));

  // With the API answering, status adds version, uptime, address and a Connections section, where
  // connected false reads "Unreachable" for the server.
  daemon.on("GET", "/api/v1/status",
            Reply::json({{"status", "running"}, {"version", "1.4.2"}, {"uptime", "3h 5m"}}));
  daemon.on("GET", "/api/v1/status/tor", Reply::json({{"connected", true}}));
  daemon.on("GET", "/api/v1/status/server", Reply::json({{"connected", false}}));
  auto status = run({"daemon", "status"});
  EXPECT_EQ(status.exitCode, 0) << describe(status);
  EXPECT_EQ(status.out, "\nBackend Daemon\n\n  Status: Running\n  PID: " + std::to_string(pid) +
                            "\n  Version: 1.4.2\n  Uptime: 3h 5m\n  API: " + daemon.url() +
                            "\n\n\nConnections\n  Tor: Connected\n  Server: Unreachable\n");
  EXPECT_EQ(status.err, "");

  // A daemon whose API does not answer is still shown as running.
  auto silent =
      run({"daemon", "status"}, {.backendUrl = "http://127.0.0.1:" + std::to_string(unusedPort())});
  EXPECT_EQ(silent.exitCode, 0) << describe(silent);
  // With no API reachable, the PID file alone still marks the daemon running. The version and
  // connection lines are left out.
  EXPECT_EQ(silent.out,
            "\nBackend Daemon\n\n  Status: Running\n  PID: " + std::to_string(pid) + "\n\n");

  // After stop, the process exits, the PID file is gone and the daemon has logged that it is
  // stopping.
  auto stop = run({"daemon", "stop"});
  EXPECT_EQ(stop.exitCode, 0) << describe(stop);
  EXPECT_EQ(stop.out, "ℹ Stopping backend daemon (PID " + std::to_string(pid) +
                          ")...\n✓ Backend daemon stopped\n");
  EXPECT_EQ(stop.err, "");
  EXPECT_TRUE(waitForExit(pid));
  EXPECT_FALSE(fs::exists(pidFile()));
  EXPECT_THAT(readWholeFile(logFile()), HasSubstr("daemon: stopping\n"));

  // A second stop is no error.
  auto stopAgain = run({"daemon", "stop"});
  EXPECT_EQ(stopAgain.exitCode, 0) << describe(stopAgain);
  EXPECT_EQ(stopAgain.out, "ℹ Backend daemon is not running\n");
  EXPECT_EQ(run({"daemon", "status"}).out, kNotRunningStatus);
}

// On a terminal the states are coloured: green for running and reachable, red for disconnected.
TEST_F(DaemonTest, StatusColoursItsStatesOnATerminal) {
  pid_t pid = startDaemon();
  daemon.on("GET", "/api/v1/status/tor", Reply::json({{"connected", false}}));
  daemon.on("GET", "/api/v1/status/server", Reply::json({{"connected", true}}));
  auto r = run({"daemon", "status"}, {.terminalWidth = 80});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_THAT(r.out, HasSubstr("\x1b[32mRunning\x1b[0m"));
  EXPECT_THAT(r.out, HasSubstr("\x1b[31mDisconnected\x1b[0m"));
  EXPECT_THAT(r.out, HasSubstr("\x1b[32mReachable\x1b[0m"));
  EXPECT_THAT(r.out, HasSubstr(std::to_string(pid)));
}

// restart stops the old process, then starts a new one, printing both sets of lines in that order.
TEST_F(DaemonTest, RestartReplacesTheRunningDaemon) {
  pid_t first = startDaemon();
  auto r = run({"daemon", "restart"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  pid_t second = recordedPid();
  EXPECT_NE(second, first);
  EXPECT_EQ(r.out, "ℹ Stopping backend daemon (PID " + std::to_string(first) +
                       ")...\n✓ Backend daemon stopped\n" + startedLines(second));
  EXPECT_TRUE(waitForExit(first));
  EXPECT_TRUE(sys::processAlive(second));
  // The log is appended to, never truncated.
  EXPECT_TRUE(eventually([&] {
    std::string log = readWholeFile(logFile());
    // find and rfind differ only if "daemon: serving" occurs at least twice, so the second run
    // appended to the first run's log.
    return log.find("daemon: serving\n") != log.rfind("daemon: serving\n") &&
           log.find("daemon: stopping\n") != std::string::npos;
  })) << readWholeFile(logFile());
}

TEST_F(DaemonTest, RestartWithoutADaemonJustStartsOne) {
  auto r = run({"daemon", "restart"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  // Without a daemon, restart says so and then starts one, still with exit 0.
  EXPECT_EQ(r.out, "ℹ Backend daemon is not running\n" + startedLines(recordedPid()));
  EXPECT_EQ(r.err, "");
}

TEST_F(DaemonTest, PidFileIsReadWithSurroundingSpace) {
  pid_t pid = startDaemon();
  // Leading spaces and a trailing newline around the number must not prevent reading the file.
  writeWholeFile(pidFile(), "  " + std::to_string(pid) + " \n");
  auto r = run({"daemon", "stop"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out, "ℹ Stopping backend daemon (PID " + std::to_string(pid) +
                       ")...\n✓ Backend daemon stopped\n");
  EXPECT_TRUE(waitForExit(pid));
}

// A PID file whose number no longer names our daemon: nothing is reported running and a
// new start goes ahead. An unrelated program that took the number over is never signalled.
TEST_F(DaemonTest, StaleNumbersAreNotTheDaemon) {
  UnrelatedProcess unrelated;
  ASSERT_GT(unrelated.pid(), 0);
  // gone is started and stopped at once, to obtain a PID that no longer names a process.
  UnrelatedProcess gone;
  gone.stop();
  ASSERT_GT(gone.pid(), 0);
  // Reaped, not merely ended: a zombie still takes signals.
  ASSERT_TRUE(eventually([&] { return !fs::exists("/proc/" + std::to_string(gone.pid())); }));

  struct Case {
    std::string name;
    std::string pidText;
    int stopExit;
    std::string stopOut;
    std::string stopErr;
  };
  const std::string unrelatedPid = std::to_string(unrelated.pid());
  const std::string gonePid = std::to_string(gone.pid());
  // "abc" and "0" count as no daemon at all, so stop succeeds with nothing to do; passed to kill,
  // 0 would address the caller's own process group. A dead PID or another program's PID makes stop
  // fail with exit 1.
  const std::vector<Case> cases = {
      {"letters", "abc", 0, "ℹ Backend daemon is not running\n", ""},
      {"zero", "0", 0, "ℹ Backend daemon is not running\n", ""},
      {"dead process", gonePid, 1, "ℹ Stopping backend daemon (PID " + gonePid + ")...\n",
       "✗ failed to send signal: no such process\n"},
      {"unrelated process", unrelatedPid, 1,
       "ℹ Stopping backend daemon (PID " + unrelatedPid + ")...\n",
       "✗ failed to send signal: process " + unrelatedPid + " is not the backend daemon\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeWholeFile(pidFile(), c.pidText);

    auto status = run({"daemon", "status"});
    EXPECT_EQ(status.exitCode, 0) << describe(status);
    // Status reports not running in all four cases.
    EXPECT_EQ(status.out, kNotRunningStatus);

    auto stop = run({"daemon", "stop"});
    EXPECT_EQ(stop.exitCode, c.stopExit) << describe(stop);
    EXPECT_EQ(stop.out, c.stopOut);
    EXPECT_EQ(stop.err, c.stopErr);
    // A failed stop leaves the file as it was.
    if (c.stopExit != 0) {
      EXPECT_EQ(readWholeFile(pidFile()), c.pidText);
    }

    // Rewritten in case stop removed it. Start must go ahead despite the stale content.
    writeWholeFile(pidFile(), c.pidText);
    pid_t started = startDaemon();
    EXPECT_GT(started, 0);
    // The new daemon's PID differs from the stale number.
    EXPECT_NE(std::to_string(started), c.pidText);
    // The sleep survives every stop and start.
    EXPECT_TRUE(sys::processAlive(unrelated.pid()));

    auto cleanup = run({"daemon", "stop"});
    EXPECT_EQ(cleanup.exitCode, 0) << describe(cleanup);
    EXPECT_TRUE(waitForExit(started));
  }
  EXPECT_TRUE(sys::processAlive(unrelated.pid()));
}

// The daemon runs even when its number cannot be recorded; only the warning tells.
TEST_F(DaemonTest, StartWarnsWhenThePidFileCannotBeWritten) {
  // A directory where the PID file belongs makes writing it fail.
  fs::create_directories(pidFile());
  auto r = run({"daemon", "start"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  // The PID comes from the executable's records, since the PID file cannot hold it.
  ASSERT_TRUE(eventually([&] { return backend.servePids().size() == 1; }));
  pid_t pid = backend.servePids()[0];
  EXPECT_EQ(r.out, startedLines(pid));
  EXPECT_EQ(r.err, "⚠ Failed to write PID file\n");
  EXPECT_TRUE(sys::processAlive(pid));
  // With no PID recorded, status cannot find the running daemon.
  EXPECT_EQ(run({"daemon", "status"}).out, kNotRunningStatus);
}

TEST_F(DaemonTest, StatusUnderJsonPrintsOnlyItsBlankLines) {
  // Under --json, status prints only two blank lines.
  auto r = run({"daemon", "status", "--json"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out, "\n\n");
  EXPECT_EQ(r.err, "");
}

// Ctrl-C on the terminal reaches the daemon running in the foreground: it goes to the
// terminal's process group, which the command under test leads.
TEST_F(DaemonTest, ForegroundRunsTheDaemonOnTheTerminalUntilCtrlC) {
  // Waits for the daemon to run, then sends SIGINT to its process group as Ctrl-C would. The
  // getpgrp() check keeps the signal away from the test's own group.
  std::thread interrupter([this] {
    if (!eventually([&] { return backend.servePids().size() == 1; })) return;
    pid_t daemonPid = backend.servePids().front();
    pid_t group = ::getpgid(daemonPid);
    if (group > 0 && group != ::getpgrp()) ::kill(-group, SIGINT);
  });
  // --foreground keeps the daemon attached to the command. --no-color keeps escape codes out of
  // the compared text despite the terminal.
  auto r = run({"daemon", "start", "--foreground", "--no-color"}, {.terminalWidth = 80});
  interrupter.join();
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  // The daemon's own output shows on the terminal, between our lines.
  EXPECT_THAT(r.out, ::testing::StartsWith("ℹ Starting backend daemon...\n"
                                           "ℹ Running in foreground mode\n"
                                           "ℹ Press Ctrl+C to stop\n"
                                           "\n"));
  EXPECT_THAT(r.out, HasSubstr("daemon: serving\n"));
  EXPECT_THAT(r.out, ::testing::EndsWith("ℹ Backend daemon stopped\n"));
  EXPECT_THAT(backend.calls(), ElementsAre("[serve]"));
  // A foreground run leaves no PID file behind.
  EXPECT_FALSE(fs::exists(pidFile()));
}

// Each failure happens before the executable runs: no serve call, no PID file, and only the first
// progress line on stdout.
TEST_F(DaemonTest, StartFailures) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::optional<std::string> path;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"no executable", [] {}, "/usr/bin:/bin",
       "✗ backend binary not found. Please ensure stashwick-backend is in your PATH\n"},
      {"log directory blocked by a file", [&] { writeWholeFile(configDir() / "logs", ""); },
       std::nullopt,
       "✗ failed to create log directory: mkdir " + (configDir() / "logs").string() +
           ": not a directory\n"},
      {"log file is a directory", [&] { fs::create_directories(logFile()); }, std::nullopt,
       "✗ failed to open log file: open " + logFile().string() + ": is a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the "no executable" case sets PATH, limited to /usr/bin:/bin. An installed backend in
    // one of those directories would be found, so the case is skipped.
    if (c.path && (sys::isExecutableFile("/usr/local/bin/stashwick-backend") ||
                   sys::isExecutableFile("/usr/bin/stashwick-backend"))) {
      continue;  // an installed daemon would be found
    }
    // Removing the logs path undoes what the previous case arranged.
    fs::remove_all(configDir() / "logs");
    c.arrange();
    RunOptions options;
    // The other cases keep the base PATH, which holds the executable, so they reach the log setup.
    if (c.path) options.env["PATH"] = *c.path;
    auto r = run({"daemon", "start"}, options);
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_EQ(r.out, "ℹ Starting backend daemon...\n");
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(backend.calls().empty());
    EXPECT_FALSE(fs::exists(pidFile()));
  }
}

std::string numberedLines(int from, int to, const std::string& end = "\n") {
  std::string text;
  for (int i = from; i <= to; ++i) text += "line " + std::to_string(i) + end;
  return text;
}

TEST_F(DaemonTest, LogsShowTheLastFiftyLines) {
  // 70 KiB, over the 64 KiB limit the case name gives.
  const std::string longLine(70 * 1024, 'x');
  struct Case {
    std::string name;
    std::string content;
    std::vector<std::string> flags;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"short file", numberedLines(1, 3), {}, numberedLines(1, 3)},
      {"long file", numberedLines(1, 120), {}, numberedLines(71, 120)},
      {"carriage returns", numberedLines(1, 2, "\r\n"), {}, numberedLines(1, 2)},
      {"last line without line feed", "one\ntwo", {}, "one\ntwo\n"},
      {"line over 64 KiB: shortened, still counted as one",
       numberedLines(1, 60) + longLine + "\n" + numberedLines(61, 62),
       {},
       numberedLines(14, 60) + std::string(16 * 1024, 'x') + " … [" +
           std::to_string(longLine.size() - 16 * 1024) + " more bytes]\n" + numberedLines(61, 62)},
      {"control characters made visible",
       "ok\n\x1b]0;title\x07\x1b[2Jforged\n",
       {},
       "ok\n\\x1b]0;title\\x07\\x1b[2Jforged\n"},
      {"quiet and json", numberedLines(1, 2), {"--quiet", "--json"}, numberedLines(1, 2)},
  };
  // The log directory must exist before writeWholeFile can create the log.
  fs::create_directories(logFile().parent_path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeWholeFile(logFile(), c.content);
    std::vector<std::string> args = {"daemon", "logs"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = run(args);
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    // Carriage returns are dropped, a missing final newline is added, control bytes print as "\x"
    // text, and --quiet with --json changes nothing.
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(DaemonTest, LogsRefuseWhatIsNotARegularFile) {
  fs::create_directories(logFile().parent_path());
  fs::remove(logFile());
  // /dev/zero is a device whose content never ends, so reading it as a log would not finish. The
  // command must refuse it as not a regular file.
  fs::create_symlink("/dev/zero", logFile());
  auto r = run({"daemon", "logs"});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("is not a regular file"), std::string::npos) << r.err;
  fs::remove(logFile());
}

TEST_F(DaemonTest, LogsWithoutALogFile) {
  auto r = run({"daemon", "logs"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out, "ℹ No log file found\nℹ The daemon may not have been started yet.\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(DaemonTest, LogsFollowHandsTheFileToTail) {
  // A `tail` of our own that shows how it was called and ends as told.
  fs::path tools = home().parent_path() / "tools";
  fs::create_directories(tools);
  // The script prints each argument in brackets on one stdout line, writes one line to stderr, and
  // exits with the number stored in the file "code" beside it.
  writeWholeFile(tools / "tail",
                 "#!/bin/sh\nprintf '[%s]' \"$@\"\necho\necho 'on stderr' >&2\n"
                 "exit $(cat \"$(dirname \"$0\")/code\")\n");
  fs::permissions(tools / "tail", fs::perms::owner_all);
  // Placed first on PATH, so the command runs this tail.
  baseEnv["PATH"] = tools.string() + ":" + baseEnv["PATH"];
  fs::create_directories(logFile().parent_path());
  writeWholeFile(logFile(), "hello\n");

  struct Case {
    std::string code;
    int exitCode;
    std::string err;
  };
  for (const Case& c :
       std::vector<Case>{{"0", 0, "on stderr\n"}, {"2", 1, "on stderr\n✗ tail: exit status 2\n"}}) {
    SCOPED_TRACE(c.code);
    writeWholeFile(tools / "code", c.code);
    // Both spellings of the flag pass -f and the log path to tail. Its stderr passes through, and
    // a non-zero status becomes exit 1 naming that status.
    for (const char* flag : {"--follow", "-f"}) {
      auto r = run({"daemon", "logs", flag});
      EXPECT_EQ(r.exitCode, c.exitCode) << describe(r);
      EXPECT_EQ(r.out, "[-f][" + logFile().string() + "]\n");
      EXPECT_EQ(r.err, c.err);
    }
  }
}

// `daemon` alone prints the group help with exit 0, listing its subcommands in alphabetical order.
TEST_F(DaemonTest, GroupAloneShowsItsHelp) {
  auto r = run({"daemon"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_THAT(r.out, ::testing::StartsWith(
                         "Control the Quillmoor backend daemon.\n\n"
                         "The daemon must be running to perform backup and restore operations.\n"
                         "It manages the Tor connection and communicates with the server.\n\n"
                         "Usage:\n  stashwick daemon [command]\n\n"
                         "Examples:\n"
                         "  # Start daemon\n  stashwick daemon start\n\n"
                         "  # Check status\n  stashwick daemon status\n\n"
                         "  # View logs\n  stashwick daemon logs --follow\n\n"
                         "Available Commands:\n"
                         "  logs        Show daemon logs\n"
                         "  restart     Restart the backend daemon\n"
                         "  start       Start the backend daemon\n"
                         "  status      Show daemon status\n"
                         "  stop        Stop the backend daemon\n"));
  // Each subcommand's help shows its own flag.
  auto start = run({"daemon", "start", "--help"});
  EXPECT_THAT(start.out, HasSubstr("      --foreground   Run in foreground (don't daemonize)\n"));
  auto logs = run({"daemon", "logs", "--help"});
  EXPECT_THAT(logs.out, HasSubstr("  -f, --follow   Follow log output\n"));
}

}  // namespace
}  // namespace stashwick::e2e
