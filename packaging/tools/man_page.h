// Manual pages in roff (the man macros) drawn from a command tree: one page for the
// program and one per top-level command, the way git(1) and git-commit(1) are laid out.
//
//   ManPageInfo info{.date = "2025-06-01", .source = "stashwick 0.9.1", .manual = "..."};
//   for (const ManPage& page : renderManPages(root, info)) write(page.fileName, page.text);
//
// Help texts become roff as they read in a terminal: unindented lines are filled into
// paragraphs, indented lines (commands to type, examples) are kept as they are.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/command.h"

namespace stashwick::docgen {

struct ManPageInfo {
  std::string date;    // shown in the footer; fixed per release so builds repeat
  std::string source;  // "stashwick 0.9.1"
  std::string manual;  // the manual's title in the header
  // Roff text placed on the program's page after its options (ENVIRONMENT, FILES, ...).
  std::string programSections;
  // Further references for SEE ALSO: on the program's page, and per top-level command.
  std::vector<std::string> programSeeAlso;
  std::map<std::string, std::vector<std::string>, std::less<>> commandSeeAlso;
};

struct ManPage {
  std::string fileName;  // "stashwick-backup.1"
  std::string text;
};

// The program's page first, then one page per visible top-level command other than help,
// in registration order.
std::vector<ManPage> renderManPages(cmdline::Command& root, const ManPageInfo& info);

// Text safe to place in a roff line: backslashes and hyphen-minus escaped, a leading
// control character neutralised.
std::string roffEscape(std::string_view text);

// A help text as roff paragraphs (see the top of this file).
std::string roffParagraphs(std::string_view helpText);

}  // namespace stashwick::docgen
