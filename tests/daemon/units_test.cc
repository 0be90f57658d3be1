// Pure parts of the daemon: input checks, address and flag parsing, profiles, restic's output.
#include <gtest/gtest.h>

#include <filesystem>

#include "daemon/http_server.h"
#include "daemon/options.h"
#include "daemon/restic.h"
#include "daemon/simulation.h"
#include "daemon/validation.h"

namespace stashwick::daemon {
namespace {

#ifdef STASHWICK_DEVELOPMENT
constexpr bool kDevelopmentBuild = true;
#else
constexpr bool kDevelopmentBuild = false;
#endif

TEST(Validation, CleanAbsolutePath) {
  struct Case {
    std::string in;
    std::string want;  // empty: refused
  };
  const Case cases[] = {
      {"/srv/data", "/srv/data"},
      {"/srv/data/", "/srv/data"},
      {"/a/./b/../c", "/a/c"},
      {"//a//b", "/a/b"},
      {"/", "/"},
      {"/../etc", "/etc"},
      {"docs", ""},
      {"./docs", ""},
      {"~/docs", ""},
      {"", ""},
      {std::string("/a\0b", 4), ""},
  };
  for (const Case& c : cases) {
    auto got = cleanAbsolutePath(c.in, "path");
    if (c.want.empty()) {
      EXPECT_FALSE(got) << c.in;
    } else {
      ASSERT_TRUE(got) << c.in << ": " << got.error().message();
      EXPECT_EQ(*got, c.want) << c.in;
    }
  }
  EXPECT_EQ(cleanAbsolutePath(".", "restore target").error().message(),
            "restore target must be an absolute path, got \".\"");
}

TEST(Validation, IdentifiersAndNames) {
  const std::vector<std::string> good = {"latest", "abc123de", "0123456789abcdef",
                                         std::string(64, 'a')};
  for (const std::string& ok : good) {
    EXPECT_TRUE(isSnapshotRef(ok)) << ok;
  }
  const std::vector<std::string> refused = {"",    "ABC",     "abc/def", "../x",
                                            "-rf", "latest2", "zz",      std::string(65, 'a')};
  for (const std::string& bad : refused) {
    EXPECT_FALSE(isSnapshotRef(bad)) << bad;
  }
  for (const char* ok : {"daily-backup", "Nightly check", "a.b_c"}) EXPECT_TRUE(isScheduleName(ok));
  const std::vector<std::string> badNames = {"",      " lead",     "a/b",
                                             "x%2Fy", "tab\tname", std::string(65, 'n')};
  for (const std::string& bad : badNames) {
    EXPECT_FALSE(isScheduleName(bad)) << bad;
  }
}

TEST(Validation, ScheduleIntervals) {
  struct Case {
    const char* in;
    int64_t seconds;  // 0: refused
  };
  const Case cases[] = {{"24h", 86400}, {"1h30m", 5400}, {"90s", 90}, {"168h", 604800},
                        {"59s", 0},     {"1.5h", 0},     {"3d", 0},   {"h", 0},
                        {"24", 0},      {"", 0},         {"-1h", 0}};
  for (const Case& c : cases) {
    auto got = parseScheduleInterval(c.in);
    if (c.seconds == 0) {
      EXPECT_FALSE(got) << c.in;
    } else {
      ASSERT_TRUE(got) << c.in;
      EXPECT_EQ(*got, c.seconds) << c.in;
    }
  }
}

TEST(Validation, RedactsRepositoryPasswordsAndDescribesRetention) {
  EXPECT_EQ(redactRepository("rest:https://ann:secret@host:8000/repo"),
            "rest:https://ann:***@host:8000/repo");
  EXPECT_EQ(redactRepository("s3:https://s3.example.com/bucket"),
            "s3:https://s3.example.com/bucket");
  EXPECT_EQ(redactRepository("/home/ann/.local/share/stashwick/repo"),
            "/home/ann/.local/share/stashwick/repo");
  EXPECT_EQ(describeKeepWithin("7d"), "7 days");
  EXPECT_EQ(describeKeepWithin("28d"), "4 weeks");
  EXPECT_EQ(describeKeepWithin("1y6m"), "1 year 6 months");
  EXPECT_EQ(describeKeepWithin("bogus"), "bogus");
  // Too large to count: shown as written, never an error.
  EXPECT_EQ(describeKeepWithin("99999999999999999999d"), "99999999999999999999d");
}

TEST(Guards, HostHeaders) {
  for (const char* ok :
       {"127.0.0.1", "127.0.0.1:62774", "localhost", "LOCALHOST:8080", "[::1]", "[::1]:62774"}) {
    EXPECT_TRUE(isLoopbackHostHeader(ok)) << ok;
  }
  for (const char* bad : {"", "evil.com", "localhost.evil.com", "127.0.0.1.nip.io", "127.0.0.2",
                          "localhost:", "localhost:80x", "[::1]x", "0.0.0.0:62774", "[::2]"}) {
    EXPECT_FALSE(isLoopbackHostHeader(bad)) << bad;
  }
}

TEST(Guards, OriginsAndContentTypes) {
  EXPECT_TRUE(isAllowedOrigin("stashwick://localhost"));
  // The development server only in development builds.
  EXPECT_EQ(isAllowedOrigin("https://localhost:1212"), kDevelopmentBuild);
  for (const char* bad : {"null", "http://localhost:1212", "https://localhost:1213",
                          "stashwick://localhost.evil", "http://127.0.0.1:62774", ""}) {
    EXPECT_FALSE(isAllowedOrigin(bad)) << bad;
  }
  EXPECT_TRUE(isJsonContentType("application/json"));
  EXPECT_TRUE(isJsonContentType("Application/JSON; charset=utf-8"));
  EXPECT_FALSE(isJsonContentType("text/plain"));
  EXPECT_FALSE(isJsonContentType("application/x-www-form-urlencoded"));
  EXPECT_FALSE(isJsonContentType(""));
}

TEST(Options, ListenAddresses) {
  struct Case {
    const char* in;
    const char* host;  // nullptr: refused
    int port;
  };
  const Case cases[] = {
      {"127.0.0.1:62774", "127.0.0.1", 62774},
      {"localhost:0", "127.0.0.1", 0},
      {"[::1]:8080", "::1", 8080},
      {"7000", "127.0.0.1", 7000},
      {"127.0.0.5:1", "127.0.0.5", 1},
      {"0.0.0.0:62774", nullptr, 0},
      {"192.168.1.2:80", nullptr, 0},
      {"example.com:80", nullptr, 0},
      {"127.0.0.1:70000", nullptr, 0},
      {"127.0.0.1:x", nullptr, 0},
  };
  for (const Case& c : cases) {
    auto got = parseListenAddress(c.in);
    if (c.host == nullptr) {
      EXPECT_FALSE(got) << c.in;
      continue;
    }
    ASSERT_TRUE(got) << c.in << ": " << got.error().message();
    EXPECT_EQ(got->host, c.host) << c.in;
    EXPECT_EQ(got->port, c.port) << c.in;
  }
}

TEST(Options, FlagsWinOverEnvironmentOverXdg) {
  Environment env = {{"HOME", "/home/ann"},
                     {"XDG_CONFIG_HOME", "/xdg/config"},
                     {"STASHWICK_DATA_DIR", "/env/data"},
                     {"STASHWICK_MANAGED", "1"}};
  auto inv = parseInvocation({}, env);
  ASSERT_TRUE(inv);
  EXPECT_EQ(inv->kind, Invocation::Kind::kServe);
  EXPECT_EQ(inv->serve.locations.configDir, "/xdg/config/stashwick");
  EXPECT_EQ(inv->serve.locations.dataDir, "/env/data");
  EXPECT_EQ(inv->serve.locations.cacheDir, "/env/data/cache");
  EXPECT_EQ(inv->serve.listen.port, kDefaultPort);
  EXPECT_TRUE(inv->serve.managed);

  inv = parseInvocation({"serve", "--data-dir=/flag/data", "--listen", "localhost:7000",
                         "--config-dir", "/flag/config"},
                        env);
  ASSERT_TRUE(inv);
  EXPECT_EQ(inv->serve.locations.dataDir, "/flag/data");
  EXPECT_EQ(inv->serve.locations.configDir, "/flag/config");
  EXPECT_EQ(inv->serve.listen.port, 7000);

  inv = parseInvocation({"--data-dir", "rel/data/"}, env);
  ASSERT_TRUE(inv);
  EXPECT_EQ(inv->serve.locations.dataDir, std::filesystem::current_path().string() + "/rel/data");

  inv = parseInvocation({}, {{"HOME", "/home/ann"}});
  ASSERT_TRUE(inv);
  EXPECT_EQ(inv->serve.locations.dataDir, "/home/ann/.local/share/stashwick");
  EXPECT_EQ(inv->serve.locations.cacheDir, "/home/ann/.cache/stashwick");

  inv = parseInvocation({"service", "install", "--system"}, env);
  ASSERT_TRUE(inv);
  EXPECT_EQ(inv->kind, Invocation::Kind::kService);
  EXPECT_EQ(inv->service.action, "install");
  EXPECT_TRUE(inv->service.system);

  for (std::vector<std::string> bad :
       std::vector<std::vector<std::string>>{{"--bogus"},
                                             {"frobnicate"},
                                             {"serve", "--data-dir", ""},
                                             {"service"},
                                             {"service", "reboot"},
                                             {"--listen"},
                                             {"--listen", "10.0.0.1:80"}}) {
    EXPECT_FALSE(parseInvocation(bad, env)) << bad.front();
  }
}

TEST(Simulation, ProfileDefaultsOverridesAndMistakes) {
  auto p = parseSimulationProfile(R"({"tor":{"connected":false},"credits":2.5,
                                      "update":{"latest_version":"1.0.0"}})");
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_FALSE(p->torConnected);
  EXPECT_TRUE(p->serverConnected);
  EXPECT_DOUBLE_EQ(p->credits, 2.5);
  EXPECT_EQ(p->latestVersion, "1.0.0");

