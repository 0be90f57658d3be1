// `stashwick config`, `config show`, `config set` and `config edit` on the settings file.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "harness/cli_test.h"

namespace stashwick::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Reads the whole file through its stream buffer. A path that cannot be opened gives an empty
// string instead of throwing, so a check against it just fails.
std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The heading line, underlined with one "─" per byte.
std::string heading(const std::string& title) {
  std::string rule;
  // The rule counts bytes, not visible characters, and each "─" is several bytes in UTF-8. For
  // example, heading("Ab") gives "\nAb\n──\n", but a title with non-ASCII characters gets a longer
  // rule than it looks. The leading "\n" matches the blank line printed before the heading.
  for (size_t i = 0; i < title.size(); ++i) rule += "─";
  return "\n" + title + "\n" + rule + "\n";
}

// The text view of the built-in settings when no file exists. Each section starts with two
// newlines and an unruled title, and each value is indented by two spaces. Whole-output
// comparisons use this string, so every setting added to the command must be added here too.
const std::string kDefaultSettings =
    "\n\nOutput\n"
    "  color: auto\n"
    "  progress_style: bar\n"
    "  date_format: 2006-01-02 15:04\n"
    "  size_units: auto\n"
    "\n\nBackend\n"
    "  url: http://localhost:62774\n"
    "  timeout: 2m0s\n"
    "  auto_start_daemon: true\n"
    "\n\nBackup Defaults\n"
    "  exclude_caches: true\n"
    "  one_file_system: false\n"
    "\n\nForget Defaults\n"
    "  keep_last: 5\n"
    "  keep_daily: 7\n"
    "  keep_weekly: 4\n"
    "  keep_monthly: 12\n"
    "  keep_yearly: 5\n";

// Config tests work on the default settings file, cli.yaml under the harness's configuration
// directory. Several tests check whether a command created or changed exactly this path.
class ConfigTest : public CliTest {
 protected:
  fs::path configFile() const { return configDir() / "cli.yaml"; }
};

// A bare `config`, `config show` and `config show extra` must print the same text, so a stray
// argument after `show` is ignored rather than rejected. The heading names the file even though it
// does not exist yet.
TEST_F(ConfigTest, ShowDefaults) {
  const std::string expected =
      heading("Configuration (" + configFile().string() + ")") + kDefaultSettings;
  // The streamed args.size() (1, 2 or 3) tells which of the three command lines failed.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"config"}, {"config", "show"}, {"config", "show", "extra"}}) {
    auto r = run(args);
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.out, expected) << args.size();
    EXPECT_EQ(r.err, "");
  }
  // Reading the settings must not contact the backend at all.
  EXPECT_EQ(daemon.requests().size(), 0u);
  // Showing the defaults must not create the file as a side effect.
  EXPECT_FALSE(fs::exists(configFile()));
}

