// The daemon's building blocks with their real files: the account key, the state file, the
// job table and the child-process runner.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <filesystem>

#include "daemon/account_key.h"
#include "daemon/child_process.h"
#include "daemon/jobs.h"
#include "daemon/restic.h"
#include "daemon/state.h"
#include "daemon_fixture.h"
#include "sys/sha256.h"

namespace stashwick::daemon {
namespace {

using testing::eventually;
using testing::TempDir;

std::string certificateDerHash(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (cert == nullptr) return {};
  unsigned char* der = nullptr;
  int size = i2d_X509(cert, &der);
  std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(size));
  OPENSSL_free(der);
  X509_free(cert);
  return sys::sha256Hex(bytes);
}

TEST(AccountKey, GeneratedKeyRoundTripsAndDerivesOnePassword) {
  auto key = AccountKey::generate();
  ASSERT_TRUE(key) << key.error().message();
  EXPECT_NE(key->pem().find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
  EXPECT_NE(key->pem().find("-----BEGIN CERTIFICATE-----"), std::string::npos);
  EXPECT_EQ(key->certHash(), certificateDerHash(key->pem()));
  EXPECT_EQ(key->repositoryPassword().size(), 64u);
  EXPECT_EQ(key->pem().find(key->repositoryPassword()), std::string::npos);

  auto again = AccountKey::parse(key->pem());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->certHash(), key->certHash());
  EXPECT_EQ(again->repositoryPassword(), key->repositoryPassword());

  auto other = AccountKey::generate();
  ASSERT_TRUE(other);
  EXPECT_NE(other->repositoryPassword(), key->repositoryPassword());
}

TEST(AccountKey, RefusesIncompleteOrMismatchedFiles) {
  auto a = AccountKey::generate();
  auto b = AccountKey::generate();
  ASSERT_TRUE(a && b);
  auto part = [](const std::string& pem, const char* marker) {
    size_t at = pem.find(marker);
    size_t end = pem.find("-----END", at);
    end = pem.find('\n', end) + 1;
    return pem.substr(at, end - at);
  };
  std::string keyA = part(a->pem(), "-----BEGIN PRIVATE KEY");
  std::string certB = part(b->pem(), "-----BEGIN CERTIFICATE");
  EXPECT_EQ(AccountKey::parse(keyA).error().message(), "the key file holds no certificate");
  EXPECT_EQ(AccountKey::parse(certB).error().message(), "the key file holds no private key");
  EXPECT_EQ(AccountKey::parse(keyA + certB).error().message(),
            "the key file's certificate does not belong to its private key");
  EXPECT_FALSE(AccountKey::parse("-----BEGIN garbage"));
}

TEST(StateStore, SavesAtomicallyWithPrivateModeAndReloads) {
  TempDir dir;
  StateStore store(dir / "state.json");
  ASSERT_TRUE(store.load());
  EXPECT_EQ(store.get(), State());
  ASSERT_TRUE(store.update([](State& s) {
    s.paths = {"/srv/a", "/srv/b"};
    s.mode = "advanced";
    Schedule schedule;
    schedule.name = "nightly";
    schedule.type = "backup";
    schedule.interval = "24h";
    schedule.createdAt = Time::fromUnix(1700000000);
    s.schedules.push_back(schedule);
  }));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "state.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  StateStore reloaded(dir / "state.json");
  ASSERT_TRUE(reloaded.load());
  EXPECT_EQ(reloaded.get(), store.get());
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(StateStore, DamagedFileIsMovedAsideAndDefaultsUsed) {
  for (const char* damaged : {"{\"paths\": [1, 2", "[]", "{\"paths\": \"nope\"}", ""}) {
    TempDir dir;
    testing::writeFile(dir / "state.json", damaged);
    StateStore store(dir / "state.json");
    ASSERT_TRUE(store.load()) << damaged;
    EXPECT_EQ(store.get(), State()) << damaged;
    bool movedAside = false;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      std::string name = entry.path().filename().string();
      if (name.starts_with("state.json.corrupt-")) {
        movedAside = testing::readFile(entry.path().string()) == damaged;
      }
    }
    EXPECT_TRUE(movedAside) << damaged;
    EXPECT_FALSE(std::filesystem::exists(dir / "state.json"));
  }
}

// A job that runs until it is cancelled.
JobWork untilCancelled(std::atomic<bool>& started) {
  return [&started](JobContext& job) -> Status {
    started = true;
    while (!job.context().cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return fail("stopped");
  };
}

TEST(JobTable, RunsInOrderCancelsAndFindsByPrefix) {
  std::vector<std::vector<JobInfo>> saved;
  std::mutex savedMutex;
  JobTable table([&](const std::vector<JobInfo>& jobs) {
    std::lock_guard lock(savedMutex);
    saved.push_back(jobs);
  });
  table.start();
  std::atomic<bool> started{false};
  JobInfo blocker = table.submit("backup", {"/a"}, untilCancelled(started));
  JobInfo queued = table.submit("restore", {}, [](JobContext&) -> Status { return {}; });
  JobInfo failing = table.submit("check", {}, [](JobContext&) -> Status { return fail("broken"); });
  ASSERT_TRUE(eventually([&] { return started.load(); }));

  EXPECT_EQ(table.find(queued.id)->status, "pending");
  EXPECT_EQ(table.find(queued.id.substr(0, 6))->id, queued.id);
  EXPECT_EQ(table.find("zz").error().message(), "invalid job id \"zz\"");
  EXPECT_TRUE(table.find("0123456789").error().is(ErrorKind::kNotFound));

  // A pending job ends at once; the running one once its work notices.
  ASSERT_TRUE(table.cancel(queued.id));
  EXPECT_EQ(table.find(queued.id)->status, "cancelled");
  ASSERT_TRUE(table.cancel(blocker.id));
  ASSERT_TRUE(eventually([&] { return table.find(failing.id)->status == "failed"; }));
  EXPECT_EQ(table.find(blocker.id)->status, "cancelled");
  EXPECT_EQ(table.find(failing.id)->error, "broken");
  auto again = table.cancel(failing.id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().status(), 409);

  std::vector<JobInfo> listed = table.list();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed.front().id, failing.id);  // newest first
  EXPECT_EQ(table.list("cancelled").size(), 2u);
  table.shutdown("bye");
  std::lock_guard lock(savedMutex);
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(saved.back().size(), 3u);
}

TEST(JobTable, JobsCutShortByARestartAreMarkedFailed) {
  JobInfo running;
  running.id = "00112233445566778899aabbccddeeff";
  running.type = "backup";
  running.status = "running";
  running.createdAt = Time::fromUnix(1700000000);
  JobInfo done = running;
  done.id = "ffeeddccbbaa99887766554433221100";
  done.status = "completed";

  JobTable table;
  EXPECT_EQ(table.restore({running, done}), 1);
  EXPECT_EQ(table.find(running.id)->status, "failed");
  EXPECT_EQ(table.find(running.id)->error, "the daemon stopped before this job finished");
  EXPECT_EQ(table.find(done.id)->status, "completed");
}

TEST(JobTable, ShutdownCancelsRunningAndPendingJobs) {
  JobTable table;
  table.start();
  std::atomic<bool> started{false};
  JobInfo running = table.submit("backup", {}, untilCancelled(started));
  JobInfo pending = table.submit("backup", {}, [](JobContext&) -> Status { return {}; });
  ASSERT_TRUE(eventually([&] { return started.load(); }));
  table.shutdown("daemon stopping");
  for (const JobInfo& job : {running, pending}) {
    EXPECT_EQ(table.find(job.id)->status, "cancelled");
    EXPECT_EQ(table.find(job.id)->error, "daemon stopping");
  }
  EXPECT_EQ(table.submit("backup", {}, nullptr).status, "cancelled");
}

TEST(JobTable, IdenticalRequestsJoinTheWaitingJobAndTheQueueHasALimit) {
  JobTable table({}, 50, /*maxPending=*/3);
  table.start();
  std::atomic<bool> started{false};
  JobInfo running = *table.submitRequested("backup", {"/a"}, untilCancelled(started), "same");
  ASSERT_TRUE(eventually([&] { return started.load(); }));
  auto noop = [](JobContext&) -> Status { return {}; };

  // The running one is not joined; a waiting one is, by every identical request.
  JobInfo waiting = *table.submitRequested("backup", {"/a"}, noop, "same");
  EXPECT_NE(waiting.id, running.id);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(table.submitRequested("backup", {"/a"}, noop, "same")->id, waiting.id);
  }
  EXPECT_EQ(table.submit("prune", {}, noop, {}, "after").id,
            table.submit("prune", {}, noop, {}, "after").id);
  ASSERT_TRUE(table.submitRequested("backup", {"/b"}, noop, "other"));
  EXPECT_EQ(table.list("pending").size(), 3u);

