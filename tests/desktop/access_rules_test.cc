#include "access_rules.h"

#include <gtest/gtest.h>

#include "command_registry.h"
#include "key_copy.h"
#include "native_commands.h"
#include "open_external.h"
#include "service_commands.h"

namespace stashwick::desktop {
namespace {

TEST(OriginOfTest, KeepsSchemeHostAndPortOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"stashwick://localhost/", "stashwick://localhost"},
      {"stashwick://localhost/assets/x.js?q=1#top", "stashwick://localhost"},
      {"STASHWICK://LocalHost/", "stashwick://localhost"},
      {"http://127.0.0.1:62774/api/v1/health", "http://127.0.0.1:62774"},
      {"https://evil.example/stashwick://localhost/", "https://evil.example"},
      {"stashwick://localhost.evil.example/", "stashwick://localhost.evil.example"},
      {"data:text/html,<p>hi</p>", ""},
      {"about:blank", ""},
      {"file:///etc/passwd", ""},
      {"not an address", ""},
      {"", ""},
  };
  for (const auto& [uri, origin] : cases) EXPECT_EQ(originOf(uri), origin) << uri;
}

TEST(MayNavigateToTest, KeepsTheWindowOnTheAppsOwnPages) {
  const std::vector<std::string> extra{"stashwick-test://foreign"};
  const std::pair<const char*, bool> cases[] = {
      {"stashwick://localhost/", true},
      {"stashwick://localhost/snapshots?id=1", true},
      {"about:blank", true},
      {"stashwick-test://foreign/page.html", true},
      {"file:///home/user/Pictures/dropped.png", false},
      {"https://example.com/", false},
      {"http://127.0.0.1:62774/api/v1/health", false},
      {"stashwick://elsewhere/", false},
      {"data:text/html,<script>1</script>", false},
      {"javascript:alert(1)", false},
  };
  for (const auto& [uri, allowed] : cases) {
    EXPECT_EQ(mayNavigateTo(uri, "stashwick://localhost", extra), allowed) << uri;
  }
}

class AuthorizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A handler exists for every one of these; only the rules decide.
    for (const char* name : {"app:name", "open_external", "shell:spawn", "window:close"}) {
      registry_.add(name, [](const CommandContext&, const Json&, CommandReply reply) {
        reply(Json(nullptr));
      });
    }
  }
  CommandRegistry registry_;
};

TEST_F(AuthorizeTest, ChecksWindowOriginAndCommand) {
  struct Case {
    const char* window;
    const char* origin;
    const char* command;
    const char* error;  // nullptr: allowed
  };
  const Case cases[] = {
      {"main", "stashwick://localhost", "app:name", nullptr},
      {"main", "stashwick://localhost", "open_external", nullptr},
      {"main", "stashwick://localhost", "tray:new", "command \"tray:new\" is not supported"},
      {"main", "stashwick://localhost", "updater:check",
       "command \"updater:check\" is not supported"},
      {"main", "stashwick://localhost", "shell:spawn", "command \"shell:spawn\" is not allowed"},
      {"main", "stashwick://localhost", "window:close", "command \"window:close\" is not allowed"},
      {"main", "stashwick://localhost", "dialog:message",
       "command \"dialog:message\" is not allowed"},
      {"main", "stashwick://localhost", "", "command \"\" is not allowed"},
      {"other", "stashwick://localhost", "app:name", "command \"app:name\" is not allowed"},
      {"main", "https://evil.example", "app:name", "command \"app:name\" is not allowed"},
      {"main", "stashwick://localhost:8080", "app:name", "command \"app:name\" is not allowed"},
      {"main", "", "open_external", "command \"open_external\" is not allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.origin + " " + c.command);
    auto handler = authorize(registry_, appConfig().capabilities,
                             CallSite{.windowLabel = c.window, .origin = c.origin}, c.command);
    if (c.error == nullptr) {
      EXPECT_TRUE(handler.has_value());
    } else {
      ASSERT_FALSE(handler.has_value());
      EXPECT_EQ(handler.error().message(), c.error);
    }
  }
}

TEST(AccessRulesTest, EveryProvidedCommandIsGrantedToTheMainWindow) {
  CommandRegistry registry;
  registerWindowCommands(registry);
  registerDialogCommands(registry);
  registerNotificationCommands(registry);
  registerOpenExternal(registry);
  DaemonSupervisor daemon(appConfig(), [](std::string_view) {});
  registerServiceCommands(registry, daemon);
  registerKeyCommands(registry);
  CallSite site{.windowLabel = "main", .origin = "stashwick://localhost"};
  for (const std::string& name : registry.names()) {
    EXPECT_TRUE(isGranted(appConfig().capabilities, site, name)) << name;
  }
  for (const char* name : {"service:status", "service:enable", "service:disable", "sidecar:status",
                           "sidecar:retry", "key:save_copy"}) {
    EXPECT_NE(registry.find(name), nullptr) << name;
    EXPECT_FALSE(isGranted(appConfig().capabilities,
                           {.windowLabel = "main", .origin = "https://evil.example"}, name))
        << name;
  }
}

TEST(AccessRulesTest, OnlyTheAppOriginGetsTheBridge) {
  const auto& rules = appConfig().capabilities;
  EXPECT_TRUE(isBridgeOrigin(rules, "stashwick://localhost"));
  EXPECT_FALSE(isBridgeOrigin(rules, "http://127.0.0.1:62774"));
  EXPECT_FALSE(isBridgeOrigin(rules, "https://localhost:1212"));
  EXPECT_FALSE(isBridgeOrigin(rules, ""));
}

// Any program on this machine could serve the web development server's address, so
// only a development build lets pages reach it.
TEST(AccessRulesTest, DevelopmentServerOnlyInDevelopmentBuilds) {
  const std::string_view policy = appConfig().contentSecurityPolicy;
#ifdef STASHWICK_DEVELOPMENT
  EXPECT_TRUE(policy.contains("https://localhost:1212")) << policy;
#else
  EXPECT_FALSE(policy.contains("localhost:1212")) << policy;
#endif
  EXPECT_TRUE(policy.contains("connect-src 'self' http://127.0.0.1:62774")) << policy;
}

}  // namespace
}  // namespace stashwick::desktop
