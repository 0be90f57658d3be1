#include "config/manager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace stashwick {
namespace {

namespace fs = std::filesystem;
using Vars = std::map<std::string, std::string, std::less<>>;

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path();
    dir_ = root_ + "/xdg/stashwick";
    file_ = dir_ + "/cli.yaml";
  }

  // A manager whose environment holds XDG_CONFIG_HOME plus `extra`.
  Manager manager(Vars extra = {}) {
    extra.emplace("XDG_CONFIG_HOME", root_ + "/xdg");
    return Manager(fixedEnvironment(std::move(extra)));
  }
  void writeFile(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << content;
  }
  static std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
  }
  static unsigned modeOf(const std::string& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
  }
  size_t entriesIn(const std::string& dir) {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }

  testkit::TempDir tmp_;
  std::string root_, dir_, file_;
};

TEST_F(ManagerTest, DefaultsWithoutFileOrEnvironment) {
  auto config = manager().Load();
  ASSERT_TRUE(config.has_value()) << config.error().message();
  EXPECT_EQ(*config, defaultConfig());
  EXPECT_EQ(config->Backend.Timeout, std::chrono::minutes(2));
  EXPECT_EQ(config->Backend.URL, "http://localhost:62774");
  EXPECT_EQ(config->Output.Color, "auto");
  EXPECT_EQ(config->Defaults.Forget.KeepMonthly, 12);
  EXPECT_TRUE(config->Shell.Aliases.empty());
  EXPECT_FALSE(fs::exists(dir_));  // loading creates nothing
}