  const std::pair<const char*, const char*> bad[] = {
      {"[]", "must be a JSON object"},
      {"{", "not valid JSON"},
      {R"({"tors":{}})", "unknown member \"tors\""},
      {R"({"tor":{"connected":"yes"}})", "tor.connected must be true or false"},
      {R"({"tor":{"bootstrap_pct":101}})", "between 0 and 100"},
      {R"({"update":{"binary":"/x","sha256":"abc"}})", "64 hex digits"},
  };
  for (const auto& [text, want] : bad) {
    auto got = parseSimulationProfile(text);
    ASSERT_FALSE(got) << text;
    EXPECT_NE(got.error().message().find(want), std::string::npos) << got.error().message();
  }
}

TEST(ResticOutput, BackupLines) {
  BackupProgress progress;
  ASSERT_TRUE(parseBackupStatus(
      R"({"message_type":"status","percent_done":0.42,"total_files":10,"files_done":4,)"
      R"("total_bytes":1000,"bytes_done":420,"current_files":["/a/b"]})",
      progress));
  EXPECT_DOUBLE_EQ(progress.fraction, 0.42);
  EXPECT_EQ(progress.filesDone, 4);
  EXPECT_EQ(progress.bytesDone, 420);
  EXPECT_EQ(progress.currentFile, "/a/b");

  BackupSummary summary;
  EXPECT_FALSE(parseBackupSummary(R"({"message_type":"status"})", summary));
  ASSERT_TRUE(parseBackupSummary(
      R"({"message_type":"summary","total_files_processed":2,"total_bytes_processed":300,)"
      R"("snapshot_id":"3a1c4323"})",
      summary));
  EXPECT_EQ(summary.snapshotId, "3a1c4323");
  EXPECT_EQ(summary.bytesProcessed, 300);

  EXPECT_EQ(parseBackupError(R"({"message_type":"error","item":"/x","during":"archival"})"),
            "/x: cannot be read during archival");
  EXPECT_FALSE(parseBackupStatus("not json", progress));
  EXPECT_EQ(resticFailure("noise\nFatal: wrong password or no key found\n"),
            "wrong password or no key found");
  EXPECT_EQ(resticFailure("a\nlast words\n\n"), "last words");
  EXPECT_EQ(resticFailure("unable to create lock in backend: repository is already locked "
                          "exclusively by PID 7 on vm by al\nlock was created at 2026-01-01\n"
                          "the `unlock` command can be used to remove stale locks\n"),
            "unable to create lock in backend: repository is already locked exclusively by PID 7 "
            "on vm by al");

  // A run that left no message still says how it ended.
  struct Case {
    ChildResult child;
    const char* want;
  } cases[] = {
      {{.exitCode = 0, .signal = 9}, "restic was killed by signal 9 (SIGKILL)"},
      {{.exitCode = 3}, "restic exited with status 3"},
      {{.exitCode = 1, .stderrText = "Fatal: disk full\n"}, "disk full"},
      {{}, "restic ended without a result"},
  };
  for (const auto& c : cases) EXPECT_EQ(resticFailure(c.child), c.want);
}

}  // namespace
}  // namespace stashwick::daemon
