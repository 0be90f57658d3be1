// `stashwick self-update`: the auto-update preference, update checks, and installs that
// replace a copy of the built program with a release served by a fake daemon.
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness/cli_test.h"
#include "sys/sha256.h"

namespace stashwick::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const std::string kUnreachable =
    "✗ cannot reach the backend daemon — start it with `stashwick daemon start`\n";
const std::string kCorrupt =
    "✗ downloaded bytes did not match the daemon's verified SHA256 (transport corruption?)\n";
// The new release: a program that says which version it is.
const std::string kRelease = "#!/bin/sh\necho stashwick v0.9.2\n";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

nlohmann::json updateState(bool available) {
  nlohmann::json state = {{"current_version", "v0.9.1"},
                          {"update_available", available},
                          {"auto_update", true},
                          {"channel", "stable"},
                          {"last_checked", "2024-03-05T14:07:00Z"}};
  if (available) state["latest_version"] = "v0.9.2";
  return state;
}

Reply release(const std::string& body, std::optional<std::string> digest,
              std::optional<size_t> size) {
  Reply reply = Reply::text(200, body, "application/octet-stream");
  if (digest) reply.headers.emplace_back("X-Artifact-SHA256", *digest);
  if (size) reply.headers.emplace_back("X-Artifact-Size", std::to_string(*size));
  return reply;
}

class SelfUpdateTest : public CliTest {
 protected:
  SelfUpdateTest() {
    daemon.on("POST", "/api/v1/updates/check", Reply::json(updateState(true)));
    daemon.on("GET", "/api/v1/updates/binary/cli",
              release(kRelease, sys::sha256Hex(kRelease), kRelease.size()));
  }

  std::string down() const { return "http://127.0.0.1:" + std::to_string(unusedPort()); }

  // A copy of the built program in its own directory, to be replaced.
  fs::path installCopy() {
    fs::path dir = workDir() / "bin";
    fs::create_directories(dir);
    fs::path copy = dir / "stashwick";
    fs::copy_file(stashwickBinary(), copy);
    return copy;
  }

  ProcessResult runProgram(const fs::path& program, std::vector<std::string> args) {
    args.insert(args.end(), {"--backend-url", daemon.url()});
    ProcessOptions process;
    process.args = std::move(args);
    process.env.assign(baseEnv.begin(), baseEnv.end());
    process.cwd = workDir().string();
    return runProcess(program.string(), process);
  }

  // Files the replacement left beside the program.
  static std::vector<std::string> leftovers(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::string name = entry.path().filename().string();
      if (name.starts_with(".self-update-")) names.push_back(name);
    }
    return names;
  }
};

TEST_F(SelfUpdateTest, InstallsTheRelease) {
  fs::path program = installCopy();
  auto r = runProgram(program, {"self-update"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out,
            "  Current version: v0.9.1\n"
            "  Latest version: v0.9.2\n"
            "  Channel: stable\n"
            "  Auto-update: enabled\n"
            "ℹ Downloading CLI v0.9.2 through Tor...\n"
            "✓ Installed CLI v0.9.2 at " +
                program.string() + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readFile(program), kRelease);
  EXPECT_EQ(fs::status(program).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  EXPECT_THAT(leftovers(program.parent_path()), ::testing::IsEmpty());

  auto next = runProcess(program.string(), {});
  EXPECT_EQ(next.out, "stashwick v0.9.2\n");
  // Without --include-daemon the daemon is not asked to install its own update.
  EXPECT_EQ(daemon.requestsTo("POST", "/api/v1/updates/check")[0].target, "/api/v1/updates/check");
}

TEST_F(SelfUpdateTest, ThroughASymbolicLinkTheTargetIsReplaced) {
  fs::path program = installCopy();
  fs::path linkDir = workDir() / "links";
  fs::create_directories(linkDir);
  fs::path link = linkDir / "stashwick";
  fs::create_symlink(program, link);

  auto r = runProgram(link, {"self-update"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_THAT(r.out, HasSubstr("✓ Installed CLI v0.9.2 at " + program.string() + "\n"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), program);
  EXPECT_EQ(readFile(program), kRelease);
  EXPECT_THAT(leftovers(linkDir), ::testing::IsEmpty());
}

TEST_F(SelfUpdateTest, DamagedDownloadsChangeNothing) {
  fs::path program = installCopy();
  const std::string original = readFile(program);
  std::string upper = sys::sha256Hex(kRelease);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string name;
    Reply reply;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"wrong digest", release(kRelease, sys::sha256Hex("other"), std::nullopt), kCorrupt},
           {"upper-case digest", release(kRelease, upper, kRelease.size()), kCorrupt},
           {"no digest", release(kRelease, std::nullopt, std::nullopt), kCorrupt},
           {"short body", release(kRelease, sys::sha256Hex(kRelease), kRelease.size() + 10),
            "✗ partial response: byte count does not match X-Artifact-Size\n"},
           {"refused", Reply::error(503, "release not verified"),
            "✗ daemon returned 503 fetching cli\n"},
           {"empty release", release("", sys::sha256Hex(""), std::nullopt),
            "✗ the daemon sent an empty CLI release\n"},
       }) {
    daemon.on("GET", "/api/v1/updates/binary/cli", c.reply);
    auto r = runProgram(program, {"self-update"});
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_EQ(r.err, c.error) << c.name;
    EXPECT_TRUE(readFile(program) == original) << c.name;
    EXPECT_THAT(leftovers(program.parent_path()), ::testing::IsEmpty()) << c.name;
  }
}

TEST_F(SelfUpdateTest, UnwritableDirectoryIsReported) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  fs::path program = installCopy();
  const std::string original = readFile(program);
  fs::permissions(program.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  auto r = runProgram(program, {"self-update"});
  fs::permissions(program.parent_path(), fs::perms::owner_all);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, ::testing::StartsWith("✗ replacing " + program.string() + ": "));
  EXPECT_TRUE(readFile(program) == original);
}