TEST_F(ManagerTest, ConfigDirectory) {
  struct Case {
    Vars env;
    std::string want;
  };
  const Case cases[] = {
      {{{"XDG_CONFIG_HOME", "/tmp/x"}, {"HOME", "/home/ann"}}, "/tmp/x/stashwick"},
      {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/ann"}}, "/home/ann/.config/stashwick"},
      {{}, ".config/stashwick"},
  };
  for (const auto& c : cases) {
    Manager m(fixedEnvironment(c.env));
    EXPECT_EQ(m.GetConfigDir(), c.want);
    EXPECT_EQ(m.ConfigFilePath(), c.want + "/cli.yaml");
  }
  Manager m(fixedEnvironment({{"HOME", "/home/ann"}}));
  m.SetConfigFile("/etc/other.yaml");
  EXPECT_EQ(m.ConfigFilePath(), "/etc/other.yaml");
  EXPECT_EQ(m.GetConfigDir(), "/home/ann/.config/stashwick");
}

TEST_F(ManagerTest, PrecedenceRunValueOverEnvironmentOverFileOverDefault) {
  writeFile(file_,
            "backend:\n  url: http://file:1\n  timeout: 30s\noutput:\n  color: never\n"
            "  size_units: si\n");
  auto m = manager({{"STASHWICK_BACKEND_URL", "http://127.0.0.1:7000"},
                    {"STASHWICK_OUTPUT.COLOR", "auto"},
                    {"STASHWICK_OUTPUT_SIZE_UNITS", ""}});
  auto config = m.Load();
  ASSERT_TRUE(config.has_value()) << config.error().message();
  EXPECT_EQ(config->Backend.URL, "http://127.0.0.1:7000");  // environment over file
  EXPECT_EQ(config->Output.Color, "auto");                  // dotted variable form
  EXPECT_EQ(config->Output.SizeUnits, "si");                // empty variable ignored
  EXPECT_EQ(config->Backend.Timeout, std::chrono::seconds(30));
  EXPECT_EQ(config->Output.ProgressStyle, "bar");  // default
  EXPECT_EQ(m.loadedFile(), file_);

  ASSERT_TRUE(m.Set("Backend.URL", "http://set:2").has_value());
  EXPECT_EQ(m.Load()->Backend.URL, "http://set:2");  // run value over environment

  // Each Load reads the file again; run values stay in force.
  writeFile(file_, "backend:\n  timeout: 5s\n");
  config = m.Load();
  EXPECT_EQ(config->Backend.URL, "http://set:2");
  EXPECT_EQ(config->Backend.Timeout, std::chrono::seconds(5));
  EXPECT_EQ(config->Output.Color, "auto");
}

TEST_F(ManagerTest, LenientConversions) {
  writeFile(file_,
            "Backend:\n  TIMEOUT: 30\n  auto_start_daemon: \"false\"\n"
            "defaults:\n  backup:\n    one_file_system: True\n  forget:\n    keep_last: \"9\"\n"
            "    keep_daily: +3\n    keep_weekly: -1\n"
            "output:\n  color: 1\n  date_format:\n"
            "shell:\n  aliases:\n    LL: ls -l\n");
  auto m = manager({{"STASHWICK_DEFAULTS_FORGET_KEEP_YEARLY", "11"},
                    {"STASHWICK_DEFAULTS.BACKUP.EXCLUDE_CACHES", "f"}});
  auto config = m.Load();
  ASSERT_TRUE(config.has_value()) << config.error().message();
  EXPECT_EQ(config->Backend.Timeout, Nanos(30));  // a plain integer counts nanoseconds
  EXPECT_FALSE(config->Backend.AutoStartDaemon);
  EXPECT_TRUE(config->Defaults.Backup.OneFileSystem);
  EXPECT_FALSE(config->Defaults.Backup.ExcludeCaches);
  EXPECT_EQ(config->Defaults.Forget.KeepLast, 9);
  EXPECT_EQ(config->Defaults.Forget.KeepDaily, 3);
  EXPECT_EQ(config->Defaults.Forget.KeepWeekly, -1);
  EXPECT_EQ(config->Defaults.Forget.KeepYearly, 11);
  EXPECT_EQ(config->Output.Color, "1");
  EXPECT_EQ(config->Output.DateFormat, "2006-01-02 15:04");  // an empty value is no value
  EXPECT_EQ(config->Shell.Aliases, (std::map<std::string, std::string>{{"LL", "ls -l"}}));
}

TEST_F(ManagerTest, LoadErrors) {
  struct Case {
    std::string content;
    Vars env;
    std::string want;
  };
  const Case cases[] = {
      {"backend:\n  url: [unclosed\n",
       {},
       "failed to read config file: While parsing config: yaml: line 3, column 1: end of sequence "
       "flow not found"},
      {"- a\n- b\n",
       {},
       "failed to read config file: While parsing config: yaml: the file must hold a mapping of "
       "settings"},
      {"defaults:\n  forget:\n    keep_daily: seven\n",
       {},
       "failed to parse config: defaults.forget.keep_daily: expected an integer, found \"seven\""},
      {"backend:\n  timeout: \"30\"\n",
       {},
       "failed to parse config: backend.timeout: time: missing unit in duration \"30\""},
      {"",
       {{"STASHWICK_BACKEND_TIMEOUT", "45"}},
       "failed to parse config: backend.timeout: time: missing unit in duration \"45\""},
      {"backend:\n  auto_start_daemon: maybe\n",
       {},
       "failed to parse config: backend.auto_start_daemon: expected true or false, found "
       "\"maybe\""},
      {"backend: somewhere\n",
       {},
       "failed to parse config: backend.url: backend: expected a group of settings, found a "
       "single value"},
      {"output:\n  color: [red]\n",
       {},
       "failed to parse config: output.color: expected a text, found a list"},
      {"shell:\n  aliases: ll\n",
       {},
       "failed to parse config: shell.aliases: expected a mapping of names to commands, found "
       "\"ll\""},
      {"defaults:\n  forget:\n    keep_last: 99999999999999999999\n",
       {},
       "failed to parse config: defaults.forget.keep_last: expected an integer, found "
       "\"99999999999999999999\""},
  };
  for (const auto& c : cases) {
    writeFile(file_, c.content);
    auto config = manager(c.env).Load();
    ASSERT_FALSE(config.has_value()) << c.content;
    EXPECT_EQ(config.error().message(), c.want);
  }

  auto m = manager();
  m.SetConfigFile(root_ + "/missing.yaml");
  auto config = m.Load();
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().message(), "failed to read config file: open " + root_ +
                                          "/missing.yaml: no such file or directory");
}

TEST_F(ManagerTest, SelfReferenceIsRefused) {
  writeFile(file_, "backend:\n  url: &loop {a: *loop}\n");
  auto config = manager().Load();
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().message(),
            "failed to read config file: While parsing config: yaml: the file nests values too "
            "deeply");
}