  auto refused = table.submitRequested("backup", {"/c"}, noop, "third");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status(), 429);
  EXPECT_EQ(refused.error().code(), "QUEUE_FULL");
  EXPECT_NE(refused.error().message().find("too many jobs are waiting"), std::string::npos);
  // Joining a waiting job is no new job: it is answered even with the queue full.
  EXPECT_EQ(table.submitRequested("backup", {"/a"}, noop, "same")->id, waiting.id);
  // Work the daemon itself adds is not refused.
  EXPECT_EQ(table.submit("unlock", {}, noop).status, "pending");

  ASSERT_TRUE(table.cancel(waiting.id));
  EXPECT_NE(table.submitRequested("backup", {"/a"}, noop, "same")->id, waiting.id);
  table.shutdown("bye");
}

TEST(JobTable, ABurstOfJobsIsWrittenInBatches) {
  // The first write is held up until every request is in and waiting for its write: all of
  // them go in the next one.
  constexpr size_t kRequests = 200;
  std::mutex mutex;
  std::condition_variable allIn;
  bool submitted = false;
  std::vector<size_t> writes;
  JobTable table(
      [&](const std::vector<JobInfo>& jobs) {
        std::unique_lock lock(mutex);
        writes.push_back(jobs.size());
        allIn.wait(lock, [&] { return submitted; });
      },
      50, kRequests);
  auto noop = [](JobContext&) -> Status { return {}; };
  std::vector<std::thread> requests;
  for (size_t i = 0; i < kRequests; ++i) {
    requests.emplace_back([&, i] {
      EXPECT_TRUE(table.submitRequested("backup", {"/p"}, noop, "key" + std::to_string(i)));
    });
  }
  ASSERT_TRUE(eventually([&] { return table.list("pending").size() == kRequests; }));
  {
    std::lock_guard lock(mutex);
    submitted = true;
  }
  allIn.notify_all();
  for (std::thread& request : requests) request.join();
  std::lock_guard lock(mutex);
  EXPECT_LE(writes.size(), 2u);
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back(), kRequests);
}

