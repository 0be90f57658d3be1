// The program's spine as a user meets it: help, version, parser errors,
// configuration fallbacks and colours.
#include <gmock/gmock.h>

#include <fstream>

#include "base/text.h"
#include "harness/cli_test.h"

namespace stashwick::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class RootTest : public CliTest {};

const std::string kRootIntro =
    "Quillmoor is a privacy-focused backup client that encrypts your data\n"
    "locally before uploading to the Quillmoor server via Tor.\n"
    "\n"
    "Your data is encrypted with a key only you possess. Not even the server\n"
    "operators can access your files.\n"
    "\n"
    "Usage:\n"
    "  stashwick [command]\n"
    "\n"
    "Available Commands:\n";

const std::string kRootFlags =
    "Flags:\n"
    "      --backend-url string   Backend API URL (default: http://localhost:62774)\n"
    "      --config string        Config file path\n"
    "  -h, --help                 help for stashwick\n"
    "      --json                 Output in JSON format\n"
    "      --no-color             Disable colored output\n"
    "  -q, --quiet                Suppress non-essential output\n"
    "      --timeout duration     API request timeout\n"
    "      --verbose              Show detailed output\n"
    "  -v, --version              version for stashwick\n"
    "\n"
    "Use \"stashwick [command] --help\" for more information about a command.\n";

// The root help is exact around its command list, which grows with every
// command group; the list itself must be sorted, aligned and hold `status`
// and `help` with their one-line help.
void expectRootHelp(const std::string& text) {
  ASSERT_THAT(text, StartsWith(kRootIntro));
  ASSERT_GE(text.size(), kRootIntro.size() + kRootFlags.size());
  ASSERT_EQ(text.substr(text.size() - kRootFlags.size()), kRootFlags);
  std::string list =
      text.substr(kRootIntro.size(), text.size() - kRootIntro.size() - kRootFlags.size());
  ASSERT_TRUE(list.ends_with("\n\n")) << list;
  std::vector<std::string> lines = split(list.substr(0, list.size() - 2), "\n");
  std::vector<std::string> names;
  size_t column = 0;
  for (const std::string& line : lines) {
    ASSERT_THAT(line, StartsWith("  ")) << line;
    size_t nameEnd = line.find(' ', 2);
    names.push_back(line.substr(2, nameEnd - 2));
    size_t helpStart = line.find_first_not_of(' ', nameEnd);
    if (column == 0) column = helpStart;
    EXPECT_EQ(helpStart, column) << "misaligned: " << line;
  }
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << list;
  EXPECT_THAT(lines,
              ::testing::Contains(::testing::MatchesRegex("  help +Help about any command")));
  EXPECT_THAT(lines, ::testing::Contains(
                         ::testing::MatchesRegex("  status +Show backend and account status")));
}

TEST_F(RootTest, RootHelpForEveryWayOfAsking) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{}, {"--help"}, {"-h"}, {"help"}, {"--json", "--help"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    auto r = run(args, {.backendUrl = ""});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.err, "");
    expectRootHelp(r.out);
  }
}

