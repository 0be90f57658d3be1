// The repository location: shown with secrets redacted, set with a server's credentials and a
// trusted certificate, created on request.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>

#include "daemon/account_key.h"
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

// restic with the account's repository and password, for what the test does behind the
// daemon's back.
class BehindTheDaemon {
 public:
  BehindTheDaemon(const Locations& locations, const std::string& repository)
      : repository_(repository) {
    auto key = AccountKey::parse(readFile(locations.keyFile()));
    EXPECT_TRUE(key) << "the account key file cannot be read";
    if (key) password_ = key->repositoryPassword();
  }
  // Runs a shell command line with the repository and password in its environment.
  int shell(const std::string& command) const {
    ::setenv("RESTIC_REPOSITORY", repository_.c_str(), 1);
    ::setenv("RESTIC_PASSWORD", password_.c_str(), 1);
    int status = std::system(command.c_str());
    ::unsetenv("RESTIC_PASSWORD");
    ::unsetenv("RESTIC_REPOSITORY");
    return status;
  }
  // Starts a restic that holds the repository's exclusive lock until it is stopped: `key
  // passwd` holds the lock while it waits for the new password, which never comes.
  void holdExclusiveLock(const TempDir& scratch, pid_t& pid) const {
    const std::string fifo = scratch / "never-answers";
    const std::string pidFile = scratch / "restic.pid";
    ASSERT_EQ(shell("rm -f '" + fifo + "' && mkfifo '" + fifo + "' && (" + resticPath() +
                    " key passwd <>'" + fifo + "' >/dev/null 2>&1 & echo $! >'" + pidFile + "')"),
              0);
    ASSERT_TRUE(eventually([&] { return locked(); }));
    pid = std::stoi(readFile(pidFile));
  }
  // Leaves the exclusive lock of a restic that was killed (as one stopped by SIGTERM or
  // SIGKILL in the middle of a prune does).
  void leaveStaleExclusiveLock(const TempDir& scratch) const {
    pid_t pid = 0;
    ASSERT_NO_FATAL_FAILURE(holdExclusiveLock(scratch, pid));
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(eventually([&] { return ::kill(pid, 0) != 0; }));
    ASSERT_TRUE(locked());
  }
  // Whether a lock is in the repository (restic writes it under a temporary name first).
  bool locked() const {
    const std::string locks = repository_ + "/locks";
    if (!fs::exists(locks)) return false;
    for (const auto& file : fs::directory_iterator(locks)) {
      if (file.path().filename().string().find("-tmp-") == std::string::npos) return true;
    }
    return false;
  }

 private:
  std::string repository_;
  std::string password_;
};

class RepositoryIdentityTest : public DaemonFixture {
 protected:
  void SetUp() override {
    DaemonFixture::SetUp();
    if (resticPath().empty()) GTEST_SKIP() << "restic is not installed";
    registerAccount();
    // No prune after each backup: the cases move the repository between jobs.
    ASSERT_EQ(put("/api/v1/mode", R"({"mode":"advanced","acknowledge":true})").status, 200);
    writeFile(source / "notes.txt", "hello\n");
    repo = options.locations.defaultRepository();
  }
  // Backs up the source folder and returns the ended job, or a refused request as
  // {"status": "refused", "error": why}.
  Json backUp() {
    Reply started = post("/api/v1/backup/start", Json{{"paths", {source.path()}}}.dump());
    if (started.status != 200) return {{"status", "refused"}, {"error", started.json()["error"]}};
    return waitForJob(started.json().value("id", ""));
  }

  TempDir source;
  TempDir scratch;
  std::string repo;
};

TEST_F(RepositoryIdentityTest, AMissingRepositoryIsNeverStartedAfreshByABackup) {
  ASSERT_EQ(backUp()["status"], "completed");
  // The disk is not mounted: the folder is gone.
  const std::string away = scratch / "unmounted";
  fs::rename(repo, away);
  Json failed = backUp();
  EXPECT_EQ(failed["status"], "failed");
  EXPECT_NE(
      failed.value("error", "").find("repository not found at " + repo + "; is the disk mounted?"),
      std::string::npos)
      << failed.dump();
  EXPECT_FALSE(fs::exists(repo)) << "an empty repository was made in its place";
  // The account is still there; status says what is wrong with its repository.
  stop();
  start();
  Json status = get("/api/v1/status").json();
  EXPECT_EQ(status["backend"]["registered"], true) << status.dump();
  EXPECT_NE(status["repository"].value("error", "").find("is the disk mounted?"), std::string::npos)
      << status.dump();
  // Refused at once now that the daemon knows, and registering again makes nothing either.
  EXPECT_EQ(backUp()["status"], "refused");
  Reply registered = post("/api/v1/account/register", R"({"server_address":""})");
  EXPECT_EQ(registered.status, 503) << registered.body;
  EXPECT_FALSE(fs::exists(repo));

  // Mounted again: backups go on, the old snapshot still there.
  fs::rename(away, repo);
  ASSERT_EQ(backUp()["status"], "completed");
  EXPECT_EQ(get("/api/v1/snapshots").json().size(), 2u);
}

