/*
 * Runs command lines through the test tree and checks what each one produced. The checks cover
 * printed help or the version banner, the error and exit status, whether the pre-run hook ran, and
 * which action got which words. The StepsRunInOrder table fixes the order of execution: command
 * selection, flag parsing, help and version, argument rules, the pre-run hook, required flags,
 * then the action. Other tests cover errors returned or thrown by hooks and actions, suggestions
 * for unknown commands, and the built-in help command.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "base/text.h"
#include "tree_fixture.h"

namespace stashwick::cmdline {
namespace {

using testing::Tree;

// What one command line does: the printed help or banner, the error, whether the pre-run
// hook ran, and which action ran with which arguments.
struct Outcome {
  // Each row is a whole expected outcome; args is the command line after the program name.
  std::vector<std::string> args;
  std::string printed;  // "help <command path>", "banner" or "" (nothing on out)
  std::string error;
  // Whether the pre-run hook was called.
  bool setupRan;
  // The command path below the root followed by the words its action received, space-separated, as
  // in "restore s1 a b". It is empty when no action ran.
  std::string ran;
};

// Maps raw output to a short label, so rows can name a help screen by its command path instead of
// holding its full text.
std::string printedKind(Tree& tree, const std::string& out) {
  if (out.empty()) return "";
  if (out == "Tool v1.2.3\n") return "banner";
  // Identify a help screen by comparing with each command's own.
  std::vector<Command*> pending = {&tree.root()};
  while (!pending.empty()) {
    Command* cmd = pending.back();
    pending.pop_back();
    if (out == cmd->helpText()) return "help " + cmd->commandPath();
    for (const auto& child : cmd->commands()) pending.push_back(child.get());
  }
  // Unmatched output comes back with its text, so a failing row shows what was printed.
  return "other: " + out;
}

TEST(Execute, StepsRunInOrder) {
  const Outcome cases[] = {
      // A group without an action prints its help; so does the root.
      {{}, "help tool", "", false, ""},
      {{"daemon"}, "help tool daemon", "", false, ""},
      {{"daemon", "bogus"}, "help tool daemon", "", false, ""},
      // Help wins over the argument count and over the version flag.
      {{"jobs", "wait", "--help"}, "help tool jobs wait", "", false, ""},
      {{"jobs", "wait", "-h", "a", "b"}, "help tool jobs wait", "", false, ""},
      {{"--help", "--version"}, "help tool", "", false, ""},
      {{"--help=false", "status"}, "", "", true, "status"},
      {{"--version"}, "banner", "", false, ""},
      {{"-v"}, "banner", "", false, ""},
      // But flags are parsed first: an unknown flag or bad value beats --help.
      {{"status", "--bogus", "--help"}, "", "unknown flag: --bogus", false, ""},
      {{"pay", "--credits", "x", "-h"},
       "",
       R"(invalid argument "x" for "--credits" flag: strconv.ParseFloat: parsing "x": invalid syntax)",
       false,
       ""},
      // The words pick the command first.
      {{"frobnicate", "--bogus"}, "", R"(unknown command "frobnicate" for "tool")", false, ""},
      // Argument rules run before the pre-run hook.
      {{"jobs", "wait"}, "", "accepts 1 arg(s), received 0", false, ""},
      {{"jobs", "wait", "a", "b"}, "", "accepts 1 arg(s), received 2", false, ""},
      {{"restore"}, "", "requires at least 1 arg(s), only received 0", false, ""},
      {{"completion"}, "", "accepts 1 arg(s), received 0", false, ""},
      {{"completion", "tcsh"}, "", R"(invalid argument "tcsh" for "tool completion")", false, ""},
      {{"completion", "bash", "zsh"}, "", "accepts 1 arg(s), received 2", false, ""},
      // Required flags are tested after it.
      {{"pay"}, "", R"(required flag(s) "account", "credits" not set)", true, ""},
      {{"pay", "--credits", "5"}, "", R"(required flag(s) "account" not set)", true, ""},
      {{"pay", "--credits=0", "--account", ""}, "", "", true, "pay"},
      // Actions get the words that are not flags.
      {{"status", "extra", "words"}, "", "", true, "status extra words"},
      {{"jobs"}, "", "", true, "jobs"},
      {{"jobs", "bogus"}, "", "", true, "jobs bogus"},
      {{"jobs", "wait", "j1"}, "", "", true, "jobs wait j1"},
      {{"restore", "s1", "a", "-t", "/x", "b"}, "", "", true, "restore s1 a b"},
      {{"completion", "fish"}, "", "", true, "completion fish"},
      {{"secret"}, "", "", true, "secret"},
      // Global flags anywhere, their values never taken for command names.
      {{"--timeout", "5s", "daemon", "-q", "start"}, "", "", true, "daemon start"},
      {{"--url", "status", "jobs"}, "", "", true, "jobs"},
      {{"daemon", "--", "start"}, "help tool daemon", "", false, ""},
  };
  // A new tree per case keeps parsed flags and recorded runs from carrying over.
  for (const Outcome& c : cases) {
    Tree tree;
    ExecuteResult result = tree.run(c.args);
    std::string where = "tool " + join(c.args, " ");
    EXPECT_EQ(printedKind(tree, tree.out.str()), c.printed) << where;
    EXPECT_EQ(result.error ? result.error->message() : "", c.error) << where;
    // The status is 1 exactly when an error is expected. For example, {"pay"} fails on required
    // flags after the hook ran, giving status 1 with setupRan true.
    EXPECT_EQ(result.status, c.error.empty() ? 0 : 1) << where;
    EXPECT_EQ(result.setupRan, c.setupRan) << where;
    EXPECT_EQ(tree.ran(), c.ran) << where;
    // No case writes to err; errors travel in the result rather than being printed.
    EXPECT_EQ(tree.err.str(), "") << where;
  }
}

TEST(Execute, ReportsTheSelectedCommand) {
  Tree tree;
  // -q before the command path still selects daemon start. The same tree serves both runs, so the
  // quiet flag from the first run is still set after the failing second run.
  EXPECT_EQ(tree.run({"-q", "daemon", "start"}).command->commandPath(), "tool daemon start");
  EXPECT_EQ(tree.run({"frobnicate"}).command, nullptr);
  EXPECT_EQ(tree.opts.quiet, true);
}

TEST(Execute, PreRunHookSeesTheCommandAndStopsTheRunOnError) {
  Tree tree;
  // A failing hook result ends the run: the events show the hook ran but no "run status" entry
  // follows.
  tree.setupResult = fail("setup broke");
  ExecuteResult result = tree.run({"status"});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.setupRan);
  EXPECT_EQ(result.error->message(), "setup broke");
  EXPECT_EQ(tree.events(), (std::vector<std::string>{"setup status"}));
}

TEST(Execute, ActionErrorsKeepTheirKindAndCause) {
  Tree tree;
  // wrap adds a prefix to the message and keeps the inner error's kind, so is() still finds
  // kBackendNotRunning through the wrapper.
  tree.actionResult = wrap("backend error", Error("cannot connect", ErrorKind::kBackendNotRunning));
  ExecuteResult result = tree.run({"status"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error->message(), "backend error: cannot connect");
  EXPECT_TRUE(result.error->is(ErrorKind::kBackendNotRunning));
  EXPECT_EQ(tree.events(), (std::vector<std::string>{"setup status", "run status"}));
}

TEST(Execute, ExceptionFromAnActionBecomesAnError) {
  Tree tree;
  tree.root().findCommand("status")->setAction(
      [](Command&, const Args&) -> Status { throw std::runtime_error("boom"); });
  ExecuteResult result = tree.run({"status"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error->message(), "boom");
}

TEST(Execute, CommandWithoutHookSkipsPreRun) {
  // A bare root with no hook and no children: the words "x" and "y" go straight to its action.
  Command root("solo", "Solo");
  bool ran = false;
  root.setAction([&](Command&, const Args&) -> Status {
    ran = true;
    return {};
  });
  std::ostringstream out, err;
  std::vector<std::string> args = {"x", "y"};
  ExecuteResult result = root.execute(args, out, err);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(ran);
  EXPECT_FALSE(result.setupRan);
  // A root without sub-commands gets no help command.
  EXPECT_EQ(root.findCommand("help"), nullptr);
}

TEST(UnknownCommand, SuggestsSimilarNames) {
  struct Case {
    std::string word;
    std::string suggestions;
  };
  // Each comment gives the rule behind the row. Matching ignores case and accepts a prefix or a
  // small edit distance, while help and hidden commands are never offered.
  const Case cases[] = {
      {"statsu", "\tstatus\n"},  // distance 2
      {"STATUS", "\tstatus\n"},  // case is ignored
      {"Stat", "\tstatus\n"},    // a prefix
      {"re", "\trestore\n"},     // a prefix beyond distance 2
      {"dmon", "\tdaemon\n"},    // distance 2
      {"jbos", "\tjobs\n"},      // a swap costs 2
      {"typ", "\ttypes\n"},
      {"p", "\tpay\n"},
      {"hepl", ""},   // help is never suggested
      {"secre", ""},  // nor hidden commands
      {"xyzzy", ""},
      {"s", "\tstatus\n"},  // "secret" is hidden
  };
  for (const Case& c : cases) {
    Tree tree;
    ExecuteResult result = tree.run({c.word});
    // The word appears quoted in the error. Any suggestions follow after a blank line, one per
    // tab-indented line.
    std::string expected = "unknown command " + quote(c.word) + " for \"tool\"";
    if (!c.suggestions.empty()) expected += "\n\nDid you mean this?\n" + c.suggestions;
    ASSERT_TRUE(result.error) << c.word;
    EXPECT_EQ(result.error->message(), expected) << c.word;
  }
}

TEST(UnknownCommand, ListsEverySuggestionInRegistrationOrder) {
  Tree tree;
  auto stash = std::make_unique<Command>("stash", "Stash");
  stash->setAction([](Command&, const Args&) -> Status { return {}; });
  tree.root().addCommand(std::move(stash));
  // "sta" is a prefix of both status and stash, and they are listed in the order they were added:
  // status from the tree first, then stash appended by this test.
  EXPECT_EQ(tree.run({"sta"}).error->message(),
            "unknown command \"sta\" for \"tool\"\n\nDid you mean this?\n\tstatus\n\tstash\n");
}

TEST(HelpCommand, PrintsTheHelpOfAPath) {
  Tree tree;
  Command& start = *tree.root().findCommand("daemon")->findCommand("start");
  // "help daemon start" prints exactly the help text of the command at that path.
  ExecuteResult result = tree.run({"help", "daemon", "start"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(tree.out.str(), start.helpText());
  // Like every command, help runs after the pre-run hook.
  EXPECT_TRUE(result.setupRan);
}

TEST(HelpCommand, WithoutTopicPrintsRootHelp) {
  Tree tree;
  EXPECT_EQ(tree.run({"help"}).status, 0);
  EXPECT_EQ(tree.out.str(), tree.root().helpText());
}

TEST(HelpCommand, UnknownTopicComplainsAndPrintsRootHelp) {
  Tree tree;
  // An unknown topic is not an error: the status is 0, the complaint goes to err and the root help
  // goes to out.
  ExecuteResult result = tree.run({"help", "daemon", "frob"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(tree.err.str(), "Unknown help topic \"daemon frob\"\n");
  EXPECT_EQ(tree.out.str(), tree.root().helpText());
}

TEST(HelpCommand, HasItsOwnHelp) {
  Tree tree;
  // The help command's own --help shows its usage and the global flags inherited from the root,
  // including --url's default.
  tree.run({"help", "--help"});
  EXPECT_EQ(tree.out.str(),
            "Help provides help for any command in the application.\n"
            "Simply type tool help [path to command] for full details.\n"
            "\n"
            "Usage:\n"
            "  tool help [command] [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for help\n"
            "\n"
            "Global Flags:\n"
            "      --json               Output in JSON format\n"
            "  -q, --quiet              Suppress non-essential output\n"
            "      --timeout duration   API request timeout\n"
            "      --url string         Backend URL (default \"http://localhost:1\")\n");
}

}  // namespace
}  // namespace stashwick::cmdline
