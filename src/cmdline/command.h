// A tree of commands with flags, argument rules, help screens and one Execute pass.
//
//   auto root = std::make_unique<Command>("tool", "One-line help", "Long help...");
//   root->setVersion("Tool v1.0");  // adds --version/-v to the root
//   root->persistentFlags().boolVar(&opts.json, "json", "", false, "Output in JSON format");
//   root->setPersistentPreRun([&](Command& cmd, const Args&) { return setup(cmd); });
//
//   auto show = std::make_unique<Command>("show <job-id>", "Show job details");
//   show->setArgs(ArgRule::exactly(1));
//   show->setAction([&](Command& cmd, const Args& args) -> Status { ... });
//   root->addCommand(std::move(show));
//
//   ExecuteResult result = root->execute(args, std::cout, std::cerr);
//   if (result.error) std::cerr << "Error: " << result.error->message() << "\n";
//   return result.status;
//
// Execute runs these steps in order and stops at the first that ends the run:
//   1. resolve the words to one command ("unknown command" at the root),
//   2. parse that command's flags (its own and the inherited persistent ones),
//   3. --help: print the command's help,
//   4. --version (root only): print the version banner,
//   5. a command without an action: print its help,
//   6. check the argument rule,
//   7. run the nearest persistent pre-run hook (the caller's setup),
//   8. check required flags,
//   9. run the action.
// It never prints an error itself: the caller prints ExecuteResult::error.
//
// A word that names no sub-command is an "unknown command" only at a root with
// sub-commands and no action; anywhere else it is an argument. Every command gets
// --help/-h, and a root with sub-commands a "help [command]" command. Shell completion
// needs the hidden command from newCompleteCommand() (cmdline/completion.h).
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cmdline/flags.h"

namespace stashwick::cmdline {

class Command;

using Args = std::vector<std::string>;
// A command's work; also the shape of the persistent pre-run hook.
using Action = std::function<Status(Command& cmd, const Args& args)>;
// Extra completion candidates for a command's positional arguments. A candidate may carry a
// description after a tab ("abc123de\tMar 09 14:05"). No candidates: the shell offers files.
using CompletionFunc =
    std::function<std::vector<std::string>(Command& cmd, const Args& args, std::string_view word)>;

// What a command accepts as positional arguments.
class ArgRule {
 public:
  // Any number; extra words are ignored.
  static ArgRule any() { return ArgRule(Kind::kAny, 0, 0); }
  // None at all: a word is an "unknown command".
  static ArgRule none() { return ArgRule(Kind::kNone, 0, 0); }
  static ArgRule exactly(size_t n) { return ArgRule(Kind::kRange, n, n); }
  static ArgRule atLeast(size_t n) { return ArgRule(Kind::kAtLeast, n, 0); }
  static ArgRule atMost(size_t n) { return ArgRule(Kind::kRange, 0, n); }
  static ArgRule between(size_t min, size_t max) { return ArgRule(Kind::kRange, min, max); }

  // Additionally every argument must be one of `values` (tested after the count).
  // The values are also the completion candidates for the arguments.
  ArgRule oneOf(std::vector<std::string> values) const {
    ArgRule rule = *this;
    rule.validValues_ = std::move(values);
    return rule;
  }
  const std::vector<std::string>& validValues() const { return validValues_; }
  // Whether a command that already has `given` arguments may take one more.
  bool allowsMore(size_t given) const;

  // "accepts 1 arg(s), received 0", "requires at least 1 arg(s), only received 0",
  // "accepts at most 2 arg(s), received 3", "accepts between 1 and 2 arg(s), received 3",
  // `invalid argument "tcsh" for "tool completion"`, `unknown command "x" for "tool show"`.
  Status check(const Command& cmd, const Args& args) const;

 private:
  enum class Kind { kAny, kNone, kRange, kAtLeast };
  ArgRule(Kind kind, size_t min, size_t max) : kind_(kind), min_(min), max_(max) {}