TEST_F(ManagerTest, AliasBombIsRefusedNotExpanded) {
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char c = 'b'; c <= 'j'; ++c) {
    std::string prev(1, static_cast<char>(c - 1));
    bomb += std::string(1, c) + ": &" + c + " [*" + prev + ", *" + prev + ", *" + prev + ", *" +
            prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev +
            ", *" + prev + "]\n";
  }
  writeFile(file_, bomb);
  auto config = manager().Load();
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().message(),
            "failed to read config file: While parsing config: yaml: the file holds too many "
            "values");
}

TEST_F(ManagerTest, FileSearchPrefersCliYaml) {
  writeFile(dir_ + "/cli", "output:\n  color: bare\n");
  EXPECT_EQ(manager().Load()->Output.Color, "bare");
  writeFile(dir_ + "/cli.json", R"({"output": {"color": "json"}})");
  EXPECT_EQ(manager().Load()->Output.Color, "json");  // read as YAML all the same
  writeFile(dir_ + "/cli.yml", "output:\n  color: yml\n");
  EXPECT_EQ(manager().Load()->Output.Color, "yml");
  writeFile(file_, "output:\n  color: yaml\n");
  auto m = manager();
  EXPECT_EQ(m.Load()->Output.Color, "yaml");
  EXPECT_EQ(m.loadedFile(), file_);
}

TEST_F(ManagerTest, SaveWritesSortedGroupsAndKeepsUnknownKeys) {
  writeFile(file_,
            "# my settings\nOutput:\n  color: never\n  theme: dark\n"
            "extra:\n  list: [1, two]\n  flag: yes\n  quoted: \"30\"\n");
  auto m = manager({{"STASHWICK_BACKEND_URL", "http://127.0.0.1:7000"}});
  auto config = m.Load();
  ASSERT_TRUE(config.has_value()) << config.error().message();
  config->Shell.Aliases["ll"] = "ls -l";
  config->Output.SizeUnits = "true";  // a text that looks like a switch stays a text
  ASSERT_TRUE(m.Save(*config).has_value());
  // The environment's URL was in force, not chosen for the file: the file keeps its own
  // (here the default).
  EXPECT_EQ(readFile(file_),
            "backend:\n"
            "  auto_start_daemon: true\n"
            "  timeout: 2m0s\n"
            "  url: http://localhost:62774\n"
            "defaults:\n"
            "  backup:\n"
            "    exclude_caches: true\n"
            "    one_file_system: false\n"
            "  forget:\n"
            "    keep_daily: 7\n"
            "    keep_last: 5\n"
            "    keep_monthly: 12\n"
            "    keep_weekly: 4\n"
            "    keep_yearly: 5\n"
            "extra:\n"
            "  flag: yes\n"
            "  list:\n"
            "    - 1\n"
            "    - two\n"
            "  quoted: \"30\"\n"
            "output:\n"
            "  color: never\n"
            "  date_format: 2006-01-02 15:04\n"
            "  progress_style: bar\n"
            "  size_units: \"true\"\n"
            "  theme: dark\n"
            "shell:\n"
            "  aliases:\n"
            "    ll: ls -l\n");

  auto reloaded = manager().Load();
  ASSERT_TRUE(reloaded.has_value()) << reloaded.error().message();
  EXPECT_EQ(reloaded->Output.SizeUnits, "true");
  EXPECT_EQ(reloaded->Backend.URL, "http://localhost:62774");
  EXPECT_EQ(reloaded->Shell.Aliases.at("ll"), "ls -l");
}

TEST_F(ManagerTest, SaveOfDefaultsWritesEmptyAliasesAndRoundTrips) {
  auto m = manager();
  ASSERT_TRUE(m.Save(defaultConfig()).has_value());
  EXPECT_NE(readFile(file_).find("shell:\n  aliases: {}\n"), std::string::npos);
  EXPECT_EQ(modeOf(dir_), 0700u);
  EXPECT_EQ(modeOf(file_), 0644u);  // under the test's umask 022
  EXPECT_EQ(manager().Load().value(), defaultConfig());
}

