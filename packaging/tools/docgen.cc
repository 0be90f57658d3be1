// stashwick-docgen: writes the manual pages and the shell completion scripts of
// `stashwick` from its command tree, so that both list exactly the commands and flags
// the built program has.
//
//   stashwick-docgen --man DIR --date 2025-06-01 --source "stashwick 0.9.1"
//                    --program-sections stashwick.sections.roff
//                    --bash FILE --zsh FILE --fish FILE
//
// The tree is built the way `stashwick` builds it, with an empty environment and no
// terminal, so nothing about the machine that runs the build reaches the output.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cmdline/command.h"
#include "cmdline/completion.h"
#include "man_page.h"
#include "term/environment.h"

namespace {

using stashwick::cmdline::Command;

// Printed for --help and after an unknown argument.
constexpr std::string_view kUsage =
    "usage: stashwick-docgen [--man DIR --date DATE --source TEXT [--manual TEXT]\n"
    "                        [--program-sections FILE]] [--bash FILE] [--zsh FILE]\n"
    "                        [--fish FILE]\n";

// The flag values as given. An empty value means that output was not asked for; only manual has a
// default.
struct Options {
  std::string manDir;
  std::string date;
  std::string source;
  std::string manual = "Stashwick Manual";
  std::string programSections;
  std::string bashFile;
  std::string zshFile;
  std::string fishFile;
};

// Always returns false, so callers can write return fail(...).
bool fail(const std::string& message) {
  std::cerr << "stashwick-docgen: " << message << "\n";
  return false;
}

// Each flag takes the next argument verbatim, even one starting with dashes, and a repeated flag
// keeps its last value. --help or -h prints the usage and exits 0 wherever it appears, before
// later arguments are checked. Only --man needs other flags (--date and --source); the other
// outputs are independent of each other.
bool parseOptions(int argc, char** argv, Options& opts) {
  struct Target {
    std::string_view flag;
    std::string* value;
  };
  const Target targets[] = {
      {"--man", &opts.manDir},
      {"--date", &opts.date},
      {"--source", &opts.source},
      {"--manual", &opts.manual},
      {"--program-sections", &opts.programSections},
      {"--bash", &opts.bashFile},
      {"--zsh", &opts.zshFile},
      {"--fish", &opts.fishFile},
  };
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      std::exit(0);
    }
    const Target* target = nullptr;
    for (const Target& candidate : targets) {
      if (candidate.flag == arg) target = &candidate;
    }
    if (target == nullptr) {
      return fail("unknown argument \"" + std::string(arg) + "\"\n" + std::string(kUsage));
    }
    // A flag given as the last argument has no value.
    if (i + 1 >= argc) return fail("flag needs an argument: " + std::string(arg));
    *target->value = argv[++i];
  }
  if (!opts.manDir.empty() && (opts.date.empty() || opts.source.empty())) {
    return fail("--man needs --date and --source");
  }
  return true;
}

// Reads the whole file as bytes. On failure it reports the error and leaves content untouched.
bool readFile(const std::string& path, std::string& content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read " + path + ": " + std::strerror(errno));
  std::ostringstream buffer;
  buffer << in.rdbuf();
  content = buffer.str();
  return true;
}

// Truncates any existing file. The stream is closed before the last check, so an error while
// flushing on close is reported too.
bool writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out << content;
  if (out) out.close();
  if (!out) return fail("cannot write " + path + ": " + std::strerror(errno));
  return true;
}

bool writeCompletion(const std::string& path, Command& root,
                     void (*generate)(Command&, std::ostream&)) {
  // An empty path means this script was not asked for, which counts as success.
  if (path.empty()) return true;
  std::ostringstream script;
  generate(root, script);
  return writeFile(path, script.str());
}

// Does nothing without --man, so a --program-sections file is only opened when man pages are
// written. The daemon and service pages get extra SEE ALSO entries keyed by command name. Writing
// stops at the first page that fails, and pages already written stay on disk.
bool writeManPages(const Options& opts, Command& root) {
  if (opts.manDir.empty()) return true;
  stashwick::docgen::ManPageInfo info;
  info.date = opts.date;
  info.source = opts.source;
  info.manual = opts.manual;
  if (!opts.programSections.empty() && !readFile(opts.programSections, info.programSections)) {
    return false;
  }
  info.programSeeAlso = {"stashwick-backend(8)", "stashwick-web(1)"};
  info.commandSeeAlso = {
      {"daemon", {"stashwick-backend(8)"}},
      {"service", {"stashwick-backend(8)", "systemctl(1)"}},
  };
  for (const auto& page : stashwick::docgen::renderManPages(root, info)) {
    if (!writeFile(opts.manDir + "/" + page.fileName, page.text)) return false;
  }
  return true;
}

}  // namespace

// With no arguments nothing is written and the exit code is 0.
int main(int argc, char** argv) {
  Options opts;
  if (!parseOptions(argc, argv, opts)) return 1;

  stashwick::cli::Invocation invocation;
  invocation.env = stashwick::fixedEnvironment({});
  // The CLI is built only so its root command tree can be read; no command is run.
  auto cli = stashwick::cli::CLI::New(std::move(invocation));
  Command& root = cli->rootCommand();

  namespace cmdline = stashwick::cmdline;
  // && stops at the first failure. Man pages are written first, so a page that cannot be written
  // means no completion script is written either.
  bool ok = writeManPages(opts, root) &&
            writeCompletion(opts.bashFile, root, cmdline::generateBashCompletion) &&
            writeCompletion(opts.zshFile, root, cmdline::generateZshCompletion) &&
            writeCompletion(opts.fishFile, root, cmdline::generateFishCompletion);
  return ok ? 0 : 1;
}
