// The repository location: shown with secrets redacted, set with a server's credentials and a
// trusted certificate, created on request.
#include <gtest/gtest.h>

#include <filesystem>

#include "daemon/backend_repository.h"
#include "daemon/validation.h"
#include "daemon_fixture.h"

namespace stashwick::daemon::testing {
namespace {

namespace fs = std::filesystem;
using RepositoryTest = DaemonFixture;

TEST(RepositoryLocation, KindsAndCredentials) {
  EXPECT_EQ(repositoryKind("/srv/backup"), "local");
  EXPECT_EQ(repositoryKind("rest:http://h:8000/a/"), "rest");
  EXPECT_EQ(repositoryKind("sftp:u@h:/r"), "sftp");
  EXPECT_EQ(repositoryKind("s3:https://h/b"), "s3");
  EXPECT_EQ(repositoryKind("b2:bucket"), "other");
  EXPECT_EQ(*withRestCredentials("rest:http://h:8000/al/", "al", "p@ss:w/rd"),
            "rest:http://al:p%40ss%3Aw%2Frd@h:8000/al/");
  EXPECT_FALSE(withRestCredentials("sftp:u@h:/r", "al", "x"));
  EXPECT_FALSE(withRestCredentials("rest:http://a:b@h/", "al", "x"));
  EXPECT_FALSE(withRestCredentials("rest:http://h/", "", "x"));
}

TEST_F(RepositoryTest, ShowsAndSetsTheLocationWithoutEchoingSecrets) {
  Json shown = get("/api/v1/repository").json();
  EXPECT_EQ(shown["kind"], "local");
  EXPECT_EQ(shown["default"], true);
  EXPECT_EQ(shown["has_password"], false);

  Reply set = put("/api/v1/repository", Json{{"location", "rest:https://box:8000/al/"},
                                             {"username", "al"},
                                             {"password", "s3cret-pw"},
                                             {"cacert_pem", "-----BEGIN CERTIFICATE-----\nx\n"}}
                                            .dump());
  ASSERT_EQ(set.status, 200) << set.body;
  EXPECT_EQ(set.body.find("s3cret-pw"), std::string::npos);
  Json j = get("/api/v1/repository").json();
  EXPECT_EQ(j["kind"], "rest");
  EXPECT_EQ(j["location"], "rest:https://al:***@box:8000/al/");
  EXPECT_EQ(j["username"], "al");
  EXPECT_EQ(j["has_password"], true);
  EXPECT_EQ(j["cacert"], true);
  EXPECT_EQ(get("/api/v1/config").body.find("s3cret-pw"), std::string::npos);
  EXPECT_EQ(fs::status(repositoryCaFile(options.locations)).permissions() & fs::perms::others_all,
            fs::perms::none);

  // Refused without changing anything.
  for (const Json& bad :
       {Json{{"location", "relative/dir"}}, Json{{"location", "-r"}}, Json{{"username", "al"}},
        Json{{"location", 5}}, Json{{"location", "sftp:al@box:/r"}, {"username", "al"}},
        Json{{"location", "/x"}, {"cacert_pem", "not a certificate"}},
        Json{{"location", "/x"}, {"create", "yes"}}}) {
    Reply refused = put("/api/v1/repository", bad.dump());
    EXPECT_EQ(refused.status, 400) << bad.dump() << " " << refused.body;
  }
  EXPECT_EQ(get("/api/v1/repository").json()["location"], "rest:https://al:***@box:8000/al/");

  // An empty certificate removes the trusted one.
  ASSERT_EQ(
      put("/api/v1/repository", Json{{"location", "/srv/x"}, {"cacert_pem", ""}}.dump()).status,
      200);
  EXPECT_EQ(get("/api/v1/repository").json()["cacert"], false);
}

TEST_F(RepositoryTest, CreatesTheRepositoryForTheAccountElsewhere) {
  SKIP_WITHOUT_RESTIC();
  registerAccount();
  TempDir work;
  const std::string repo = work / "elsewhere";
  Reply set = put("/api/v1/repository", Json{{"location", repo}, {"create", true}}.dump());
  ASSERT_EQ(set.status, 200) << set.body;
  EXPECT_EQ(set.json()["created"], true);
  EXPECT_TRUE(fs::exists(repo + "/config"));
  EXPECT_EQ(get("/api/v1/account").status, 200);

  // An unreachable server: refused with restic's reason, the location unchanged.
  Reply down = put("/api/v1/repository", Json{{"location", "rest:http://127.0.0.1:9/r/"},
                                              {"username", "u"},
                                              {"password", "hidden-pw"},
                                              {"create", true}}
                                             .dump());
  EXPECT_EQ(down.status, 502) << down.body;
  EXPECT_EQ(down.body.find("hidden-pw"), std::string::npos) << down.body;
  EXPECT_EQ(get("/api/v1/repository").json()["location"], repo);
}

}  // namespace
}  // namespace stashwick::daemon::testing