TEST_F(ManagerTest, SetThenReloadThenSave) {
  auto m = manager();
  ASSERT_TRUE(m.Load().has_value());
  ASSERT_TRUE(m.Set("backend.timeout", "45s").has_value());
  ASSERT_TRUE(m.Set("Backup.Exclude_Caches", "true").has_value());  // not a known key
  ASSERT_TRUE(m.Set("shell.aliases.st", "status").has_value());
  auto config = m.Load();
  ASSERT_TRUE(config.has_value()) << config.error().message();
  EXPECT_EQ(config->Backend.Timeout, std::chrono::seconds(45));
  EXPECT_EQ(config->Shell.Aliases.at("st"), "status");
  ASSERT_TRUE(m.Save(*config).has_value());
  std::string saved = readFile(file_);
  EXPECT_NE(saved.find("backup:\n  exclude_caches: \"true\"\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("  timeout: 45s\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("  aliases:\n    st: status\n"), std::string::npos) << saved;

  // A bare number does not convert for the timeout; the file stays as it was.
  ASSERT_TRUE(m.Set("backend.timeout", "45").has_value());
  auto failed = m.Load();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(),
            "failed to parse config: backend.timeout: time: missing unit in duration \"45\"");
  EXPECT_EQ(readFile(file_), saved);
}

TEST_F(ManagerTest, SetRefusesKeysThatCannotNameASetting) {
  auto m = manager();
  const std::pair<std::string, std::string> cases[] = {
      {"", "invalid key \"\": expected names separated by dots"},
      {"backend..url", "invalid key \"backend..url\": expected names separated by dots"},
      {"backend", "cannot set \"backend\": it holds a group of settings such as \"backend.url\""},
      {"Defaults.Forget",
       "cannot set \"Defaults.Forget\": it holds a group of settings such as "
       "\"defaults.forget.keep_last\""},
      {"output.color.dark",
       "cannot set \"output.color.dark\": \"output.color\" is a single setting"},
      {"shell.aliases.a.b",
       "cannot set \"shell.aliases.a.b\": \"shell.aliases\" is a single setting"},
  };
  for (const auto& [key, want] : cases) {
    auto set = m.Set(key, "x");
    ASSERT_FALSE(set.has_value()) << key;
    EXPECT_EQ(set.error().message(), want);
  }
  EXPECT_EQ(m.Load().value(), defaultConfig());
}

TEST_F(ManagerTest, SaveTargets) {
  struct Case {
    std::string name;
    std::string want;  // error text, or empty for success
  };
  const Case cases[] = {
      {"settings", "failed to write config file: config type could not be determined for " + root_ +
                       "/settings"},
      {"settings.txt", "failed to write config file: Unsupported Config Type \"txt\""},
      {"settings.yml", ""},
      {"settings.toml", ""},
      {"settings.json", ""},
  };
  for (const auto& c : cases) {
    auto m = manager();
    m.SetConfigFile(root_ + "/" + c.name);
    auto saved = m.Save(defaultConfig());
    if (c.want.empty()) {
      ASSERT_TRUE(saved.has_value()) << c.name << ": " << saved.error().message();
      // Whatever the name, Load reads the file back.
      EXPECT_EQ(m.Load().value(), defaultConfig()) << c.name;
    } else {
      ASSERT_FALSE(saved.has_value()) << c.name;
      EXPECT_EQ(saved.error().message(), c.want);
      EXPECT_FALSE(fs::exists(root_ + "/" + c.name));
    }
  }
  EXPECT_TRUE(readFile(root_ + "/settings.json").starts_with("{\n  \"backend\": {"));
}

TEST_F(ManagerTest, SaveKeepsModeAndFollowsLinks) {
  writeFile(file_, "output:\n  color: never\n");
  chmod(file_.c_str(), 0600);
  auto m = manager();
  ASSERT_TRUE(m.Save(*m.Load()).has_value());
  EXPECT_EQ(modeOf(file_), 0600u);
  EXPECT_EQ(m.Load()->Output.Color, "never");

  std::string real = root_ + "/dotfiles/cli.yaml";
  writeFile(real, "output:\n  color: linked\n");
  fs::remove(file_);
  fs::create_symlink("../../dotfiles/cli.yaml", file_);
  auto fresh = manager();
  ASSERT_TRUE(fresh.Save(*fresh.Load()).has_value());
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_NE(readFile(real).find("color: linked"), std::string::npos) << readFile(real);
  EXPECT_EQ(entriesIn(dir_), 1u);
}

