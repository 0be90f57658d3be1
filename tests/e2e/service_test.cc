// `stashwick service`: every action is handed to the daemon executable on our terminal,
// and its exit decides ours.
#include <gmock/gmock.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/daemon/backend_stand_in.h"
#include "harness/cli_test.h"
#include "sys/executable.h"

namespace stashwick::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

bool daemonInstalledOnSystem() {
  return sys::isExecutableFile("/usr/local/bin/stashwick-backend") ||
         sys::isExecutableFile("/usr/bin/stashwick-backend");
}

class ServiceTest : public CliTest {
 protected:
  ServiceTest() : backend(home().parent_path() / "bin") {
    baseEnv["PATH"] = backend.dir().string() + ":" + baseEnv["PATH"];
  }

  BackendStandIn backend;
};

TEST_F(ServiceTest, ForwardsEachActionWithItsArguments) {
  struct Case {
    std::vector<std::string> args;
    std::string call;
  };
  const std::vector<Case> cases = {
      {{"service", "install"}, "[service][install]"},
      {{"service", "install", "--system"}, "[service][install][--system]"},
      {{"service", "uninstall"}, "[service][uninstall]"},
      {{"service", "start"}, "[service][start]"},
      {{"service", "stop"}, "[service][stop]"},
      {{"service", "restart"}, "[service][restart]"},
      {{"service", "status"}, "[service][status]"},
  };
  backend.setOutput("service is fine\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    fs::remove(backend.dir() / "calls");
    auto r = run(c.args, {.env = {{"STASHWICK_TEST_MARKER", "inherited"}}});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    // The daemon's own words reach the user; the command adds none.
    EXPECT_EQ(r.out, "service is fine\n");
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(backend.calls(), ElementsAre(c.call));
    EXPECT_THAT(backend.lastEnvironment(), HasSubstr("STASHWICK_TEST_MARKER=inherited\n"));
  }
}

TEST_F(ServiceTest, FailuresOfTheDaemonExecutable) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"exit status", [&] { backend.setExitCode(3); }, "✗ service stop failed (exit code 3)\n"},
      {"killed by a signal", [&] { backend.endBySignal(); },
       "✗ service stop failed (exit code -1)\n"},
      {"cannot be executed",
       [&] { writeWholeFile(backend.executable(), "#!/nonexistent/interpreter\n"); },
       "✗ service stop failed: fork/exec " + backend.executable().string() +
           ": no such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    auto r = run({"service", "stop"});
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(ServiceTest, TheDaemonExecutableTalksToTheUserOnOurStreams) {
  backend.askQuestion();
  auto r = run({"service", "install"}, {.stdinText = "yes please\n"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out, "Proceed? answer: yes please\n");
}

TEST_F(ServiceTest, MissingDaemonExecutable) {
  if (daemonInstalledOnSystem()) GTEST_SKIP() << "a daemon is installed on this system";
  auto r = run({"service", "status"}, {.env = {{"PATH", "/usr/bin:/bin"}}});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.out,
            "ℹ Ensure stashwick-backend is installed and in your PATH.\n"
            "ℹ Install locations: /usr/local/bin/, /usr/bin/, or in the same directory as this "
            "CLI.\n");
  EXPECT_EQ(r.err, "✗ Backend binary not found\n✗ stashwick-backend not found\n");
  EXPECT_TRUE(backend.calls().empty());
}

// PATH comes first; the directory of the command line itself is the last resort, as the
// not-found hint promises.
TEST_F(ServiceTest, DaemonExecutableSearchOrder) {
  if (daemonInstalledOnSystem()) GTEST_SKIP() << "a daemon is installed on this system";
  fs::path app = home().parent_path() / "app";
  BackendStandIn beside(app);
  fs::copy_file(stashwickBinary(), app / "stashwick");
  fs::permissions(app / "stashwick", fs::perms::owner_all);

  auto runCopy = [&](const std::string& path) {
    ProcessOptions process;
    process.args = {"service", "status"};
    process.env = {{"PATH", path}, {"HOME", home().string()}, {"LANG", "C.UTF-8"}};
    process.cwd = workDir().string();
    return runProcess((app / "stashwick").string(), process);
  };

  auto viaPath = runCopy(backend.dir().string() + ":/usr/bin:/bin");
  EXPECT_EQ(viaPath.exitCode, 0) << describe(viaPath);
  EXPECT_THAT(backend.calls(), ElementsAre("[service][status]"));
  EXPECT_TRUE(beside.calls().empty());

  auto viaOwnDirectory = runCopy("/usr/bin:/bin");
  EXPECT_EQ(viaOwnDirectory.exitCode, 0) << describe(viaOwnDirectory);
  EXPECT_THAT(beside.calls(), ElementsAre("[service][status]"));
  EXPECT_THAT(backend.calls(), ElementsAre("[service][status]"));
}

TEST_F(ServiceTest, OnlyInstallKnowsSystem) {
  auto r = run({"service", "restart", "--system"});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: unknown flag: --system\n");
  EXPECT_TRUE(backend.calls().empty());
}

TEST_F(ServiceTest, HelpTexts) {
  auto group = run({"service"});
  EXPECT_EQ(group.exitCode, 0) << describe(group);
  EXPECT_THAT(group.out, HasSubstr("Examples:\n"
                                   "  # Install as user service (no root required)\n"
                                   "  stashwick service install\n\n"
                                   "  # Install as system service (requires root/admin)\n"
                                   "  sudo stashwick service install --system\n\n"
                                   "  # Check if the service is installed and running\n"
                                   "  stashwick service status\n\n"
                                   "  # Uninstall the service\n"
                                   "  stashwick service uninstall\n\n"
                                   "Available Commands:\n"
                                   "  install     Install the backend as a system service\n"
                                   "  restart     Restart the backend service\n"
                                   "  start       Start the backend service\n"
                                   "  status      Show backend service status\n"
                                   "  stop        Stop the backend service\n"
                                   "  uninstall   Remove the backend system service\n"));
  auto install = run({"service", "install", "--help"});
  EXPECT_THAT(install.out, HasSubstr("      --system   Install as system-level service "
                                     "(requires root/admin)\n"));
  EXPECT_TRUE(backend.calls().empty());
}

}  // namespace
}  // namespace stashwick::e2e
