#include "sys/process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sys/executable.h"
#include "sys/files.h"
#include "sys/spawn.h"
#include "test_util.h"

namespace stashwick::sys {
namespace {

using namespace std::chrono_literals;
using testing::makeScript;
using testing::TempDir;

// A detached program that stays until terminated; stopped again when the test ends.
class Running {
 public:
  Running(const std::vector<std::string>& argv, const TempDir& dir) {
    auto log = openForAppend(dir / "out.log", 0600);
    EXPECT_TRUE(log.has_value());
    auto pid = spawnDetached(Command{argv, std::nullopt}, log->get());
    EXPECT_TRUE(pid.has_value()) << pid.error().message();
    pid_ = pid.value_or(-1);
  }
  ~Running() {
    if (pid_ > 0 && processAlive(pid_)) {
      (void)terminate(pid_);
      (void)waitForExit(pid_, Context::withTimeout(10s));
    }
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

// A child that has exited and been reaped: its number names no process now.
pid_t deadPid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(ProcessAliveTest, Cases) {
  EXPECT_TRUE(processAlive(::getpid()));
  EXPECT_TRUE(processAlive(1));  // another user's process may refuse the signal: still alive
  EXPECT_FALSE(processAlive(0));
  EXPECT_FALSE(processAlive(-1));
  EXPECT_FALSE(processAlive(deadPid()));

  // Exited but not yet reaped: a zombie is not a running process.
  pid_t zombie = ::fork();
  if (zombie == 0) ::_exit(0);
  EXPECT_TRUE(testing::eventually([&] { return !processAlive(zombie); }));
  ::waitpid(zombie, nullptr, 0);
}

TEST(IsOurProcessTest, TellsOurProgramFromAReusedNumber) {
  TempDir dir;
  Running sleeper({"sleep", "300"}, dir);
  ASSERT_TRUE(processAlive(sleeper.pid()));
  const std::string sleepPath = findExecutableInPath("sleep").value();
  struct Case {
    std::string expected;
    bool ours;
  };
  const Case cases[] = {
      {"sleep", true},
      {sleepPath, true},
      {"stashwick-backend", false},
      {"/usr/local/bin/stashwick-backend", false},
      {dir / "sleep", false},  // same name, another file
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isOurProcess(sleeper.pid(), c.expected), c.ours) << c.expected;
  }
  EXPECT_FALSE(isOurProcess(deadPid(), "sleep"));
  EXPECT_FALSE(isOurProcess(0, "sleep"));
}

TEST(IsOurProcessTest, RecognisesAScriptByItsPath) {
  TempDir dir;
  // A stand-in daemon written as a script: the kernel runs /bin/sh with the script's path.
  std::string script = makeScript(dir, "stashwick-backend", "while :; do sleep 1; done\n");
  Running daemon({script, "serve"}, dir);
  EXPECT_TRUE(testing::eventually([&] { return isOurProcess(daemon.pid(), script); }));
  EXPECT_TRUE(isOurProcess(daemon.pid(), "stashwick-backend"));
  EXPECT_FALSE(isOurProcess(daemon.pid(), dir / "other-backend"));
  EXPECT_FALSE(isOurProcess(::getpid(), script));
}

TEST(TerminateTest, StopsAndWaits) {
  TempDir dir;
  Running sleeper({"sleep", "300"}, dir);
  ASSERT_TRUE(processAlive(sleeper.pid()));

  auto early = waitForExit(sleeper.pid(), Context::withTimeout(20ms));
  ASSERT_FALSE(early.has_value());
  EXPECT_EQ(early.error().message(), "context deadline exceeded");

  ASSERT_TRUE(terminate(sleeper.pid()).has_value());
  auto waited = waitForExit(sleeper.pid(), Context::withTimeout(20s));
  EXPECT_TRUE(waited.has_value()) << waited.error().message();
  EXPECT_FALSE(processAlive(sleeper.pid()));

  auto gone = terminate(deadPid());
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().message(), "no such process");
  EXPECT_EQ(terminate(0).error().message(), "invalid process id 0");
  EXPECT_EQ(terminate(-1).error().message(), "invalid process id -1");
}

}  // namespace
}  // namespace stashwick::sys