TEST_F(SelfUpdateTest, CheckOnly) {
  daemon.on("POST", "/api/v1/updates/check", Reply::json([] {
              auto state = updateState(true);
              state["release_notes_url"] = "https://example.org/notes/v0.9.2";
              state["last_error"] = "mirror timed out";
              state["auto_update"] = false;
              return state;
            }()));
  auto r = run({"self-update", "--check"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out,
            "  Current version: v0.9.1\n"
            "  Latest version: v0.9.2\n"
            "  Channel: stable\n"
            "  Auto-update: disabled\n"
            "ℹ A newer release (v0.9.2) is available.\n"
            "  Release notes: https://example.org/notes/v0.9.2\n"
            "ℹ Run `stashwick self-update` to install it.\n");
  EXPECT_EQ(r.err, "⚠ Last check error: mirror timed out\n");
  EXPECT_EQ(daemon.hits("GET", "/api/v1/updates/binary/cli"), 0u);
}

TEST_F(SelfUpdateTest, AlreadyUpToDate) {
  daemon.on("POST", "/api/v1/updates/check?install=true", Reply::json(updateState(false)));
  auto r = run({"self-update", "--include-daemon"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out,
            "  Current version: v0.9.1\n"
            "  Channel: stable\n"
            "  Auto-update: enabled\n"
            "✓ CLI is already up to date.\n");
  auto checks = daemon.requestsTo("POST", "/api/v1/updates/check");
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].target, "/api/v1/updates/check?install=true");
  EXPECT_EQ(checks[0].body, "");
  EXPECT_EQ(daemon.hits("GET", "/api/v1/updates/binary/cli"), 0u);
}

TEST_F(SelfUpdateTest, StatusShowsTheSetting) {
  daemon.on("GET", "/api/v1/updates/config",
            Reply::json({{"auto_update", false}, {"channel", "beta"}}));
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"self-update", "--status"}, {"self-update", "--status", "--auto=on"}}) {
    auto r = run(args);
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.out, "  Auto-update: disabled\n  Channel: beta\n");
  }
  EXPECT_EQ(daemon.hits("PUT", "/api/v1/updates/config"), 0u);
}

TEST_F(SelfUpdateTest, AutoSetting) {
  struct Case {
    std::string value;
    bool sent;
  };
  for (const Case& c : std::vector<Case>{
           {"on", true}, {"yes", true}, {"true", true}, {"off", false}, {"no", false}}) {
    daemon.onHandler("PUT", "/api/v1/updates/config", [](const RecordedRequest& request) {
      return Reply::json({{"auto_update", request.json()["auto_update"]}, {"channel", "stable"}});
    });
    auto r = run({"self-update", "--auto=" + c.value, "--check"});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    auto puts = daemon.requestsTo("PUT", "/api/v1/updates/config");
    ASSERT_FALSE(puts.empty());
    EXPECT_EQ(puts.back().json(), nlohmann::json({{"auto_update", c.sent}})) << c.value;
    EXPECT_THAT(r.out, ::testing::StartsWith(std::string("✓ Auto-update set to ") +
                                             (c.sent ? "enabled\n" : "disabled\n")));
  }
  EXPECT_EQ(daemon.hits("POST", "/api/v1/updates/check"), 0u);
}

TEST_F(SelfUpdateTest, TurningItOffWarns) {
  daemon.on("PUT", "/api/v1/updates/config",
            Reply::json({{"auto_update", false}, {"channel", "stable"}}));
  auto r = run({"self-update", "--auto", "false"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out,
            "✓ Auto-update set to disabled\n"
            "\n"
            "ℹ Older clients may eventually be rejected by the server when the protocol changes.\n"
            "ℹ Run `stashwick self-update` periodically to stay on a supported version.\n");
  EXPECT_EQ(r.err, "⚠ Automatic updates are now disabled.\n");
}

TEST_F(SelfUpdateTest, AutoValueIsCheckedBeforeAnyRequest) {
  for (const std::string value : {"On", "ON", "enable", "1", " on"}) {
    auto r = run({"self-update", "--auto=" + value}, {.backendUrl = down()});
    EXPECT_EQ(r.exitCode, 1) << value;
    EXPECT_EQ(r.err, "✗ --auto must be one of: on, off\n") << value;
  }
}

TEST_F(SelfUpdateTest, DaemonDown) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"self-update"},
                                                                {"self-update", "--check"},
                                                                {"self-update", "--status"},
                                                                {"self-update", "--auto=off"}}) {
    auto r = run(args, {.backendUrl = down()});
    EXPECT_EQ(r.exitCode, 1) << args.back();
    EXPECT_EQ(r.out, "") << args.back();
    EXPECT_EQ(r.err, kUnreachable) << args.back();
  }
  // Other failures are passed on as they are.
  daemon.on("POST", "/api/v1/updates/check", Reply::error(500, "update site unreachable"));
  auto r = run({"self-update"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "✗ API error 500: update site unreachable\n");
}

}  // namespace
}  // namespace stashwick::e2e