// With -q the section titles and their second blank line disappear. One empty line still separates
// the four groups, and every key and value stays.
TEST_F(ConfigTest, QuietKeepsTheSettings) {
  auto r = run({"config", "-q"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out,
            "\n"
            "  color: auto\n"
            "  progress_style: bar\n"
            "  date_format: 2006-01-02 15:04\n"
            "  size_units: auto\n"
            "\n"
            "  url: http://localhost:62774\n"
            "  timeout: 2m0s\n"
            "  auto_start_daemon: true\n"
            "\n"
            "  exclude_caches: true\n"
            "  one_file_system: false\n"
            "\n"
            "  keep_last: 5\n"
            "  keep_daily: 7\n"
            "  keep_weekly: 4\n"
            "  keep_monthly: 12\n"
            "  keep_yearly: 5\n");
}

// Only output.color and one shell alias come from the file. Every other value in the JSON is a
// built-in default, so the file is merged over the defaults rather than replacing them.
TEST_F(ConfigTest, ShowJson) {
  writeConfig("output:\n  color: never\nshell:\n  aliases:\n    b: backup\n");
  auto r = run({"config", "show", "--json"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  // JSON names are capitalised and nested differently from the text view: backup and forget
  // settings sit under "Defaults". The timeout is a bare integer rather than "2m0s", so this
  // string depends on the JSON encoding and not only on the settings.
  EXPECT_EQ(r.out,
            "{\n"
            "  \"Output\": {\n"
            "    \"Color\": \"never\",\n"
            "    \"ProgressStyle\": \"bar\",\n"
            "    \"DateFormat\": \"2006-01-02 15:04\",\n"
            "    \"SizeUnits\": \"auto\"\n"
            "  },\n"
            "  \"Backend\": {\n"
            "    \"URL\": \"http://localhost:62774\",\n"
            "    \"Timeout\": 120000000000,\n"
            "    \"AutoStartDaemon\": true\n"
            "  },\n"
            "  \"Defaults\": {\n"
            "    \"Backup\": {\n"
            "      \"ExcludeCaches\": true,\n"
            "      \"OneFileSystem\": false\n"
            "    },\n"
            "    \"Forget\": {\n"
            "      \"KeepLast\": 5,\n"
            "      \"KeepDaily\": 7,\n"
            "      \"KeepWeekly\": 4,\n"
            "      \"KeepMonthly\": 12,\n"
            "      \"KeepYearly\": 5\n"
            "    }\n"
            "  },\n"
            "  \"Shell\": {\n"
            "    \"Aliases\": {\n"
            "      \"b\": \"backup\"\n"
            "    }\n"
            "  }\n"
            "}\n");
  // The aliases are not part of the text view.
  auto text = run({"config"});
  // Lowercase "backup\n" matches only the alias value at a line end. The text view's "Backup
  // Defaults" title cannot match it, because of the capital letter and what follows.
  EXPECT_THAT(text.out, Not(HasSubstr("backup\n")));
  // This proves the text view did read the file, so the missing alias belongs to the view and does
  // not mean a failed load.
  EXPECT_THAT(text.out, HasSubstr("  color: never\n"));
}

// Each case sets one key, then reads it back through `config show`. The cases cover duration
// normalisation (1h30m is shown as 1h30m0s), a free-form color value ("rainbow" is accepted), and
// a mixed-case key that still reaches the lowercase setting.
TEST_F(ConfigTest, SetValidValues) {
  struct Case {
    std::string key;
    std::string value;
    std::string shown;  // the line `config show` prints afterwards
  };
  for (const Case& c : std::vector<Case>{
           {"backend.timeout", "45s", "  timeout: 45s\n"},
           {"backend.timeout", "1h30m", "  timeout: 1h30m0s\n"},
           {"output.color", "never", "  color: never\n"},
           {"output.color", "rainbow", "  color: rainbow\n"},
           {"defaults.forget.keep_daily", "14", "  keep_daily: 14\n"},
           {"Defaults.Backup.One_File_System", "true", "  one_file_system: true\n"},
           {"backend.url", "http://127.0.0.1:9000", "  url: http://127.0.0.1:9000\n"},
       }) {
    auto set = run({"config", "set", c.key, c.value});
    EXPECT_EQ(set.exitCode, 0) << describe(set);
    // The confirmation echoes key and value exactly as typed, so the mixed-case key appears
    // unchanged.
    EXPECT_EQ(set.out, "✓ Set " + c.key + " = " + c.value + "\n");
    EXPECT_EQ(set.err, "");
    auto show = run({"config", "show"});
    // Key and value name the failing case, since several cases share a key.
    EXPECT_THAT(show.out, HasSubstr(c.shown)) << c.key << " " << c.value;
  }
  // Every setting is written, not only the ones changed.
  std::string file = readFile(configFile());
  // keep_yearly was never set, yet it is in the file, so a write stores the full set of settings.
  // keep_daily: 14 survives later cases, so each set keeps the earlier changes.
  EXPECT_THAT(file, HasSubstr("keep_yearly: 5"));
  EXPECT_THAT(file, HasSubstr("keep_daily: 14"));
}

// Every failing `set` must exit 1, print nothing on stdout, and leave the file byte for byte as
// captured before the loop.
TEST_F(ConfigTest, SetInvalidValueLeavesTheFileAlone) {
  writeConfig("backend:\n  timeout: 30s\n");
  const std::string before = readFile(configFile());
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // The values "45" (no unit), "seven" and "maybe" are rejected only when the changed settings are
  // reloaded, hence that message. "backend" names a whole section. Wrong argument counts are
  // caught by argument parsing, which prints "Error:" instead of "✗".
  for (const Case& c : std::vector<Case>{
           {{"config", "set", "backend.timeout", "45"}, "✗ failed to reload config: "},
           {{"config", "set", "defaults.forget.keep_daily", "seven"},
            "✗ failed to reload config: "},
           {{"config", "set", "backend.auto_start_daemon", "maybe"}, "✗ failed to reload config: "},
           {{"config", "set", "backend", "x"}, "✗ cannot set \"backend\""},
           {{"config", "set", "only-one-argument"}, "Error: accepts 2 arg(s), received 1\n"},
           {{"config", "set", "a", "b", "c"}, "Error: accepts 2 arg(s), received 3\n"},
       }) {
    auto r = run(c.args);
    // c.args[2] labels the case. Every case has at least three arguments, the shortest being
    // {"config", "set", "only-one-argument"}.
    EXPECT_EQ(r.exitCode, 1) << c.args[2];
    EXPECT_EQ(r.out, "") << c.args[2];
    EXPECT_THAT(r.err, StartsWith(c.error)) << c.args[2];
    // The file is rechecked after every case, so a case that wrote the file is caught at that
    // case.
    EXPECT_EQ(readFile(configFile()), before) << c.args[2];
  }
}

// backup.exclude_caches lacks the "defaults." prefix, so it is no known setting. The command still
// succeeds and stores it, warns on stderr naming the nearest real key, and the effective settings
// stay at their defaults.
TEST_F(ConfigTest, UnknownKeyIsKeptButChangesNothing) {
  auto r = run({"config", "set", "backup.exclude_caches", "false"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out, "✓ Set backup.exclude_caches = false\n");
  EXPECT_EQ(r.err,
            "⚠ \"backup.exclude_caches\" is not a setting the command line knows; it is stored but "
            "unused (did you mean defaults.backup.exclude_caches?)\n");
  // The value is stored as the quoted string "false", not a boolean, under a new top-level backup
  // section.
  EXPECT_THAT(readFile(configFile()), HasSubstr("backup:\n  exclude_caches: \"false\""));
  auto show = run({"config"});
  // The full view still equals the built-in defaults, so the stray key did not reach
  // defaults.backup.exclude_caches.
  EXPECT_EQ(show.out, heading("Configuration (" + configFile().string() + ")") + kDefaultSettings);
}

TEST_F(ConfigTest, ColourSettingReachesTheNextRun) {
  // With terminalWidth set and color auto, the output carries escape sequences introduced by
  // "\x1b[".
  auto before = run({"config", "set", "output.color", "auto"}, {.terminalWidth = 80});
  EXPECT_THAT(before.out, HasSubstr("\x1b["));
  auto set = run({"config", "set", "output.color", "never"}, {.terminalWidth = 80});
  EXPECT_EQ(set.exitCode, 0) << describe(set);
  // The value written by the previous run must govern this following run, so it is read back from
  // the file.
  auto after = run({"config", "show"}, {.terminalWidth = 80});
  EXPECT_THAT(after.out, Not(HasSubstr("\x1b[")));
}

// "output: [" opens a flow sequence that never closes, so the file cannot be parsed. Both config
// commands must stop with exit 1 rather than fall back to defaults.
TEST_F(ConfigTest, BrokenFileStopsOnlyTheConfigCommands) {
  writeConfig("output: [\n");
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"config", "show"}, {"config", "set", "output.color", "never"}}) {
    auto r = run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, StartsWith("✗ failed to load config: failed to read config file: While "
                                  "parsing config: yaml: "));
  }
  // Neither command rewrote the unparsable text.
  EXPECT_EQ(readFile(configFile()), "output: [\n");
  // Other commands go on without the file, say so once, and still honour the environment.
  daemon.on("GET", "/api/v1/health", Reply::json({{"status", "ok"}}));
  daemon.on("GET", "/api/v1/mode", Reply::json({{"mode", "simple"}}));
  // backendUrl is emptied and the address comes only from STASHWICK_BACKEND_URL. A request
  // reaching /api/v1/mode therefore shows the environment still applies while the file is skipped.
  auto other = run({"mode"}, {.env = {{"STASHWICK_BACKEND_URL", daemon.url()}}, .backendUrl = ""});
  EXPECT_EQ(other.exitCode, 0) << describe(other);
  EXPECT_THAT(other.err, StartsWith("warning: ignoring " + configFile().string() +
                                    ": While parsing config: yaml: "));
  // Searching from index 1 skips the warning at the start of stderr. A second "warning:" would
  // mean the file was reported more than once.
  EXPECT_EQ(other.err.find("warning:", 1), std::string::npos) << other.err;
  // Exactly one mode request reached the daemon.
  EXPECT_EQ(daemon.hits("GET", "/api/v1/mode"), 1u);
}