TEST_F(RootTest, HelpOfACommand) {
  const std::string want =
      "Show the current status of the backend daemon, Tor connection,\n"
      "server connection, and account information.\n"
      "\n"
      "Usage:\n"
      "  stashwick status [flags]\n"
      "\n"
      "Examples:\n"
      "  stashwick status\n"
      "\n"
      "Flags:\n"
      "  -h, --help   help for status\n"
      "\n"
      "Global Flags:\n"
      "      --backend-url string   Backend API URL (default: http://localhost:62774)\n"
      "      --config string        Config file path\n"
      "      --json                 Output in JSON format\n"
      "      --no-color             Disable colored output\n"
      "  -q, --quiet                Suppress non-essential output\n"
      "      --timeout duration     API request timeout\n"
      "      --verbose              Show detailed output\n";
  for (std::vector<std::string> args :
       {std::vector<std::string>{"help", "status"}, {"status", "--help"}, {"status", "-h"}}) {
    auto r = run(args, {.backendUrl = ""});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(daemon.requests().size(), 0u);
}

TEST_F(RootTest, VersionBanner) {
  for (const char* flag : {"--version", "-v"}) {
    auto r = run({flag});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.out, "Quillmoor CLI v0.9.1\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(RootTest, ParserErrorsArePrintedOnceWithoutUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string wantErr;
  };
  const Case cases[] = {
      {{"frobnicate"}, "Error: unknown command \"frobnicate\" for \"stashwick\"\n"},
      {{"stauts"},
       "Error: unknown command \"stauts\" for \"stashwick\"\n\nDid you mean this?\n\tstatus\n\n"},
      {{"sta"},  // a prefix is suggested too
       "Error: unknown command \"sta\" for \"stashwick\"\n\nDid you mean this?\n\tstatus\n\n"},
      {{"hepl"}, "Error: unknown command \"hepl\" for \"stashwick\"\n"},  // help is never offered
      {{"status", "--version"}, "Error: unknown flag: --version\n"},
      {{"status", "--bogus"}, "Error: unknown flag: --bogus\n"},
      {{"status", "-x"}, "Error: unknown shorthand flag: \"x\" in -x\n"},
      {{"status", "--backend-url"}, "Error: flag needs an argument: --backend-url\n"},
      {{"--timeout", "soon", "status"},
       "Error: invalid argument \"soon\" for \"--timeout\" flag: time: invalid duration "
       "\"soon\"\n"},
      // Even --json does not silence errors from before setup.
      {{"--json", "frobnicate"}, "Error: unknown command \"frobnicate\" for \"stashwick\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto r = run(c.args, {.backendUrl = ""});
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_EQ(r.err, c.wantErr);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(daemon.requests().size(), 0u);
}

// The argument rule is tested before setup, so the message comes without the
// renderer's mark even under --json. Each command group is registered by its
// own file; the test uses those present.
TEST_F(RootTest, WrongArgumentCount) {
  const std::vector<std::vector<std::string>> commands = {
      {"completion", "--json"}, {"jobs", "show", "--json"}, {"jobs", "show", "a", "b"}};
  int tried = 0;
  for (const auto& args : commands) {
    auto r = run(args);
    if (r.err.find("unknown command") != std::string::npos) continue;
    ++tried;
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_THAT(r.err, ::testing::MatchesRegex("Error: accepts 1 arg\\(s\\), received [02]\n"));
    EXPECT_EQ(r.out, "");
  }
  if (tried == 0) GTEST_SKIP() << "no command with an argument rule is registered yet";
  EXPECT_EQ(daemon.requests().size(), 0u);
}

TEST_F(RootTest, BrokenConfigurationIsReportedOnceAndSetAside) {
  daemon.on("GET", "/api/v1/status", Reply::json({{"status", "running"}}));
  writeConfig("backend:\n  url: [unclosed\n");
  const std::string warning = "warning: ignoring " + (configDir() / "cli.yaml").string() +
                              ": While parsing config: yaml: line 3, column 1: end of sequence "
                              "flow not found\n";

  auto withFlag = run({"status"});
  EXPECT_EQ(withFlag.exitCode, 0) << describe(withFlag);
  EXPECT_THAT(withFlag.out, HasSubstr("Status: running"));
  EXPECT_EQ(withFlag.err, warning + "⚠ No account configured\n");

  // The environment's URL still applies without the file.
  auto viaEnv = run({"status", "--timeout", "2s"},
                    {.env = {{"STASHWICK_BACKEND_URL", daemon.url()}}, .backendUrl = ""});
  EXPECT_EQ(viaEnv.exitCode, 0) << describe(viaEnv);
  EXPECT_EQ(daemon.hits("GET", "/api/v1/status"), 2u);

  // A sound file lets it through.
  writeConfig("output:\n  color: auto\n");
  auto sound =
      run({"status"}, {.env = {{"STASHWICK_BACKEND_URL", daemon.url()}}, .backendUrl = ""});
  EXPECT_EQ(sound.exitCode, 0) << describe(sound);
  EXPECT_EQ(sound.err, "⚠ No account configured\n");
  EXPECT_EQ(daemon.hits("GET", "/api/v1/status"), 3u);

  // --config naming a missing file is a failed load too.
  auto missing = run({"status", "--config", (home() / "nope.yaml").string()});
  EXPECT_EQ(missing.exitCode, 0) << describe(missing);
  EXPECT_THAT(missing.err,
              HasSubstr("warning: ignoring " + (home() / "nope.yaml").string() + ": "));
}

TEST_F(RootTest, ColoursOnlyOnAColourTerminal) {
  daemon.on("GET", "/api/v1/status", Reply::json({{"status", "running"}}));
  const std::string green = "\x1b[32mrunning\x1b[0m";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    RunOptions options;
    bool wantColour;
  };
  const Case cases[] = {
      {"terminal", {"status"}, {.terminalWidth = 100}, true},
      {"pipe", {"status"}, {}, false},
      {"NO_COLOR", {"status"}, {.env = {{"NO_COLOR", "1"}}, .terminalWidth = 100}, false},
      {"empty NO_COLOR", {"status"}, {.env = {{"NO_COLOR", ""}}, .terminalWidth = 100}, true},
      {"dumb terminal", {"status"}, {.env = {{"TERM", "dumb"}}, .terminalWidth = 100}, false},
      {"--no-color", {"status", "--no-color"}, {.terminalWidth = 100}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run(c.args, c.options);
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    if (c.wantColour) {
      EXPECT_THAT(r.out, HasSubstr(green));
      EXPECT_THAT(r.err, HasSubstr("\x1b[33m⚠\x1b[0m No account configured"));
    } else {
      EXPECT_THAT(r.out + r.err, Not(HasSubstr("\x1b[")));
    }
  }

  writeConfig("output:\n  color: never\n");
  auto never = run({"status"}, {.terminalWidth = 100});
  EXPECT_THAT(never.out + never.err, Not(HasSubstr("\x1b[")));
}

}  // namespace
}  // namespace stashwick::e2e
