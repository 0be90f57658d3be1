// The daemon's command line on the project's parser: which invocation each command line is,
// and the generated help.
#include "daemon/options.h"

#include <gtest/gtest.h>

namespace stashwick::daemon {
namespace {

TEST(Options, InvocationKinds) {
  // HOME is the only variable the environment provides for parsing.
  const Environment env = {{"HOME", "/home/ann"}};
  struct Case {
    std::vector<std::string> args;
    Invocation::Kind kind;
  };
  // No arguments means serve. --help after a command still gives help, and "service status" is a
  // service invocation.
  const Case cases[] = {
      {{}, Invocation::Kind::kServe},
      {{"serve", "--listen=0"}, Invocation::Kind::kServe},
      {{"--version"}, Invocation::Kind::kVersion},
      {{"version"}, Invocation::Kind::kVersion},
      {{"--help"}, Invocation::Kind::kHelp},
      {{"-h"}, Invocation::Kind::kHelp},
      {{"help"}, Invocation::Kind::kHelp},
      {{"serve", "--help"}, Invocation::Kind::kHelp},
      {{"service", "--help"}, Invocation::Kind::kHelp},
      {{"service", "status"}, Invocation::Kind::kService},
  };
  for (const Case& c : cases) {
    auto inv = parseInvocation(c.args, env);
    // On failure, the message names the first argument, or nothing when there are none.
    ASSERT_TRUE(inv) << (c.args.empty() ? "" : c.args.front()) << ": " << inv.error().message();
    EXPECT_EQ(inv->kind, c.kind) << (c.args.empty() ? "" : c.args.back());
  }
  auto listen = parseInvocation({"serve", "--listen=0"}, env);
  // --listen=0 parses to port 0.
  EXPECT_EQ(listen->serve.listen.port, 0);
}

TEST(Options, MistakesAreNamed) {
  const Environment env = {{"HOME", "/home/ann"}};
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Each mistake gets an exact message: unknown flags and commands, an empty flag value, a service
  // with no action, an unknown action, or an extra positional argument.
  const Case cases[] = {
      {{"--bogus"}, "unknown flag: --bogus"},
      {{"frobnicate"}, "unknown command \"frobnicate\" for \"stashwick-backend\""},
      {{"serve", "--data-dir", ""}, "flag needs a non-empty argument: --data-dir"},
      {{"service"}, "service needs an action: install, uninstall, start, stop, restart or status"},
      {{"service", "reboot"},
       "unknown service action \"reboot\" (expected install, uninstall, start, stop, restart "
       "or status)"},
      {{"service", "start", "now"}, "unexpected argument \"now\""},
  };
  for (const Case& c : cases) {
    auto inv = parseInvocation(c.args, env);
    ASSERT_FALSE(inv) << c.message;
    EXPECT_EQ(inv.error().message(), c.message);
  }
}

TEST(Options, HelpIsGeneratedFromTheFlags) {
  // The help text must name every flag, the managed-mode variable and the service commands.
  std::string help = helpText();
  for (const char* part : {"Usage:\n  stashwick-backend [flags]", "--listen string",
                           "--data-dir string", "--config-dir string", "--simulation string",
                           "--restic string", "STASHWICK_MANAGED=1", "service install"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
  // Service help comes back in the invocation's help member and names --system, which the
  // top-level help is not checked for.
  auto serviceHelp = parseInvocation({"service", "--help"}, {});
  ASSERT_TRUE(serviceHelp);
  EXPECT_NE(serviceHelp->help.find("--system"), std::string::npos) << serviceHelp->help;
}

}  // namespace
}  // namespace stashwick::daemon