// An environment value overrides settings for one run only. A `set` of some other key must write
// the file's own values plus the change, never the overridden values in force.
TEST_F(ConfigTest, SetNeverWritesEnvironmentOverrides) {
  writeConfig("backend:\n  url: http://file.example:1\n");
  struct Case {
    std::map<std::string, std::optional<std::string>> env;
    std::string wantUrl;
  };
  // The second case uses a variable name containing a dot; whatever the command makes of it,
  // "dots" must not reach the file. The second pass starts from a file that already holds color
  // never from the first.
  const Case cases[] = {
      {{{"STASHWICK_BACKEND_URL", "http://env.example:2"}}, "url: http://file.example:1"},
      {{{"STASHWICK_OUTPUT.PROGRESS_STYLE", "dots"}}, "progress_style: bar"},
  };
  for (const auto& c : cases) {
    // Every pass sets the same unrelated key, so only the environment differs between cases.
    auto r = run({"config", "set", "output.color", "never"}, {.env = c.env});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    const std::string written = readFile(configFile());
    EXPECT_THAT(written, HasSubstr(c.wantUrl));
    EXPECT_THAT(written, HasSubstr("color: never"));
    // Neither override value may appear in the file in any pass, not only in its own case.
    EXPECT_THAT(written, Not(HasSubstr("env.example")));
    EXPECT_THAT(written, Not(HasSubstr("dots")));
  }
  // Setting the overridden key itself stores what the user typed.
  auto set = run({"config", "set", "backend.url", "http://typed.example:3"},
                 {.env = {{"STASHWICK_BACKEND_URL", "http://env.example:2"}}});
  EXPECT_EQ(set.exitCode, 0) << describe(set);
  // Here the typed value wins over STASHWICK_BACKEND_URL, because backend.url is the key being
  // set.
  EXPECT_THAT(readFile(configFile()), HasSubstr("url: http://typed.example:3"));
}

