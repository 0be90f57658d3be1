/*
 * Builds the command tree shared by the cmdline tests and records what runs in it. Every flag is
 * bound to a field of opts, so tests read parsed values straight from the fixture after run. Each
 * action comes from recorder, which stores the command name and its positionals in ran_ and
 * appends "run <name>" to events_. The root's persistent pre-run appends "setup <name>", so
 * events_ also shows whether setup ran and in what order. actionResult and setupResult let a test
 * choose what those hooks return.
 */
#include "tree_fixture.h"

#include <algorithm>

#include "base/text.h"

namespace stashwick::cmdline::testing {

// The lambda captures this, so every action writes into this Tree. ran_ is replaced rather than
// appended to: for "types a b" it becomes "types a b", and with no positionals just "types".
Action Tree::recorder(std::string name) {
  return [this, name](Command&, const Args& args) -> Status {
    ran_ = name;
    for (const std::string& arg : args) ran_ += " " + arg;
    events_.push_back("run " + name);
    return actionResult;
  };
}

Tree::Tree() {
  root_ = std::make_unique<Command>("tool", "A test tool",
                                    "Tool does things with the daemon.\nSecond line of help.\n");
  // Setting a version gives the root its own -v, --version flag, which children do not inherit.
  root_->setVersion("Tool v1.2.3");
  // Persistent flags show up under Global Flags on every child and are accepted before or after
  // the command name.
  FlagSet& global = root_->persistentFlags();
  global.boolVar(&opts.json, "json", "", false, "Output in JSON format");
  global.boolVar(&opts.quiet, "quiet", "q", false, "Suppress non-essential output");
  global.durationVar(&opts.timeout, "timeout", "", Nanos{0}, "API request timeout");
  global.stringVar(&opts.url, "url", "", "http://localhost:1", "Backend URL");
  // Runs before the chosen command's action; returning a non-empty setupResult lets a test stop
  // there.
  root_->setPersistentPreRun([this](Command& cmd, const Args&) -> Status {
    events_.push_back("setup " + cmd.name());
    return setupResult;
  });

  auto status = std::make_unique<Command>("status", "Show status");
  status->setAction(recorder("status"));
  root_->addCommand(std::move(status));

  // Only the first word of the use string is the command name, so this is invoked as "types" and
  // the rest appears only in usage.
  auto types = std::make_unique<Command>("types [words...]", "Every flag type");
  FlagSet& flags = types->flags();
  flags.boolVar(&opts.flag, "flag", "f", false, "A switch");
  flags.stringVar(&opts.text, "text", "s", "", "Some text");
  flags.intVar(&opts.number, "number", "n", 0, "A number");
  flags.intVar(&opts.small, "small", "", 0, "A small number");
  flags.floatVar(&opts.ratio, "ratio", "", 0, "A ratio");
  flags.durationVar(&opts.wait, "wait", "", Nanos{0}, "A wait");
  flags.stringListVar(&opts.list, "list", "l", {}, "Items");
  flags.stringListVar(&opts.tags, "tags", "", {"x", "y"}, "Tags");
  flags.intListVar(&opts.ids, "ids", "", {}, "Numbers");
  types->setAction(recorder("types"));
  root_->addCommand(std::move(types));

  auto restore =
      std::make_unique<Command>("restore <snapshot> [paths...]", "Restore files from a snapshot");
  restore->setExample(
      "  # Restore everything\n  tool restore abc123de\n\n  # Into a folder\n"
      "  tool restore latest --target /tmp/r");
  restore->setArgs(ArgRule::atLeast(1));
  restore->flags().stringVar(&opts.target, "target", "t", ".", "Target directory");
  restore->flags().stringListVar(&opts.exclude, "exclude", "e", {}, "Exclude pattern (can repeat)");
  restore->flags().boolVar(&opts.verify, "verify", "", false,
                           "Verify restored files\nafter writing");
  restore->setAction(recorder("restore"));
  root_->addCommand(std::move(restore));

  auto pay = std::make_unique<Command>("pay", "Add credits");
  // Both pay flags are marked required.
  pay->flags().floatVar(&opts.credits, "credits", "", 0, "Credits to buy").markRequired();
  pay->flags().stringVar(&opts.account, "account", "", "", "Account").markRequired();
  pay->setAction(recorder("pay"));
  root_->addCommand(std::move(pay));

  // jobs has an action and a child, which is why its help shows two usage lines.
  auto jobs = std::make_unique<Command>("jobs", "Manage background jobs");
  jobs->setAction(recorder("jobs"));
  auto wait = std::make_unique<Command>("wait <job-id>", "Wait for job to complete");
  wait->setArgs(ArgRule::exactly(1));
  wait->setAction(recorder("jobs wait"));
  jobs->addCommand(std::move(wait));
  root_->addCommand(std::move(jobs));

  // daemon has no action, so invoking it alone prints its help screen.
  auto daemon = std::make_unique<Command>("daemon", "Control the daemon",
                                          "Control the daemon.\n\nIt must run for backups.");
  daemon->setExample("  tool daemon start");
  auto start = std::make_unique<Command>("start", "Start the daemon");
  start->flags().boolVar(&opts.foreground, "foreground", "", false, "Run in the foreground");
  start->setAction(recorder("daemon start"));
  daemon->addCommand(std::move(start));
  auto stop = std::make_unique<Command>("stop", "Stop the daemon");
  stop->setAction(recorder("daemon stop"));
  daemon->addCommand(std::move(stop));
  root_->addCommand(std::move(daemon));

  auto completion =
      std::make_unique<Command>("completion [bash|zsh|fish|powershell]", "Generate scripts");
  // Drops "[flags]" from the use line shown in help.
  completion->setDisableFlagsInUseLine();
  completion->setArgs(ArgRule::exactly(1).oneOf({"bash", "zsh", "fish", "powershell"}));
  completion->setAction(recorder("completion"));
  root_->addCommand(std::move(completion));

  // Hidden commands still run but are left out of the root's command list.
  auto secret = std::make_unique<Command>("secret", "Hidden command");
  secret->setHidden();
  secret->setAction(recorder("secret"));
  root_->addCommand(std::move(secret));
}

// Output goes to the out and err members, which are not cleared between runs on the same Tree.
ExecuteResult Tree::run(std::vector<std::string> args) { return root_->execute(args, out, err); }

// Collects local flags and then inherited ones, visible only, so hidden flags never appear. Each
// flag set during parsing adds "name=value" using the flag's own value text, for example
// "list=[a,b,c]". Sorting gives one order regardless of source, so "-fq" yields "flag=true
// quiet=true".
std::string Tree::changedFlags(const Command& cmd) const {
  std::vector<std::string> changed;
  for (bool inherited : {false, true}) {
    for (const Flag* flag : cmd.visibleFlags(inherited)) {
      if (flag->changed()) changed.push_back(flag->name() + "=" + flag->valueText());
    }
  }
  std::sort(changed.begin(), changed.end());
  return join(changed, " ");
}

}  // namespace stashwick::cmdline::testing
