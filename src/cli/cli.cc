/*
 * Builds the command tree, runs one command and turns its outcome into an exit status. The
 * configuration, renderer and backend client are created later, by setup, which the root's
 * persistent pre-run calls before every action. Execute catches exceptions so that a failure ends
 * as one error line and status 1. Before setup that line goes straight to the error stream; after
 * setup it goes through the renderer. Commands reach the daemon through checkBackendConnection and
 * requireBackend, which take GetContext's deadline, and the path helpers turn typed paths into
 * absolute ones for the daemon.
 */
#include "cli/cli.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>

#include "base/text.h"
#include "cli/commands/commands.h"
#include "cli/helpers.h"
#include "client/client.h"
#include "cmdline/command.h"
#include "output/renderer.h"
#include "output/visible.h"

namespace stashwick::cli {

namespace {

constexpr std::string_view kRootLong =
    "Quillmoor is a privacy-focused backup client that encrypts your data\n"
    "locally before uploading to the Quillmoor server via Tor.\n"
    "\n"
    "Your data is encrypted with a key only you possess. Not even the server\n"
    "operators can access your files.";

}  // namespace

Invocation Invocation::fromProcess(int argc, char** argv) {
  Invocation invocation;
  // Skips argv[0]; with argc 0 the range starts and ends at argv, so it is empty.
  invocation.args.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  invocation.in = &std::cin;
  invocation.out = &std::cout;
  invocation.err = &std::cerr;
  invocation.env = processEnvironment();
  invocation.terminal = Terminal::Detect(STDOUT_FILENO, invocation.env);
  invocation.inIsTerminal = isatty(STDIN_FILENO) == 1;
  return invocation;
}

Error BackendNotRunningError() {
  return Error("cannot connect to backend daemon", ErrorKind::kBackendNotRunning);
}

std::unique_ptr<CLI> CLI::New(Invocation invocation) {
  return std::unique_ptr<CLI>(new CLI(std::move(invocation)));
}

// A null stream or empty environment falls back to the process's own, so a test Invocation may
// leave any of them unset. configMgr_ and prompter_ are built after env_, in_ and out_ because
// members initialise in declaration order.
CLI::CLI(Invocation invocation)
    : args_(std::move(invocation.args)),
      in_(invocation.in != nullptr ? invocation.in : &std::cin),
      out_(invocation.out != nullptr ? invocation.out : &std::cout),
      err_(invocation.err != nullptr ? invocation.err : &std::cerr),
      env_(invocation.env ? std::move(invocation.env) : processEnvironment()),
      terminal_(invocation.terminal),
      inIsTerminal_(invocation.inIsTerminal),
      configMgr_(env_),
      prompter_(*in_, *out_) {
  // Built in the body, once every member exists, because the flag bindings point into options_ and
  // the pre-run hook captures this.
  rootCmd_ = newRootCommand();
}

CLI::~CLI() = default;

std::unique_ptr<cmdline::Command> CLI::newRootCommand() {
  auto root = std::make_unique<cmdline::Command>(
      "stashwick", "Privacy-focused encrypted backup client", std::string(kRootLong));
  root->setVersion(versionBanner());

  cmdline::FlagSet& flags = root->persistentFlags();
  flags.boolVar(&options_.JSON, "json", "", false, "Output in JSON format");
  flags.boolVar(&options_.Quiet, "quiet", "q", false, "Suppress non-essential output");
  flags.boolVar(&options_.Verbose, "verbose", "", false, "Show detailed output");
  flags.boolVar(&options_.NoColor, "no-color", "", false, "Disable colored output");
  flags.stringVar(&options_.BackendURL, "backend-url", "", "",
                  "Backend API URL (default: http://localhost:62774)");
  flags.durationVar(&options_.Timeout, "timeout", "", Nanos{0}, "API request timeout");
  flags.stringVar(&options_.ConfigFile, "config", "", "", "Config file path");

  root->setPersistentPreRun([this](cmdline::Command& command, const cmdline::Args&) -> Status {
    // The configuration commands report a file they cannot load themselves.
    const bool configCommand = command.commandPath().starts_with("stashwick config");
    return setup(!configCommand);
  });
  addCommands(*this, *root);
  return root;
}

int CLI::Execute() {
  cmdline::ExecuteResult result;
  try {
    result = rootCmd_->execute(args_, *out_, *err_);
  } catch (const std::exception& e) {
    // A library that throws past its module boundary is a bug, but the user
    // still gets an error line and status 1 rather than an abort.
    result.error = Error(std::string("internal error: ") + e.what());
  } catch (...) {
    result.error = Error("internal error");
  }
  if (!result.error) return 0;
  // renderer_ exists only once setup has run, so an error raised before any action, such as a flag
  // parse error, is printed plainly.
  if (renderer_) {
    renderer_->Error(result.error->message());
  } else {
    *err_ << "Error: " << result.error->message() << "\n";
  }
  out_->flush();
  err_->flush();
  return 1;
}

// Never fails: a configuration file that cannot be loaded is set aside with a
// warning (defaults and environment overrides still apply), so a broken file
// stops no command but `config`.
Status CLI::setup(bool warnAboutFile) {
  if (!options_.ConfigFile.empty()) configMgr_.SetConfigFile(options_.ConfigFile);
  auto loaded = configMgr_.Load();
  Config config;
  if (loaded) {
    config = std::move(*loaded);
  } else {
    // A second load without the file keeps defaults and environment overrides; if that fails too,
    // config stays default-constructed.
    auto withoutFile = configMgr_.LoadIgnoringFile();
    if (withoutFile) config = std::move(*withoutFile);
    if (warnAboutFile) {
      // Reports the wrapped cause when the error has one, else the error itself.
      const Error* reason =
          loaded.error().cause() != nullptr ? loaded.error().cause() : &loaded.error();
      // The file Load actually tried, or the configured path when no attempt is recorded.
      std::string file = configMgr_.attemptedFile().value_or(configMgr_.ConfigFilePath());
      *err_ << "warning: ignoring " << file << ": " << reason->message() << "\n" << std::flush;
    }
  }

  std::vector<Renderer::Option> rendererOptions = {
      WithFormat(options_.JSON ? Format::kJSON : Format::kHuman),
      WithTerminal(terminal_),
      WithQuiet(options_.Quiet),
      WithVerbose(options_.Verbose),
  };
  // Any colour setting but "never" ("always" included) leaves colours to the terminal.
  if (options_.NoColor || config.Output.Color == "never") rendererOptions.push_back(WithNoColor());
  renderer_ = std::make_unique<Renderer>(*out_, *err_, rendererOptions);

  // Flag beats configuration, which beats the built-in default; an empty string counts as not
  // given.
  backendURL_ = !options_.BackendURL.empty()  ? options_.BackendURL
                : !config.Backend.URL.empty() ? config.Backend.URL
                                              : std::string(kDefaultBackendURL);
  // Each request's own limit; the client is its only holder (GetContext's deadline is apart).
  const Nanos requestTimeout = options_.Timeout != Nanos{0}         ? options_.Timeout
                               : config.Backend.Timeout != Nanos{0} ? config.Backend.Timeout
                                                                    : kDefaultTimeout;
  client_ = std::make_unique<Client>(backendURL_, requestTimeout);
  return {};
}

Context CLI::GetContext() const {
  // Unlike the client's request limit, this deadline ignores the configured timeout: it uses only
  // the flag or 120 seconds.
  const Nanos timeout = options_.Timeout != Nanos{0} ? options_.Timeout : kDefaultTimeout;
  return Context::withTimeout(timeout);
}

Status CLI::checkBackendConnection() {
  Context ctx = GetContext();
  auto health = client().Health(ctx);
  if (health) return {};
  // Only a connection failure becomes the not-running error; any other failure keeps its own
  // error.
  if (isConnectionError(health.error())) return std::unexpected(BackendNotRunningError());
  return std::unexpected(health.error());
}

Status CLI::requireBackend(BackendHint hint) {
  Status check = checkBackendConnection();
  if (check || hint == BackendHint::kUnchanged) return check;
  // A daemon that is reachable but fails is reported as a backend error, without start
  // instructions.
  if (!check.error().is(ErrorKind::kBackendNotRunning)) {
    return wrap("backend error", check.error());
  }
  Renderer& r = renderer();
  if (hint == BackendHint::kShort) {
    r.Error("Cannot connect to backend daemon");
    r.Info("Start it with: stashwick daemon start");
    return check;
  }
  // The long hint is the shared explanation followed by a foreground example.
  explainBackendNotRunning();
  printLine();
  r.Info("Or run with --foreground for debugging:");
  printLine("  $ stashwick daemon start --foreground");
  return check;
}

void CLI::explainBackendNotRunning() {
  Renderer& r = renderer();
  r.Error("Cannot connect to backend daemon");
  printLine();
  r.Info("The Quillmoor backend is not running.");
  printLine();
  r.Info("To start it:");
  printLine("  $ stashwick daemon start");
}

void CLI::printLine(std::string_view line) {
  // With no renderer yet, plain lines go to the run's output stream.
  std::ostream& w = renderer_ ? renderer_->writer() : *out_;
  w << visibleText(line) << '\n' << std::flush;
}

Renderer& CLI::renderer() { return *renderer_; }

Client& CLI::client() { return *client_; }

std::optional<std::string> CLI::home() const { return homeDirectory(env_); }

std::string CLI::expandPath(std::string_view path) const { return cli::expandPath(path, home()); }

Result<std::string> CLI::absolutePath(std::string_view path) const {
  // A lone "~" is the home directory here too: the daemon would read it as a name.
  std::string expanded = path == "~" && home() ? *home() : expandPath(path);
  // A path that is already absolute skips the working directory and is only cleaned.
  if (expanded.starts_with('/')) return cleanPath(expanded);
  std::string buffer(4096, '\0');
  // getcwd fails with ERANGE when the buffer is too small, so the buffer doubles from 4096 bytes
  // until the path fits; any other errno ends with an error.
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) {
      return fail("cannot resolve " + quote(path) + ": working directory: " + std::strerror(errno));
    }
    buffer.resize(buffer.size() * 2);
  }
  // Trims at the terminating NUL so the buffer's padding does not end up in the joined path.
  buffer.resize(std::strlen(buffer.c_str()));
  return cleanPath(buffer + "/" + expanded);
}

}  // namespace stashwick::cli
