// Runs a program as a child process and captures what it writes.
//
// Standard output and standard error are read separately, through pipes, or
// with standard output on a pseudo-terminal of a chosen size. Every run has a
// hard time limit: a child that outlives it is killed with its whole process
// group and the result says so, so a hanging program fails its test instead of
// hanging the suite.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace stashwick::e2e {

struct PtySize {
  int columns = 80;
  int rows = 24;
};

struct ProcessOptions {
  // Arguments after the program name.
  std::vector<std::string> args;
  // The child's whole environment, as name/value pairs.
  std::vector<std::pair<std::string, std::string>> env;
  // Written to standard input, which is then closed; empty means an input
  // that is at its end from the start.
  std::string stdinText;
  // Working directory; empty keeps the caller's.
  std::string cwd;
  // When set, standard output is the slave side of a new pseudo-terminal of
  // this size, which also becomes the child's controlling terminal. Output
  // processing is off, so the captured bytes are exactly what was written
  // (no "\n" to "\r\n" translation). Standard error stays a pipe.
  std::optional<PtySize> pty;
  std::chrono::milliseconds timeout{20'000};
};

struct ProcessResult {
  int exitCode = -1;      // -1 when killed by a signal or not started
  int termSignal = 0;     // the signal that ended the child, 0 if none
  bool timedOut = false;  // killed by the time limit
  std::string out;
  std::string err;
  std::string startError;  // set when the child could not be started
};

ProcessResult runProcess(const std::string& program, const ProcessOptions& options);

// Human-readable summary of a result for assertion messages.
std::string describe(const ProcessResult& result);

}  // namespace stashwick::e2e
