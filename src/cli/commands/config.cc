// `stashwick config` (`show`, `set`, `edit`): the command line's own settings file.
// None of these contacts the daemon.

#include "config/config.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "cli/cli.h"
#include "cli/commands/commands.h"
#include "cmdline/command.h"
#include "config/manager.h"
#include "output/renderer.h"
#include "sys/executable.h"
#include "sys/files.h"
#include "sys/spawn.h"

namespace stashwick::cli {

namespace {

constexpr std::string_view kConfigLong =
    "View and manage CLI configuration.\n"
    "\n"
    "Configuration is stored in ~/.config/stashwick/cli.yaml";
constexpr std::string_view kConfigExample =
    "  # Show config\n"
    "  stashwick config show\n"
    "\n"
    "  # Set value\n"
    "  stashwick config set output.color never\n"
    "\n"
    "  # Edit in $EDITOR\n"
    "  stashwick config edit";
constexpr std::string_view kConfigSetLong =
    "Set a configuration value.\n"
    "\n"
    "Keys use dot notation (e.g., defaults.backup.exclude_caches).";
constexpr std::string_view kConfigSetExample =
    "  stashwick config set defaults.backup.exclude_caches true\n"
    "  stashwick config set output.color never\n"
    "  stashwick config set defaults.forget.keep_daily 7";
constexpr std::string_view kConfigEditLong =
    "Open the configuration file in your default editor ($EDITOR or vi).";

// The sections of the text view, each holding the settings whose keys start with `prefix`.
struct ConfigSection {
  std::string_view title;
  std::string_view prefix;
};
constexpr ConfigSection kSections[] = {
    {"Output", "output."},
    {"Backend", "backend."},
    {"Backup Defaults", "defaults.backup."},
    {"Forget Defaults", "defaults.forget."},
};

void printConfig(CLI& cli, const Config& config, const std::string& path) {
  Renderer& r = cli.renderer();
  r.Heading("Configuration (" + path + ")");
  const auto entries = configEntries(config);
  for (const ConfigSection& section : kSections) {
    cli.printLine();
    r.Section(section.title);
    for (const auto& [key, value] : entries) {
      if (key.starts_with(section.prefix)) r.KeyValue(key.substr(section.prefix.size()), value);
    }
  }
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v'; }

std::vector<std::string> splitWords(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isBlank(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !isBlank(text[i])) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// The command line of the user's editor: EDITOR, else VISUAL, else "vi". A value with
// blanks that does not itself name an executable file is split into words, so
// "code --wait" runs "code" with "--wait"; nothing goes through a shell.
std::vector<std::string> editorCommand(const EnvLookup& env) {
  std::string editor = "vi";
  for (std::string_view name : {"EDITOR", "VISUAL"}) {
    if (auto value = env(name); value && !value->empty()) {
      editor = *value;
      break;
    }
  }
  const std::string path = env("PATH").value_or("");
  // A path with blanks in it ("/opt/My Editor/edit") stays one word.
  if (sys::findExecutable(editor, path)) return {editor};
  std::vector<std::string> words = splitWords(editor);
  if (words.empty()) return {editor};
  return words;
}

Status runConfigShow(CLI& cli) {
  Manager& manager = cli.configManager();
  auto config = manager.Load();
  if (!config) return wrap("failed to load config", config.error());
  // The file this run reads: --config when given, else the default file.
  const std::string path = manager.ConfigFilePath();
  cli.renderer().Output(configToJSON(*config), [&] { printConfig(cli, *config, path); });
  return {};
}

// Levenshtein distance, for suggesting the key the user meant.
size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// A warning for a key no setting of the command line has, naming the closest
// one when it is near (a typo, a British spelling, a missing group).
std::optional<std::string> unknownKeyWarning(std::string_view key) {
  const std::string lower = toLower(key);
  std::string best;
  size_t bestDistance = std::string::npos;
  for (const std::string& known : Manager::KnownKeys()) {
    if (known == "shell.aliases") {
      if (lower.starts_with("shell.aliases.")) return std::nullopt;
      continue;
    }
    if (lower == known) return std::nullopt;
    size_t distance = editDistance(lower, known);
    // A key given without its group ("backup.exclude_caches") is one the user meant too.
    if (known.ends_with("." + lower)) distance = std::min<size_t>(distance, 1);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = known;
    }
  }
  std::string text =
      quote(key) + " is not a setting the command line knows; it is stored but unused";
  if (bestDistance <= 3) text += " (did you mean " + best + "?)";
  return text;
}

Status runConfigSet(CLI& cli, std::string_view key, std::string_view value) {
  Manager& manager = cli.configManager();

  if (auto loaded = manager.Load(); !loaded) return wrap("failed to load config", loaded.error());
  if (auto set = manager.Set(key, std::string(value)); !set) return set;
  if (auto warning = unknownKeyWarning(key)) cli.renderer().Warning(*warning);
  // Loading again converts the new text; a value that does not fit its setting stops here,
  // before the file is touched.
  auto reloaded = manager.Load();
  if (!reloaded) return wrap("failed to reload config", reloaded.error());
  if (auto saved = manager.Save(*reloaded); !saved) {
    return wrap("failed to save config", saved.error());
  }
  cli.renderer().Success("Set " + std::string(key) + " = " + std::string(value));
  return {};
}

Status runConfigEdit(CLI& cli) {
  Manager& manager = cli.configManager();
  // The file this run reads and writes: --config when given, else the default file.
  const std::string path = manager.ConfigFilePath();
  auto exists = sys::pathExists(path);
  if (!exists) return fail(exists.error());
  if (!*exists) {
    // Start the user off with every current setting rather than an empty file.
    auto config = manager.Load();
    if (!config) return wrap("failed to load config", config.error());
    if (auto saved = manager.Save(*config); !saved) {
      return wrap("failed to create config file", saved.error());
    }
  }

  std::vector<std::string> argv = editorCommand(cli.env());
  auto program = sys::findExecutable(argv[0], cli.env()("PATH").value_or(""));
  if (!program) return fail(program.error());
  argv[0] = *program;
  argv.push_back(path);
  cli.out().flush();
  auto status = sys::runOnTerminal(sys::Command{.argv = std::move(argv)});
  if (!status) return fail(status.error());
  return sys::exitError(*status);
}

std::unique_ptr<cmdline::Command> newConfigCommand(CLI& cli) {
  auto show = [&cli](cmdline::Command&, const cmdline::Args&) { return runConfigShow(cli); };
  auto config = std::make_unique<cmdline::Command>("config", "View and edit configuration",
                                                   std::string(kConfigLong));
  config->setExample(std::string(kConfigExample));
  config->setAction(show);

  auto showCommand = std::make_unique<cmdline::Command>("show", "Show current configuration");
  showCommand->setAction(show);
  config->addCommand(std::move(showCommand));

  auto set = std::make_unique<cmdline::Command>("set <key> <value>", "Set a configuration value",
                                                std::string(kConfigSetLong));
  set->setExample(std::string(kConfigSetExample));
  set->setArgs(cmdline::ArgRule::exactly(2));
  set->setAction([&cli](cmdline::Command&, const cmdline::Args& args) {
    return runConfigSet(cli, args[0], args[1]);
  });
  config->addCommand(std::move(set));

  auto edit = std::make_unique<cmdline::Command>("edit", "Open config file in editor",
                                                 std::string(kConfigEditLong));
  edit->setAction([&cli](cmdline::Command&, const cmdline::Args&) { return runConfigEdit(cli); });
  config->addCommand(std::move(edit));
  return config;
}

}  // namespace

void addConfigCommand(CLI& cli, cmdline::Command& root) { root.addCommand(newConfigCommand(cli)); }

}  // namespace stashwick::cli
