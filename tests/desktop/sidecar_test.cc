#include "sidecar.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

namespace stashwick::desktop {
namespace {

TEST(SidecarPathTest, NextToTheExecutable) {
  EXPECT_EQ(sidecarPathFor("/opt/quillmoor/stashwick-web", "stashwick-backend").value(),
            "/opt/quillmoor/stashwick-backend");
  EXPECT_EQ(sidecarPathFor("/stashwick-web", "stashwick-backend").value(), "/stashwick-backend");
  for (const char* exe : {"/", "", "stashwick-web"}) {
    auto path = sidecarPathFor(exe, "stashwick-backend");
    ASSERT_FALSE(path.has_value()) << exe;
    EXPECT_EQ(path.error().message(),
              "the program's own path \"" + std::string(exe) + "\" has no parent directory");
  }
}

TEST(SidecarPathTest, ResolvesTheRunningProgram) {
  char exe[4096];
  ssize_t size = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(size, 0);
  std::string own(exe, size);
  EXPECT_EQ(sidecarPath("stashwick-backend").value(),
            own.substr(0, own.rfind('/')) + "/stashwick-backend");
}

}  // namespace
}  // namespace stashwick::desktop

namespace stashwick::desktop {
namespace {

TEST(WithoutTimestampTest, DropsTheDaemonsLogStamp) {
  const std::pair<const char*, const char*> cases[] = {
      {"2026-12-17T05:00:00Z cannot start: locked\n", "cannot start: locked"},
      {"2026-12-17T05:00:00.123+01:00 ready", "ready"},
      {"plain words", "plain words"},
      {"2026 was a year", "2026 was a year"},
      {"  \n", ""},
  };
  for (const auto& [line, shown] : cases) EXPECT_EQ(withoutTimestamp(line), shown) << line;
}

// The decision at start-up, with the health check's answer given.
class SupervisorTest : public ::testing::Test {
 protected:
  SidecarStatus startWith(ProbeResult answer) {
    config_ = appConfig();
    config_.sidecarName = "no-such-daemon-beside-the-tests";
    DaemonSupervisor supervisor(
        config_, [this](std::string_view text) { written_ += text; },
        [this, answer](const std::string& url, std::chrono::milliseconds, ProbeDone done) {
          probed_.push_back(url);
          done(answer);
        });
    bool decided = false;
    supervisor.ensureDaemon([&] { decided = true; });
    EXPECT_TRUE(decided);
    EXPECT_FALSE(supervisor.ownDaemonRunning());
    return supervisor.status();
  }

  AppConfig config_;
  std::string written_;
  std::vector<std::string> probed_;
};

TEST_F(SupervisorTest, UsesADaemonThatAlreadyAnswers) {
  SidecarStatus status = startWith({.outcome = ProbeResult::Outcome::kAnswered, .httpStatus = 200});
  EXPECT_EQ(probed_, std::vector<std::string>{"http://127.0.0.1:62774/api/v1/health"});
  EXPECT_EQ(status.state, "external");
  EXPECT_EQ(status.reason, "a daemon already answers on 127.0.0.1:62774; none was started");
  EXPECT_EQ(toJson(status).dump(),
            R"({"exit_code":null,"reason":"a daemon already answers on 127.0.0.1:62774; none )"
            R"(was started","state":"external"})");
  EXPECT_EQ(written_, "[backend] a daemon already answers on 127.0.0.1:62774; using it\n");
}

TEST_F(SupervisorTest, StartsNothingWhenAStrangerHoldsTheAddress) {
  SidecarStatus status = startWith({.outcome = ProbeResult::Outcome::kForeign, .httpStatus = 404});
  EXPECT_EQ(status.state, "failed");
  EXPECT_EQ(status.reason,
            "127.0.0.1:62774 is taken by a program that does not answer as the daemon (HTTP 404)");
}

TEST_F(SupervisorTest, ReportsADaemonThatCannotBeStarted) {
  SidecarStatus status = startWith({.outcome = ProbeResult::Outcome::kNothing});
  EXPECT_EQ(status.state, "failed");
  EXPECT_TRUE(status.reason.starts_with("failed to spawn daemon: ")) << status.reason;
  EXPECT_FALSE(status.exitCode.has_value());
  EXPECT_EQ(written_, "[backend] " + status.reason + "\n");
}

// Retry (sidecar:retry) asks again: after a daemon that could not be started,
// the next decision looks at the address anew and starts ours or uses another.
TEST(SupervisorRetryTest, DecidesAgainAfterTheDaemonCouldNotRun) {
  AppConfig config = appConfig();
  config.sidecarName = "no-such-daemon-beside-the-tests";
  std::vector<ProbeResult> answers = {{.outcome = ProbeResult::Outcome::kNothing},
                                      {.outcome = ProbeResult::Outcome::kNothing},
                                      {.outcome = ProbeResult::Outcome::kAnswered}};
  size_t probes = 0;
  std::string written;
  DaemonSupervisor supervisor(
      config, [&](std::string_view text) { written += text; },
      [&](const std::string&, std::chrono::milliseconds, ProbeDone done) {
        done(answers.at(probes++));
      });
  for (const char* expected : {"failed", "failed", "external"}) {
    bool decided = false;
    supervisor.ensureDaemon([&] { decided = true; });
    EXPECT_TRUE(decided);
    EXPECT_EQ(supervisor.status().state, expected);
  }
  EXPECT_EQ(probes, 3u);
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 3) << written;
}

}  // namespace
}  // namespace stashwick::desktop
