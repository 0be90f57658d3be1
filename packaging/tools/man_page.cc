/*
 * Turns a command tree into roff man pages: one page for the program and one for each visible
 * top-level command, with deeper sub-commands as .SS sub-sections of their top-level page.
 * renderManPages initialises defaults, then calls programPage and commandPage. These assemble
 * their sections from small helpers: header, synopsis lines, roffParagraphs for help text, flag
 * lists, examples and SEE ALSO. Help, usage and flag text goes through roffEscape so it cannot
 * start roff requests. Hidden commands and any command named help are left out of listings.
 */
#include "man_page.h"

#include <algorithm>
#include <cctype>

namespace stashwick::docgen {
namespace {

using cmdline::Command;
using cmdline::Flag;
using cmdline::FlagType;

constexpr std::string_view kHelpName = "help";

// An empty line counts as blank.
bool isBlank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](unsigned char c) { return std::isspace(c); });
}

// True only for a line that starts with a space or tab and has other text after it.
bool isIndented(std::string_view line) {
  return !line.empty() && (line.front() == ' ' || line.front() == '\t') && !isBlank(line);
}

// A line of only spaces and tabs gives its full length; callers use this on non-blank lines only.
size_t indentOf(std::string_view line) {
  size_t n = line.find_first_not_of(" \t");
  return n == std::string_view::npos ? line.size() : n;
}

