// End-to-end tests of the built `stashwick` binary.
//
// Derive a GoogleTest fixture from CliTest. Each test gets a fake daemon
// (`daemon`, see support/fake_daemon.h) and a fresh temporary tree holding the HOME
// directory, XDG_CONFIG_HOME (HOME/.config) and the working directory, all
// removed afterwards. `run` starts the binary there with a small, fixed
// environment and returns its separated output and exit status:
//
//   class StatusTest : public CliTest {};
//   TEST_F(StatusTest, ShowsVersion) {
//     daemon.on("GET", "/api/v1/status", Reply::json({{"version", "1.2.3"}}));
//     auto r = run({"status"});            // --backend-url <fake> is added
//     EXPECT_EQ(r.exitCode, 0) << describe(r);
//     EXPECT_THAT(r.out, HasSubstr("Version: 1.2.3"));
//   }
//
// RunOptions chooses standard input text, extra or removed environment
// variables, another backend URL or none (`backendUrl = ""`), and a
// pseudo-terminal (`terminalWidth`) under which TERM=xterm-256color and
// standard output is a terminal of that width (standard error stays a pipe).
// A run is killed after `timeout`; `r.timedOut` then says so.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "harness/process.h"
#include "support/fake_daemon.h"
#include "support/raw_server.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace stashwick::e2e {

using testkit::eventually;
using testkit::FakeDaemon;
using testkit::RawServer;
using testkit::RecordedRequest;
using testkit::Reply;
using testkit::unusedPort;

using testkit::TempDir;

struct RunOptions {
  std::string stdinText;
  // Added to (or, when nullopt, removed from) the base environment.
  std::map<std::string, std::optional<std::string>> env;
  // Passed as --backend-url; the fake daemon's URL unless set. An empty text
  // adds no flag at all.
  std::optional<std::string> backendUrl;
  // Runs with standard output on a pseudo-terminal this many columns wide.
  std::optional<int> terminalWidth;
  std::chrono::milliseconds timeout{20'000};
};

class CliTest : public ::testing::Test {
 protected:
  CliTest();

  // Runs the binary with `args`; --backend-url goes after them (before a "--"
  // when there is one).
  ProcessResult run(std::vector<std::string> args, RunOptions options = {});

  std::filesystem::path home() const { return std::filesystem::path(root_.path()) / "home"; }
  std::filesystem::path workDir() const { return std::filesystem::path(root_.path()) / "work"; }
  // XDG_CONFIG_HOME/stashwick, where cli.yaml, daemon.pid and the key live.
  std::filesystem::path configDir() const { return home() / ".config" / "stashwick"; }
  // Writes configDir()/cli.yaml.
  void writeConfig(const std::string& yaml);
  // The base environment every run starts from (PATH, HOME, XDG_CONFIG_HOME,
  // LANG); tests may change it for all later runs.
  std::map<std::string, std::string> baseEnv;

  FakeDaemon daemon;

 private:
  TempDir root_;
};

// Path of the built binary under test.
const char* stashwickBinary();

}  // namespace stashwick::e2e
