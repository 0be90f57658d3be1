// `stashwick daemon`: starts the backend daemon detached, stops it, and shows its
// state and log. The PID file and the log file in the configuration directory are
// the whole record of a daemon started here.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "cmdline/command.h"

namespace stashwick::cli {

// The daemon executable's file name.
inline constexpr std::string_view kBackendBinaryName = "stashwick-backend";

// Where the daemon executable is looked for, in order.
struct BackendSearch {
  std::string pathList;                 // a PATH value
  std::vector<std::string> fixedPaths;  // tried after PATH
  std::string ownDirectory;             // the command line's own directory; empty: skipped
};

// The first candidate that resolves: the name in the PATH directories, then each fixed
// path, then the file beside the command line. Empty when none does.
std::string findBackendBinary(const BackendSearch& search);
// The search with this run's PATH, /usr/local/bin, /usr/bin and our own directory.
std::string findBackendBinary(const CLI& cli);

// Bookkeeping files below the configuration directory.
std::string daemonPidPath(CLI& cli);
std::string daemonLogPath(CLI& cli);

// The number in the PID file; an error when the file is missing or holds no positive number.
Result<pid_t> getDaemonPID(CLI& cli);
// The PID file names a live process that runs the daemon executable. A number left by
// a crashed daemon and since reused by another program does not count.
bool isDaemonRunning(CLI& cli);

struct DaemonStartOptions {
  CLI& cli;
  bool Foreground = false;
};

struct DaemonLogsOptions {
  CLI& cli;
  bool Follow = false;
};

Status runDaemonStart(DaemonStartOptions& opts);
Status runDaemonStop(CLI& cli);
Status runDaemonRestart(CLI& cli);
Status runDaemonStatus(CLI& cli);
Status runDaemonLogs(DaemonLogsOptions& opts);

std::unique_ptr<cmdline::Command> newDaemonCommand(CLI& cli);

}  // namespace stashwick::cli
