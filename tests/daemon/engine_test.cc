// Real backups: the daemon driving restic over a throw-away repository.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "daemon_fixture.h"
#include "sys/sha256.h"

namespace stashwick::daemon::testing {
namespace {

namespace fs = std::filesystem;

// Byte-for-byte equality of two trees (regular files and directories).
bool sameTree(const std::string& a, const std::string& b, std::string& why) {
  // Directories are listed as well as files, so an empty directory missing on one side makes the
  // name lists differ.
  std::vector<std::string> left, right;
  for (const auto& e : fs::recursive_directory_iterator(a)) {
    left.push_back(fs::relative(e.path(), a).string());
  }
  for (const auto& e : fs::recursive_directory_iterator(b)) {
    right.push_back(fs::relative(e.path(), b).string());
  }
  // Sorting is needed because directory iteration order is unspecified.
  std::sort(left.begin(), left.end());
  std::sort(right.begin(), right.end());
  if (left != right) {
    why = "the trees hold different names";
    return false;
  }
  // Only regular files are compared by content; a directory matches by its name alone.
  for (const std::string& name : left) {
    if (fs::is_regular_file(a + "/" + name) &&
        readFile(a + "/" + name) != readFile(b + "/" + name)) {
      why = name + " differs";
      return false;
    }
  }
  return true;
}

void makeSourceTree(const std::string& root) {
  // The fixed seed makes the 256 KiB blob the same on every run, so sizes asserted later stay
  // fixed.
  std::mt19937 random(7);
  std::string blob(256 * 1024, '\0');
  for (char& c : blob) c = static_cast<char>(random());
  // "hello\n" is 6 bytes, and with the 262144-byte blob and the empty file this gives the 262150
  // bytes the backup test expects.
  writeFile(root + "/notes.txt", "hello\n");
  writeFile(root + "/nested/deeper/data.bin", blob);
  writeFile(root + "/nested/empty.txt", "");
  // Matched by the "*.tmp" exclude pattern the backup test configures.
  writeFile(root + "/skip.tmp", "excluded by the configuration");
  fs::create_directories(root + "/empty-dir");
}

// Reads a job's event stream to its end.
std::string readStream(int port, const std::string& id) {
  // Each piece of the event stream is appended as it arrives; the call returns when the server
  // ends the stream or the 120 s read timeout passes.
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(120, 0);
  std::string body;
  client.Get(("/api/v1/jobs/" + id + "/progress").c_str(),
             httplib::Headers{{"Accept", "text/event-stream"}}, [&](const char* data, size_t size) {
               body.append(data, size);
               return true;
             });
  return body;
}

using EngineTest = DaemonFixture;

TEST_F(EngineTest, BackupListRestoreAndCompare) {
  SKIP_WITHOUT_RESTIC();
  TempDir work;
  const std::string source = work / "source";
  makeSourceTree(source);
  registerAccount();
  // The source becomes a configured path, which a backup without "paths" falls back on.
  ASSERT_EQ(post("/api/v1/paths", Json{{"path", source}}.dump()).status, 200);
  ASSERT_EQ(put("/api/v1/config", R"({"exclude_patterns":["*.tmp"]})").status, 200);

  // No list of paths backs up the configured ones; an empty list names nothing and is refused.
  EXPECT_EQ(post("/api/v1/backup/start", R"({"paths":[],"tags":{"work":"true"}})").status, 400);
  // The reply names the job twice.
  Reply started = post("/api/v1/backup/start", R"({"tags":{"work":"true"}})");
  ASSERT_EQ(started.status, 200) << started.body;
  Json reply = started.json();
  std::string id = reply["id"];
  EXPECT_EQ(reply["job_id"], id);
  // With no paths in the request, the job reports the configured source.
  EXPECT_EQ(reply["paths"], Json({source}));

  // The stream is read to its end before the job is polled; it must hold progress and completion
  // events but no error.
  std::string stream = readStream(port, id);
  EXPECT_NE(stream.find("event: progress"), std::string::npos) << stream;
  EXPECT_NE(stream.find("event: complete"), std::string::npos) << stream;
  EXPECT_EQ(stream.find("event: error"), std::string::npos) << stream;

  Json job = waitForJob(id);
  ASSERT_EQ(job["status"], "completed") << job.dump();
  EXPECT_EQ(job["progress"], 100);
  // Directories and the excluded skip.tmp are not counted.
  EXPECT_EQ(job["metadata"]["files_processed"], 3);  // notes, data.bin, empty.txt
  EXPECT_EQ(job["metadata"]["bytes_processed"], 6 + 256 * 1024);
  std::string snapshotId = job["metadata"]["snapshot_id"];
  // A full snapshot id is 64 characters; the 8-character prefix used below must resolve to the
  // same snapshot.
  EXPECT_EQ(snapshotId.size(), 64u);

  Json snapshots = get("/api/v1/snapshots").json();
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_EQ(snapshots[0]["id"], snapshotId);
  EXPECT_EQ(snapshots[0]["paths"], Json({source}));
  EXPECT_EQ(snapshots[0]["tags"], Json({{"work", "true"}}));
  EXPECT_EQ(snapshots[0]["size"], 6 + 256 * 1024);
  Json shown = get("/api/v1/snapshots/" + snapshotId.substr(0, 8)).json();
  EXPECT_EQ(shown["id"], snapshotId);
  EXPECT_EQ(get("/api/v1/snapshots/00000000").status, 404);
  EXPECT_GT(get("/api/v1/account").json()["storage_used_bytes"].get<int64_t>(), 0);

  const std::string target = work / "restored";
  // The restore also names the snapshot by its 8-character prefix.
  Reply restore = post("/api/v1/restore/start",
                       Json{{"snapshot_id", snapshotId.substr(0, 8)}, {"target", target}}.dump());
  ASSERT_EQ(restore.status, 200) << restore.body;
  Json restored = waitForJob(restore.json()["id"]);
  ASSERT_EQ(restored["status"], "completed") << restored.dump();
  EXPECT_EQ(restored["metadata"]["files_restored"], 3);
  EXPECT_EQ(restored["metadata"]["bytes_restored"], 6 + 256 * 1024);

  fs::remove(source + "/skip.tmp");  // excluded, so it is not in the snapshot
  std::string why;
  // The restored tree is looked for under the target joined with the source's full absolute path.
  EXPECT_TRUE(sameTree(source, target + source, why)) << why;

  // Deleting the snapshot leaves none.
  EXPECT_EQ(send("DELETE", "/api/v1/snapshots/" + snapshotId, {}).status, 204);
  EXPECT_EQ(get("/api/v1/snapshots").json(), Json::array());
}

TEST_F(EngineTest, StartRequestsAreCheckedBeforeAJobExists) {
  SKIP_WITHOUT_RESTIC();
  TempDir work;
  registerAccount();
  // Each body is malformed in one way and must fail with its own error code.
  const std::pair<std::string, std::string> backups[] = {
      {R"({"paths":["relative/dir"]})", "BAD_REQUEST"},
      {Json{{"paths", {work / "missing"}}}.dump(), "PATH_NOT_FOUND"},
      {R"({"paths":[]})", "BAD_REQUEST"},  // nothing configured either
      {Json{{"paths", {work.path()}}, {"tags", {{"a,b", "true"}}}}.dump(), "BAD_REQUEST"},
  };
  for (const auto& [body, code] : backups) {
    Reply r = post("/api/v1/backup/start", body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(r.json()["code"], code) << r.body;
  }
  const std::pair<std::string, std::string> restores[] = {
      {R"({"snapshot_id":"latest","target":"."})", "BAD_REQUEST"},
      {R"({"snapshot_id":"--help","target":"/tmp/x"})", "INVALID_ID"},
      {R"({"snapshot_id":"latest","target":"/tmp/x","paths":["rel"]})", "BAD_REQUEST"},
  };
  // Restores are checked the same way: a relative target or path, or a snapshot id shaped like an
  // option.
  for (const auto& [body, code] : restores) {
    Reply r = post("/api/v1/restore/start", body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(r.json()["code"], code) << r.body;
  }
  // The empty job list shows that none of the refused requests left a job behind.
  EXPECT_EQ(get("/api/v1/jobs").json(), Json::array());
}

// restic for everything but backups, which report a quarter done and then hang.
std::string slowBackupRestic(const TempDir& dir, const std::string& pidFile) {
  // The script is a restic wrapper: for a backup it prints one status line at 25 %, starts a 300 s
  // sleep in the background, writes that sleep's pid to pidFile, and waits; any other command runs
  // the real restic with the same arguments.
  std::string script = dir / "slow-restic";
  writeFile(script,
            "#!/bin/sh\n"
            "for a in \"$@\"; do\n"
            "  if [ \"$a\" = backup ]; then\n"
            "    echo '{\"message_type\":\"status\",\"percent_done\":0.25,\"total_files\":4,"
            "\"files_done\":1,\"total_bytes\":400,\"bytes_done\":100,"
            "\"current_files\":[\"/slow/file\"]}'\n"
            "    sleep 300 & echo $! > " +
                pidFile +
                "\n"
                "    wait\n"
                "    exit 1\n"
                "  fi\n"
                "done\n"
                "exec " +
                resticPath() + " \"$@\"\n");
  // owner_all includes execute permission, so the daemon can run the script.
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

TEST_F(EngineTest, CancelStopsARunningBackupAndEndsItsStream) {
  SKIP_WITHOUT_RESTIC();
  TempDir tools;
  std::string pidFile = tools / "backup.pid";
  // The daemon is restarted so it uses the wrapper instead of restic.
  options.resticBinary = slowBackupRestic(tools, pidFile);
  start();
  registerAccount();
  std::string id =
      post("/api/v1/backup/start", Json{{"paths", {tools.path()}}}.dump()).json()["id"];

  std::string stream;
  // The stream is read on its own thread, because it ends only when the job ends.
  std::thread reader([&] { stream = readStream(port, id); });
  Json job;
  ASSERT_TRUE(eventually([&] {
    job = get("/api/v1/jobs/" + id).json();
    // percent_done 0.25 shows up as progress 25; the trailing newline means the pid file holds the
    // whole pid, not a partly written one.
    return job["progress"] == 25 && readFile(pidFile).ends_with("\n");
  })) << job.dump();
  EXPECT_EQ(job["status"], "running");
  EXPECT_EQ(job["metadata"]["current_file"], "/slow/file");
  EXPECT_EQ(job["metadata"]["bytes_processed"], 100);

  // Cancel accepts the job id's 8-character prefix.
  Reply cancel = post("/api/v1/jobs/" + id.substr(0, 8) + "/cancel", "");
  ASSERT_EQ(cancel.status, 200) << cancel.body;
  EXPECT_TRUE(cancel.json().is_object());
  EXPECT_EQ(waitForJob(id)["status"], "cancelled");
  reader.join();
  EXPECT_NE(stream.find("event: error\ndata: {\"error\":\"job cancelled\""), std::string::npos)
      << stream;

  // The engine and what it started are gone; a second cancel is refused.
  pid_t engine = std::stoi(readFile(pidFile));
  EXPECT_TRUE(eventually([&] { return ::kill(engine, 0) != 0; }, std::chrono::seconds(15)));
  // A job that is no longer running cannot be cancelled again, hence 409.
  EXPECT_EQ(post("/api/v1/jobs/" + id + "/cancel", "").status, 409);
  EXPECT_EQ(get("/api/v1/jobs?status=cancelled").json().size(), 1u);
  EXPECT_EQ(get("/api/v1/jobs?status=running").json(), Json::array());
}

TEST_F(EngineTest, RestoredKeyFileOpensTheAccountAndAForeignOneDoesNot) {
  SKIP_WITHOUT_RESTIC();
  std::string hash = registerAccount()["cert_hash"];
  // The first device's repository path and key file are kept, to be handed to the second device.
  std::string repository = options.locations.defaultRepository();
  std::string pem = readFile(options.locations.keyFile());

  // Another device: its own directories, the same repository, the key file copied in.
  TempDir other;
  // Stopping first is needed before the directories in `options` change; cacheDir stays the same.
  stop();
  options.locations.configDir = other / "config/stashwick";
  options.locations.dataDir = other / "data/stashwick";
  start();
  ASSERT_EQ(put("/api/v1/config", Json{{"repository", repository}}.dump()).status, 200);
  EXPECT_EQ(get("/api/v1/account").json()["code"], "NOT_REGISTERED");
  // The key file is written while the daemon runs, and the next request reads it without a
  // restart.
  writeFile(options.locations.keyFile(), pem);
  Json account = get("/api/v1/account").json();
  EXPECT_EQ(account["cert_hash"], hash) << account.dump();

  // A key of another account does not open this repository, and registering over it is refused.
  auto foreign = AccountKey::generate();
  ASSERT_TRUE(foreign);
  writeFile(options.locations.keyFile(), foreign->pem());
  Reply refused = get("/api/v1/account");
  EXPECT_EQ(refused.status, 404);
  EXPECT_EQ(refused.json()["code"], "ACCOUNT_NOT_FOUND");
  // With the key file removed, registering against a repository that already holds an account is
  // refused with 409, and no key file is written.
  fs::remove(options.locations.keyFile());
  Reply over = post("/api/v1/account/register", "{}");
  EXPECT_EQ(over.status, 409);
  EXPECT_EQ(over.json()["code"], "REPOSITORY_IN_USE");
  EXPECT_FALSE(fs::exists(options.locations.keyFile()));
  stop();  // before the other device's directories go away
}

TEST_F(EngineTest, DueSchedulesRunAndTriggersStartJobs) {
  SKIP_WITHOUT_RESTIC();
  TempDir work;
  writeFile(work / "source/a.txt", "a");
  registerAccount();
  ASSERT_EQ(post("/api/v1/paths", Json{{"path", work / "source"}}.dump()).status, 200);
  ASSERT_EQ(
      post("/api/v1/schedules", R"({"type":"check","interval":"1m","enabled":true,"name":"often"})")
          .status,
      201);
  ASSERT_EQ(post("/api/v1/schedules",
                 R"({"type":"backup","interval":"24h","enabled":true,"name":"daily"})")
                .status,
            201);

  // A schedule whose last run lies two intervals back is due as soon as the daemon starts.
  stop();
  Json state = Json::parse(readFile(options.locations.stateFile()));
  for (Json& schedule : state["schedules"]) {
    // A last run far in the past makes the one-minute schedule due at startup.
    if (schedule["name"] == "often") schedule["last_run"] = "2000-01-01T00:00:00Z";
  }
  writeFile(options.locations.stateFile(), state.dump());
  start();
  Json checks;
  // Polled until a completed check job appears; every check found must come from the "often"
  // schedule.
  ASSERT_TRUE(eventually([&] {
    checks = get("/api/v1/jobs?status=completed").json();
    return std::any_of(checks.begin(), checks.end(),
                       [](const Json& job) { return job["type"] == "check"; });
  })) << get("/api/v1/jobs").body;
  for (const Json& check : checks) {
    if (check["type"] != "check") continue;
    EXPECT_EQ(check["metadata"]["schedule"], "often") << check.dump();
    EXPECT_EQ(check["metadata"]["trigger"], "schedule") << check.dump();
  }
  Json schedules = get("/api/v1/schedules").json();
  EXPECT_NE(schedules["often"]["last_run"], "2000-01-01T00:00:00Z");
  // The 24h backup schedule was not due, so it has never run and has no last_run.
  EXPECT_FALSE(schedules["daily"].contains("last_run"));

  Reply triggered = post("/api/v1/schedules/daily/trigger", "");
  ASSERT_EQ(triggered.status, 200) << triggered.body;
  Json job = waitForJob(triggered.json()["id"]);
  EXPECT_EQ(job["type"], "backup");
  EXPECT_EQ(job["status"], "completed") << job.dump();
  // A triggered backup schedule backs up the configured paths.
  EXPECT_EQ(job["paths"], Json({work / "source"}));
  EXPECT_EQ(job["metadata"]["trigger"], "manual") << job.dump();
  // A manual trigger records last_run just as a scheduled run does.
  EXPECT_TRUE(get("/api/v1/schedules").json()["daily"].contains("last_run"));

  // A maintenance schedule run by hand says so too.
  triggered = post("/api/v1/schedules/often/trigger", "");
  ASSERT_EQ(triggered.status, 200) << triggered.body;
  job = waitForJob(triggered.json()["id"]);
  EXPECT_EQ(job["type"], "check");
  // The metadata must be exactly these two keys.
  EXPECT_EQ(job["metadata"], Json({{"schedule", "often"}, {"trigger", "manual"}})) << job.dump();
}

TEST_F(EngineTest, SimulatedServicesFollowTheProfile) {
  SKIP_WITHOUT_RESTIC();
  TempDir work;
  writeFile(work / "release", "new release bytes");
  const std::string profile = work / "profile.json";
  const std::string digest = sys::sha256Hex("new release bytes");
  // Each call rewrites the whole profile; paymentStep 0 is the default and is replaced by 3600
  // later.
  auto writeProfile = [&](const std::string& sha, bool torUp, int paymentStep = 0) {
    writeFile(profile, Json{{"tor", {{"connected", torUp}}},
                            {"credits", 0},
                            {"payments", {{"step_seconds", paymentStep}}},
                            {"update",
                             {{"latest_version", "10.0.0"},
                              {"release_notes_url", "https://example.org/notes"},
                              {"binary", work / "release"},
                              {"sha256", sha}}}}
                           .dump());
  };
  writeProfile(digest, false);
  options.simulationProfile = profile;
  start();

  // Tor down: no registration, and the update check says why.
  EXPECT_EQ(post("/api/v1/account/register", "{}").json()["code"], "TOR_UNAVAILABLE");
  EXPECT_EQ(get("/api/v1/status/tor").json()["connected"], false);
  EXPECT_EQ(get("/api/v1/status/server").json()["connected"], false);
  writeProfile(digest, true);  // read again on change
  // Polled, since the daemon picks up the rewritten profile some time after the write.
  ASSERT_TRUE(eventually([&] { return get("/api/v1/status/tor").json()["connected"] == true; }));
  registerAccount();

  // No credits: backups are refused until a payment is credited.
  Reply refused = post("/api/v1/backup/start", Json{{"paths", {work.path()}}}.dump());
  // 402 is the refusal while the account has no credits.
  EXPECT_EQ(refused.status, 402);
  // With payment step 0, the intent is credited at once.
  Json intent = post("/api/v1/account/payment/ltc", R"({"credits":3})").json();
  EXPECT_TRUE(intent["payment_address"].get<std::string>().starts_with("ltc1q"));
  EXPECT_TRUE(intent["expected_amount_ltc"].is_string());
  EXPECT_EQ(get("/api/v1/account/payment/ltc/status").json()["status"], "credited");
  EXPECT_EQ(get("/api/v1/account").json()["credits_remaining"], 3);
  Json xmr = post("/api/v1/account/payment", R"({"credits_requested":2})").json();
  EXPECT_EQ(xmr["credits_requested"], 2);
  EXPECT_EQ(xmr["amount_xmr"], "0.133155614795");
  // The 3 Litecoin credits plus the 2 Monero credits give 5.
  EXPECT_EQ(get("/api/v1/account").json()["credits_remaining"], 5);
  // Requesting zero credits is refused.
  EXPECT_EQ(post("/api/v1/account/payment", R"({"credits_requested":0})").status, 400);
  // Every intent made is in the history, newest first, marked simulated.
  Json history = get("/api/v1/account/payments").json();
  EXPECT_EQ(history["simulated"], true);
  ASSERT_EQ(history["payments"].size(), 2u) << history.dump();
  const Json& latest = history["payments"][0];
  EXPECT_EQ(latest["method"], "xmr");
  EXPECT_EQ(latest["credits"], 2);
  EXPECT_EQ(latest["amount"], "0.133155614795");
  EXPECT_EQ(latest["payment_address"], xmr["payment_address"]);
  EXPECT_EQ(latest["status"], "credited");
  EXPECT_EQ(latest["simulated"], true);
  EXPECT_EQ(history["payments"][1]["method"], "ltc");
  EXPECT_EQ(history["payments"][1]["amount"], intent["expected_amount_ltc"]);
  EXPECT_EQ(history["payments"][1]["payment_address"], intent["payment_address"]);
  EXPECT_EQ(history["payments"][1]["status"], "credited");

  Json credentials = get("/api/v1/credentials").json();
  EXPECT_EQ(credentials["has_credentials"], true);
  EXPECT_EQ(credentials["data_backend"], "s3");
  Json rotated = post("/api/v1/credentials/rotate", "").json();
  EXPECT_EQ(rotated["access_key"], credentials["access_key_id"]);
  EXPECT_EQ(rotated["access_key_id"], credentials["access_key_id"]);

  Json update = post("/api/v1/updates/check", "").json();
  EXPECT_EQ(update["latest_version"], "10.0.0");
  EXPECT_EQ(update["update_available"], true);
  EXPECT_EQ(update["release_notes_url"], "https://example.org/notes");
  Reply binary = get("/api/v1/updates/binary/cli");
  ASSERT_EQ(binary.status, 200);
  EXPECT_EQ(binary.body, "new release bytes");
  EXPECT_EQ(binary.header("X-Artifact-SHA256"), digest);
  // "new release bytes" is 17 bytes long.
  EXPECT_EQ(binary.header("X-Artifact-Size"), "17");
  // A file that does not match its published digest is not handed out.
  writeProfile(std::string(64, '0'), true);
  // Polled until the changed digest takes effect; from then on the download answers 502.
  ASSERT_TRUE(eventually([&] { return get("/api/v1/updates/binary/cli").status == 502; }));
  // Installing makes 10.0.0 the current version, so no update is left.
  Json installed = post("/api/v1/updates/check?install=true", "").json();
  EXPECT_EQ(installed["current_version"], "10.0.0");
  EXPECT_EQ(installed["update_available"], false);

  // Slow payments: the open intent is pending, and a newer one of its currency replaces it.
  writeProfile(digest, true, 3600);
  // The intent is posted again on each poll, because intents made before the new profile is picked
  // up may still be credited at once.
  ASSERT_TRUE(eventually([&] {
    post("/api/v1/account/payment/ltc", R"({"credits":1})");
    return get("/api/v1/account/payments").json()["payments"][0]["status"] == "pending";
  }));
  post("/api/v1/account/payment/ltc", R"({"credits":4})");
  Json slow = get("/api/v1/account/payments").json()["payments"];
  EXPECT_EQ(slow[0]["credits"], 4);
  EXPECT_EQ(slow[0]["status"], "pending");
  EXPECT_EQ(slow[1]["status"], "replaced");
  // Pending and replaced intents add no credits, so the balance stays at 5.
  EXPECT_EQ(get("/api/v1/account").json()["credits_remaining"], 5);
}

}  // namespace
}  // namespace stashwick::daemon::testing