// Unknown keys close to a real one get a "did you mean" hint. A key unlike any setting gets the
// plain warning, ending right after "unused". Alias entries and keys that differ only in case are
// known, so they produce no warning.
TEST_F(ConfigTest, UnknownKeysGetASuggestion) {
  struct Case {
    std::string key;
    std::string wantErr;
  };
  const Case cases[] = {
      {"output.colour", "(did you mean output.color?)"},
      {"backend.timout", "(did you mean backend.timeout?)"},
      {"completely.different.thing", "it is stored but unused\n"},
      {"shell.aliases.b", ""},
      {"Output.Color", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto r = run({"config", "set", c.key, "never"});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    // An empty wantErr means the key was accepted silently, so stderr must be empty.
    if (c.wantErr.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_THAT(r.err, HasSubstr(c.wantErr));
    }
  }
  auto help = run({"config", "set", "--help"});
  // The leading space separates the bare backup.exclude_caches from the tail of
  // defaults.backup.exclude_caches, which the help must list.
  EXPECT_THAT(help.out, Not(HasSubstr(" backup.exclude_caches")));
  EXPECT_THAT(help.out, HasSubstr("defaults.backup.exclude_caches"));
}

// The file holds an explicit "?" mapping key whose double-quoted scalar is built by the loop, next
// to a normal output section. Either outcome of `set` is accepted, but the following `config show`
// must always load the file.
TEST_F(ConfigTest, SetNeverLeavesAFileThatDoesNotLoad) {
  // A long key full of escapes: once written the wrong way, no later run could load it.
  std::string key;
  for (int i = 0; i < 300; ++i) key += "\\t\\u00e9\\\"x";
  writeConfig("? \"" + key + "\"\n: 1\noutput:\n  color: auto\n");
  const std::string before = readFile(configFile());
  auto set = run({"config", "set", "output.color", "never"});
  auto show = run({"config", "show"});
  // Whatever `set` did, `show` must succeed. describe(set) is included so a failure also shows
  // what `set` printed.
  EXPECT_EQ(show.exitCode, 0) << describe(set) << describe(show);
  // On success the new color must be visible. On failure `set` must say so, and the file must
  // match the captured text.
  if (set.exitCode == 0) {
    EXPECT_THAT(show.out, HasSubstr("color: never"));
  } else {
    EXPECT_THAT(set.err, HasSubstr("the file was left unchanged"));
    EXPECT_EQ(readFile(configFile()), before);
  }
}

// A path given with --config replaces the default file for both `set` and `show`, whether it comes
// before `config` or after it.
TEST_F(ConfigTest, ExplicitConfigFile) {
  const fs::path other = workDir() / "other.yaml";
  std::ofstream(other) << "output:\n  color: never\n";
  // The existing file held only color, so keep_last: 9 is added while color never stays, as the
  // later show confirms.
  auto set = run({"--config", other.string(), "config", "set", "defaults.forget.keep_last", "9"});
  EXPECT_EQ(set.exitCode, 0) << describe(set);
  EXPECT_THAT(readFile(other), HasSubstr("keep_last: 9"));
  EXPECT_FALSE(fs::exists(configFile()));

  // The heading names the file that was read.
  auto show = run({"config", "--config", other.string()});
  // The heading names the file that was read, here other.yaml.
  EXPECT_THAT(show.out, StartsWith(heading("Configuration (" + other.string() + ")")));
  EXPECT_THAT(show.out, HasSubstr("  color: never\n"));
  EXPECT_THAT(show.out, HasSubstr("  keep_last: 9\n"));

  // A missing explicit file is an error with exit 1. A missing default file, by contrast, just
  // shows the built-in settings (see ShowDefaults).
  auto missing = run({"config", "--config", (workDir() / "none.yaml").string()});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_THAT(missing.err, StartsWith("✗ failed to load config: failed to read config file: "));
}

// A stand-in editor on PATH that records how it was run.
class ConfigEditTest : public ConfigTest {
 protected:
  // Creates three executables that each write their own name and arguments into editor-run, then
  // exit with EDITOR_EXIT or 0. Their directory goes first on PATH, so these names are found
  // before any installed program, vi included.
  ConfigEditTest() {
    fs::create_directories(bin());
    for (const std::string name : {"fake-editor", "vi", "other-editor"}) {
      // Its own name, then each argument, one per line.
      writeScript(bin() / name, "#!/bin/sh\nprintf '%s\\n' " + name + " \"$@\" > \"" +
                                    record().string() + "\"\nexit ${EDITOR_EXIT:-0}\n");
    }
    baseEnv["PATH"] = bin().string() + ":" + baseEnv["PATH"];
  }

  fs::path bin() const { return workDir() / "bin"; }
  // Every script overwrites this one file, so it holds only the most recent run.
  fs::path record() const { return workDir() / "editor-run"; }

  // owner_all gives the owner read, write and execute and replaces the mode the stream created, so
  // the script can be run.
  static void writeScript(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
  }

  // Runs `config edit` plus any extra arguments. A std::nullopt value in env is the case
  // ChoosesTheEditor labels "(unset)".
  ProcessResult edit(std::map<std::string, std::optional<std::string>> env,
                     std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"config", "edit"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args, {.env = std::move(env)});
  }
};

