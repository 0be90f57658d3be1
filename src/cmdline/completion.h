// Shell completion: scripts for bash, zsh, fish and PowerShell that ask the program itself
// for candidates through a hidden command.
//
//   root->addCommand(cmdline::newCompleteCommand());
//   completion->setAction([](Command& cmd, const Args& args) -> Status {
//     if (args[0] == "bash") cmdline::generateBashCompletion(cmd.root(), cmd.out());
//     ...
//     return {};
//   });
//
// The scripts run `<program> __complete <words before the cursor...> <word at the cursor>`,
// which prints one candidate per line (optionally "candidate<TAB>description") and, last, a
// line ":<directive>" with the CompletionDirective bits.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/command.h"

namespace stashwick::cmdline {

inline constexpr std::string_view kCompleteCommandName = "__complete";

enum CompletionDirective : unsigned {
  kCompDefault = 0,
  kCompError = 1,       // offer nothing
  kCompNoSpace = 2,     // no space after the completed word
  kCompNoFileComp = 4,  // no file names when there are no candidates
};

struct Completions {
  std::vector<std::string> candidates;  // "word" or "word\tdescription"
  unsigned directive = kCompDefault;
};

// The candidates for the last of `words` (the word being typed, possibly empty), given the
// words before it (without the program name): sub-command names, flag names (the
// command's own and inherited ones, "--help" included), the argument rule's valid values
// and the command's completion function.
Completions complete(Command& root, const std::vector<std::string>& words);

// The hidden command the scripts call back into. Add it to the root.
std::unique_ptr<Command> newCompleteCommand();

void generateBashCompletion(Command& root, std::ostream& out);
void generateZshCompletion(Command& root, std::ostream& out);
void generateFishCompletion(Command& root, std::ostream& out);
void generatePowerShellCompletion(Command& root, std::ostream& out);

}  // namespace stashwick::cmdline
