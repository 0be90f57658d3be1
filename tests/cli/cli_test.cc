// The CLI object in-process: what setup chooses, how Execute reports errors,
// and the backend check's three reactions.
#include "cli/cli.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "client/client.h"
#include "cmdline/command.h"
#include "output/renderer.h"
#include "support/backend_down.h"
#include "support/fake_daemon.h"
#include "support/raw_server.h"
#include "support/temp_dir.h"

namespace stashwick::cli {
namespace {

using ::testing::HasSubstr;
using testkit::FakeDaemon;
using testkit::kBackendDownErrors;
using testkit::kBackendDownLongHint;
using testkit::kBackendDownShortHint;
using testkit::Reply;
using testkit::TempDir;
using namespace std::chrono_literals;

// One in-process run with string streams and a fixed environment. Probe
// commands added through `customize` see the CLI after setup.
struct CLIRun {
  // The invocation receives pointers to these streams, so the run lives on the heap, where they
  // keep their address when the unique_ptr is returned.
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  // Kept after Execute so a test can inspect the CLI, for example to see that backendURL() was
  // never set.
  std::unique_ptr<CLI> cli;
  // Stays -1 unless Execute returns; the tests expect 0 on success and 1 on any error.
  int status = -1;
};

// Each test gets its own temporary directory and a colour-capable 100×30 terminal. Cases inside a
// loop reset whatever they change before each run.
class CLITest : public ::testing::Test {
 protected:
  // Points the config home into the temporary directory, so the CLI finds the file that
  // writeConfig writes under tmp/config/stashwick.
  CLITest() { env["XDG_CONFIG_HOME"] = tmp / "config"; }

  // Overwrites the one config file. Looping tests call remove_all on tmp/config first, so a case
  // without config has no file at all.
  void writeConfig(const std::string& yaml) {
    std::filesystem::create_directories(tmp / "config/stashwick");
    std::ofstream(tmp / "config/stashwick/cli.yaml") << yaml;
  }

  // The order matters here. customize adds probe commands to the root before Execute parses the
  // arguments, otherwise the probe name would be an unknown command. Each call builds a fresh CLI.
  std::unique_ptr<CLIRun> execute(std::vector<std::string> args,
                                  std::function<void(CLI&)> customize = {}) {
    auto run = std::make_unique<CLIRun>();
    Invocation invocation;
    invocation.args = std::move(args);
    invocation.in = &run->in;
    invocation.out = &run->out;
    invocation.err = &run->err;
    // Built from the map's contents at this call, so a loop's later edits to env only reach later
    // runs.
    invocation.env = fixedEnvironment({env.begin(), env.end()});
    invocation.terminal = terminal;
    run->cli = CLI::New(std::move(invocation));
    if (customize) customize(*run->cli);
    run->status = run->cli->Execute();
    return run;
  }

  // Adds a command `name` whose action runs `action` after setup.
  static std::function<void(CLI&)> probe(std::function<Status(CLI&)> action,
                                         std::string use = "probe",
                                         cmdline::ArgRule rule = cmdline::ArgRule::any()) {
    // action, use and rule are captured by value because the returned function outlives this call.
    // The command's action holds the CLI by reference, and the CLI is owned by the run that
    // executes it.
    return [action, use, rule](CLI& cli) {
      auto cmd = std::make_unique<cmdline::Command>(use, "test probe");
      // The rule is checked while arguments are parsed, which comes before setup reads any
      // configuration.
      cmd->setArgs(rule);
      cmd->setAction(
          [&cli, action](cmdline::Command&, const cmdline::Args&) { return action(cli); });
      cli.rootCommand().addCommand(std::move(cmd));
    };
  }