// The cases show the order of choice: a non-empty EDITOR, else a non-empty VISUAL, else vi, with
// an empty string counting as unset. A full path also works, and it still records "fake-editor"
// because the name is written into the script, not taken from $0.
TEST_F(ConfigEditTest, ChoosesTheEditor) {
  struct Case {
    std::optional<std::string> editor;
    std::optional<std::string> visual;
    std::string ran;  // program name, then its arguments, one per line
  };
  const std::string file = configFile().string();
  // Extra words in the variable are split on whitespace only, so two spaces give no empty
  // argument. "$(touch" and "pwned);x" arrive as plain text.
  for (const Case& c : std::vector<Case>{
           {"fake-editor", "other-editor", "fake-editor\n" + file + "\n"},
           {"", "other-editor", "other-editor\n" + file + "\n"},
           {std::nullopt, "other-editor", "other-editor\n" + file + "\n"},
           {std::nullopt, std::nullopt, "vi\n" + file + "\n"},
           {"", "", "vi\n" + file + "\n"},
           {(bin() / "fake-editor").string(), std::nullopt, "fake-editor\n" + file + "\n"},
           // Arguments in the variable become words of their own, never shell syntax.
           {"fake-editor --wait  -n", std::nullopt, "fake-editor\n--wait\n-n\n" + file + "\n"},
           {"fake-editor $(touch pwned);x", std::nullopt,
            "fake-editor\n$(touch\npwned);x\n" + file + "\n"},
       }) {
    // Removing the record first means a run that started no editor reads back empty instead of the
    // previous case.
    fs::remove(record());
    auto r = edit({{"EDITOR", c.editor}, {"VISUAL", c.visual}});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    // The scripts write only to the record file, so any output here would come from the command
    // itself.
    EXPECT_EQ(r.out + r.err, "");
    // value_or labels the case by EDITOR, or "(unset)".
    EXPECT_EQ(readFile(record()), c.ran) << c.editor.value_or("(unset)");
  }
  // Had a shell evaluated the variable, touch would have created this file.
  EXPECT_FALSE(fs::exists(workDir() / "pwned"));
}