TEST_F(RepositoryIdentityTest, AnotherRepositoryAtTheLocationIsRefusedUntilTheUserChoosesIt) {
  ASSERT_EQ(backUp()["status"], "completed");
  // Another repository (with the same password) where the old one was.
  fs::rename(repo, scratch / "old");
  BehindTheDaemon restic(options.locations, repo);
  ASSERT_EQ(restic.shell(resticPath() + " init -q >/dev/null 2>&1"), 0);
  Json failed = backUp();
  EXPECT_EQ(failed["status"], "failed");
  EXPECT_NE(failed.value("error", "").find("is not the one this device backs up to"),
            std::string::npos)
      << failed.dump();
  // Choosing it explicitly makes it the repository backups go to.
  Reply chosen = put("/api/v1/repository", Json{{"location", repo}, {"create", true}}.dump());
  ASSERT_EQ(chosen.status, 200) << chosen.body;
  EXPECT_EQ(backUp()["status"], "completed");

  // Creating a new one where the old one vanished is an explicit action too.
  fs::remove_all(repo);
  EXPECT_NE(backUp()["status"], "completed");
  chosen = put("/api/v1/repository", Json{{"location", repo}, {"create", true}}.dump());
  ASSERT_EQ(chosen.status, 200) << chosen.body;
  EXPECT_EQ(chosen.json()["created"], true);
  EXPECT_EQ(backUp()["status"], "completed");
}

TEST_F(RepositoryIdentityTest, StaleLocksOfAKilledResticDoNotBlockBackups) {
  ASSERT_EQ(backUp()["status"], "completed");
  BehindTheDaemon restic(options.locations, repo);
  // Left while the daemon runs: the backup clears it once it meets it.
  restic.leaveStaleExclusiveLock(scratch);
  Json job = backUp();
  EXPECT_EQ(job["status"], "completed") << job.dump();
  // Left while the daemon was stopped: cleared before the first job.
  stop();
  restic.leaveStaleExclusiveLock(scratch);
  start();
  job = backUp();
  EXPECT_EQ(job["status"], "completed") << job.dump();
  for (const auto& left : fs::directory_iterator(repo + "/locks")) ADD_FAILURE() << left.path();
}

TEST_F(RepositoryIdentityTest, JobsWaitForALockThatAnotherResticHolds) {
  ASSERT_EQ(backUp()["status"], "completed");
  const std::string snapshot = get("/api/v1/snapshots").json().at(0).value("id", "");
  BehindTheDaemon restic(options.locations, repo);
  pid_t holder = 0;
  ASSERT_NO_FATAL_FAILURE(restic.holdExclusiveLock(scratch, holder));
  Reply started = post("/api/v1/maintenance/prune", R"({"keep_last":1})");
  ASSERT_EQ(started.status, 200) << started.body;
  const std::string id = started.json().value("id", "");
  // The job waits, and says what for.
  auto waiting = [&] {
    Json job = get("/api/v1/jobs/" + id).json();
    return job.value("status", "") == "running" && job["metadata"].contains("waiting_for_lock");
  };
  ASSERT_TRUE(eventually(waiting)) << get("/api/v1/jobs/" + id).body;
  EXPECT_NE(get("/api/v1/jobs/" + id)
                .json()["metadata"]
                .value("waiting_for_lock", "")
                .find("already locked"),
            std::string::npos);
  // Meanwhile deleting a snapshot is refused at once rather than meeting the job's lock.
  Reply busy = del("/api/v1/snapshots/" + snapshot);
  EXPECT_EQ(busy.status, 409) << busy.body;
  EXPECT_EQ(busy.json().value("code", ""), "REPOSITORY_BUSY") << busy.body;
  // The other restic ends (killed, its lock left behind): the job goes on and completes.
  ::kill(holder, SIGKILL);
  Json job = waitForJob(id);
  EXPECT_EQ(job["status"], "completed") << job.dump();
  EXPECT_FALSE(restic.locked());
  EXPECT_EQ(del("/api/v1/snapshots/" + snapshot).status, 204);
}

TEST_F(RepositoryIdentityTest, AJobGivesUpOnALockHeldLongerThanItWaits) {
  ASSERT_EQ(backUp()["status"], "completed");
  options.lockWait = std::chrono::seconds(1);
  stop();
  start();
  BehindTheDaemon restic(options.locations, repo);
  pid_t holder = 0;
  ASSERT_NO_FATAL_FAILURE(restic.holdExclusiveLock(scratch, holder));
  Reply started = post("/api/v1/maintenance/check", "{}");
  ASSERT_EQ(started.status, 200) << started.body;
  Json job = waitForJob(started.json().value("id", ""));
  ::kill(holder, SIGKILL);
  EXPECT_EQ(job["status"], "failed") << job.dump();
  const std::string error = job.value("error", "");
  EXPECT_NE(error.find("is already locked"), std::string::npos) << error;
  EXPECT_NE(error.find("waited 1 s for the other restic to finish"), std::string::npos) << error;
}

}  // namespace
}  // namespace stashwick::daemon::testing
