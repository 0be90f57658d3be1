// Starting other programs, always from an argument vector and never through a shell. Every
// program starts the same way: argv[0] found in our PATH unless it names a path, the given
// environment (or ours), standard input and output as the call says, no other descriptor of
// ours, an empty signal mask and the default action for the signals a caller may have set
// aside (SIGPIPE, SIGXFSZ, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace stashwick::sys {

struct Command {
  // argv[0] is the program: a path, or a name looked up in the PATH of this process.
  std::vector<std::string> argv;
  // "NAME=value" entries; unset means this process's own environment.
  std::optional<std::vector<std::string>> env;
};

// How a finished program ended.
struct ExitStatus {
  int code = 0;    // its exit code, or -1 when a signal ended it
  int signal = 0;  // the signal that ended it, 0 when it exited
  bool coreDumped = false;

  bool success() const { return code == 0 && signal == 0; }
  // "exit status 3", "signal: killed", "signal: segmentation fault (core dumped)".
  std::string describe() const;
};

// Nothing for a successful status, else an error worded as describe().
Status exitError(const ExitStatus& status);

// Starts the program as the leader of a new session with no controlling terminal, standard
// input from /dev/null and standard output and error both written to `outputFd` (/dev/null
// when negative), and returns without waiting for it. It is started through an intermediate
// process that exits at once, so it never lingers as our zombie; the number returned is the
// program's own. A program that cannot be found or executed is reported here: the errors of
// runOnTerminal.
Result<pid_t> spawnDetached(const Command& command, int outputFd);

// Runs the program in the foreground on our standard input, output and error and waits for
// it. Like system(3), this process ignores SIGINT and SIGQUIT meanwhile, so Ctrl-C reaches
// the program (an editor, an installer asking questions) rather than ending us under it;
// a program ended that way reports the signal in its status. Fails only when the program
// cannot be started: `exec: "<name>": executable file not found in $PATH` (kind kNotFound)
// or "fork/exec <path>: <reason>".
Result<ExitStatus> runOnTerminal(const Command& command);

enum class StderrMode {
  kMerge,    // into the captured output, interleaved as written
  kInherit,  // to our own standard error
  kDiscard,
  kSeparate,  // kept apart in CapturedOutput::errorOutput (its last `errorLimit` bytes)
};

struct CaptureOptions {
  StderrMode stderrMode = StderrMode::kMerge;
  // Output beyond this many bytes is read and dropped, so a chatty program never blocks.
  size_t limit = 1 << 20;
  // When set, standard output is handed over line by line (without the newline; a carriage
  // return before it dropped; a line longer than 1 MiB in pieces) instead of being collected.
  std::function<void(std::string_view)> onOutputLine;
  // kSeparate: how much of the end of the standard error is kept.
  size_t errorLimit = 64 * 1024;
  // The program leads a process group of its own, so that stopping it stops everything it
  // started.
  bool ownProcessGroup = false;
  // When set and it ends (cancelled, or its deadline passed), the program (its group, with
  // ownProcessGroup) gets `stopSignal` and, `killGrace` later, SIGKILL.
  const Context* context = nullptr;
  int stopSignal = SIGTERM;
  std::chrono::milliseconds killGrace{5000};
};

struct CapturedOutput {
  ExitStatus status;
  std::string output;
  bool truncated = false;
  std::string errorOutput;  // StderrMode::kSeparate
  bool cancelled = false;   // the context ended and the program was stopped

  bool succeeded() const { return status.success() && !cancelled; }
};

// Runs the program with standard input from /dev/null and collects its output. Collection
// ends when the program has exited, even if a process it left behind still holds the pipe.
// Fails only when the program cannot be started (the errors of runOnTerminal).
Result<CapturedOutput> captureOutput(const Command& command, const CaptureOptions& options = {});

// This process's environment as "NAME=value" texts.
std::vector<std::string> currentEnvironment();

}  // namespace stashwick::sys