// Without a file, `edit` first writes the current settings. STASHWICK_OUTPUT_COLOR is in force,
// yet the written color stays auto, because an override belongs to one run and not to the file.
TEST_F(ConfigEditTest, MissingFileStartsWithCurrentSettings) {
  auto r = edit({{"EDITOR", "fake-editor"}, {"STASHWICK_OUTPUT_COLOR", "never"}});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  std::string file = readFile(configFile());
  // An override in force is not a setting of the file.
  EXPECT_THAT(file, HasSubstr("color: auto"));
  // A value the environment did not touch is written too, so the whole set of settings is present.
  EXPECT_THAT(file, HasSubstr("keep_monthly: 12"));

  // An existing file is opened as it is.
  writeConfig("# mine\n");
  // An existing file is handed to the editor as it is, not rewritten with settings.
  EXPECT_EQ(edit({{"EDITOR", "fake-editor"}}).exitCode, 0);
  EXPECT_EQ(readFile(configFile()), "# mine\n");
}

TEST_F(ConfigEditTest, EditsTheExplicitConfigFile) {
  const fs::path other = workDir() / "other.yaml";
  std::ofstream(other) << "output:\n  color: never\n";
  // --config after `config edit` selects the file given to the editor.
  auto r = edit({{"EDITOR", "fake-editor"}}, {"--config", other.string()});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(readFile(record()), "fake-editor\n" + other.string() + "\n");
  EXPECT_FALSE(fs::exists(configFile()));
}

// A non-zero editor status becomes exit 1, naming that status. An editor name not found on PATH
// fails with exit 1 as well.
TEST_F(ConfigEditTest, EditorFailures) {
  auto status = edit({{"EDITOR", "fake-editor"}, {"EDITOR_EXIT", "3"}});
  EXPECT_EQ(status.exitCode, 1);
  EXPECT_EQ(status.err, "✗ exit status 3\n");

  auto missing = edit({{"EDITOR", "no-such-editor"}});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "✗ exec: \"no-such-editor\": executable file not found in $PATH\n");
}

}  // namespace
}  // namespace stashwick::e2e
