#include "service_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace stashwick::desktop {
namespace {

constexpr const char* kNoSystemd =
    "Error: systemd is not running on this system (/run/systemd/system does not exist), so "
    "stashwick-backend cannot be managed as a service.\n"
    "Start the daemon with 'stashwick daemon start' instead.\n";
constexpr const char* kNotInstalled =
    "Error: the stashwick-backend service is not installed.\n"
    "Install it with 'stashwick service install'.\n";

ServiceRun statusRun(int status, std::string out, std::string err = "") {
  return {.action = "status", .exitStatus = status, .out = std::move(out), .err = std::move(err)};
}

TEST(ServiceStateTest, ReadsTheDaemonsStatusAnswers) {
  struct Case {
    const char* name;
    ServiceRun run;
    bool available, installed, enabled, active;
    const char* unitFile;
  };
  const Case cases[] = {
      {"running",
       statusRun(0,
                 "Service:  installed (user, /home/u/.config/systemd/user/"
                 "stashwick-backend.service)\nEnabled:  enabled\nActive:   active\n"),
       true, true, true, true, "/home/u/.config/systemd/user/stashwick-backend.service"},
      {"waiting to restart",
       statusRun(0,
                 "Service:  installed (system, /etc/systemd/system/x.service)\n"
                 "Enabled:  enabled\nActive:   activating\n"),
       true, true, true, false, "/etc/systemd/system/x.service"},
      {"disabled and stopped",
       statusRun(0,
                 "Service:  installed (user, /u.service)\nEnabled:  disabled\n"
                 "Active:   inactive\n"),
       true, true, false, false, "/u.service"},
      {"not installed", statusRun(1, "", kNotInstalled), true, false, false, false, ""},
      {"no systemd", statusRun(1, "", kNoSystemd), false, false, false, false, ""},
  };
  for (const Case& c : cases) {
    Result<ServiceState> state = serviceStateFrom(c.run);
    ASSERT_TRUE(state.has_value()) << c.name << ": " << state.error().message();
    EXPECT_EQ(state->available, c.available) << c.name;
    EXPECT_EQ(state->installed, c.installed) << c.name;
    EXPECT_EQ(state->enabled, c.enabled) << c.name;
    EXPECT_EQ(state->active, c.active) << c.name;
    EXPECT_EQ(state->unitFile, c.unitFile) << c.name;
  }
  Result<ServiceState> missing = serviceStateFrom(statusRun(1, "", kNoSystemd));
  EXPECT_EQ(missing->reason,
            "systemd is not running on this system (/run/systemd/system does not exist), so "
            "stashwick-backend cannot be managed as a service.");
}

TEST(ServiceStateTest, AnythingElseIsAnErrorWithTheDaemonsWords) {
  const std::pair<ServiceRun, const char*> cases[] = {
      {statusRun(1, "", "Error: cannot run systemctl: No such file or directory\n"),
       "cannot run systemctl: No such file or directory"},
      {statusRun(2, "", ""), "stashwick-backend service status failed with status 2"},
      {statusRun(0, "something new\n"),
       "stashwick-backend service status gave an answer this program does not know: "
       "\"something new\""},
      {{.action = "status", .failure = "cannot run /x/stashwick-backend: No such file"},
       "cannot run /x/stashwick-backend: No such file"},
  };
  for (const auto& [run, message] : cases) {
    Result<ServiceState> state = serviceStateFrom(run);
    ASSERT_FALSE(state.has_value()) << message;
    EXPECT_EQ(state.error().message(), message);
  }
}

TEST(ServiceStateTest, InstallAndUninstallTellNothingToDoApart) {
  ServiceRun again{.action = "install",
                   .exitStatus = 1,
                   .err = "The stashwick-backend service is already installed (/u.service).\n"};
  ServiceRun gone{.action = "uninstall", .exitStatus = 1, .err = kNotInstalled};
  ServiceRun noSystemd{.action = "install", .exitStatus = 1, .err = kNoSystemd};
  EXPECT_TRUE(alreadyInstalled(again));
  EXPECT_FALSE(alreadyInstalled(noSystemd));
  EXPECT_TRUE(notInstalled(gone));
  EXPECT_FALSE(notInstalled(noSystemd));
  EXPECT_EQ(serviceFailure(noSystemd),
            "systemd is not running on this system (/run/systemd/system does not exist), so "
            "stashwick-backend cannot be managed as a service. Start the daemon with 'stashwick "
            "daemon start' instead.");
}

TEST(ServiceStatusJsonTest, SaysWhatItMeansForBackups) {
  SidecarStatus ours{.state = "running"};
  SidecarStatus external{.state = "external"};
  ServiceState active{.installed = true,
                      .enabled = true,
                      .active = true,
                      .scope = "user",
                      .unitFile = "/u.service"};
  ServiceState waiting{
      .installed = true, .enabled = true, .scope = "user", .unitFile = "/u.service"};
  ServiceState absent{};
  ServiceState noSystemd{.available = false, .reason = "systemd is not running on this system."};
  const std::tuple<ServiceState, SidecarStatus, const char*> cases[] = {
      {active, external,
       "The background service is installed as a user service (/u.service) and running; backups "
       "go on when the window is closed."},
      {waiting, ours,
       "The background service is installed as a user service (/u.service) and enabled, but not "
       "running now. The daemon this window started holds the daemon's address until the window "
       "closes; the service takes over then."},
      {absent, ours,
       "The background service is not installed; backups run only while this window is open."},
      {absent, external, "The background service is not installed."},
      {noSystemd, ours,
       "systemd is not running on this system. Backups run only while a daemon runs, here the "
       "one this window started: they stop when the window closes."},
  };
  for (const auto& [state, sidecar, detail] : cases) {
    nlohmann::json json = serviceStatusJson(state, sidecar);
    EXPECT_EQ(json["detail"], detail);
    EXPECT_EQ(json["installed"], state.installed);
    EXPECT_EQ(json["enabled"], state.enabled);
    EXPECT_EQ(json["active"], state.active);
    EXPECT_EQ(json["available"], state.available);
  }
}

ServiceRun runAndWait(const std::string& backend, const std::string& action) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  ServiceRun result;
  bool finished = false;
  runBackendService(backend, action, [&](ServiceRun run) {
    result = std::move(run);
    finished = true;
    g_main_loop_quit(loop);
  });
  // A run that cannot start answers at once.
  if (!finished) g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return result;
}