  Kind kind_;
  size_t min_;
  size_t max_;
  std::vector<std::string> validValues_;
};

struct ExecuteResult {
  int status = 0;              // 0 on success (help and version included), else 1
  std::optional<Error> error;  // set exactly when status is 1; for the caller to print
  bool setupRan = false;       // the pre-run hook was started (so the caller's renderer exists)
  Command* command = nullptr;  // the command the words resolved to, when they did
};

class Command {
 public:
  // `use` is the usage line, "restore <snapshot> [paths...]"; its first word is the name.
  explicit Command(std::string use, std::string shortHelp = {}, std::string longHelp = {});
  ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Configuration; each returns *this for chaining.
  Command& setShort(std::string text);
  Command& setLong(std::string text);
  Command& setExample(std::string text);
  Command& setHidden(bool hidden = true);
  Command& setAction(Action action);
  Command& setArgs(ArgRule rule);
  // Leave " [flags]" off the usage line.
  Command& setDisableFlagsInUseLine(bool disable = true);
  // Hand every word after the command to the action unparsed (no flags, no --help).
  Command& setDisableFlagParsing(bool disable = true);
  // Runs before the action of this command and of every descendant that has no hook of
  // its own (step 7).
  Command& setPersistentPreRun(Action hook);
  // Root only: adds --version/-v ("version for <name>"), which prints `banner` and a newline.
  Command& setVersion(std::string banner);
  Command& setValidArgsFunction(CompletionFunc function);

  // Adopts `child` and returns it.
  Command& addCommand(std::unique_ptr<Command> child);

  // Flags of this command only.
  FlagSet& flags() { return flags_; }
  // Flags of this command that every descendant inherits ("Global Flags:" below it).
  FlagSet& persistentFlags() { return persistentFlags_; }
  const FlagSet& flags() const { return flags_; }
  const FlagSet& persistentFlags() const { return persistentFlags_; }
  // A flag this command accepts: its own, its persistent ones, or an ancestor's persistent
  // ones (nearest first). nullptr when unknown.
  Flag* lookupFlag(std::string_view name) const;
  Flag* lookupShorthand(char shorthand) const;
  bool flagChanged(std::string_view name) const;
  // Every flag this command accepts, sorted by name; `inherited` selects the ancestors'
  // persistent flags instead of this command's own.
  std::vector<Flag*> visibleFlags(bool inherited) const;

  const std::string& use() const { return use_; }
  const std::string& name() const { return name_; }
  const std::string& shortHelp() const { return short_; }
  const std::string& longHelp() const { return long_; }
  const std::string& example() const { return example_; }
  const std::string& version() const { return version_; }
  bool hidden() const { return hidden_; }
  bool hasAction() const { return static_cast<bool>(action_); }
  bool disableFlagsInUseLine() const { return disableFlagsInUseLine_; }
  bool disableFlagParsing() const { return disableFlagParsing_; }
  const ArgRule& argRule() const { return argRule_; }
  const CompletionFunc& validArgsFunction() const { return validArgsFunction_; }

  Command* parent() const { return parent_; }
  Command& root();
  // Children in registration order.
  const std::vector<std::unique_ptr<Command>>& commands() const { return children_; }
  // Children that help screens list (not hidden), sorted by name.
  std::vector<Command*> visibleCommands() const;
  Command* findCommand(std::string_view name) const;

  // "tool snapshots show".
  std::string commandPath() const;
  // "tool restore <snapshot> [paths...] [flags]".
  std::string useLine() const;
  // The help screen, ending in a newline.
  std::string helpText();

  // The streams of the current Execute (standard output and error outside of one).
  std::ostream& out() const;
  std::ostream& err() const;

  // Runs the command line `args` (without the program name) on this root command.
  // Help and the version banner go to `out`.
  ExecuteResult execute(std::span<const std::string> args, std::ostream& out, std::ostream& err);

  // Adds the "help" command and the root's --help/--version flags where missing. Execute
  // and the completion generators call it; callers rarely need to.
  void initDefaults();
  // Adds this command's --help/-h flag (and --version/-v on a root with a banner) if missing.
  void initHelpFlag();

 private:
  Status runHelpCommand(const Args& args);

  std::string use_;
  std::string name_;
  std::string short_;
  std::string long_;
  std::string example_;
  std::string version_;
  bool hidden_ = false;
  bool disableFlagsInUseLine_ = false;
  bool disableFlagParsing_ = false;
  Action action_;
  Action persistentPreRun_;
  CompletionFunc validArgsFunction_;
  ArgRule argRule_ = ArgRule::any();
  FlagSet flags_;
  FlagSet persistentFlags_;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  bool helpRequested_ = false;
  bool versionRequested_ = false;
  std::ostream* out_ = nullptr;
  std::ostream* err_ = nullptr;
};

// Names of the children of `parent` that look like `word`: case-insensitive edit distance
// up to 2, or a name starting with `word`. Never "help" or hidden commands.
std::vector<std::string> suggestionsFor(const Command& parent, std::string_view word);

}  // namespace stashwick::cmdline
