// `stashwick repository` and `repository set` against a fake daemon: what is shown, what is
// sent (secrets only from a file, the environment or standard input), and the refusals.
#include <gmock/gmock.h>

#include <fstream>

#include "harness/cli_test.h"

namespace stashwick::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kPassword = "s3cr3t p@ss:word";
const std::string kPem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";

const nlohmann::json kRest = {
    {"kind", "rest"},      {"location", "rest:https://alice:***@10.0.0.1:8443/alice/"},
    {"username", "alice"}, {"has_password", true},
    {"cacert", true},      {"default", false}};

class RepositoryTest : public CliTest {
 protected:
  RepositoryTest() {
    daemon.on("GET", "/api/v1/health", Reply::json({{"status", "ok"}}));
    daemon.on("GET", "/api/v1/repository", Reply::json(kRest));
    nlohmann::json created = kRest;
    created["created"] = true;
    daemon.on("PUT", "/api/v1/repository", Reply::json(created));
  }

  std::filesystem::path writeFile(const std::string& name, const std::string& content) {
    std::filesystem::path path = workDir() / name;
    std::ofstream(path) << content;
    return path;
  }

  nlohmann::json sent() {
    auto puts = daemon.requestsTo("PUT", "/api/v1/repository");
    EXPECT_FALSE(puts.empty());
    return puts.empty() ? nlohmann::json() : puts.back().json();
  }
};

