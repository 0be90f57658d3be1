/*
 * Works out shell completion candidates for a partly typed command line and produces the shell
 * scripts that ask for them. complete() resolves the words before the cursor to a command, sorts
 * the remaining words into flags, flag values and positional arguments, and collects candidates
 * with a directive. newCompleteCommand() wraps complete() in a hidden command that prints each
 * candidate line and then ":<directive>". Each generate function writes one of the script
 * templates below with the root's name filled in, and that script calls the hidden command back.
 */
#include "cmdline/completion.h"

#include <algorithm>
#include <ostream>
#include <set>

#include "cmdline/resolve.h"

namespace stashwick::cmdline {
namespace {

// A candidate line: the word, and after a tab the first line of its description.
std::string candidate(std::string_view word, std::string_view description) {
  // Only the first line of the description is kept, because the shells read one candidate per
  // line; with no description the line is the bare word.
  std::string line(word);
  description = description.substr(0, description.find('\n'));
  if (!description.empty()) {
    line += '\t';
    line += description;
  }
  return line;
}

// The word part of a candidate line; a line without a tab is all word.
std::string_view wordOf(std::string_view line) { return line.substr(0, line.find('\t')); }

// Flags the words already gave, by name.
std::set<std::string> givenFlags(const Command& cmd, const Args& words) {
  std::set<std::string> given;
  for (const std::string& word : words) {
    // Words after "--" are arguments, so flags stop there.
    if (word == "--") break;
    if (word.starts_with("--")) {
      // For "--out=x", find gives 5 and the name is "out". For "--json", npos minus 2 wraps to a
      // huge length, so substr takes the rest: "json".
      given.insert(word.substr(2, word.find('=') - 2));
    } else if (word.size() > 1 && word[0] == '-') {
      // A group like "-ab" gives one flag per letter. It stops at an unknown letter or at a flag
      // that takes a value, because the letters after that are the value.
      for (size_t i = 1; i < word.size(); ++i) {
        const Flag* flag = cmd.lookupShorthand(word[i]);
        if (flag == nullptr) break;
        given.insert(flag->name());
        if (!flag->isBool()) break;
      }
    }
  }
  return given;
}

void addFlagCandidates(const Command& cmd, const Args& words, std::string_view word,
                       std::vector<std::string>& candidates) {
  std::set<std::string> given = givenFlags(cmd, words);
  // The command's own flags come first, then the inherited persistent ones.
  for (bool inherited : {false, true}) {
    for (const Flag* flag : cmd.visibleFlags(inherited)) {
      bool repeatable = flag->type() == FlagType::kStringList || flag->type() == FlagType::kIntList;
      // A flag already on the line is offered again only if it is a list type, which can be
      // repeated.
      if (given.contains(flag->name()) && !repeatable) continue;
      std::string name = "--" + flag->name();
      // Both forms are matched by prefix, so "-" offers every long and short name, and "--" offers
      // only the long ones.
      if (name.starts_with(word)) candidates.push_back(candidate(name, flag->usage()));
      if (!flag->shorthand().empty()) {
        std::string shorthand = "-" + flag->shorthand();
        if (shorthand.starts_with(word)) candidates.push_back(candidate(shorthand, flag->usage()));
      }
    }
  }
  // Sorts the whole vector of lines, descriptions included, so the order follows the flag names.
  std::sort(candidates.begin(), candidates.end());
}

// Turns the program name into an identifier: anything but an ASCII letter or digit becomes '_', so
// "my-tool" gives "my_tool".
std::string functionName(std::string_view program) {
  std::string name;
  for (char c : program) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    name += plain ? c : '_';
  }
  return name;
}

// Writes `script` with {{NAME}} replaced by the program name and {{FN}} by a form of it
// usable in function names.
void writeScript(std::ostream& out, std::string_view script, std::string_view program) {
  const std::string fn = functionName(program);
  size_t start = 0;
  while (true) {
    // The text between the placeholders is copied as it is. Each "{{" is expected to be closed by
    // "}}", as it is in every template here.
    size_t open = script.find("{{", start);
    if (open == std::string_view::npos) break;
    size_t close = script.find("}}", open);
    out << script.substr(start, open - start);
    std::string_view key = script.substr(open + 2, close - open - 2);
    // Only NAME gives the program name; any other key, which means FN in these templates, gives
    // the identifier form.
    out << (key == "NAME" ? std::string(program) : fn);
    start = close + 2;
  }
  out << script.substr(start);
}

// Directive bit 1 returns no candidates and bit 2 turns on nospace. Bit 4 removes the "-o default"
// file fallback when no candidates come back. Descriptions after the tab are dropped, because
// COMPREPLY holds words only.
constexpr std::string_view kBashScript = R"(# bash completion for {{NAME}}
#
# Load it with:  source <({{NAME}} completion bash)

__{{FN}}_complete() {
    local cur words cword
    if declare -F _get_comp_words_by_ref >/dev/null 2>&1; then
        _get_comp_words_by_ref -n =: cur words cword
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    # The program prints one candidate per line, then ":<directive>".
    local out
    out=$("${words[0]}" __complete "${words[@]:1:cword}" 2>/dev/null) || return 0
    local -a lines
    mapfile -t lines <<<"$out"
    local directive=${lines[-1]#:}
    [[ $directive =~ ^[0-9]+$ ]] || return 0
    unset 'lines[-1]'

    (( directive & 1 )) && return 0
    (( directive & 2 )) && compopt -o nospace 2>/dev/null

    local line
    COMPREPLY=()
    for line in "${lines[@]}"; do
        [[ -n $line ]] && COMPREPLY+=("${line%%$'\t'*}")
    done
    if (( ${#COMPREPLY[@]} == 0 )) && (( directive & 4 )); then
        # Nothing to offer, and file names would be wrong here.
        compopt +o default 2>/dev/null
    fi
    return 0
}

complete -o default -F __{{FN}}_complete {{NAME}}
)";

// Colons in a word are escaped because _describe treats a colon as the start of the description.
// With no candidates, zsh falls back to _files unless bit 4 is set.
constexpr std::string_view kZshScript = R"(#compdef {{NAME}}
# zsh completion for {{NAME}}
#
# Load it with:  source <({{NAME}} completion zsh)

_{{FN}}() {
    local -a lines candidates
    local line word description directive

    # The program prints one candidate per line, then ":<directive>".
    lines=("${(@f)$(${words[1]} __complete "${(@)words[2,CURRENT]}" 2>/dev/null)}")
    directive=${lines[-1]#:}
    [[ $directive == <-> ]] || return 1
    lines=("${(@)lines[1,-2]}")
    (( directive & 1 )) && return 1

    for line in "${lines[@]}"; do
        [[ -n $line ]] || continue
        word=${line%%$'\t'*}
        description=
        [[ $line == *$'\t'* ]] && description=${line#*$'\t'}
        candidates+=("${word//:/\\:}${description:+:$description}")
    done

    if (( ${#candidates} )); then
        if (( directive & 2 )); then
            _describe -t {{FN}}-candidates 'completions' candidates -S ''
        else
            _describe -t {{FN}}-candidates 'completions' candidates
        fi
    elif (( ! (directive & 4) )); then
        _files
    else
        return 1
    fi
}

if [[ ${funcstack[1]} == _{{FN}} ]]; then
    _{{FN}} "$@"
else
    compdef _{{FN}} {{NAME}}
fi
)";

// The current token is passed as the final word, even when it is empty, so the program always gets
// a word to complete. Lines are echoed as they are, because fish reads text after a tab as the
// description.
constexpr std::string_view kFishScript = R"(# fish completion for {{NAME}}
#
# Load it with:  {{NAME}} completion fish | source

function __{{FN}}_complete
    set -l tokens (commandline -opc)
    set -l current (commandline -ct)
    # The program prints one candidate per line, then ":<directive>".
    set -l lines ($tokens[1] __complete $tokens[2..-1] "$current" 2>/dev/null)
    or return
    set -l directive (string replace -r '^:' '' -- $lines[-1])
    string match -qr '^[0-9]+$' -- $directive
    or return
    set -e lines[-1]
    if test (math "$directive % 2") -eq 1
        return
    end
    set -l found 0
    for line in $lines
        if test -n "$line"
            echo $line
            set found 1
        end
    end
    # Nothing to offer: file names, unless the program ruled them out.
    if test $found -eq 0; and test (math "floor($directive / 4) % 2") -eq 0
        __fish_complete_path "$current"
    end
end

complete -c {{NAME}} -e
complete -c {{NAME}} -f -a '(__{{FN}}_complete)'
)";

// An empty word at the cursor is added as '' so the program completes a new word. A trailing space
// is added to the text unless bit 2 is set.
constexpr std::string_view kPowerShellScript = R"(# PowerShell completion for {{NAME}}
#
# Load it with:  {{NAME}} completion powershell | Out-String | Invoke-Expression

Register-ArgumentCompleter -Native -CommandName '{{NAME}}' -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    # The words before the cursor; the program is the first.
    $words = @($CommandAst.CommandElements |
        Where-Object { $_.Extent.StartOffset -lt $CursorPosition } |
        ForEach-Object { $_.Extent.Text })
    $program = $words[0]
    $arguments = @()
    if ($words.Count -gt 1) { $arguments = @($words[1..($words.Count - 1)]) }
    if ($WordToComplete -eq '') { $arguments += '' }

    # The program prints one candidate per line, then ":<directive>".
    $lines = @(& $program __complete @arguments 2>$null)
    if ($lines.Count -eq 0) { return }
    $last = $lines[-1]
    if ($last -notmatch '^:(\d+)$') { return }
    $directive = [int]$Matches[1]
    if (($directive -band 1) -ne 0) { return }

    $results = @()
    foreach ($line in $lines[0..($lines.Count - 2)]) {
        if ($lines.Count -lt 2 -or $line -eq '') { continue }
        $word, $description = $line -split "`t", 2
        if (-not $description) { $description = $word }
        $text = $word
        if (($directive -band 2) -eq 0) { $text = "$word " }
        $results += [System.Management.Automation.CompletionResult]::new(
            $text, $word, 'ParameterValue', $description)
    }
    if ($results.Count -eq 0 -and ($directive -band 4) -ne 0) {
        # An empty text keeps the shell from offering file names.
        ''
        return
    }
    $results
}
)";

}  // namespace

Completions complete(Command& root, const std::vector<std::string>& words) {
  // Sets up the help command and the root flags, so they can be completed even if Execute never
  // ran.
  root.initDefaults();
  Completions result;
  // Every word but the last has already been typed. The last is the word being completed, or ""
  // when there are no words.
  Args prior(words.begin(), words.empty() ? words.end() : words.end() - 1);
  const std::string word = words.empty() ? "" : words.back();

  detail::Resolution resolution = detail::resolve(root, prior);
  Command& cmd = *resolution.command;
  // Gives a resolved sub-command its --help/-h flag, so that flag can appear among the candidates.
  cmd.initHelpFlag();
  // This matches Execute's "unknown command" case: nothing can follow a word that the root cannot
  // resolve.
  if (resolution.unmatched != std::string::npos && &cmd == &root && !cmd.hasAction()) {
    result.directive = kCompNoFileComp;  // an unknown command: nothing fits after it
    return result;
  }

  // Which of the words are arguments, and whether the last one waits for a flag value.
  Args positional;
  bool afterDashes = cmd.disableFlagParsing();
  bool wantsValue = false;
  const Args& rest = resolution.rest;
  for (size_t i = 0; i < rest.size(); ++i) {
    const std::string& w = rest[i];
    // A lone "-" is shorter than two characters, so it counts as a positional argument rather than
    // a flag.
    if (afterDashes || w.size() < 2 || w[0] != '-') {
      positional.push_back(w);
    } else if (w == "--") {
      afterDashes = true;
    } else if (detail::takesNextWord(cmd, w)) {
      if (i + 1 < rest.size()) {
        ++i;
      } else {
        wantsValue = true;
      }
    }
  }
  // The directive stays kCompDefault, so the shell falls back to file names.
  if (wantsValue) return result;  // a flag's value: file names are as good a guess as any

  if (!afterDashes && word.starts_with("-")) {
    // After "=" the word is a flag value, so no names are offered and the directive stays default.
    // File names are turned off only when some flag name matched.
    if (word.find('=') == std::string::npos) addFlagCandidates(cmd, rest, word, result.candidates);
    if (!result.candidates.empty()) result.directive = kCompNoFileComp;
    return result;
  }

  // Keeps a line only when its word starts with the typed prefix, and cuts it at the first
  // newline.
  auto offer = [&](const std::string& line) {
    if (wordOf(line).starts_with(word)) {
      result.candidates.push_back(line.substr(0, line.find('\n')));
    }
  };
  // Sub-command names are offered only before the first positional argument.
  if (positional.empty()) {
    for (const Command* child : cmd.visibleCommands()) {
      offer(candidate(child->name(), child->shortHelp()));
    }
  }
  const ArgRule& rule = cmd.argRule();
  // Valid values and the completion function only count while the argument rule accepts one more
  // argument. The function gets the positional arguments so far, not the word being typed.
  if (cmd.hasAction() && rule.allowsMore(positional.size())) {
    for (const std::string& value : rule.validValues()) offer(value);
    if (cmd.validArgsFunction()) {
      for (const std::string& line : cmd.validArgsFunction()(cmd, positional, word)) offer(line);
    }
  }

  // File names fit only when the command takes another free-form argument and parses its flags.
  bool filesFit = cmd.hasAction() && rule.allowsMore(positional.size()) &&
                  rule.validValues().empty() && !cmd.disableFlagParsing();
  if (!result.candidates.empty() || !filesFit) result.directive = kCompNoFileComp;
  // Words ending in "/" are folders to go on into, not finished arguments.
  if (!result.candidates.empty() &&
      std::all_of(result.candidates.begin(), result.candidates.end(),
                  [](const std::string& line) { return wordOf(line).ends_with('/'); })) {
    // For example, candidates "docs/" and "src/" give directive 4|2 = 6, so the shell does not add
    // a space and the user can type on into the folder.
    result.directive |= kCompNoSpace;
  }
  return result;
}

std::unique_ptr<Command> newCompleteCommand() {
  auto command = std::make_unique<Command>(std::string(kCompleteCommandName) + " [words...]",
                                           "Print the completion candidates for a command line");
  // Flag parsing is turned off so words like "--js" reach the action as words to complete, not as
  // flags of this command.
  command->setHidden().setDisableFlagParsing().setAction(
      [](Command& self, const Args& args) -> Status {
        // When no words are given, the line is treated as an empty word typed after the program
        // name.
        Completions completions = complete(self.root(), args.empty() ? Args{""} : args);
        std::ostream& out = self.out();
        for (const std::string& line : completions.candidates) out << line << '\n';
        // The directive line comes last; each script reads the last line as the directive and
        // treats every line before it as a candidate.
        out << ':' << completions.directive << '\n';
        return {};
      });
  return command;
}

void generateBashCompletion(Command& root, std::ostream& out) {
  // The root's name becomes both the command the script registers and, with other characters
  // replaced, its function names.
  writeScript(out, kBashScript, root.name());
}

void generateZshCompletion(Command& root, std::ostream& out) {
  writeScript(out, kZshScript, root.name());
}

void generateFishCompletion(Command& root, std::ostream& out) {
  writeScript(out, kFishScript, root.name());
}

void generatePowerShellCompletion(Command& root, std::ostream& out) {
  writeScript(out, kPowerShellScript, root.name());
}

}  // namespace stashwick::cmdline