// All-whitespace input gives an empty view.
std::string_view trim(std::string_view text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// A final newline adds no empty line: "a\nb\n" gives {"a","b"}, while "a\n\nb" keeps the empty
// middle line. A trailing \r is stripped, and empty text gives no lines.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// A quoted argument of a macro line (.TH, .SS).
std::string macroArgument(std::string_view text) {
  // Escapes first and then swaps quotes for \(dq, because escaping afterwards would turn the
  // backslash of \(dq into \e.
  std::string escaped = roffEscape(text);
  std::string out = "\"";
  for (char c : escaped) {
    if (c == '"') {
      out += "\\(dq";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string bold(std::string_view text) { return "\\fB" + roffEscape(text) + "\\fR"; }
// Both switch back to the roman font with \fR after the escaped text.
std::string italic(std::string_view text) { return "\\fI" + roffEscape(text) + "\\fR"; }

std::string upper(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char keeps toupper defined for bytes above 0x7F.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// One word of a usage line after the command path: "<snapshot>" becomes an italic
// placeholder, "[paths...]" keeps its brackets around one, and "[bash|zsh]" lists literal
// choices in bold.
std::string usageWord(std::string_view word) {
  std::string_view core = word;
  std::string_view open;
  std::string_view close;
  if (core.starts_with('[') && core.ends_with(']')) {
    core = core.substr(1, core.size() - 2);
    open = "[";
    close = "]";
  }
  bool angled = core.starts_with('<') && core.ends_with('>') && core.size() > 2;
  if (angled) core = core.substr(1, core.size() - 2);
  std::string_view repeat;
  if (core.ends_with("...")) {
    core.remove_suffix(3);
    repeat = "...";
  }
  std::string styled;
  if (core.find('|') != std::string_view::npos) {
    size_t start = 0;
    while (true) {
      size_t bar = core.find('|', start);
      // On the last choice bar is npos, and substr then takes the rest of core.
      styled += bold(core.substr(start, bar - start));
      if (bar == std::string_view::npos) break;
      styled += "|";
      start = bar + 1;
    }
  } else {
    styled = italic(core);
  }
  return std::string(open) + styled + std::string(repeat) + std::string(close);
}

// The help flag does not count, so a command whose only flag is --help gets no [options].
bool hasVisibleFlags(const Command& cmd) {
  auto isShown = [](const Flag* flag) { return flag->name() != kHelpName; };
  auto own = cmd.visibleFlags(false);
  auto inherited = cmd.visibleFlags(true);
  return std::any_of(own.begin(), own.end(), isShown) ||
         std::any_of(inherited.begin(), inherited.end(), isShown);
}

// "\fBstashwick restore\fR \fIsnapshot\fR [\fIpaths\fR...] [\fIoptions\fR]"
std::string synopsisLine(const Command& cmd) {
  std::string line = bold(cmd.commandPath());
  std::string_view use = cmd.use();
  size_t space = use.find(' ');
  std::string_view rest = space == std::string_view::npos ? "" : use.substr(space + 1);
  bool mentionsFlags = false;
  while (!rest.empty()) {
    size_t end = rest.find(' ');
    std::string_view token = rest.substr(0, end);
    if (token == "[flags]") {
      mentionsFlags = true;
      line += " [" + italic("options") + "]";
    } else if (!token.empty()) {
      line += " " + usageWord(token);
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (!mentionsFlags && !cmd.disableFlagsInUseLine() && hasVisibleFlags(cmd)) {
    line += " [" + italic("options") + "]";
  }
  return line;
}

std::vector<Command*> documentedChildren(const Command& cmd) {
  std::vector<Command*> children;
  for (const auto& child : cmd.commands()) {
    if (!child->hidden() && child->name() != kHelpName) children.push_back(child.get());
  }
  return children;
}

// For example "\fB\-e\fR, \fB\-\-exclude\fR \fIstrings\fR". Bool flags take no value word.
std::string flagTag(const Flag& flag) {
  std::string tag;
  if (!flag.shorthand().empty()) tag += bold("-" + flag.shorthand()) + ", ";
  tag += bold("--" + flag.name());
  if (!flag.isBool()) tag += " " + italic(flag.typeName());
  return tag;
}

// For an exclude-caches bool with a default of true: "Skip cache directories" gets " (default
// true)". It ends with ')', so "." is added before " Turn it off with --exclude-caches=false.".
// Only string defaults are quoted. Escaping comes last so the notes' dashes are escaped too.
std::string flagDescription(const Flag& flag) {
  std::string text(trim(flag.usage()));
  if (!flag.defaultIsZero()) {
    std::string shown =
        flag.type() == FlagType::kString ? "\"" + flag.defaultText() + "\"" : flag.defaultText();
    text += " (default " + shown + ")";
  }
  std::vector<std::string> notes;
  if (flag.required()) notes.emplace_back("Required.");
  if (flag.type() == FlagType::kStringList || flag.type() == FlagType::kIntList) {
    notes.emplace_back(text.find("repeat") != std::string::npos
                           ? "Values may also be separated by commas."
                           : "May be repeated, and values may be separated by commas.");
  }
  if (flag.type() == FlagType::kDuration) {
    notes.emplace_back("Written as a number with a unit: 90s, 2m, 1h30m.");
  }
  if (flag.isBool() && flag.defaultText() == "true") {
    notes.emplace_back("Turn it off with --" + flag.name() + "=false.");
  }
  for (const std::string& note : notes) {
    if (!text.empty() && text.back() != '.') text += ".";
    text += " " + note;
  }
  return roffEscape(text);
}

std::string flagList(const std::vector<Flag*>& flags) {
  std::string out;
  for (const Flag* flag : flags) {
    // Every command takes --help; the program's page says so once.
    if (flag->name() == kHelpName) continue;
    out += ".TP\n" + flagTag(*flag) + "\n" + flagDescription(*flag) + "\n";
  }
  return out;
}

// "toold(8)" gives ".BR toold (8)". The name is escaped but the section is not. Every line except
// the last ends in a comma, and a reference without "(" gets an empty section.
std::string seeAlso(const std::vector<std::string>& references) {
  std::string out = ".SH \"SEE ALSO\"\n";
  for (size_t i = 0; i < references.size(); ++i) {
    std::string_view ref = references[i];
    size_t paren = ref.find('(');
    std::string name(ref.substr(0, paren));
    std::string section(paren == std::string_view::npos ? "" : ref.substr(paren));
    out +=
        ".BR " + roffEscape(name) + " " + section + (i + 1 < references.size() ? "," : "") + "\n";
  }
  return out;
}

// The .TH title is uppercased. .nh turns off hyphenation and .ad l stops justification.
std::string header(std::string_view title, std::string_view section, const ManPageInfo& info) {
  return ".\\\" Generated by stashwick-docgen from the command tree; change the commands,\n"
         ".\\\" not this file.\n"
         ".TH " +
         macroArgument(upper(title)) + " " + std::string(section) + " " + macroArgument(info.date) +
         " " + macroArgument(info.source) + " " + macroArgument(info.manual) + "\n" +
         // Command and file names must not be split across lines.
         ".nh\n.ad l\n";
}

std::string description(const Command& cmd) {
  std::string_view text = trim(cmd.longHelp());
  // Falls back to the short help when there is no long help.
  if (text.empty()) text = trim(cmd.shortHelp());
  return roffParagraphs(text);
}

// Drops leading and trailing blank lines and removes the smallest indent of the non-blank lines.
// Blank lines inside become .sp. An all-blank example returns empty before any of this, so indent
// is always set by the loop.
std::string examples(const Command& cmd) {
  if (trim(cmd.example()).empty()) return {};
  // Examples are commands to type: keep every line as it stands.
  std::string out = ".PP\n.RS 4\n.nf\n";
  std::vector<std::string_view> lines = splitLines(cmd.example());
  while (!lines.empty() && isBlank(lines.back())) lines.pop_back();
  size_t first = 0;
  while (first < lines.size() && isBlank(lines[first])) ++first;
  size_t indent = std::string_view::npos;
  for (size_t i = first; i < lines.size(); ++i) {
    if (!isBlank(lines[i])) indent = std::min(indent, indentOf(lines[i]));
  }
  for (size_t i = first; i < lines.size(); ++i) {
    out += isBlank(lines[i]) ? ".sp\n" : roffEscape(lines[i].substr(indent)) + "\n";
  }
  return out + ".fi\n.RE\n";
}

std::vector<Flag*> ownFlags(const Command& cmd) {
  std::vector<Flag*> flags;
  for (Flag* flag : cmd.visibleFlags(false)) {
    if (flag->name() != kHelpName) flags.push_back(flag);
  }
  return flags;
}

// A sub-command as a sub-section of its top-level command's page, followed by its own
// sub-commands.
std::string subcommandSection(const Command& cmd) {
  std::string out = ".SS " + macroArgument(cmd.commandPath()) + "\n";
  out += synopsisLine(cmd) + "\n";
  out += description(cmd);
  if (auto flags = ownFlags(cmd); !flags.empty()) {
    out += ".PP\nOptions:\n.RS 4\n" + flagList(flags) + ".RE\n";
  }
  if (!trim(cmd.example()).empty()) out += ".PP\nExamples:\n" + examples(cmd);
  for (Command* child : documentedChildren(cmd)) out += subcommandSection(*child);
  return out;
}

// Depth-first, one synopsis line per command that has an action, with .br between lines. first
// stays true until a line is written.
void appendSynopsisLines(const Command& cmd, std::string& out, bool& first) {
  if (cmd.hasAction()) {
    out += (first ? "" : ".br\n") + synopsisLine(cmd) + "\n";
    first = false;
  }
  for (Command* child : documentedChildren(cmd)) appendSynopsisLines(*child, out, first);
}

std::string commandPage(Command& cmd, const ManPageInfo& info) {
  std::string pageName = cmd.root().name() + "-" + cmd.name();
  std::string out = header(pageName, "1", info);
  out += ".SH NAME\n" + roffEscape(pageName) + " \\- " + roffEscape(trim(cmd.shortHelp())) + "\n";

  out += ".SH SYNOPSIS\n";
  bool first = true;
  appendSynopsisLines(cmd, out, first);
  // If nothing in the subtree has an action, the command's own synopsis is used so SYNOPSIS is
  // never empty.
  if (first) out += synopsisLine(cmd) + "\n";

  out += ".SH DESCRIPTION\n" + description(cmd);
  std::vector<Command*> children = documentedChildren(cmd);
  // Only a group with no action of its own gets this note.
  if (!cmd.hasAction() && !children.empty()) {
    out += ".PP\nRun alone, " + bold(cmd.commandPath()) + " shows its help.\n";
  }

  if (auto flags = ownFlags(cmd); !flags.empty()) out += ".SH OPTIONS\n" + flagList(flags);

  if (!children.empty()) {
    out += ".SH COMMANDS\n";
    for (Command* child : children) out += subcommandSection(*child);
  }

  if (auto global = cmd.visibleFlags(true); !global.empty()) {
    out += ".SH \"GLOBAL OPTIONS\"\n" + flagList(global);
  }

  if (!trim(cmd.example()).empty()) out += ".SH EXAMPLES\n" + examples(cmd);

  // The program page always comes first; extra entries are looked up by the command's own name.
  std::vector<std::string> references = {cmd.root().name() + "(1)"};
  if (auto extra = info.commandSeeAlso.find(cmd.name()); extra != info.commandSeeAlso.end()) {
    references.insert(references.end(), extra->second.begin(), extra->second.end());
  }
  out += seeAlso(references);
  return out;
}

std::string programPage(Command& root, const ManPageInfo& info) {
  std::string out = header(root.name(), "1", info);
  out +=
      ".SH NAME\n" + roffEscape(root.name()) + " \\- " + roffEscape(trim(root.shortHelp())) + "\n";

  out += ".SH SYNOPSIS\n";
  out += bold(root.name()) + " [" + italic("options") + "] " + italic("command") + " [" +
         italic("arguments") + "]\n";
  // The --version line appears only when the root has a version.
  if (!root.version().empty()) out += ".br\n" + bold(root.name()) + " " + bold("--version") + "\n";
  out += ".br\n" + bold(root.name() + " help") + " [" + italic("command") + "]\n";

  out += ".SH DESCRIPTION\n" + description(root);

  std::vector<Command*> children = documentedChildren(root);
  if (!children.empty()) {
    out += ".SH COMMANDS\n";
    out += ".PP\nEach command has its own page, and " + bold(root.name() + " help") + " " +
           italic("command") + " shows its help.\n";
    for (Command* child : children) {
      out += ".TP\n" + bold(root.name() + "-" + child->name()) + "(1)\n" +
             roffEscape(trim(child->shortHelp())) + "\n";
    }
  }

  // Unlike command pages, help is not filtered here; this is the one page that lists it.
  std::vector<Flag*> flags = root.visibleFlags(false);
  if (!flags.empty()) {
    out += ".SH OPTIONS\n";
    out += ".PP\nThese options are accepted by every command; " + bold("--version") +
           " only by the program itself.\n";
    for (const Flag* flag : flags) {
      out += ".TP\n" + flagTag(*flag) + "\n" + flagDescription(*flag) + "\n";
    }
  }

  // Inserted as raw roff, not escaped. A newline is added if missing so the next request starts
  // its own line.
  out += info.programSections;
  if (!info.programSections.empty() && info.programSections.back() != '\n') out += "\n";

  std::vector<std::string> references;
  for (Command* child : children) references.push_back(root.name() + "-" + child->name() + "(1)");
  references.insert(references.end(), info.programSeeAlso.begin(), info.programSeeAlso.end());
  // SEE ALSO is left out when there are neither children nor extra references.
  if (!references.empty()) out += seeAlso(references);
  return out;
}

}  // namespace

// Only the first character of the text and of each line after '\n' is checked for '.' or '\'', and
// it gets a zero-width \& so roff does not read the line as a request. Backslashes become \e and
// dashes \-, at any position.
std::string roffEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    lineStart = c == '\n';
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

// Blank lines separate groups. A run of unindented lines becomes one trimmed .PP paragraph. A run
// of indented lines, including blanks between them, becomes one no-fill block with their shared
// indent removed.
std::string roffParagraphs(std::string_view helpText) {
  std::vector<std::string_view> lines = splitLines(helpText);
  std::string out;
  size_t i = 0;
  while (i < lines.size()) {
    if (isBlank(lines[i])) {
      ++i;
      continue;
    }
    if (!isIndented(lines[i])) {
      out += ".PP\n";
      for (; i < lines.size() && !isBlank(lines[i]) && !isIndented(lines[i]); ++i) {
        out += roffEscape(trim(lines[i])) + "\n";
      }
      continue;
    }
    // Indented lines, and blank lines between them, stay one literal block.
    size_t end = i;
    size_t indent = std::string_view::npos;
    for (size_t j = i; j < lines.size(); ++j) {
      if (isIndented(lines[j])) {
        indent = std::min(indent, indentOf(lines[j]));
        // end is one past the last indented line, so blank lines after the block are left to the
        // outer loop, which skips them.
        end = j + 1;
      } else if (!isBlank(lines[j])) {
        break;
      }
    }
    out += ".PP\n.RS 4\n.nf\n";
    bool pendingGap = false;
    for (; i < end; ++i) {
      if (isBlank(lines[i])) {
        pendingGap = true;
        continue;
      }
      if (pendingGap) out += ".sp\n";
      pendingGap = false;
      out += roffEscape(lines[i].substr(indent)) + "\n";
    }
    out += ".fi\n.RE\n";
  }
  return out;
}

std::vector<ManPage> renderManPages(Command& root, const ManPageInfo& info) {
  // Runs before rendering, so whatever it adds to the tree is shown on the pages.
  root.initDefaults();
  std::vector<ManPage> pages;
  pages.push_back({root.name() + ".1", programPage(root, info)});
  for (Command* child : documentedChildren(root)) {
    pages.push_back({root.name() + "-" + child->name() + ".1", commandPage(*child, info)});
  }
  return pages;
}

}  // namespace stashwick::docgen