  TempDir tmp;
  std::map<std::string, std::string> env;
  // SetupDecidesColours and ExecutePrintsTheFinalErrorOnce overwrite HasColors per case.
  Terminal terminal{.IsTTY = true, .Width = 100, .Height = 30, .HasColors = true};
};

// Traces the precedence: flag over STASHWICK_BACKEND_URL, that over the config file, and that over
// the default. A file that fails to parse is set aside with a warning while the environment still
// applies, and a trailing slash is kept as given.
TEST_F(CLITest, SetupPicksBackendURL) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::optional<std::string> envURL;
    std::optional<std::string> config;
    std::string want;
  };
  const Case cases[] = {
      {"defaults", {}, {}, {}, "http://localhost:62774"},
      {"flag wins",
       {"--backend-url", "http://f:1"},
       "http://e:2",
       "backend:\n  url: http://c:3\n",
       "http://f:1"},
      {"environment over file", {}, "http://e:2", "backend:\n  url: http://c:3\n", "http://e:2"},
      {"file", {}, {}, "backend:\n  url: http://c:3\n", "http://c:3"},
      {"broken file is set aside, the environment still applies",
       {},
       "http://e:2",
       "backend: [unclosed\n",
       "http://e:2"},
      {"trailing slash kept", {"--backend-url", "http://f:1/"}, {}, {}, "http://f:1/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Erased before each case, so a case without envURL does not inherit the previous case's
    // value.
    env.erase("STASHWICK_BACKEND_URL");
    if (c.envURL) env["STASHWICK_BACKEND_URL"] = *c.envURL;
    std::filesystem::remove_all(tmp / "config");
    if (c.config) writeConfig(*c.config);
    std::vector<std::string> args = c.flags;
    // The probe runs after setup, so it sees the URL that setup chose.
    args.push_back("probe");
    std::string seen;
    auto run = execute(args, probe([&](CLI& cli) {
                         seen = cli.client().baseURL();
                         return Status{};
                       }));
    EXPECT_EQ(run->status, 0) << run->err.str();
    EXPECT_EQ(seen, c.want);
    // A broken file is reported once, and only it.
    if (c.config && c.config->find("[unclosed") != std::string::npos) {
      // rfind with start 0 tests that stderr begins with the warning. The next check requires the
      // only newline to be the last character, so the warning is exactly one line.
      EXPECT_EQ(run->err.str().rfind("warning: ignoring ", 0), 0u) << run->err.str();
      EXPECT_EQ(run->err.str().find('\n'), run->err.str().size() - 1) << run->err.str();
    } else {
      EXPECT_EQ(run->err.str(), "");
    }
  }
}

// A non-zero --timeout sets both the client's request limit and the context deadline. The file's
// backend.timeout changes only the request limit, and "0" on the flag counts as not given. A bare
// YAML number is read as nanoseconds, so 30 gives 30ns.
TEST_F(CLITest, SetupPicksTimeoutsAndGetContextIgnoresTheFile) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::optional<std::string> config;
    Nanos wantRequest;
    Nanos wantContext;
  };
  const Case cases[] = {
      {"defaults", {}, {}, 2min, 120s},
      {"flag wins", {"--timeout", "5s"}, "backend:\n  timeout: 1h\n", 5s, 5s},
      {"file sets the request limit only", {}, "backend:\n  timeout: 1h\n", 1h, 120s},
      {"zero flag is absent", {"--timeout", "0"}, "backend:\n  timeout: 30s\n", 30s, 120s},
      {"bare number counts nanoseconds", {}, "backend:\n  timeout: 30\n", 30ns, 120s},
      {"broken file", {}, "backend: [unclosed\n", 120s, 120s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(tmp / "config");
    if (c.config) writeConfig(*c.config);
    std::vector<std::string> args = c.flags;
    args.push_back("probe");
    Nanos request{}, context{};
    auto run = execute(args, probe([&](CLI& cli) {
                         request = cli.client().timeout();
                         // remaining() is read inside the action, some time after setup set the
                         // deadline, so it is a little below the configured value.
                         context = *cli.GetContext().remaining();
                         return Status{};
                       }));
    EXPECT_EQ(run->status, 0) << run->err.str();
    EXPECT_EQ(request, c.wantRequest);
    // The context is checked as a window (want − 5s, want] because time passes between setup and
    // this read. For 120s, the read must land in (115s, 120s].
    EXPECT_LE(context, c.wantContext);
    EXPECT_GT(context, c.wantContext - 5s);
  }
}

// The flag sits at the top of the range the duration parser accepts. Adding it to the current time
// must not overflow into a deadline in the past, so more than a million hours must remain.
TEST_F(CLITest, LongestTimeoutDoesNotWrapAround) {
  Nanos context{};
  auto run = execute({"--timeout", "2562047h47m16.854775807s", "probe"}, probe([&](CLI& cli) {
                       context = *cli.GetContext().remaining();
                       return Status{};
                     }));
  EXPECT_EQ(run->status, 0) << run->err.str();
  EXPECT_GT(context, std::chrono::hours(1'000'000));
}

