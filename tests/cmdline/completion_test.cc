/*
 * Checks shell completion over the shared test tree. complete() takes the words typed so far and
 * returns candidates, each either a bare value or "name\tdescription", plus a directive. The
 * hidden __complete command prints the same candidates followed by a ":directive" line. Each
 * generated script names the program and calls back into __complete. addCompletionHooks must run
 * on each new tree, since it adds the completion command and the job-name function.
 */
#include "cmdline/completion.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "tree_fixture.h"

namespace stashwick::cmdline {
namespace {

using testing::Tree;

// The job-name function returns three names. The expectation that args is empty fails any case
// that reaches it with a job already typed.
void addCompletionHooks(Tree& tree) {
  tree.root().addCommand(newCompleteCommand());
  tree.root().findCommand("jobs")->findCommand("wait")->setValidArgsFunction(
      [](Command&, const Args& args, std::string_view) -> std::vector<std::string> {
        EXPECT_TRUE(args.empty());
        // "other" has no description and does not share the "job" prefix, so the cases show
        // candidates filtered by the word being typed.
        return {"job-1\tRunning backup", "job-2\tFinished restore", "other"};
      });
}

TEST(Complete, Candidates) {
  struct Case {
    std::vector<std::string> words;  // the last one is being typed
    std::vector<std::string> candidates;
    unsigned directive;
  };
  const Case cases[] = {
      {{""},
       {"completion\tGenerate scripts", "daemon\tControl the daemon",
        "help\tHelp about any command", "jobs\tManage background jobs", "pay\tAdd credits",
        "restore\tRestore files from a snapshot", "status\tShow status", "types\tEvery flag type"},
       kCompNoFileComp},
      {{"st"}, {"status\tShow status"}, kCompNoFileComp},
      {{"daemon", "st"}, {"start\tStart the daemon", "stop\tStop the daemon"}, kCompNoFileComp},
      {{"frobnicate", ""}, {}, kCompNoFileComp},
      {{"--timeout", "5s", "-q", "sta"}, {"status\tShow status"}, kCompNoFileComp},
      // Flags: the command's own and the inherited ones, long and short.
      {{"-"},
       {"--help\thelp for tool", "--json\tOutput in JSON format",
        "--quiet\tSuppress non-essential output", "--timeout\tAPI request timeout",
        "--url\tBackend URL", "--version\tversion for tool", "-h\thelp for tool",
        "-q\tSuppress non-essential output", "-v\tversion for tool"},
       kCompNoFileComp},
      {{"restore", "--v"}, {"--verify\tVerify restored files"}, kCompNoFileComp},
      {{"daemon", "start", "--"},
       {"--foreground\tRun in the foreground", "--help\thelp for start",
        "--json\tOutput in JSON format", "--quiet\tSuppress non-essential output",
        "--timeout\tAPI request timeout", "--url\tBackend URL"},
       kCompNoFileComp},
      // A flag given once is not offered again, unless it is a list.
      {{"restore", "--verify", "--v"}, {}, kCompDefault},
      {{"restore", "-e", "x", "--ex"},
       {"--exclude\tExclude pattern (can repeat)"},
       kCompNoFileComp},
      // Flag values and free arguments: file names.
      {{"restore", "--target", ""}, {}, kCompDefault},
      {{"restore", "-t", "/x", "s1", ""}, {}, kCompDefault},
      {{"status", "--", "-"}, {}, kCompDefault},
      // Valid values and the command's own function.
      {{"completion", ""}, {"bash", "zsh", "fish", "powershell"}, kCompNoFileComp},
      {{"completion", "z"}, {"zsh"}, kCompNoFileComp},
      {{"completion", "bash", ""}, {}, kCompNoFileComp},
      {{"jobs", "wait", "job"},
       {"job-1\tRunning backup", "job-2\tFinished restore"},
       kCompNoFileComp},
      {{"jobs", "wait", "job-1", ""}, {}, kCompNoFileComp},
      {{"jobs", "w"}, {"wait\tWait for job to complete"}, kCompNoFileComp},
      // The help command completes command paths.
      {{"help", "da"}, {"daemon\tControl the daemon"}, kCompNoFileComp},
      {{"help", "daemon", ""},
       {"start\tStart the daemon", "stop\tStop the daemon"},
       kCompNoFileComp},
  };
  // Each case builds its own tree, so nothing left by one completion reaches the next.
  for (const Case& c : cases) {
    Tree tree;
    addCompletionHooks(tree);
    Completions completions = complete(tree.root(), c.words);
    // Joining with "|" keeps an empty last word visible in failure messages, e.g. [daemon|]
    // against [daemon|st].
    std::string where = "[" + join(c.words, "|") + "]";
    EXPECT_EQ(completions.candidates, c.candidates) << where;
    EXPECT_EQ(completions.directive, c.directive) << where;
  }
}

TEST(Complete, HiddenCommandPrintsCandidatesAndDirective) {
  Tree tree;
  addCompletionHooks(tree);
  ExecuteResult result = tree.run({"__complete", "--json", "daemon", "s"});
  EXPECT_EQ(result.status, 0);
  // --json is taken as a global flag among the words, so completion goes on to daemon's
  // sub-commands starting with "s". The directive follows the candidates on its own line after a
  // colon.
  EXPECT_EQ(tree.out.str(), "start\tStart the daemon\nstop\tStop the daemon\n:4\n");
  // Clearing out leaves only the second run's output for the next check.
  tree.out.str("");
  // Flags after it are words to complete, not its own.
  tree.run({"__complete", "--help"});
  EXPECT_EQ(tree.out.str(), "--help\thelp for tool\n:4\n");
}

TEST(CompletionScripts, NameTheProgramAndCallBack) {
  Tree tree;
  std::ostringstream bash, zsh, fish, powershell;
  generateBashCompletion(tree.root(), bash);
  generateZshCompletion(tree.root(), zsh);
  generateFishCompletion(tree.root(), fish);
  generatePowerShellCompletion(tree.root(), powershell);
  EXPECT_NE(bash.str().find("complete -o default -F __tool_complete tool\n"), std::string::npos);
  EXPECT_TRUE(zsh.str().starts_with("#compdef tool\n"));
  EXPECT_NE(fish.str().find("complete -c tool -f -a '(__tool_complete)'"), std::string::npos);
  EXPECT_NE(powershell.str().find("-CommandName 'tool'"), std::string::npos);
  // Every script calls back into __complete for its candidates, and any "{{" still present in the
  // output fails the check.
  for (const auto* script : {&bash, &zsh, &fish, &powershell}) {
    EXPECT_NE(script->str().find("__complete"), std::string::npos);
    EXPECT_EQ(script->str().find("{{"), std::string::npos);
  }
}

}  // namespace
}  // namespace stashwick::cmdline
