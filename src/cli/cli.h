// The command line's spine: one CLI object per run owns the command tree and
// the services every command uses (configuration, renderer, terminal,
// prompter, backend client), runs one command and turns its error into the
// exit status.
//
//   auto cli = cli::CLI::New(cli::Invocation::fromProcess(argc, argv));
//   return cli->Execute();
//
// Tests build the Invocation themselves (string streams, a fixed environment,
// a terminal description) and run commands in-process.
#pragma once

#include <chrono>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/duration.h"
#include "base/error.h"
#include "config/manager.h"
#include "term/environment.h"
#include "term/prompter.h"
#include "term/terminal.h"

namespace stashwick {
class Client;
class Renderer;
namespace cmdline {
class Command;
}
}  // namespace stashwick

namespace stashwick::cli {

inline constexpr std::string_view kVersion = "v0.9.1";
// What `stashwick --version` prints.
inline std::string versionBanner() { return "Quillmoor CLI " + std::string(kVersion); }
// Deadline of backend calls when --timeout is not given.
inline constexpr Nanos kDefaultTimeout = std::chrono::seconds(120);

// Values of the global flags.
struct RootOptions {
  bool JSON = false;
  bool Quiet = false;
  bool Verbose = false;
  bool NoColor = false;
  std::string BackendURL;
  Nanos Timeout{0};  // zero: not given
  std::string ConfigFile;
};

// Everything a run takes from the outside world.
struct Invocation {
  std::vector<std::string> args;  // without the program name
  std::istream* in = nullptr;
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  EnvLookup env;
  Terminal terminal;
  // Whether standard input is a terminal someone can answer a question on.
  bool inIsTerminal = false;

  // The process's own arguments, standard streams, environment and standard
  // output's terminal description.
  static Invocation fromProcess(int argc, char** argv);
};

// The error commands return when the daemon cannot be reached at all.
Error BackendNotRunningError();

// How a command reacts when the daemon check fails.
enum class BackendHint {
  kShort,      // "Cannot connect..." and a one-line start hint
  kLong,       // "Cannot connect..." and the full start instructions
  kUnchanged,  // no message; the check's error as it is
};

class CLI {
 public:
  static std::unique_ptr<CLI> New(Invocation invocation);
  ~CLI();
  CLI(const CLI&) = delete;
  CLI& operator=(const CLI&) = delete;

  // Runs the command line and returns the exit status, 0 or 1. Prints the
  // final error, if any: "Error: ..." when the run failed before setup,
  // through the renderer ("✗ ...", nothing under --json) after it.
  int Execute();

  // A fresh deadline for backend calls: --timeout when given and non-zero,
  // else 120 seconds.
  Context GetContext() const;

  // GET /api/v1/health. A connection failure becomes BackendNotRunningError;
  // any other failure is returned as it is.
  Status checkBackendConnection();
  // checkBackendConnection plus the reaction the command calls for. With the
  // short and long hints, errors other than BackendNotRunningError come back
  // as "backend error: <cause>".
  Status requireBackend(BackendHint hint);
  // "Cannot connect to backend daemon" and how to start the daemon: the
  // start of the long hint, also shown by status when it cannot connect.
  void explainBackendNotRunning();

  // Services for command actions. renderer() and client() exist from setup
  // on, i.e. inside every action.
  Renderer& renderer();
  Client& client();
  Prompter& prompter() { return prompter_; }
  Manager& configManager() { return configMgr_; }
  const Terminal& terminal() const { return terminal_; }
  bool inIsTerminal() const { return inIsTerminal_; }
  const RootOptions& options() const { return options_; }
  const EnvLookup& env() const { return env_; }
  std::istream& in() { return *in_; }
  // Standard output and error of the run, for plain lines.
  std::ostream& out() { return *out_; }
  std::ostream& err() { return *err_; }

  // A plain line on standard output, never dropped by --quiet or --json (blank
  // separators, command examples).
  void printLine(std::string_view line = {});

  // $HOME, or nullopt when it is unset or empty.
  std::optional<std::string> home() const;
  // expandPath (helpers.h) with this run's home directory.
  std::string expandPath(std::string_view path) const;
  // expandPath, then made absolute against the working directory and cleaned
  // (symbolic links are not resolved): what a path typed by the user means to
  // a daemon whose own working directory means nothing to the user.
  Result<std::string> absolutePath(std::string_view path) const;

  // What setup chose; empty before it ran (the request limit is client().timeout()).
  const std::string& backendURL() const { return backendURL_; }

  cmdline::Command& rootCommand() { return *rootCmd_; }

 private:
  explicit CLI(Invocation invocation);
  std::unique_ptr<cmdline::Command> newRootCommand();
  Status setup(bool warnAboutFile = true);

  std::vector<std::string> args_;
  std::istream* in_;
  std::ostream* out_;
  std::ostream* err_;
  EnvLookup env_;
  Terminal terminal_;
  bool inIsTerminal_ = false;
  RootOptions options_;
  Manager configMgr_;
  Prompter prompter_;
  std::unique_ptr<cmdline::Command> rootCmd_;
  std::unique_ptr<Renderer> renderer_;
  std::unique_ptr<Client> client_;
  std::string backendURL_;
};

}  // namespace stashwick::cli
