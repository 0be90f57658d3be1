/*
 * Parses command lines for a tree of Commands and runs the one they name. Each Command owns its
 * children and points to its parent. Flag lookup falls back from local flags to the persistent
 * flags of the command and then of each ancestor. execute first resolves the words to the deepest
 * matching subcommand, skipping over flags and their values. It then parses flags and handles help
 * and version. After that it checks arguments, runs the nearest pre-run hook, checks required
 * flags and finally runs the action, in that order. Output streams are installed on the root for
 * the duration of execute and restored on every return.
 */
#include "cmdline/command.h"

#include <algorithm>
#include <exception>
#include <iostream>

#include "base/text.h"
#include "cmdline/resolve.h"

namespace stashwick::cmdline {
namespace {

constexpr std::string_view kHelpCommandName = "help";
// This is the minimum width of the name column in "Available Commands".
constexpr size_t kMinNamePadding = 11;

std::string_view trimRight(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                           text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// The name is the first word of the use line, so "help [command]" gives "help".
std::string firstWord(std::string_view use) {
  use = trimSpace(use);
  return std::string(use.substr(0, use.find(' ')));
}

// Edit distance between the lower-cased words.
size_t distanceIgnoringCase(std::string_view a, std::string_view b) {
  // This is a two-row Levenshtein distance. "stat" against "Start" is 1, because only the inserted
  // "r" differs once case is ignored.
  std::string s = toLower(a);
  std::string t = toLower(b);
  std::vector<size_t> previous(t.size() + 1);
  std::vector<size_t> current(t.size() + 1);
  for (size_t j = 0; j <= t.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= s.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= t.size(); ++j) {
      size_t substitution = previous[j - 1] + (s[i - 1] == t[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
    }
    std::swap(previous, current);
  }
  // After the final swap, previous holds the last row. An empty first word gives the length of the
  // second.
  return previous[t.size()];
}

// The flag section of a help screen: names and types in one column, help texts aligned
// in a second one.
std::string flagUsages(const std::vector<Flag*>& flags) {
  struct Line {
    std::string names;
    std::string usage;
  };
  std::vector<Line> lines;
  size_t width = 0;
  for (const Flag* flag : flags) {
    Line line;
    // Names without a shorthand are indented so that their "--" lines up with "-x, --" in the
    // other lines.
    line.names = flag->shorthand().empty() ? "      --" + flag->name()
                                           : "  -" + flag->shorthand() + ", --" + flag->name();
    if (!flag->typeName().empty()) line.names += " " + std::string(flag->typeName());
    width = std::max(width, line.names.size());
    line.usage = flag->usage();
    // A default is shown only when it is not the zero value, and string defaults are quoted:
    // (default "x").
    if (!flag->defaultIsZero()) {
      line.usage += flag->type() == FlagType::kString
                        ? " (default " + quote(flag->defaultText()) + ")"
                        : " (default " + flag->defaultText() + ")";
    }
    lines.push_back(std::move(line));
  }
  // Extra lines of a multi-line usage are indented to the help column: the name width plus a
  // three-space gap.
  const std::string continuation = "\n" + std::string(width + 3, ' ');
  std::string text;
  for (const Line& line : lines) {
    text += line.names;
    // Each names column is padded to the widest one plus three spaces. With a width of 20, a
    // 14-character name gets 9 spaces.
    text.append(width - line.names.size() + 3, ' ');
    size_t start = 0;
    while (true) {
      size_t newline = line.usage.find('\n', start);
      if (newline == std::string::npos) {
        text.append(line.usage, start);
        break;
      }
      text.append(line.usage, start, newline - start);
      text += continuation;
      start = newline + 1;
    }
    text += '\n';
  }
  return text;
}

bool isTrue(const Flag* flag) {
  // A flag counts as set only when it is a bool flag whose value text is exactly "true".
  return flag != nullptr && flag->isBool() && flag->valueText() == "true";
}

Error flagValueError(const Flag& flag, std::string_view value, const Error& cause) {
  return Error("invalid argument " + quote(value) + " for " + quote(flag.displayName()) +
               " flag: " + cause.message());
}

// Sets the flags found in `words` and returns the positional arguments.
Result<Args> parseFlags(Command& cmd, const Args& words) {
  Args positional;
  auto setFlag = [](Flag& flag, std::string_view value) -> Status {
    if (auto stored = flag.set(value); !stored)
      return fail(flagValueError(flag, value, stored.error()));
    return {};
  };
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Everything after "--" is positional, even words that start with "-".
    if (word == "--") {
      positional.insert(positional.end(), words.begin() + static_cast<ptrdiff_t>(i) + 1,
                        words.end());
      break;
    }
    // A bare "-" or any word not starting with "-" is positional. Parsing goes on afterwards, so
    // flags may follow arguments.
    if (word.size() < 2 || word[0] != '-') {
      positional.push_back(word);
      continue;
    }
    if (word[1] == '-') {
      std::string_view spec = std::string_view(word).substr(2);
      // Forms like "---x" and "--=v" are refused, and so is a bare "--" followed by nothing
      // usable.
      if (spec.empty() || spec[0] == '-' || spec[0] == '=') return fail("bad flag syntax: " + word);
      size_t equals = spec.find('=');
      std::string_view name = spec.substr(0, equals);
      Flag* flag = cmd.lookupFlag(name);
      if (flag == nullptr) return fail("unknown flag: --" + std::string(name));
      // "--name=value" sets the value directly. A bool flag without "=" gets "true". Any other
      // flag takes the next word, even one starting with "-".
      if (equals != std::string_view::npos) {
        if (auto stored = setFlag(*flag, spec.substr(equals + 1)); !stored)
          return fail(stored.error());
      } else if (flag->isBool()) {
        if (auto stored = setFlag(*flag, "true"); !stored) return fail(stored.error());
      } else if (i + 1 < words.size()) {
        if (auto stored = setFlag(*flag, words[++i]); !stored) return fail(stored.error());
      } else {
        return fail("flag needs an argument: " + word);
      }
      continue;
    }
    // One or more short flags: "-q", "-qy", "-tvalue", "-t=value", "-t value".
    std::string_view shorthands = std::string_view(word).substr(1);
    while (!shorthands.empty()) {
      std::string letter(1, shorthands[0]);
      Flag* flag = cmd.lookupShorthand(shorthands[0]);
      if (flag == nullptr) {
        return fail("unknown shorthand flag: " + quote(letter) + " in -" + std::string(shorthands));
      }
      std::string_view value;
      std::string_view rest;
      // "-q=false" sets the value after "=". A bool shorthand leaves the remaining letters to loop
      // on ("-qy"). A non-bool one takes the rest of the word ("-tvalue") or else the next word.
      if (shorthands.size() > 2 && shorthands[1] == '=') {
        value = shorthands.substr(2);
      } else if (flag->isBool()) {
        value = "true";
        rest = shorthands.substr(1);
      } else if (shorthands.size() > 1) {
        value = shorthands.substr(1);
      } else if (i + 1 < words.size()) {
        value = words[++i];
      } else {
        return fail("flag needs an argument: " + quote(letter) + " in -" + std::string(shorthands));
      }
      if (auto stored = setFlag(*flag, value); !stored) return fail(stored.error());
      shorthands = rest;
    }
  }
  return positional;
}

Status requiredFlagsPresent(const Command& cmd) {
  std::vector<std::string> missing;
  // Local flags and persistent ones are collected first, then inherited ones. Hidden flags are
  // skipped by visibleFlags, so a hidden required flag is never reported. The names are sorted,
  // giving: required flag(s) "a", "b" not set.
  for (bool inherited : {false, true}) {
    for (const Flag* flag : cmd.visibleFlags(inherited)) {
      if (flag->required() && !flag->changed()) missing.push_back(flag->name());
    }
  }
  if (missing.empty()) return {};
  std::sort(missing.begin(), missing.end());
  return fail("required flag(s) \"" + join(missing, "\", \"") + "\" not set");
}

// Runs a caller's function, turning a stray exception into an error instead of a crash.
Status guarded(const Action& function, Command& cmd, const Args& args) {
  // Both standard exceptions and any other thrown value become an error Status.
  try {
    return function(cmd, args);
  } catch (const std::exception& exception) {
    return fail(exception.what());
  } catch (...) {
    return fail("unexpected failure");
  }
}

}  // namespace

namespace detail {

// This tells resolve whether a flag word consumes the next word, so that a flag's value is not
// taken for a subcommand name. A word with "=" never consumes one. An unknown flag is assumed not
// to take one either.
bool takesNextWord(const Command& cmd, std::string_view word) {
  if (word.starts_with("--")) {
    if (word.find('=') != std::string_view::npos) return false;
    const Flag* flag = cmd.lookupFlag(word.substr(2));
    return flag != nullptr && !flag->isBool();
  }
  for (size_t i = 1; i < word.size(); ++i) {
    const Flag* flag = cmd.lookupShorthand(word[i]);
    if (flag == nullptr) return false;
    // In "-qt", a non-bool "t" takes the next word only when it is the last letter. A non-bool
    // letter earlier in the word takes the rest of the word as its value.
    if (!flag->isBool()) return i + 1 == word.size();
  }
  return false;
}

Resolution resolve(Command& root, const Args& words) {
  Resolution resolution{&root, words};
  Command*& cmd = resolution.command;
  Args& rest = resolution.rest;
  // Descent stops at a command that disables flag parsing, and its words stay untouched.
  while (!cmd->disableFlagParsing()) {
    size_t index = std::string::npos;
    for (size_t i = 0; i < rest.size(); ++i) {
      const std::string& word = rest[i];
      // Words after "--" never select a subcommand.
      if (word == "--") break;
      if (word.size() < 2 || word[0] != '-') {
        index = i;
        break;
      }
      // Flags are looked up on the current command, so a child's own flag placed before the
      // child's name is unknown here and its value is not skipped.
      if (takesNextWord(*cmd, word)) ++i;
    }
    if (index == std::string::npos) break;
    Command* child = cmd->findCommand(rest[index]);
    // The first positional word that is not a child stops the descent and is recorded. execute
    // reports it only at the root.
    if (child == nullptr) {
      resolution.unmatched = index;
      break;
    }
    // Only the subcommand name is removed, so the flags around it remain for parseFlags.
    rest.erase(rest.begin() + static_cast<ptrdiff_t>(index));
    cmd = child;
  }
  return resolution;
}

}  // namespace detail

Status ArgRule::check(const Command& cmd, const Args& args) const {
  const size_t n = args.size();
  switch (kind_) {
    case Kind::kAny:
      break;
    case Kind::kNone:
      if (n > 0)
        return fail("unknown command " + quote(args[0]) + " for " + quote(cmd.commandPath()));
      break;
    case Kind::kAtLeast:
      if (n < min_) {
        return fail("requires at least " + std::to_string(min_) + " arg(s), only received " +
                    std::to_string(n));
      }
      break;
    case Kind::kRange:
      // The checks run in a fixed order: exact count, then "at most" when min is 0, then the
      // general range. With min 1 and max 3, zero args gives "accepts between 1 and 3 arg(s),
      // received 0".
      if (min_ == max_ && n != min_) {
        return fail("accepts " + std::to_string(min_) + " arg(s), received " + std::to_string(n));
      }
      if (min_ == 0 && n > max_) {
        return fail("accepts at most " + std::to_string(max_) + " arg(s), received " +
                    std::to_string(n));
      }
      if (n < min_ || n > max_) {
        return fail("accepts between " + std::to_string(min_) + " and " + std::to_string(max_) +
                    " arg(s), received " + std::to_string(n));
      }
      break;
  }
  if (!validValues_.empty()) {
    for (const std::string& arg : args) {
      bool valid = std::any_of(validValues_.begin(), validValues_.end(), [&](const std::string& v) {
        // Valid values may carry a tab and a description for completion; only the part before the
        // tab is compared.
        return std::string_view(v).substr(0, v.find('\t')) == arg;
      });
      if (!valid)
        return fail("invalid argument " + quote(arg) + " for " + quote(cmd.commandPath()));
    }
  }
  return {};
}

bool ArgRule::allowsMore(size_t given) const {
  switch (kind_) {
    case Kind::kAny:
    case Kind::kAtLeast:
      return true;
    case Kind::kNone:
      return false;
    case Kind::kRange:
      // A range allows more arguments only while the count is below max.
      return given < max_;
  }
  return true;
}

Command::Command(std::string use, std::string shortHelp, std::string longHelp)
    : use_(std::move(use)),
      name_(firstWord(use_)),
      short_(std::move(shortHelp)),
      long_(std::move(longHelp)) {}

Command::~Command() = default;

Command& Command::setShort(std::string text) {
  short_ = std::move(text);
  return *this;
}
Command& Command::setLong(std::string text) {
  long_ = std::move(text);
  return *this;
}
Command& Command::setExample(std::string text) {
  example_ = std::move(text);
  return *this;
}
Command& Command::setHidden(bool hidden) {
  hidden_ = hidden;
  return *this;
}
Command& Command::setAction(Action action) {
  action_ = std::move(action);
  return *this;
}
Command& Command::setArgs(ArgRule rule) {
  argRule_ = std::move(rule);
  return *this;
}
Command& Command::setDisableFlagsInUseLine(bool disable) {
  disableFlagsInUseLine_ = disable;
  return *this;
}
Command& Command::setDisableFlagParsing(bool disable) {
  disableFlagParsing_ = disable;
  return *this;
}
Command& Command::setPersistentPreRun(Action hook) {
  persistentPreRun_ = std::move(hook);
  return *this;
}
Command& Command::setVersion(std::string banner) {
  version_ = std::move(banner);
  return *this;
}
Command& Command::setValidArgsFunction(CompletionFunc function) {
  validArgsFunction_ = std::move(function);
  return *this;
}

Command& Command::addCommand(std::unique_ptr<Command> child) {
  // The child's parent is set before the vector takes ownership. The returned reference stays
  // valid when the vector grows, because only the unique_ptr moves.
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

Flag* Command::lookupFlag(std::string_view name) const {
  // Local flags are searched first, then the persistent flags of this command and of each
  // ancestor, nearest first. A nearer definition therefore shadows a farther one.
  if (Flag* flag = flags_.lookup(name)) return flag;
  for (const Command* cmd = this; cmd != nullptr; cmd = cmd->parent_) {
    if (Flag* flag = cmd->persistentFlags_.lookup(name)) return flag;
  }
  return nullptr;
}

Flag* Command::lookupShorthand(char shorthand) const {
  if (Flag* flag = flags_.lookupShorthand(shorthand)) return flag;
  for (const Command* cmd = this; cmd != nullptr; cmd = cmd->parent_) {
    if (Flag* flag = cmd->persistentFlags_.lookupShorthand(shorthand)) return flag;
  }
  return nullptr;
}

bool Command::flagChanged(std::string_view name) const {
  const Flag* flag = lookupFlag(name);
  return flag != nullptr && flag->changed();
}

std::vector<Flag*> Command::visibleFlags(bool inherited) const {
  std::vector<Flag*> result;
  auto collect = [&](const FlagSet& set) {
    for (const auto& flag : set.all()) {
      // A nearer definition of the same name shadows an ancestor's.
      if (!flag->hidden() && lookupFlag(flag->name()) == flag.get()) result.push_back(flag.get());
    }
  };
  // inherited=true collects only ancestors' persistent flags; false collects this command's local
  // and persistent flags.
  if (inherited) {
    for (const Command* cmd = parent_; cmd != nullptr; cmd = cmd->parent_) {
      collect(cmd->persistentFlags_);
    }
  } else {
    collect(flags_);
    collect(persistentFlags_);
  }
  std::sort(result.begin(), result.end(),
            [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
  return result;
}

Command& Command::root() {
  Command* cmd = this;
  while (cmd->parent_ != nullptr) cmd = cmd->parent_;
  return *cmd;
}

std::vector<Command*> Command::visibleCommands() const {
  std::vector<Command*> result;
  for (const auto& child : children_) {
    if (!child->hidden()) result.push_back(child.get());
  }
  std::sort(result.begin(), result.end(),
            [](const Command* a, const Command* b) { return a->name() < b->name(); });
  return result;
}

Command* Command::findCommand(std::string_view name) const {
  for (const auto& child : children_) {
    if (child->name() == name) return child.get();
  }
  return nullptr;
}

std::string Command::commandPath() const {
  // The path is built recursively from the root, for example "app sub leaf".
  return parent_ == nullptr ? name_ : parent_->commandPath() + " " + name_;
}

std::string Command::useLine() const {
  std::string line = parent_ == nullptr ? use_ : parent_->commandPath() + " " + use_;
  bool hasFlags = !visibleFlags(false).empty() || !visibleFlags(true).empty();
  // " [flags]" is added unless it is disabled, there are no visible flags, or the use text already
  // contains "[flags]".
  if (!disableFlagsInUseLine_ && hasFlags && line.find("[flags]") == std::string::npos) {
    line += " [flags]";
  }
  return line;
}

std::string Command::helpText() {
  // The help flag is added first so that the Flags section lists it.
  initHelpFlag();
  std::string text;
  std::string_view intro = trimRight(long_.empty() ? short_ : long_);
  if (!intro.empty()) {
    text += intro;
    text += "\n\n";
  }
  std::vector<Command*> listed = visibleCommands();
  // The help command alone does not make a command a group.
  bool hasSubCommands = std::any_of(listed.begin(), listed.end(), [](const Command* child) {
    return child->name() != kHelpCommandName;
  });
  // A command with neither an action nor real subcommands shows only its intro text.
  if (!hasAction() && !hasSubCommands) return text;

  text += "Usage:";
  if (hasAction()) text += "\n  " + useLine();
  if (hasSubCommands) text += "\n  " + commandPath() + " [command]";
  if (!example_.empty()) text += "\n\nExamples:\n" + example_;
  if (hasSubCommands) {
    size_t padding = kMinNamePadding;
    // The column is at least 11 wide; a longer name widens it for every row.
    for (const Command* child : listed) padding = std::max(padding, child->name().size());
    text += "\n\nAvailable Commands:";
    for (const Command* child : listed) {
      text += "\n  " + child->name() + std::string(padding - child->name().size(), ' ') + " " +
              child->shortHelp();
    }
  }
  if (auto local = visibleFlags(false); !local.empty()) {
    text += "\n\nFlags:\n";
    text += trimRight(flagUsages(local));
  }
  if (auto inherited = visibleFlags(true); !inherited.empty()) {
    text += "\n\nGlobal Flags:\n";
    text += trimRight(flagUsages(inherited));
  }
  if (hasSubCommands) {
    text +=
        "\n\nUse \"" + commandPath() + " [command] --help\" for more information about a command.";
  }
  text += "\n";
  return text;
}

std::ostream& Command::out() const {
  const Command* top = this;
  while (top->parent_ != nullptr) top = top->parent_;
  // Streams are kept on the root. Outside execute, or when none are set, std::cout and std::cerr
  // are used.
  return top->out_ != nullptr ? *top->out_ : std::cout;
}

std::ostream& Command::err() const {
  const Command* top = this;
  while (top->parent_ != nullptr) top = top->parent_;
  return top->err_ != nullptr ? *top->err_ : std::cerr;
}

void Command::initHelpFlag() {
  if (lookupFlag("help") == nullptr) {
    // "-h" is given only when no visible local or inherited flag already uses that shorthand.
    flags_.boolVar(&helpRequested_, "help", lookupShorthand('h') == nullptr ? "h" : "", false,
                   "help for " + name_);
  }
  // The version flag exists only on the root, and only when a banner is set.
  if (parent_ == nullptr && !version_.empty() && lookupFlag("version") == nullptr) {
    flags_.boolVar(&versionRequested_, "version", lookupShorthand('v') == nullptr ? "v" : "", false,
                   "version for " + name_);
  }
}

void Command::initDefaults() {
  Command& top = root();
  top.initHelpFlag();
  // The help command is added only when the root has children and none of them is named "help".
  if (!top.children_.empty() && top.findCommand(kHelpCommandName) == nullptr) {
    auto help = std::make_unique<Command>(
        "help [command]", "Help about any command",
        "Help provides help for any command in the application.\nSimply type " + top.name_ +
            " help [path to command] for full details.");
    help->setAction(
        [](Command& cmd, const Args& args) -> Status { return cmd.root().runHelpCommand(args); });
    // Completes the path of commands already typed.
    help->setValidArgsFunction([](Command& cmd, const Args& args, std::string_view) {
      std::vector<std::string> names;
      Command* topic = &cmd.root();
      for (const std::string& word : args) {
        topic = topic->findCommand(word);
        // When the typed path names an unknown command, no completions are offered.
        if (topic == nullptr) return names;
      }
      for (const Command* child : topic->visibleCommands()) {
        names.push_back(child->name() + "\t" + child->shortHelp());
      }
      return names;
    });
    top.addCommand(std::move(help));
  }
}

Status Command::runHelpCommand(const Args& args) {
  Command* topic = this;
  for (const std::string& word : args) {
    topic = topic->findCommand(word);
    // An unknown topic prints a message to err and this command's help to out, yet still succeeds.
    if (topic == nullptr) {
      err() << "Unknown help topic " << quote(join(args, " ")) << "\n";
      out() << helpText();
      return {};
    }
  }
  out() << topic->helpText();
  return {};
}

ExecuteResult Command::execute(std::span<const std::string> args, std::ostream& out,
                               std::ostream& err) {
  Command& top = root();
  // The destructor restores the previous streams on every return, including failures, so an outer
  // caller's streams survive.
  struct StreamScope {
    Command& top;
    std::ostream* savedOut;
    std::ostream* savedErr;
    ~StreamScope() {
      top.out_ = savedOut;
      top.err_ = savedErr;
    }
  } scope{top, top.out_, top.err_};
  top.out_ = &out;
  top.err_ = &err;
  // Defaults are set before resolving, so the help command exists and can be matched.
  top.initDefaults();

  ExecuteResult result;
  auto failed = [&](Error error) {
    result.status = 1;
    result.error = std::move(error);
    return result;
  };

  // 1. Resolve the words to one command; the remaining words are its flags and arguments.
  detail::Resolution resolution = detail::resolve(top, Args(args.begin(), args.end()));
  Command* cmd = resolution.command;
  Args& words = resolution.rest;
  // The unknown-command error applies only when resolution stopped at a root that has children but
  // no action. Otherwise the word falls through to the argument checks.
  if (resolution.unmatched != std::string::npos && cmd == &top && !top.hasAction() &&
      !top.children_.empty()) {
    const std::string& word = words[resolution.unmatched];
    std::string message = "unknown command " + quote(word) + " for " + quote(top.commandPath());
    // Suggestions are names within edit distance 2 ignoring case, or names that start with the
    // word, so "confg" suggests "config".
    if (auto suggestions = suggestionsFor(top, word); !suggestions.empty()) {
      message += "\n\nDid you mean this?\n";
      for (const std::string& name : suggestions) message += "\t" + name + "\n";
    }
    return failed(Error(std::move(message)));
  }
  result.command = cmd;
  // A subcommand gets its help flag before parsing, so "--help" and "-h" are known to it.
  cmd->initHelpFlag();

  // 2. Parse its flags.
  Args positional = words;
  // With flag parsing disabled, every word is positional and neither help nor version is handled.
  if (!cmd->disableFlagParsing_) {
    auto parsed = parseFlags(*cmd, words);
    if (!parsed) return failed(parsed.error());
    positional = std::move(*parsed);

    // 3. Help, 4. the version banner, 5. a group run alone.
    if (isTrue(cmd->lookupFlag("help"))) {
      out << cmd->helpText();
      return result;
    }
    // The version flag is read only from the root's own flags, and only when the root itself was
    // resolved.
    if (cmd == &top && !top.version_.empty() && isTrue(top.flags_.lookup("version"))) {
      out << top.version_ << "\n";
      return result;
    }
  }
  // A group without an action prints its help and succeeds.
  if (!cmd->hasAction()) {
    out << cmd->helpText();
    return result;
  }

  // 6. Arguments.
  if (auto checked = cmd->argRule_.check(*cmd, positional); !checked) {
    return failed(checked.error());
  }

  // 7. The pre-run hook nearest to the command.
  for (Command* owner = cmd; owner != nullptr; owner = owner->parent_) {
    if (owner->persistentPreRun_) {
      result.setupRan = true;
      if (auto ready = guarded(owner->persistentPreRun_, *cmd, positional); !ready) {
        return failed(ready.error());
      }
      break;
    }
  }

  // 8. Required flags, 9. the action.
  if (auto present = requiredFlagsPresent(*cmd); !present) return failed(present.error());
  if (auto done = guarded(cmd->action_, *cmd, positional); !done) return failed(done.error());
  return result;
}

std::vector<std::string> suggestionsFor(const Command& parent, std::string_view word) {
  std::vector<std::string> suggestions;
  const std::string lowerWord = toLower(word);
  for (const auto& child : parent.commands()) {
    // Hidden commands and the help command are never suggested.
    if (child->hidden() || child->name() == kHelpCommandName) continue;
    bool close = distanceIgnoringCase(word, child->name()) <= 2;
    // A prefix match is case-insensitive, so "st" suggests both "status" and "start", in the order
    // they were added.
    bool prefix = toLower(child->name()).starts_with(lowerWord);
    if (close || prefix) suggestions.push_back(child->name());
  }
  return suggestions;
}

}  // namespace stashwick::cmdline