TEST_F(RepositoryTest, ShowsTheLocationWithoutSecrets) {
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"repository"}, {"repository", "show"}}) {
    auto r = run(args);
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.out,
              "\nBackup Repository\n"
              "─────────────────\n"
              "\n"
              "  Kind: REST server\n"
              "  Location: rest:https://alice:***@10.0.0.1:8443/alice/\n"
              "  User: alice\n"
              "  Password: saved\n"
              "  Trusted certificate: saved\n");
  }
  daemon.on("GET", "/api/v1/repository",
            Reply::json({{"kind", "local"},
                         {"location", "/home/u/.local/share/stashwick/repo"},
                         {"has_password", false},
                         {"cacert", false},
                         {"default", true}}));
  auto r = run({"repository"});
  EXPECT_THAT(r.out, HasSubstr("  Kind: Local folder\n"
                               "  Location: /home/u/.local/share/stashwick/repo (default)\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("Password")));

  auto json = run({"--json", "repository"});
  EXPECT_EQ(json.exitCode, 0) << describe(json);
  EXPECT_EQ(nlohmann::json::parse(json.out)["kind"], "local");
}

TEST_F(RepositoryTest, PasswordComesFromFileEnvironmentOrStandardInput) {
  auto file = writeFile("pw", kPassword + "\n");
  struct Case {
    std::string name;
    std::vector<std::string> args;
    RunOptions options;
  };
  for (const Case& c : std::vector<Case>{
           {"file", {"--password-file", file.string()}, {}},
           {"environment", {}, {.env = {{"STASHWICK_REPOSITORY_PASSWORD", kPassword}}}},
           {"standard input", {"--password-file", "-"}, {.stdinText = kPassword + "\r\n"}},
       }) {
    daemon.on("PUT", "/api/v1/repository", Reply::json(kRest));
    std::vector<std::string> args = {"repository", "set", "rest:https://10.0.0.1:8443/alice/",
                                     "--user", "alice"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run(args, c.options);
    EXPECT_EQ(r.exitCode, 0) << c.name << describe(r);
    EXPECT_EQ(sent(), (nlohmann::json{{"location", "rest:https://10.0.0.1:8443/alice/"},
                                      {"username", "alice"},
                                      {"password", kPassword},
                                      {"create", true}}))
        << c.name;
    EXPECT_THAT(r.out + r.err, Not(HasSubstr(kPassword))) << c.name;
    EXPECT_THAT(r.out, HasSubstr("✓ Repository set to rest:https://alice:***@10.0.0.1:8443/alice/"))
        << c.name;
  }
}

TEST_F(RepositoryTest, LocationsAndCertificates) {
  auto pem = writeFile("server.pem", kPem);
  struct Case {
    std::vector<std::string> args;
    nlohmann::json expected;
  };
  for (const Case& c : std::vector<Case>{
           // A folder is made absolute against the working directory.
           {{"backups/repo"}, {{"location", (workDir() / "backups/repo").string()}}},
           {{"sftp:bob@nas:/srv/bob", "--no-create"},
            {{"location", "sftp:bob@nas:/srv/bob"}, {"create", false}}},
           // The user written into the location travels as username.
           {{"rest:https://alice@h:8443/alice/", "--cacert", pem.string()},
            {{"location", "rest:https://h:8443/alice/"},
             {"username", "alice"},
             {"password", "pw"},
             {"cacert_pem", kPem}}},
           {{"rest:http://h:8000/alice/", "--no-cacert"},
            {{"location", "rest:http://h:8000/alice/"}, {"cacert_pem", ""}}},
       }) {
    daemon.on("PUT", "/api/v1/repository", Reply::json(kRest));
    std::vector<std::string> args = {"repository", "set"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run(args, {.env = {{"STASHWICK_REPOSITORY_PASSWORD", "pw"}}});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    nlohmann::json expected = c.expected;
    if (!expected.contains("create")) expected["create"] = true;
    EXPECT_EQ(sent(), expected) << c.args.front();
  }
}

TEST_F(RepositoryTest, RefusalsSendNothing) {
  auto notPem = writeFile("not.pem", "hello\n");
  struct Case {
    std::vector<std::string> args;
    std::string error;
    RunOptions options;
  };
  for (const Case& c : std::vector<Case>{
           {{"rest:https://alice:hunter2@h/alice/"}, "the location holds a password", {}},
           {{"rest:https://h/alice/", "--user", "alice"},
            "the password for alice is needed",
            {.env = {{"STASHWICK_REPOSITORY_PASSWORD", std::nullopt}}}},
           {{"/srv/repo", "--user", "alice"}, "--user is for a REST server", {}},
           {{"rest:http://h/alice/", "--cacert", notPem.string()},
            "--cacert is for a REST server over HTTPS",
            {}},
           {{"rest:https://h/alice/", "--cacert", notPem.string()}, "is not a PEM certificate", {}},
           {{"rest:https://h/a/", "--cacert", "x", "--no-cacert"}, "cannot be used together", {}},
           {{"/srv/repo", "--password-file", "-"}, "--password-file needs the user name", {}},
       }) {
    std::vector<std::string> args = {"repository", "set"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run(args, c.options);
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_THAT(r.err, HasSubstr(c.error)) << c.args.front();
    EXPECT_THAT(r.out + r.err, Not(HasSubstr("hunter2")));
  }
  EXPECT_EQ(daemon.hits("PUT", "/api/v1/repository"), 0u);
}

TEST_F(RepositoryTest, DaemonErrorsAndMissingEndpoint) {
  daemon.on("PUT", "/api/v1/repository",
            Reply::json({{"error", "cannot open the repository: unexpected HTTP response (401)"},
                         {"code", "REPOSITORY_UNAVAILABLE"}},
                        502));
  auto r = run({"repository", "set", "/srv/repo"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("the repository location was not changed"));
  EXPECT_THAT(r.err, HasSubstr("unexpected HTTP response (401)"));

  // A daemon without the endpoint.
  daemon.on("GET", "/api/v1/repository", Reply::error(404, "not found"));
  daemon.on("PUT", "/api/v1/repository", Reply::error(404, "not found"));
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"repository"}, {"repository", "set", "/srv/repo", "--no-create"}}) {
    auto missing = run(args);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_THAT(missing.err, HasSubstr("not supported by the backend daemon")) << args.size();
  }
}

}  // namespace
}  // namespace stashwick::e2e