TEST_F(ManagerTest, FailedWriteLeavesTheOldFileAlone) {
  const std::string original = "output:\n  color: never\n";
  writeFile(file_, original);
  auto m = manager();
  Config config = m.Load().value();
  config.Shell.Aliases["big"] = std::string(64 * 1024, 'x');

  // A file size limit makes the write itself fail part way, even for root.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  auto saved = m.Save(config);
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &previous, nullptr);

  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().message(),
            "failed to write config file: write " + file_ + ": file too large");
  EXPECT_EQ(readFile(file_), original);
  EXPECT_EQ(entriesIn(dir_), 1u);  // no temporary file left behind
}

TEST_F(ManagerTest, SaveReportsADirectoryThatCannotBeCreated) {
  writeFile(root_ + "/xdg", "a file where the directory should be");
  auto saved = manager().Save(defaultConfig());
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().message(),
            "failed to create config directory: mkdir " + dir_ + ": not a directory");
}

TEST(ConfigRecordTest, JSONUsesMemberNames) {
  Config config = defaultConfig();
  EXPECT_EQ(
      configToJSON(config).dump(),
      R"({"Output":{"Color":"auto","ProgressStyle":"bar","DateFormat":"2006-01-02 15:04",)"
      R"("SizeUnits":"auto"},"Backend":{"URL":"http://localhost:62774","Timeout":120000000000,)"
      R"("AutoStartDaemon":true},"Defaults":{"Backup":{"ExcludeCaches":true,)"
      R"("OneFileSystem":false},"Forget":{"KeepLast":5,"KeepDaily":7,"KeepWeekly":4,)"
      R"("KeepMonthly":12,"KeepYearly":5}},"Shell":{"Aliases":null}})");
  config.Shell.Aliases = {{"ll", "ls -l"}};
  EXPECT_EQ(configToJSON(config)["Shell"].dump(), R"({"Aliases":{"ll":"ls -l"}})");

  auto entries = configEntries(config);
  ASSERT_EQ(entries.size(), 14u);
  EXPECT_EQ(entries[5], (std::pair<std::string, std::string>{"backend.timeout", "2m0s"}));
  EXPECT_EQ(entries.back().first, "defaults.forget.keep_yearly");
}

}  // namespace
}  // namespace stashwick

namespace stashwick {
namespace {

// A file of 20,000 settings (the unknown ones are kept, not used) loads with
// every value in place and survives a save. Its speed is measured in
// bench/bench_config.cc, not here.
TEST_F(ManagerTest, ManyKeysLoadAndSurviveASave) {
  std::string content = "output:\n  color: never\nextra:\n";
  for (int i = 0; i < 20000; ++i)
    content += "  key" + std::to_string(i) + ": v" + std::to_string(i) + "\n";
  writeFile(file_, content);
  Manager m = manager();
  auto config = m.Load();
  ASSERT_TRUE(config) << config.error().message();
  EXPECT_EQ(config->Output.Color, "never");
  ASSERT_TRUE(m.Set("output.color", "auto"));
  auto reloaded = m.Load();
  ASSERT_TRUE(reloaded);
  ASSERT_TRUE(m.Save(*reloaded));
  const std::string written = readFile(file_);
  for (int i : {0, 1, 9999, 19999}) {
    EXPECT_NE(written.find("  key" + std::to_string(i) + ": v" + std::to_string(i) + "\n"),
              std::string::npos)
        << i;
  }
  EXPECT_NE(written.find("color: auto"), std::string::npos);
}

// Upper and lower case spellings of one group still merge into one.
TEST_F(ManagerTest, CaseVariantsOfAGroupMerge) {
  writeFile(file_, "Output:\n  color: never\noutput:\n  size_units: si\n");
  auto config = manager().Load();
  ASSERT_TRUE(config) << config.error().message();
  EXPECT_EQ(config->Output.Color, "never");
  EXPECT_EQ(config->Output.SizeUnits, "si");
}

}  // namespace
}  // namespace stashwick
