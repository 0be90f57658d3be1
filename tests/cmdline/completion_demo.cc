// A small program built from the test tree, for loading its completion scripts in real
// shells.
#include <iostream>

#include "cmdline/completion.h"
#include "tree_fixture.h"

using namespace stashwick;
using namespace stashwick::cmdline;

// Builds the test command tree into a runnable program. Its completion command prints the bash,
// zsh, fish or PowerShell script, and jobs wait completes two described job names. It then runs
// the command line and exits with the run's status, printing any error.
int main(int argc, char** argv) {
  testing::Tree tree;
  Command& root = tree.root();
  root.addCommand(newCompleteCommand());
  // args[0] relies on the command's argument rule, which the tree's tests show requires exactly
  // one valid word before any action runs.
  root.findCommand("completion")->setAction([](Command& cmd, const Args& args) -> Status {
    if (args[0] == "bash") generateBashCompletion(cmd.root(), cmd.out());
    if (args[0] == "zsh") generateZshCompletion(cmd.root(), cmd.out());
    if (args[0] == "fish") generateFishCompletion(cmd.root(), cmd.out());
    if (args[0] == "powershell") generatePowerShellCompletion(cmd.root(), cmd.out());
    return {};
  });
  root.findCommand("jobs")->findCommand("wait")->setValidArgsFunction(
      [](Command&, const Args&, std::string_view) -> std::vector<std::string> {
        return {"job-1\tRunning backup", "job-2\tFinished restore"};
      });
  std::vector<std::string> args(argv + 1, argv + argc);
  ExecuteResult result = root.execute(args, std::cout, std::cerr);
  if (result.error) std::cerr << "Error: " << result.error->message() << "\n";
  return result.status;
}