TEST(RunBackendServiceTest, CapturesTheOutputAndStatus) {
  ServiceRun missing = runAndWait("/nonexistent/stashwick-backend", "status");
  EXPECT_EQ(missing.exitStatus, -1);
  EXPECT_NE(missing.failure.find("cannot run /nonexistent/stashwick-backend: "), std::string::npos)
      << missing.failure;

  testkit::TempDir dir;
  const std::string script = dir / "stashwick-backend";
  {
    FILE* file = std::fopen(script.c_str(), "w");
    std::fputs(
        "#!/bin/sh\necho \"args=$*\"\necho \"managed=${STASHWICK_MANAGED:-unset}\" >&2\n"
        "exit 4\n",
        file);
    std::fclose(file);
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  g_setenv("STASHWICK_MANAGED", "1", TRUE);
  ServiceRun ran = runAndWait(script, "install");
  g_unsetenv("STASHWICK_MANAGED");
  EXPECT_EQ(ran.exitStatus, 4);
  EXPECT_EQ(ran.out, "args=service install\n");
  EXPECT_EQ(ran.err, "managed=unset\n");
  EXPECT_EQ(ran.failure, "");
}

#ifdef STASHWICK_BACKEND_BINARY
// The reference daemon's own answer, wherever this runs (with systemd or
// without), must be one the desktop program understands.
TEST(RunBackendServiceTest, UnderstandsTheReferenceDaemon) {
  testkit::TempDir dir;
  const std::string& home = dir.path();
  for (const char* dir : {"/config", "/data"}) std::filesystem::create_directories(home + dir);
  g_setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), TRUE);
  g_setenv("XDG_DATA_HOME", (home + "/data").c_str(), TRUE);
  ServiceRun run = runAndWait(STASHWICK_BACKEND_BINARY, "status");
  g_unsetenv("XDG_CONFIG_HOME");
  g_unsetenv("XDG_DATA_HOME");
  Result<ServiceState> state = serviceStateFrom(run);
  EXPECT_TRUE(state.has_value()) << state.error().message();
}
#endif

}  // namespace
}  // namespace stashwick::desktop
