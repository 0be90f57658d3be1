// The command line and the daemon find the configuration directory the same
// way, so the account key the daemon writes is the one the command line reads.
#include "sys/xdg.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/manager.h"
#include "daemon/options.h"
#include "term/environment.h"

namespace stashwick {
namespace {

// The variable is taken exactly as given whenever it is non-empty, even a relative value such as
// "rel/conf"; an empty or unset variable falls back to HOME plus ".config", and an empty HOME
// gives no directory at all.
TEST(XdgBaseDir, VariableThenHome) {
  struct Case {
    const char* name;
    std::map<std::string, std::string, std::less<>> env;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"absolute value", {{"XDG_CONFIG_HOME", "/x/conf"}, {"HOME", "/home/ann"}}, "/x/conf"},
      {"relative value", {{"XDG_CONFIG_HOME", "rel/conf"}, {"HOME", "/home/ann"}}, "rel/conf"},
      {"empty value", {{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/ann"}}, "/home/ann/.config"},
      {"unset", {{"HOME", "/home/ann"}}, "/home/ann/.config"},
      {"no home", {{"HOME", ""}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sys::xdgBaseDir(fixedEnvironment(c.env), "XDG_CONFIG_HOME", ".config"), c.want);
  }
}

TEST(XdgBaseDir, CommandLineAndDaemonAgreeOnTheConfigDirectory) {
  const std::vector<std::map<std::string, std::string, std::less<>>> envs = {
      {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/xdg/config"}},
      {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "relative/config"}},
      {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "./config/"}},
      {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", ""}},
      {{"HOME", "/home/ann"}},
  };
  for (const auto& env : envs) {
    const auto xdg = env.find("XDG_CONFIG_HOME");
    SCOPED_TRACE(xdg == env.end() ? "(unset)" : xdg->second);
    // The command line resolves the directory through Manager from the same fixed environment the
    // daemon receives below.
    Manager manager(fixedEnvironment(env));
    // Making the path absolute and lexically normal lets values such as "relative/config" and
    // "./config/" compare as full paths, so the daemon must produce this exact string.
    const std::string cli =
        std::filesystem::absolute(manager.GetConfigDir()).lexically_normal().string();

    daemon::Environment daemonEnv(env.begin(), env.end());
    // No arguments are passed, so the configuration directory can come only from the environment.
    auto inv = daemon::parseInvocation({}, daemonEnv);
    // Asserting stops the case before inv is dereferenced when parsing fails.
    ASSERT_TRUE(inv) << inv.error().message();
    EXPECT_EQ(inv->serve.locations.configDir, cli);
  }
}

}  // namespace
}  // namespace stashwick
