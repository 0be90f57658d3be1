/*
 * Golden tests for rendered help. Each table case runs the fixture tree and compares everything
 * written to tree.out with the expected screen. Together the cases cover the root called with no
 * arguments, a leaf with examples and multi-line flag text, a group with no action, a group with
 * an action, a use line with [flags] disabled, and the type names of every flag kind. The second
 * test builds a lone Command to check how defaults of each type are printed, that hidden flags are
 * left out, and what happens when another flag takes -h.
 */
#include <gtest/gtest.h>

#include "tree_fixture.h"

namespace stashwick::cmdline {
namespace {

using testing::Tree;

// name only labels failure output; screen is the whole expected text.
struct HelpCase {
  const char* name;
  std::vector<std::string> args;
  std::string screen;
};

// Root screen: the hidden secret command is absent, commands are sorted, and help appears without
// being added by the fixture. The long text replaces the short one, and setVersion adds -v,
// --version. Defaults show only for non-zero values: the url default does, the false bools and the
// zero timeout do not. Restore: each section aligns its own column, so Global Flags stays wider
// than restore's Flags. The second usage line of --verify is indented under the first. Root-local
// -v and -h are not inherited. Daemon, with no action, has usage "[command]" only, while jobs
// lists both forms. The footer appears only for commands with children.
TEST(HelpScreen, Golden) {
  const HelpCase cases[] = {
      {"Root",
       {},
       "Tool does things with the daemon.\n"
       "Second line of help.\n"
       "\n"
       "Usage:\n"
       "  tool [command]\n"
       "\n"
       "Available Commands:\n"
       "  completion  Generate scripts\n"
       "  daemon      Control the daemon\n"
       "  help        Help about any command\n"
       "  jobs        Manage background jobs\n"
       "  pay         Add credits\n"
       "  restore     Restore files from a snapshot\n"
       "  status      Show status\n"
       "  types       Every flag type\n"
       "\n"
       "Flags:\n"
       "  -h, --help               help for tool\n"
       "      --json               Output in JSON format\n"
       "  -q, --quiet              Suppress non-essential output\n"
       "      --timeout duration   API request timeout\n"
       "      --url string         Backend URL (default \"http://localhost:1\")\n"
       "  -v, --version            version for tool\n"
       "\n"
       "Use \"tool [command] --help\" for more information about a command.\n"},
      {"LeafWithExamplesAndDefaults",
       {"restore", "--help"},
       "Restore files from a snapshot\n"
       "\n"
       "Usage:\n"
       "  tool restore <snapshot> [paths...] [flags]\n"
       "\n"
       "Examples:\n"
       "  # Restore everything\n"
       "  tool restore abc123de\n"
       "\n"
       "  # Into a folder\n"
       "  tool restore latest --target /tmp/r\n"
       "\n"
       "Flags:\n"
       "  -e, --exclude strings   Exclude pattern (can repeat)\n"
       "  -h, --help              help for restore\n"
       "  -t, --target string     Target directory (default \".\")\n"
       "      --verify            Verify restored files\n"
       "                          after writing\n"
       "\n"
       "Global Flags:\n"
       "      --json               Output in JSON format\n"
       "  -q, --quiet              Suppress non-essential output\n"
       "      --timeout duration   API request timeout\n"
       "      --url string         Backend URL (default \"http://localhost:1\")\n"},
      {"GroupWithoutAction",
       {"daemon"},
       "Control the daemon.\n"
       "\n"
       "It must run for backups.\n"
       "\n"
       "Usage:\n"
       "  tool daemon [command]\n"
       "\n"
       "Examples:\n"
       "  tool daemon start\n"
       "\n"
       "Available Commands:\n"
       "  start       Start the daemon\n"
       "  stop        Stop the daemon\n"
       "\n"
       "Flags:\n"
       "  -h, --help   help for daemon\n"
       "\n"
       "Global Flags:\n"
       "      --json               Output in JSON format\n"
       "  -q, --quiet              Suppress non-essential output\n"
       "      --timeout duration   API request timeout\n"
       "      --url string         Backend URL (default \"http://localhost:1\")\n"
       "\n"
       "Use \"tool daemon [command] --help\" for more information about a command.\n"},
      {"GroupWithAction",
       {"jobs", "-h"},
       "Manage background jobs\n"
       "\n"
       "Usage:\n"
       "  tool jobs [flags]\n"
       "  tool jobs [command]\n"
       "\n"
       "Available Commands:\n"
       "  wait        Wait for job to complete\n"
       "\n"
       "Flags:\n"
       "  -h, --help   help for jobs\n"
       "\n"
       "Global Flags:\n"
       "      --json               Output in JSON format\n"
       "  -q, --quiet              Suppress non-essential output\n"
       "      --timeout duration   API request timeout\n"
       "      --url string         Backend URL (default \"http://localhost:1\")\n"
       "\n"
       "Use \"tool jobs [command] --help\" for more information about a command.\n"},
      {"NoFlagsInUseLine",
       {"completion", "-h"},
       "Generate scripts\n"
       "\n"
       "Usage:\n"
       "  tool completion [bash|zsh|fish|powershell]\n"
       "\n"
       "Flags:\n"
       "  -h, --help   help for completion\n"
       "\n"
       "Global Flags:\n"
       "      --json               Output in JSON format\n"
       "  -q, --quiet              Suppress non-essential output\n"
       "      --timeout duration   API request timeout\n"
       "      --url string         Backend URL (default \"http://localhost:1\")\n"},
      {"EveryFlagType",
       {"types", "-h"},
       "Every flag type\n"
       "\n"
       "Usage:\n"
       "  tool types [words...] [flags]\n"
       "\n"
       "Flags:\n"
       "  -f, --flag            A switch\n"
       "  -h, --help            help for types\n"
       "      --ids ints        Numbers\n"
       "  -l, --list strings    Items\n"
       "  -n, --number int      A number\n"
       "      --ratio float     A ratio\n"
       "      --small int       A small number\n"
       "      --tags strings    Tags (default [x,y])\n"
       "  -s, --text string     Some text\n"
       "      --wait duration   A wait\n"
       "\n"
       "Global Flags:\n"
       "      --json               Output in JSON format\n"
       "  -q, --quiet              Suppress non-essential output\n"
       "      --timeout duration   API request timeout\n"
       "      --url string         Backend URL (default \"http://localhost:1\")\n"},
  };
  // A fresh Tree gives an empty out stream, so each comparison sees only that case's output.
  for (const HelpCase& c : cases) {
    Tree tree;
    ExecuteResult result = tree.run(c.args);
    EXPECT_EQ(result.status, 0) << c.name;
    // Run status and screen are checked separately, so a wrong exit code and wrong text are
    // reported independently.
    EXPECT_EQ(tree.out.str(), c.screen) << c.name;
  }
}

// The expected screen shows several rules. A true bool default prints "(default true)". host takes
// -h, so help drops its short form. The hidden secret is missing. The quotes in the name default
// are escaped. Two minutes prints as 2m0s, and lists print as [a,b]. There is no Global Flags
// section and no "[command]" footer, because root has no parent and no children.
TEST(HelpScreen, DefaultsOfEveryTypeAndHiddenFlags) {
  // These bound variables are declared before root, so they are destroyed after it and outlive
  // every flag that points at them.
  bool hold = true, secret = false, host = false;
  std::string name;
  int64_t count = 0;
  double ratio = 0;
  Nanos timeout{};
  std::vector<std::string> tags;
  std::vector<int64_t> ids;
  Command root("solo", "Solo tool");
  // With an action set, the use line reads "solo [flags]"; compare the fixture's root, which has
  // none and shows only "[command]".
  root.setAction([](Command&, const Args&) -> Status { return {}; });
  FlagSet& flags = root.flags();
  flags.boolVar(&hold, "hold", "", true, "Hold on");
  flags.boolVar(&host, "host", "h", false, "Takes -h, so help has no short form");
  flags.boolVar(&secret, "secret", "", false, "Not shown").setHidden();
  flags.stringVar(&name, "name", "", "a \"b\"", "Name");
  flags.intVar(&count, "count", "c", 5, "Count");
  flags.floatVar(&ratio, "ratio", "", 0.5, "Ratio");
  flags.durationVar(&timeout, "timeout", "", std::chrono::minutes(2), "Timeout");
  flags.stringListVar(&tags, "tag", "", {"a", "b"}, "Tags");
  flags.intListVar(&ids, "id", "", {1, 2}, "Ids");
  EXPECT_EQ(root.helpText(),
            "Solo tool\n"
            "\n"
            "Usage:\n"
            "  solo [flags]\n"
            "\n"
            "Flags:\n"
            "  -c, --count int          Count (default 5)\n"
            "      --help               help for solo\n"
            "      --hold               Hold on (default true)\n"
            "  -h, --host               Takes -h, so help has no short form\n"
            "      --id ints            Ids (default [1,2])\n"
            "      --name string        Name (default \"a \\\"b\\\"\")\n"
            "      --ratio float        Ratio (default 0.5)\n"
            "      --tag strings        Tags (default [a,b])\n"
            "      --timeout duration   Timeout (default 2m0s)\n");
}

}  // namespace
}  // namespace stashwick::cmdline