// restic removes its repository lock when interrupted and leaves it when terminated: a
// cancelled restic gets SIGINT.
TEST(Restic, ACancelledResticIsInterrupted) {
  TempDir dir;
  const std::string fake = dir / "restic";
  const std::string heard = dir / "heard";
  testing::writeFile(fake,
                     "#!/bin/sh\n"
                     "trap 'echo INT >" +
                         heard +
                         "; exit 130' INT\n"
                         "trap 'echo TERM >" +
                         heard +
                         "; exit 143' TERM\n"
                         "echo started >" +
                         dir / "started" +
                         "\n"
                         "while :; do sleep 0.05; done\n");
  ::chmod(fake.c_str(), 0755);
  Restic restic(ResticSettings{fake, dir / "repo", dir / "cache", ""}, "pw");
  Context ctx = Context::withTimeout(std::chrono::minutes(2));
  std::thread canceller([&] {
    if (eventually([&] { return std::filesystem::exists(dir / "started"); })) ctx.cancel();
  });
  auto pruned = restic.prune(ctx);
  canceller.join();
  EXPECT_FALSE(pruned);
  EXPECT_EQ(testing::readFile(heard), "INT\n");
}

TEST(ChildProcess, ArgumentsStayWordsAndCancelStopsTheGroup) {
  TempDir dir;
  // Arguments reach the program unchanged: no shell sees them.
  auto echoed = runChild({{"/bin/echo", "a b", "$HOME", ";", "*"}}, Context::background());
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->stdoutText, "a b $HOME ; *\n");

  auto missing = runChild({{dir / "nope"}}, Context::background());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("no such file or directory"), std::string::npos);

  // A child that starts a grandchild and ignores nothing: cancelling ends both.
  std::string pidFile = dir / "grandchild.pid";
  Context ctx = Context::background();
  std::thread canceller([&] {
    eventually([&] { return std::filesystem::exists(pidFile); });
    ctx.cancel();
  });
  ChildSpec spec{{"/bin/sh", "-c", "sleep 60 & echo $! > " + pidFile + "; wait"}};
  spec.killGrace = std::chrono::milliseconds(500);
  auto ran = runChild(spec, ctx);
  canceller.join();
  ASSERT_TRUE(ran);
  EXPECT_TRUE(ran->cancelled);
  pid_t grandchild = std::stoi(testing::readFile(pidFile));
  EXPECT_TRUE(eventually([&] { return ::kill(grandchild, 0) != 0; }, std::chrono::seconds(10)));
}

}  // namespace
}  // namespace stashwick::daemon