// --no-color and a config of "never" turn colours off. "always" in the config does not force
// colour onto a terminal without it, so it acts like the terminal-decided default. A broken file
// falls back to the terminal.
TEST_F(CLITest, SetupDecidesColours) {
  struct Case {
    const char* name;
    bool terminalColors;
    std::vector<std::string> flags;
    std::optional<std::string> config;
    bool want;
  };
  const Case cases[] = {
      {"terminal decides", true, {}, {}, true},
      {"no colour terminal", false, {}, {}, false},
      {"--no-color", true, {"--no-color"}, {}, false},
      {"config never", true, {}, "output:\n  color: never\n", false},
      {"config always is auto", false, {}, "output:\n  color: always\n", false},
      {"config always on a colour terminal", true, {}, "output:\n  color: always\n", true},
      {"broken file", true, {}, "output: [\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(tmp / "config");
    if (c.config) writeConfig(*c.config);
    terminal.HasColors = c.terminalColors;
    std::vector<std::string> args = c.flags;
    args.push_back("probe");
    // Starts at the opposite of the expected value, so a probe that never ran fails the check.
    bool enabled = !c.want;
    auto run = execute(args, probe([&](CLI& cli) {
                         enabled = cli.renderer().colors().enabled();
                         return Status{};
                       }));
    EXPECT_EQ(enabled, c.want);
  }
}

// A failure returned after setup goes through the renderer: a cross mark, red when colours are on,
// and nothing under --json. Argument, flag and duration errors are caught before setup and print a
// plain "Error:" line even under --json. An exception from an action is reported like a returned
// failure.
TEST_F(CLITest, ExecutePrintsTheFinalErrorOnce) {
  auto boom = probe([](CLI&) -> Status { return fail("boom"); }, "fail");
  auto one = probe([](CLI&) { return Status{}; }, "one <id>", cmdline::ArgRule::exactly(1));
  auto throws = probe([](CLI&) -> Status { throw std::runtime_error("bad state"); }, "throws");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool colors;
    std::string wantErr;
  };
  const Case cases[] = {
      {"through the renderer", {"fail", "--no-color"}, true, "✗ boom\n"},
      {"red mark", {"fail"}, true, "\x1b[31m✗\x1b[0m boom\n"},
      {"silent under --json", {"fail", "--json"}, true, ""},
      {"before setup", {"one"}, true, "Error: accepts 1 arg(s), received 0\n"},
      {"before setup, --json too",
       {"one", "--json"},
       true,
       "Error: accepts 1 arg(s), received 0\n"},
      {"unknown flag", {"fail", "--bogus"}, true, "Error: unknown flag: --bogus\n"},
      {"exception", {"throws", "--no-color"}, true, "✗ bad state\n"},
      {"version is the root's only",
       {"fail", "--version"},
       true,
       "Error: unknown flag: --version\n"},
      {"bad duration",
       {"--timeout", "soon", "fail"},
       true,
       "Error: invalid argument \"soon\" for \"--timeout\" flag: time: invalid duration "
       "\"soon\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    terminal.HasColors = c.colors;
    // All three probe commands exist in every run; the arguments pick which one executes.
    auto run = execute(c.args, [&](CLI& cli) {
      boom(cli);
      one(cli);
      throws(cli);
    });
    EXPECT_EQ(run->status, 1);
    EXPECT_EQ(run->err.str(), c.wantErr);
    // Errors never reach stdout in any of these cases.
    EXPECT_EQ(run->out.str(), "");
  }
}

TEST_F(CLITest, ArgumentErrorsComeBeforeTheConfigurationIsRead) {
  writeConfig("backend:\n  url: http://c:3\n");
  auto run = execute(
      {"one"}, probe([](CLI&) { return Status{}; }, "one <id>", cmdline::ArgRule::exactly(1)));
  EXPECT_EQ(run->status, 1);
  EXPECT_EQ(run->cli->backendURL(), "");  // setup never ran
}

// Each of these invocations must exit 0 and leave stderr empty, including a probe that accepts any
// extra words.
TEST_F(CLITest, SuccessfulRunsExitZero) {
  for (std::vector<std::string> args : {std::vector<std::string>{},
                                        {"--help"},
                                        {"-v"},
                                        {"help", "probe"},
                                        {"probe", "extra", "words"}}) {
    auto run = execute(args, probe([](CLI&) { return Status{}; }));
    EXPECT_EQ(run->status, 0) << ::testing::PrintToString(args) << run->err.str();
    EXPECT_EQ(run->err.str(), "");
  }
  // --version writes the version line to stdout; on a subcommand the same flag is unknown (see the
  // case above).
  auto version = execute({"--version"});
  EXPECT_EQ(version->out.str(), "Quillmoor CLI v0.9.1\n");
}

// --- The backend check ---------------------------------------------------

class BackendCheckTest : public CLITest {
 protected:
  // Runs a probe that calls requireBackend(hint) against `url` and keeps
  // what it returned.
  std::unique_ptr<CLIRun> check(const std::string& url, BackendHint hint,
                                std::vector<std::string> flags = {}) {
    // --no-color keeps escape codes out of the expected stderr; extra flags go before the
    // subcommand name.
    std::vector<std::string> args = {"--backend-url", url, "--no-color"};
    args.insert(args.end(), flags.begin(), flags.end());
    args.push_back("probe");
    // The probe stores the Status before returning it, so the test can still inspect its kind
    // after Execute has printed it.
    return execute(args, probe([this, hint](CLI& cli) {
                     result = cli.requireBackend(hint);
                     return result;
                   }));
  }

  // Overwritten by each check, so it always holds the latest run's Status.
  Status result;
};

// With nothing listening, kShort and kLong print their hint on stdout and the rendered error on
// stderr. --quiet removes the hint, and --json keeps only the hint's plain command lines and
// prints no error. kUnchanged prints no hint. In every case the Status has kind kBackendNotRunning
// and the same message.
TEST_F(BackendCheckTest, DaemonDownGivesTheHintAndTheErrorKind) {
  // A port with no listener, so the connection is refused rather than timing out.
  const std::string down = "http://127.0.0.1:" + std::to_string(testkit::unusedPort());
  struct Case {
    const char* name;
    BackendHint hint;
    std::vector<std::string> flags;
    std::string wantOut;
    std::string wantErr;
  };
  const Case cases[] = {
      {"short", BackendHint::kShort, {}, kBackendDownShortHint, kBackendDownErrors},
      {"short quiet", BackendHint::kShort, {"--quiet"}, "", kBackendDownErrors},
      {"long", BackendHint::kLong, {}, kBackendDownLongHint, kBackendDownErrors},
      {"long json keeps plain lines",
       BackendHint::kLong,
       {"--json"},
       "\n\n  $ stashwick daemon start\n\n  $ stashwick daemon start --foreground\n",
       ""},
      {"unchanged", BackendHint::kUnchanged, {}, "", "✗ cannot connect to backend daemon\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = check(down, c.hint, c.flags);
    EXPECT_EQ(run->status, 1);
    EXPECT_EQ(run->out.str(), c.wantOut);
    EXPECT_EQ(run->err.str(), c.wantErr);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), ErrorKind::kBackendNotRunning);
    EXPECT_EQ(result.error().message(), "cannot connect to backend daemon");
  }
}

