// Starting other programs, always from an argument vector and never through a shell.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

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
};

struct CaptureOptions {
  StderrMode stderrMode = StderrMode::kMerge;
  // Output beyond this many bytes is read and dropped, so a chatty program never blocks.
  size_t limit = 1 << 20;
};

struct CapturedOutput {
  ExitStatus status;
  std::string output;
  bool truncated = false;
};

// Runs the program with standard input from /dev/null and collects its output. Collection
// ends when the program has exited, even if a process it left behind still holds the pipe.
Result<CapturedOutput> captureOutput(const Command& command, const CaptureOptions& options = {});

}  // namespace stashwick::sys
