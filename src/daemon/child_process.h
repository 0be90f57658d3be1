// Runs outside programs (restic) from an argument vector, never through a shell, through the
// one process runner in sys/spawn.h.
#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "sys/spawn.h"

namespace stashwick::daemon {

struct ChildSpec {
  std::vector<std::string> argv;  // argv[0] is the program's path
  // The child's whole environment ("NAME=value"); empty means this process's own.
  std::vector<std::string> environment;
  // The signal that asks a cancelled child to stop (restic removes its repository lock on
  // SIGINT only; SIGTERM ends it with the lock left behind).
  int stopSignal = SIGTERM;
  // How long a cancelled child may take to end after `stopSignal` before it gets SIGKILL.
  std::chrono::milliseconds killGrace{5000};
};

struct ChildResult {
  int exitCode = 0;        // meaningful when signal == 0
  int signal = 0;          // the signal that ended the child, or 0
  bool cancelled = false;  // the context ended and the child was stopped
  std::string stdoutText;  // what was not passed to onStdoutLine (at most 32 MiB kept)
  std::string stderrText;  // the last 64 KiB of the standard error

  bool succeeded() const { return signal == 0 && exitCode == 0 && !cancelled; }
};

// Starts the child in its own process group, with standard input on /dev/null and no other
// descriptor of this process. Standard output is handed line by line to `onStdoutLine` when
// given (else collected). When the context is cancelled or its deadline passes, the whole
// process group gets `stopSignal` and, after the grace time, SIGKILL. Fails only when the program
// cannot be started (the errors of sys::captureOutput).
Result<ChildResult> runChild(const ChildSpec& spec, const Context& context,
                             const std::function<void(std::string_view)>& onStdoutLine = {});

// This process's environment as "NAME=value" texts.
using sys::currentEnvironment;

}  // namespace stashwick::daemon