// A 500 from the health endpoint is not a connection failure, so no hint is printed. With a hint,
// the error is wrapped as "backend error: …" and the API error inside stays findable with status
// 500. kUnchanged passes the API error on unwrapped.
TEST_F(BackendCheckTest, OtherFailuresAreWrappedOrPassedOn) {
  FakeDaemon daemon;
  daemon.on("GET", "/api/v1/health", Reply::error(500, "internal failure"));
  for (BackendHint hint : {BackendHint::kShort, BackendHint::kLong}) {
    auto run = check(daemon.url(), hint);
    EXPECT_EQ(run->out.str(), "");
    EXPECT_EQ(run->err.str(), "✗ backend error: API error 500: internal failure\n");
    ASSERT_FALSE(result.has_value());
    ASSERT_NE(result.error().find(ErrorKind::kApi), nullptr);
    EXPECT_EQ(result.error().find(ErrorKind::kApi)->status(), 500);
  }
  auto run = check(daemon.url(), BackendHint::kUnchanged);
  EXPECT_EQ(run->err.str(), "✗ API error 500: internal failure\n");
}

// Any 200 reply counts as healthy. Each check sends one health request, three in all.
TEST_F(BackendCheckTest, HealthyDaemonPassesQuietly) {
  FakeDaemon daemon;
  // The reply's content is not examined.
  daemon.on("GET", "/api/v1/health", Reply::json({{"status", "degraded"}}));
  for (BackendHint hint : {BackendHint::kShort, BackendHint::kLong, BackendHint::kUnchanged}) {
    auto run = check(daemon.url(), hint);
    EXPECT_EQ(run->status, 0) << run->err.str();
    EXPECT_EQ(run->out.str() + run->err.str(), "");
  }
  EXPECT_EQ(daemon.hits("GET", "/api/v1/health"), 3u);
}

// The silent server accepts the connection, so it is the 2s --timeout that ends the request. The
// deadline error is wrapped as a backend error and is not classified as daemon down.
TEST_F(BackendCheckTest, ATimeoutAfterConnectingIsNotDaemonDown) {
  testkit::RawServer silent;  // accepts connections, never answers
  auto run = check(silent.url(), BackendHint::kShort, {"--timeout", "2s"});
  ASSERT_FALSE(result.has_value());
  EXPECT_FALSE(result.error().is(ErrorKind::kBackendNotRunning));
  EXPECT_THAT(result.error().message(), HasSubstr("backend error: request failed"));
}

}  // namespace
}  // namespace stashwick::cli
