// `stashwick paths` and `stashwick mode` against a fake daemon.
#include <gmock/gmock.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/cli_test.h"
#include "support/backend_down.h"

namespace stashwick::e2e {
namespace {

using json = nlohmann::ordered_json;

// Fixture whose daemon answers only the health probe; every other endpoint is registered per test.
// Registering again for the same method and target replaces the reply, as the loops below rely on.
class PathsModeTest : public CliTest {
 protected:
  PathsModeTest() { daemon.on("GET", "/api/v1/health", Reply::json({{"status", "ok"}})); }

  // The working directory as the program sees it (symbolic links resolved).
  std::string cwd() const { return std::filesystem::canonical(workDir()).string(); }
};

// Five entries cover each verdict: a directory with size and count, a directory without them (no
// detail line), a missing path, an existing non-directory and an unreadable directory. Sizes print
// in KB with one decimal, so 1536/1024 gives 1.5 KB and 2048 gives 2.0 KB.
TEST_F(PathsModeTest, ListShowsTheDaemonsVerdicts) {
  daemon.on("GET", "/api/v1/paths",
            Reply::json({{"paths",
                          {{{"path", "/home/ann/docs"},
                            {"exists", true},
                            {"is_dir", true},
                            {"size_bytes", 1536},
                            {"file_count", 3}},
                           {{"path", "/home/ann/empty"}, {"exists", true}, {"is_dir", true}},
                           {{"path", "/gone"}, {"exists", false}, {"is_dir", true}},
                           {{"path", "/etc/hosts"}, {"exists", true}, {"size_bytes", 99}},
                           {{"path", "/root"},
                            {"exists", true},
                            {"is_dir", true},
                            {"access_error", "permission denied"},
                            {"size_bytes", 2048},
                            {"file_count", 7}}}},
                         {"total_paths", 5}}));
  auto r = run({"paths"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  // exists false wins over is_dir, so /gone reads as not found. The access_error text becomes the
  // reason in parentheses, and a size line still follows it. /etc/hosts has size_bytes yet gets no
  // size line.
  EXPECT_EQ(r.out,
            "\nBackup Paths\n"
            "────────────\n"
            "\n"
            "  ✓ /home/ann/docs\n"
            "      Size: 1.5 KB, Files: 3\n"
            "  ✓ /home/ann/empty\n"
            "  ✗ (not found) /gone\n"
            "  ✗ (not a directory) /etc/hosts\n"
            "  ✗ (permission denied) /root\n"
            "      Size: 2.0 KB, Files: 7\n"
            "\n"
            "  Total paths: 5\n");
  EXPECT_EQ(r.err, "");

  // The verdict lines are plain lines: --quiet keeps them, drops the heading.
  auto quiet = run({"paths", "-q"});
  // Only the start is checked: the leading blank line stays and the title and underline are gone.
  EXPECT_THAT(quiet.out, ::testing::StartsWith("\n  ✓ /home/ann/docs\n"));

  auto doc = run({"paths", "--json"});
  EXPECT_EQ(doc.exitCode, 0) << describe(doc);
  // The second entry comes back with exactly the daemon's keys, in its order. ordered_json keeps
  // insertion order, so the string comparison checks both.
  json parsed = json::parse(doc.out);
  EXPECT_EQ(parsed["total_paths"], 5);
  EXPECT_EQ(parsed["paths"][1].dump(), R"({"path":"/home/ann/empty","exists":true,"is_dir":true})");
}

// Even a list with one entry prints the empty-state lines when total_paths is 0, and that entry is
// not shown.
TEST_F(PathsModeTest, ListWithoutPathsGoesByTheCount) {
  // The count decides, not the length of the list.
  for (const json& list : {json::array(), json::array({{{"path", "/x"}, {"exists", true}}})}) {
    daemon.on("GET", "/api/v1/paths", Reply::json({{"paths", list}, {"total_paths", 0}}));
    auto r = run({"paths"});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.out,
              "\nBackup Paths\n────────────\n"
              "\n"
              "ℹ No backup paths configured\n"
              "\n"
              "ℹ Add paths with: stashwick paths add <directory>\n");
  }
}

// Each argument becomes an absolute, lexically normalised path before it is sent. ~ and ~/ expand
// to the home directory, relative paths join the canonical working directory, dot segments and
// doubled or trailing slashes are resolved, and /.. stays /. Add and remove send the same result.
TEST_F(PathsModeTest, AddAndRemoveSendNormalisedAbsolutePaths) {
  const std::string h = home().string();
  struct Case {
    std::string argument;
    std::string want;
  };
  // For "~/x/../y/" the home prefix is applied, x/.. cancels and the trailing slash is dropped,
  // giving home + "/y".
  const Case cases[] = {
      {"~/Documents", h + "/Documents"},
      {"~/x/../y/", h + "/y"},
      {"./a/../b", cwd() + "/b"},
      {"relative", cwd() + "/relative"},
      {"../up", std::filesystem::path(cwd()).parent_path().string() + "/up"},
      {"/srv/data/", "/srv/data"},
      {"/a//b/./c/..", "/a/b"},
      {"/..", "/"},
      // "~" and "~/" are expanded, "~user" is not.
      {"~", h},
      {"~ann/x", cwd() + "/~ann/x"},
      // The daemon, not the command line, decides whether the path exists.
      {"/does/not/exist", "/does/not/exist"},
  };
  // Fixed replies whatever the body; the totals 3 and 2 show which reply was printed.
  daemon.on("POST", "/api/v1/paths", Reply::json({{"paths", json::array()}, {"total_paths", 3}}));
  daemon.on("DELETE", "/api/v1/paths", Reply::json({{"paths", json::array()}, {"total_paths", 2}}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    auto add = run({"paths", "add", c.argument});
    EXPECT_EQ(add.exitCode, 0) << describe(add);
    EXPECT_EQ(add.out, "✓ Added: " + c.want + "\n  Total paths: 3\n");
    // requestsTo accumulates across the loop, so back() is this case's request; the ASSERT stops
    // the case before back() is called on an empty list.
    auto posted = daemon.requestsTo("POST", "/api/v1/paths");
    ASSERT_FALSE(posted.empty());
    // The add body is compared as an exact string, so the key name and compact form both count.
    // The delete is compared as parsed JSON plus its Content-Type, so DELETE carries a JSON body
    // too.
    EXPECT_EQ(posted.back().body, json({{"path", c.want}}).dump());

    auto remove = run({"paths", "remove", c.argument});
    EXPECT_EQ(remove.exitCode, 0) << describe(remove);
    EXPECT_EQ(remove.out, "✓ Removed: " + c.want + "\n  Total paths: 2\n");
    auto deleted = daemon.requestsTo("DELETE", "/api/v1/paths");
    ASSERT_FALSE(deleted.empty());
    EXPECT_EQ(deleted.back().json(), json({{"path", c.want}}));
    EXPECT_EQ(deleted.back().header("Content-Type"), "application/json");
  }
}

// With total_paths 1, --json leaves both streams empty even on success, while -q drops the ✓ Added
// line.
TEST_F(PathsModeTest, AddAndRemoveOutputModes) {
  daemon.on("POST", "/api/v1/paths", Reply::json({{"paths", json::array()}, {"total_paths", 1}}));
  // Both lines are renderer lines: JSON mode prints nothing, quiet keeps the count.
  auto doc = run({"paths", "add", "/srv", "--json"});
  EXPECT_EQ(doc.exitCode, 0) << describe(doc);
  EXPECT_EQ(doc.out, "");
  EXPECT_EQ(doc.err, "");
  auto quiet = run({"paths", "add", "/srv", "-q"});
  EXPECT_EQ(quiet.out, "  Total paths: 1\n");
}

// Daemon errors print a per-action prefix, then API error, the status and the daemon's message.
// Argument-count errors come from argument parsing instead, with an Error: prefix and no ✗ mark.
// Every case exits 1 with an empty stdout.
TEST_F(PathsModeTest, Failures) {
  daemon.on("GET", "/api/v1/paths", Reply::error(500, "config unreadable"));
  daemon.on("POST", "/api/v1/paths", Reply::error(400, "path does not exist"));
  daemon.on("DELETE", "/api/v1/paths", Reply::error(404, "path not configured"));
  daemon.on("GET", "/api/v1/mode", Reply::error(500, "boom"));
  daemon.on("PUT", "/api/v1/mode", Reply::error(409, "backup running"));
  struct Case {
    std::vector<std::string> args;
    std::string wantErr;
  };
  // mode advanced --yes reaches the same PUT as mode simple and fails the same way.
  const Case cases[] = {
      {{"paths"}, "✗ failed to get paths: API error 500: config unreadable\n"},
      {{"paths", "add", "/nope"}, "✗ failed to add path: API error 400: path does not exist\n"},
      {{"paths", "remove", "/nope"},
       "✗ failed to remove path: API error 404: path not configured\n"},
      {{"mode"}, "✗ failed to get mode: API error 500: boom\n"},
      {{"mode", "simple"}, "✗ failed to switch mode: API error 409: backup running\n"},
      {{"mode", "advanced", "--yes"}, "✗ failed to switch mode: API error 409: backup running\n"},
      {{"paths", "add"}, "Error: accepts 1 arg(s), received 0\n"},
      {{"paths", "remove", "a", "b"}, "Error: accepts 1 arg(s), received 2\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_EQ(r.out, "") << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.wantErr) << ::testing::PrintToString(c.args);
  }
}

// The mode name is printed capitalised and the description as an ℹ line. Each feature is a bullet
// under its heading, and the closing hint names the other mode.
TEST_F(PathsModeTest, ModeShow) {
  daemon.on("GET", "/api/v1/mode",
            Reply::json({{"mode", "simple"},
                         {"description", "Automatic retention and pruning."},
                         {"features", {"Keeps 7 daily snapshots", "Prunes after each backup"}}}));
  auto r = run({"mode"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out,
            "\nOperating Mode\n"
            "──────────────\n"
            "\n"
            "  Current mode: Simple\n"
            "\n"
            "ℹ Automatic retention and pruning.\n"
            "\n"
            "\nFeatures\n"
            "  • Keeps 7 daily snapshots\n"
            "  • Prunes after each backup\n"
            "\n"
            "ℹ Switch to advanced mode: stashwick mode advanced\n");

  // JSON output is the daemon's document with two-space indentation, keys in the order received
  // and a final newline.
  auto doc = run({"mode", "--json"});
  EXPECT_EQ(doc.out, R"({
  "mode": "simple",
  "description": "Automatic retention and pruning.",
  "features": [
    "Keeps 7 daily snapshots",
    "Prunes after each backup"
  ]
}
)");
}

// Name and hint are decided separately. The name is Advanced only for exactly "advanced", else
// Simple; the hint offers advanced mode only for exactly "simple", else simple mode. So "Advanced"
// and "expert" both show Simple yet suggest switching to simple.
TEST_F(PathsModeTest, ModeNameAndHint) {
  struct Case {
    const char* mode;
    const char* wantName;
    const char* wantHint;
  };
  const Case cases[] = {
      {"simple", "Simple", "ℹ Switch to advanced mode: stashwick mode advanced\n"},
      {"advanced", "Advanced", "ℹ Switch to simple mode: stashwick mode simple\n"},
      {"Advanced", "Simple", "ℹ Switch to simple mode: stashwick mode simple\n"},
      {"expert", "Simple", "ℹ Switch to simple mode: stashwick mode simple\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // Re-registered each case, replacing the previous case's reply.
    daemon.on("GET", "/api/v1/mode", Reply::json({{"mode", c.mode}, {"description", "d"}}));
    auto r = run({"mode"});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    // Without features there is no Features section.
    EXPECT_EQ(r.out, "\nOperating Mode\n──────────────\n\n  Current mode: " +
                         std::string(c.wantName) + "\n\nℹ d\n\n\n" + c.wantHint);
  }
}

// Switching to simple asks nothing and needs no stdin, yet still sends acknowledge true in a
// single PUT.
TEST_F(PathsModeTest, ModeSimpleSwitchesWithoutAsking) {
  daemon.on("PUT", "/api/v1/mode",
            Reply::json({{"mode", "simple"}, {"description", "Automatic retention."}}));
  auto r = run({"mode", "simple"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out, "✓ Switched to Simple mode\n\nℹ Automatic retention.\n");
  auto puts = daemon.requestsTo("PUT", "/api/v1/mode");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].body, R"({"mode":"simple","acknowledge":true})");
}

// Ends in the prompt with no line end. Typed input is not echoed, so the result line follows the
// prompt directly in stdout.
const std::string kAdvancedWarning =
    "\nWarning: Switching to Advanced Mode\n"
    "───────────────────────────────────\n"
    "\n"
    "ℹ In advanced mode, you are responsible for:\n"
    "  • Running 'stashwick forget' to manage retention\n"
    "  • Running 'stashwick check' to verify repository health\n"
    "  • Monitoring storage usage\n"
    "\n"
    "ℹ Without regular pruning, storage usage will grow indefinitely.\n"
    "\n"
    "Type 'I understand' to confirm: ";

// The answer is trimmed of surrounding spaces, tabs and the carriage return and may lack a final
// line end, but otherwise must match exactly: case, inner spacing and punctuation all count. A
// refusal prints two ✗ lines, exits 1 and sends no PUT.
TEST_F(PathsModeTest, ModeAdvancedNeedsTheTypedAcknowledgement) {
  daemon.on("PUT", "/api/v1/mode",
            Reply::json({{"mode", "advanced"}, {"description", "Manual retention."}}));
  struct Case {
    std::string input;
    bool accepted;
  };
  const Case cases[] = {
      {"I understand\n", true},
      {"   I understand \t\n", true},
      {"I understand", true},  // no line end before the input ends
      {"I understand\r\n", true},
      {"i understand\n", false},
      {"I understand.\n", false},
      {"I  understand\n", false},
      {"yes\n", false},
      {"\n", false},
      {"", false},  // end of input counts as an empty answer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    // Taken per case because hits count across all runs in this test.
    const size_t before = daemon.hits("PUT", "/api/v1/mode");
    auto r = run({"mode", "advanced"}, {.stdinText = c.input});
    if (c.accepted) {
      EXPECT_EQ(r.exitCode, 0) << describe(r);
      EXPECT_EQ(r.out, kAdvancedWarning + "✓ Switched to Advanced mode\n\nℹ Manual retention.\n");
      EXPECT_EQ(r.err, "");
      auto puts = daemon.requestsTo("PUT", "/api/v1/mode");
      ASSERT_EQ(puts.size(), before + 1);
      EXPECT_EQ(puts.back().body, R"({"mode":"advanced","acknowledge":true})");
    } else {
      EXPECT_EQ(r.exitCode, 1) << describe(r);
      EXPECT_EQ(r.out, kAdvancedWarning);
      EXPECT_EQ(r.err, "✗ Mode switch cancelled\n✗ confirmation not provided\n");
      EXPECT_EQ(daemon.hits("PUT", "/api/v1/mode"), before);
    }
  }
}

// --yes skips both the warning and the prompt, yet sends the same body as a typed acknowledgement.
TEST_F(PathsModeTest, ModeAdvancedWithYesSkipsTheWarning) {
  daemon.on("PUT", "/api/v1/mode",
            Reply::json({{"mode", "advanced"}, {"description", "Manual retention."}}));
  auto r = run({"mode", "advanced", "--yes"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out, "✓ Switched to Advanced mode\n\nℹ Manual retention.\n");
  EXPECT_EQ(daemon.requestsTo("PUT", "/api/v1/mode").at(0).body,
            R"({"mode":"advanced","acknowledge":true})");

  // The flag has no short form.
  auto shortFlag = run({"mode", "advanced", "-y"});
  EXPECT_EQ(shortFlag.exitCode, 1);
  EXPECT_THAT(shortFlag.err, ::testing::StartsWith("Error: unknown shorthand flag: "));
  // -y is rejected by flag parsing before any request, so the one PUT from the --yes run stays the
  // only one.
  EXPECT_EQ(daemon.hits("PUT", "/api/v1/mode"), 1u);
}

// Under --json the heading, its underline and both ℹ lines are dropped, while the bullets, blank
// lines and prompt stay. The declined answer still exits 1, but its ✗ lines are not written to
// stderr.
TEST_F(PathsModeTest, ModeAdvancedUnderJSONKeepsThePlainLines) {
  auto r = run({"mode", "advanced", "--json"}, {.stdinText = "no\n"});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.out,
            "\n"
            "  • Running 'stashwick forget' to manage retention\n"
            "  • Running 'stashwick check' to verify repository health\n"
            "  • Monitoring storage usage\n"
            "\n"
            "\n"
            "Type 'I understand' to confirm: ");
  EXPECT_EQ(r.err, "");
}

// All seven commands give the same output. Stdin carries a valid acknowledgement, so mode advanced
// would get past the prompt if the prompt came first.
TEST_F(PathsModeTest, DaemonDownGivesTheShortHint) {
  const std::string down = "http://127.0.0.1:" + std::to_string(unusedPort());
  const std::vector<std::vector<std::string>> commands = {
      {"paths"},          {"paths", "add", "/srv"}, {"paths", "remove", "/srv"},   {"mode"},
      {"mode", "simple"}, {"mode", "advanced"},     {"mode", "advanced", "--yes"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(::testing::PrintToString(args));
    // The daemon is checked before the acknowledgement is asked for.
    auto r = run(args, {.stdinText = "I understand\n", .backendUrl = down});
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_EQ(r.out, testkit::kBackendDownShortHint);
    EXPECT_EQ(r.err, testkit::kBackendDownErrors);
  }
  // Under -q the short hint leaves stdout, but the errors on stderr remain.
  auto quiet = run({"paths", "-q"}, {.backendUrl = down});
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, testkit::kBackendDownErrors);
}

// A failing health probe stops add before the POST: no ✓ line and zero requests to the paths
// endpoint.
TEST_F(PathsModeTest, UnhealthyDaemon) {
  daemon.on("GET", "/api/v1/health", Reply::error(500, "internal failure"));
  auto r = run({"paths", "add", "/srv"});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "✗ backend error: API error 500: internal failure\n");
  EXPECT_EQ(daemon.hits("POST", "/api/v1/paths"), 0u);
}

}  // namespace
}  // namespace stashwick::e2e
