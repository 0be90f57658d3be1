// The HTTP interface in-process: guards, framing, errors, and the settings endpoints.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "daemon/http_guards.h"
#include "daemon_fixture.h"
#include "sys/sha256.h"

namespace stashwick::daemon::testing {
namespace {

using ServerTest = DaemonFixture;

// Each case pairs a Host header with the status expected for it. Only loopback names pass, with or
// without a port and with IPv6 in brackets. Names that merely begin with or contain a loopback
// name get 403.
TEST_F(ServerTest, HostHeaderMustNameTheLoopbackHost) {
  const std::pair<std::string, int> cases[] = {
      {"127.0.0.1:" + std::to_string(port), 200},
      {"localhost", 200},
      {"[::1]:62774", 200},
      {"evil.example", 403},
      {"localhost.evil.example:62774", 403},
      {"127.0.0.1.nip.io", 403},
  };
  for (const auto& [host, status] : cases) {
    Reply r = get("/api/v1/health", {{"Host", host}});
    EXPECT_EQ(r.status, status) << host;
    // A refused host must also carry FORBIDDEN_HOST in the JSON error body, which tells it apart
    // from the origin refusals that also answer 403.
    if (status == 403) {
      EXPECT_EQ(r.json()["code"], "FORBIDDEN_HOST") << host;
    }
  }
}

TEST_F(ServerTest, OriginsAndCors) {
  // The command line sends no Origin; the desktop page is admitted (and the development server
  // in development builds only).
  Reply none = get("/api/v1/health");
  EXPECT_EQ(none.status, 200);
  EXPECT_EQ(none.header("Access-Control-Allow-Origin"), "");
  // An admitted origin is echoed back exactly in Access-Control-Allow-Origin, not as a wildcard.
  for (const char* origin : {"stashwick://localhost", "https://localhost:1212"}) {
    Reply r = get("/api/v1/health", {{"Origin", origin}});
    // Whether the development origin is admitted depends on the build, so the test asks
    // isAllowedOrigin instead of fixing the answer. When it is not admitted, the request is
    // refused outright with 403.
    if (std::string_view(origin) == "https://localhost:1212" && !isAllowedOrigin(origin)) {
      EXPECT_EQ(r.status, 403) << origin;
      continue;
    }
    EXPECT_EQ(r.status, 200) << origin;
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), origin);
  }
  // The refused origins include the literal "null" and the plain-http form of the development
  // origin, so the scheme is part of the match. These requests are POSTs, which shows that a
  // refused origin cannot change state.
  for (const char* origin : {"https://evil.example", "null", "http://localhost:1212"}) {
    Reply r = post("/api/v1/paths", R"({"path":"/tmp"})", {{"Origin", origin}});
    EXPECT_EQ(r.status, 403) << origin;
    EXPECT_EQ(r.json()["code"], "FORBIDDEN_ORIGIN");
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "");
  }
  // Any of the refused POSTs would have added /tmp, so an empty list proves they were stopped
  // before the handler ran.
  EXPECT_EQ(get("/api/v1/paths").json()["total_paths"], 0);  // nothing was added

  // A preflight for DELETE names a lower-case content-type header. It must be answered 204, with
  // DELETE among the allowed methods and the header echoed as Content-Type.
  Reply preflight = send("OPTIONS", "/api/v1/paths",
                         {{"Origin", "stashwick://localhost"},
                          {"Access-Control-Request-Method", "DELETE"},
                          {"Access-Control-Request-Headers", "content-type"}});
  EXPECT_EQ(preflight.status, 204);
  EXPECT_EQ(preflight.header("Access-Control-Allow-Origin"), "stashwick://localhost");
  EXPECT_NE(preflight.header("Access-Control-Allow-Methods").find("DELETE"), std::string::npos);
  EXPECT_NE(preflight.header("Access-Control-Allow-Headers").find("Content-Type"),
            std::string::npos);
  // A preflight from a refused origin is refused as well, and gets no CORS header that would let a
  // browser go on.
  Reply refused =
      send("OPTIONS", "/api/v1/paths",
           {{"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "POST"}});
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.header("Access-Control-Allow-Origin"), "");
}

TEST_F(ServerTest, BodiesMustBeJsonAndWellFormed) {
  struct Case {
    std::string body;
    std::string contentType;
    int status;
    std::string code;
  };
  // The media type is checked before the body is parsed. Valid JSON sent as text/plain, as a form,
  // or with no Content-Type still gets 415. Under application/json, a truncated body, an array, a
  // number where a string is needed, or an empty body each get 400.
  const Case cases[] = {
      {R"({"path":"/tmp"})", "text/plain", 415, "UNSUPPORTED_MEDIA_TYPE"},
      {"path=/tmp", "application/x-www-form-urlencoded", 415, "UNSUPPORTED_MEDIA_TYPE"},
      {R"({"path":"/tmp"})", "", 415, "UNSUPPORTED_MEDIA_TYPE"},
      {R"({"path":)", "application/json", 400, "BAD_REQUEST"},
      {R"(["/tmp"])", "application/json", 400, "BAD_REQUEST"},
      {R"({"path":42})", "application/json", 400, "BAD_REQUEST"},
      {"", "application/json", 400, "BAD_REQUEST"},
  };
  for (const Case& c : cases) {
    Reply r = send("POST", "/api/v1/paths", {}, c.body, c.contentType);
    EXPECT_EQ(r.status, c.status) << c.body << " as " << c.contentType;
    EXPECT_EQ(r.json()["code"], c.code) << r.body;
    // Every error reply carries a readable string under "error" next to the machine code, whatever
    // its status.
    EXPECT_TRUE(r.json()["error"].is_string()) << r.body;
  }
  // A charset parameter after the media type is accepted, so only the type itself is compared.
  Reply ok =
      send("POST", "/api/v1/paths", {}, R"({"path":"/tmp"})", "application/json; charset=utf-8");
  EXPECT_EQ(ok.status, 200) << ok.body;
}

TEST_F(ServerTest, FramingChunkedBodilessAndOversized) {
  // Connection: close makes the server end the connection after replying, so the raw exchange ends
  // with the reply.
  std::string host = "Host: 127.0.0.1\r\nConnection: close\r\n";
  // Chunked body, as the command line sends it.
  std::string chunked =
      rawExchange(port, "POST /api/v1/paths HTTP/1.1\r\n" + host +
                            "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                            "7\r\n{\"path\"\r\n8\r\n:\"/tmp\"}\r\n0\r\n\r\n");
  // The body arrives in two chunks of 7 and 8 bytes, cut at the colon between key and value, so
  // the server must join the chunks before it parses them.
  EXPECT_TRUE(chunked.starts_with("HTTP/1.1 200")) << chunked;
  // A POST without any length has no body and is answered at once.
  auto before = std::chrono::steady_clock::now();
  // With neither Content-Length nor Transfer-Encoding the body must be treated as empty. A server
  // that waited for body bytes would stall here, and the three-second bound catches that.
  std::string bodiless =
      rawExchange(port, "POST /api/v1/updates/check HTTP/1.1\r\n" + host + "\r\n");
  EXPECT_TRUE(bodiless.starts_with("HTTP/1.1 200")) << bodiless;
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));

  // 2 << 20 puts 2,097,152 'a' characters inside the path string. This must exceed the body limit
  // and be answered 413 with PAYLOAD_TOO_LARGE.
  Reply big = post("/api/v1/paths", "{\"path\":\"" + std::string(2 << 20, 'a') + "\"}");
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(big.json()["code"], "PAYLOAD_TOO_LARGE");
}

TEST_F(ServerTest, UnknownRoutesAndMethods) {
  Reply missing = get("/api/v1/nothing-here");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.json()["code"], "NOT_FOUND");
  // Paths outside the API prefix get 404 as well.
  EXPECT_EQ(get("/index.html").status, 404);
  // PATCH on a known route is 405, not 404, and the Allow header lists the methods the route does
  // take, DELETE among them.
  Reply wrong = send("PATCH", "/api/v1/paths", {}, "{}", "application/json");
  EXPECT_EQ(wrong.status, 405);
  EXPECT_NE(wrong.header("Allow").find("DELETE"), std::string::npos);
}

TEST_F(ServerTest, IdentifiersAreValidatedBeforeUse) {
  // The expected statuses separate ids the daemon refuses by their form (400: "zz", an extra
  // segment after a snapshot id, a leading dash) from lookups that match no route or no job (404).
  // The sixteen-hex-digit job id is well formed but unknown.
  const std::pair<std::string, int> cases[] = {
      {"/api/v1/jobs/..%2F..%2Fetc", 404},    {"/api/v1/jobs/zz", 400},
      {"/api/v1/jobs/0123456789abcdef", 404}, {"/api/v1/jobs/0123456789abcdef/progress", 404},
      {"/api/v1/snapshots/abc/def", 400},     {"/api/v1/snapshots/-rf", 400},
      {"/api/v1/updates/binary/daemon", 404},
  };
  for (const auto& [path, status] : cases) {
    Reply r = get(path);
    EXPECT_EQ(r.status, status) << path << ": " << r.body;
    EXPECT_TRUE(r.json()["error"].is_string()) << path;
  }
  // Cancelling an unknown job is 404 even with an empty body.
  EXPECT_EQ(post("/api/v1/jobs/0123456789abcdef/cancel", "").status, 404);
  // Query parameters are validated too: an unknown status filter is 400, not an empty list.
  EXPECT_EQ(get("/api/v1/jobs?status=bogus").status, 400);
}

TEST_F(ServerTest, StatusBeforeRegistrationAndSimulationNotice) {
  // Before registration the status endpoint still answers, reporting the fixture's version 9.9.9,
  // an unregistered backend and simulation on.
  Json status = get("/api/v1/status").json();
  EXPECT_EQ(status["version"], "9.9.9");
  EXPECT_EQ(status["backend"]["registered"], false);
  EXPECT_EQ(status["simulation"]["enabled"], true);
  Reply account = get("/api/v1/account");
  EXPECT_EQ(account.status, 404);
  EXPECT_EQ(account.json()["code"], "NOT_REGISTERED");
  // In this setup the tor status reads as connected and fully bootstrapped.
  Json tor = get("/api/v1/status/tor").json();
  EXPECT_EQ(tor["connected"], true);
  EXPECT_EQ(tor["bootstrap_pct"], 100);
  EXPECT_EQ(get("/api/v1/status/server").json()["account_status"], "not_registered");
  // Starting a backup also needs an account, so it answers 404 like the account endpoint.
  EXPECT_EQ(post("/api/v1/backup/start", R"({"paths":["/tmp"]})").status, 404);
}

TEST_F(ServerTest, PathsAreCheckedAndSurviveARestart) {
  TempDir data;
  std::filesystem::create_directories(data / "docs");
  writeFile(data / "file.txt", "x");

  struct Case {
    std::string path;
    int status;
  };
  // The order matters. "docs/" is 409 only because "docs" was added just before it, and the
  // trailing slash names the same folder. Missing, regular-file, relative and empty paths are 400.
  const Case cases[] = {
      {data / "docs", 200},     {data / "docs/", 409}, {data / "missing", 400},
      {data / "file.txt", 400}, {"relative/dir", 400}, {"", 400},
  };
  for (const Case& c : cases) {
    Reply r = post("/api/v1/paths", Json{{"path", c.path}}.dump());
    EXPECT_EQ(r.status, c.status) << c.path << ": " << r.body;
  }
  Json paths = get("/api/v1/paths").json();
  // This is an ASSERT because the [0] lookups below need at least one stored path.
  ASSERT_EQ(paths["total_paths"], 1);
  EXPECT_EQ(paths["paths"][0]["path"], data / "docs");
  EXPECT_EQ(paths["paths"][0]["exists"], true);
  EXPECT_EQ(paths["paths"][0]["is_dir"], true);

  // "~/" is the daemon's home.
  const char* savedHome = std::getenv("HOME");
  // HOME is changed for the whole test process, so it is restored right after the call. If it was
  // unset before, it is unset again rather than left empty.
  std::string previousHome = savedHome ? savedHome : "";
  setenv("HOME", data.path().c_str(), 1);
  Reply tilde = post("/api/v1/paths", R"({"path":"~/docs"})");
  if (savedHome)
    setenv("HOME", previousHome.c_str(), 1);
  else
    unsetenv("HOME");
  EXPECT_EQ(tilde.status, 409) << tilde.body;  // the same folder as data/docs

  start();  // a new daemon on the same files
  // The new daemon reads the path back from the state file.
  EXPECT_EQ(get("/api/v1/paths").json()["total_paths"], 1);
  std::filesystem::remove_all(data / "docs");
  // A stored path whose folder has vanished stays listed, now with exists false.
  Json gone = get("/api/v1/paths").json();
  EXPECT_EQ(gone["paths"][0]["exists"], false);
  // Removal normalises the given path, so "docs/." matches the stored "docs". Deleting "docs"
  // afterwards finds nothing and is 404.
  EXPECT_EQ(del("/api/v1/paths", Json{{"path", data / "docs/."}}.dump()).json()["total_paths"], 0);
  EXPECT_EQ(del("/api/v1/paths", Json{{"path", data / "docs"}}.dump()).status, 404);
}

TEST_F(ServerTest, AChangeThatCannotBeSavedIsAnsweredAndNotKept) {
  // A directory where the state file is replaced: every save fails, also for root.
  const std::string state = options.locations.stateFile();
  std::filesystem::remove(state);
  std::filesystem::create_directories(state + "/blocker");
  Reply added = post("/api/v1/paths", R"({"path":"/tmp"})");
  EXPECT_EQ(added.status, 500) << added.body;
  EXPECT_EQ(added.json().value("code", ""), "STATE_NOT_SAVED") << added.body;
  // A failed save also undoes the change in memory, so the list is still empty after the 500.
  EXPECT_EQ(get("/api/v1/paths").json()["total_paths"], 0);
  Reply mode = put("/api/v1/mode", R"({"mode":"advanced","acknowledge":true})");
  EXPECT_EQ(mode.status, 500) << mode.body;
  // The mode change is undone in the same way.
  EXPECT_EQ(get("/api/v1/mode").json()["mode"], "simple");
  // Saved again once the state file can be written.
  std::filesystem::remove_all(state);
  // Saving works again once the directory is gone, without a restart.
  EXPECT_EQ(post("/api/v1/paths", R"({"path":"/tmp"})").status, 200);
  EXPECT_EQ(get("/api/v1/paths").json()["total_paths"], 1);
}

TEST_F(ServerTest, ModeConfigRetentionAndUpdates) {
  EXPECT_EQ(get("/api/v1/mode").json()["mode"], "simple");
  // Switching to advanced needs acknowledge true. An unknown mode name is 400 even when
  // acknowledged.
  Reply unacknowledged = put("/api/v1/mode", R"({"mode":"advanced","acknowledge":false})");
  EXPECT_EQ(unacknowledged.status, 400);
  EXPECT_EQ(put("/api/v1/mode", R"({"mode":"expert","acknowledge":true})").status, 400);
  Json advanced = put("/api/v1/mode", R"({"mode":"advanced","acknowledge":true})").json();
  EXPECT_EQ(advanced["mode"], "advanced");
  EXPECT_FALSE(advanced["features"].empty());

  Json config = get("/api/v1/config").json();
  EXPECT_EQ(config["exclude_patterns"], Json::array());
  EXPECT_EQ(config["missing_path_behavior"], "error");
  Json updated =
      put("/api/v1/config",
          R"({"exclude_patterns":["*.tmp"," cache/** "],"missing_path_behavior":"warn"})")
          .json();
  EXPECT_EQ(updated["exclude_patterns"], Json({"*.tmp", "cache/**"}));
  EXPECT_EQ(updated["missing_path_behavior"], "warn");
  // An unknown behaviour value and a pattern containing a newline are each refused with 400.
  EXPECT_EQ(put("/api/v1/config", R"({"missing_path_behavior":"explode"})").status, 400);
  EXPECT_EQ(put("/api/v1/config", R"({"exclude_patterns":["a\nb"]})").status, 400);
  // A partial body changes only what it names.
  EXPECT_EQ(
      put("/api/v1/config", R"({"missing_path_behavior":"ignore"})").json()["exclude_patterns"],
      Json({"*.tmp", "cache/**"}));

  Json retention = get("/api/v1/retention").json();
  EXPECT_EQ(retention["keep_within_daily"], "7 days");
  EXPECT_EQ(retention["keep_within_yearly"], "10 years");

  Json updates = get("/api/v1/updates/status").json();
  EXPECT_EQ(updates["current_version"], "9.9.9");
  EXPECT_EQ(updates["update_available"], false);
  // An updates-config body that names no field is 400. This differs from the config PUT above,
  // where a partial body is accepted.
  EXPECT_EQ(put("/api/v1/updates/config", "{}").status, 400);
  EXPECT_EQ(put("/api/v1/updates/config", R"({"auto_update":false})").json()["auto_update"], false);
  // After a restart the auto-update setting and the mode both come back from the saved state.
  start();
  EXPECT_EQ(get("/api/v1/updates/config").json()["auto_update"], false);
  EXPECT_EQ(get("/api/v1/mode").json()["mode"], "advanced");
}

TEST_F(ServerTest, SchedulesKeepTheirOrderAndRefuseBadInput) {
  // The first letter picks the kind: "nightly" becomes a 24h backup, "weekly-check" a 168h (7 × 24
  // hours) check. Both must be created with 201.
  for (const char* name : {"nightly", "weekly-check"}) {
    Reply r = post("/api/v1/schedules", Json{{"type", name[0] == 'n' ? "backup" : "check"},
                                             {"interval", name[0] == 'n' ? "24h" : "168h"},
                                             {"enabled", true},
                                             {"name", name}}
                                            .dump());
    EXPECT_EQ(r.status, 201) << r.body;
  }
  struct Bad {
    const char* body;
    int status;
  };
  // The duplicate name is 409. An unknown type and the intervals "3d" and "10s" are 400. The last
  // case uses the interval "1h", so only its slash in the name refuses it.
  const Bad bad[] = {
      {R"({"type":"backup","interval":"24h","enabled":true,"name":"nightly"})", 409},
      {R"({"type":"defrag","interval":"24h","enabled":true,"name":"x"})", 400},
      {R"({"type":"backup","interval":"3d","enabled":true,"name":"x"})", 400},
      {R"({"type":"backup","interval":"10s","enabled":true,"name":"x"})", 400},
      {R"({"type":"backup","interval":"1h","enabled":true,"name":"a/b"})", 400},
  };
  for (const Bad& b : bad) EXPECT_EQ(post("/api/v1/schedules", b.body).status, b.status) << b.body;

  Reply list = get("/api/v1/schedules");
  ASSERT_EQ(list.status, 200);
  std::vector<std::string> names;
  Json schedules = Json::parse(list.body);
  for (auto it = schedules.begin(); it != schedules.end(); ++it) names.push_back(it.key());
  // nlohmann::json sorts keys; the reply's own order is checked on the raw text.
  EXPECT_LT(list.body.find("nightly"), list.body.find("weekly-check"));
  EXPECT_EQ(schedules["nightly"]["interval"], "24h");
  // A schedule that has never run has a next_run but no last_run key at all.
  EXPECT_TRUE(schedules["nightly"]["next_run"].is_string());
  EXPECT_FALSE(schedules["nightly"].contains("last_run"));

  // A partial PUT sets only enabled on an existing schedule; an unknown name is 404.
  EXPECT_EQ(put("/api/v1/schedules/nightly", R"({"enabled":false})").status, 200);
  EXPECT_EQ(get("/api/v1/schedules").json()["nightly"]["enabled"], false);
  EXPECT_EQ(put("/api/v1/schedules/none", R"({"enabled":false})").status, 404);
  // Running a schedule needs an account.
  EXPECT_EQ(post("/api/v1/schedules/nightly/trigger", "").status, 404);
  // The second delete finds nothing, so it is 404.
  EXPECT_EQ(del("/api/v1/schedules/weekly-check").status, 200);
  EXPECT_EQ(del("/api/v1/schedules/weekly-check").status, 404);
  start();
  // After a restart only "nightly" is left, so the deletion was saved.
  EXPECT_EQ(get("/api/v1/schedules").json().size(), 1u);
}

TEST_F(ServerTest, ConcurrentChangesKeepTheStateFileWhole) {
  TempDir data;
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, so no lock is needed. An empty string means both of that
  // thread's requests succeeded.
  std::vector<std::string> failures(16);
  for (int i = 0; i < 16; ++i) {
    std::filesystem::create_directories(data / ("d" + std::to_string(i)));
    // data and failures are captured by reference; every thread is joined before either goes out
    // of scope.
    threads.emplace_back([&, i] {
      Reply added = post("/api/v1/paths", Json{{"path", data / ("d" + std::to_string(i))}}.dump());
      Reply set =
          put("/api/v1/config", R"({"exclude_patterns":["*.)" + std::to_string(i) + R"("]})");
      if (added.status != 200 || set.status != 200) failures[i] = added.body + " / " + set.body;
    });
  }
  for (auto& t : threads) t.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
  EXPECT_EQ(get("/api/v1/paths").json()["total_paths"], 16);
  // Parsing with exceptions off yields a discarded value on bad text, so a torn or interleaved
  // write fails the object check instead of throwing.
  Json state = Json::parse(readFile(options.locations.stateFile()), nullptr, false);
  ASSERT_TRUE(state.is_object());
  // All sixteen adds must be in the file on disk, not only in memory.
  EXPECT_EQ(state["paths"].size(), 16u);
}

TEST_F(ServerTest, MissingEngineIsAClearError) {
  // The engine binary is pointed at a file that does not exist, and the restart makes the daemon
  // use it.
  options.resticBinary = home / "no-such-restic";
  start();
  EXPECT_EQ(get("/api/v1/status").json()["engine"]["available"], false);
  // Registration is refused with 503 and ENGINE_UNAVAILABLE, and it leaves no key file behind.
  Reply r = post("/api/v1/account/register", "{}");
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.json()["code"], "ENGINE_UNAVAILABLE");
  EXPECT_FALSE(std::filesystem::exists(options.locations.keyFile()));
}

TEST_F(ServerTest, RegistrationWritesAPrivateKeyFileOnce) {
  SKIP_WITHOUT_RESTIC();
  Json account = registerAccount();
  const std::string keyFile = options.locations.keyFile();
  struct stat st {};
  ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
  // The key file is readable and writable by its owner only, and its config directory is 0700.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(options.locations.configDir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::string pem = readFile(keyFile);
  auto key = AccountKey::parse(pem);
  ASSERT_TRUE(key);
  // The reported cert_hash must equal the one computed from the stored key. It is 64 characters
  // long, the length of a hex SHA-256 digest.
  EXPECT_EQ(account["cert_hash"], key->certHash());
  EXPECT_EQ(account["cert_hash"].get<std::string>().size(), 64u);
  EXPECT_EQ(account["status"], "active");
  EXPECT_EQ(get("/api/v1/account").json()["cert_hash"], key->certHash());
  EXPECT_EQ(get("/api/v1/status").json()["backend"]["registered"], true);
  // Neither the key nor the password derived from it shows up anywhere in a reply.
  for (const char* path :
       {"/api/v1/account", "/api/v1/status", "/api/v1/config", "/api/v1/credentials"}) {
    std::string body = get(path).body;
    EXPECT_EQ(body.find(key->repositoryPassword()), std::string::npos) << path;
    EXPECT_EQ(body.find("PRIVATE KEY"), std::string::npos) << path;
  }

  // A second registration is 409, and the key file stays byte-for-byte unchanged.
  Reply again = post("/api/v1/account/register", "{}");
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.json()["code"], "ALREADY_REGISTERED");
  EXPECT_EQ(readFile(keyFile), pem);
}

}  // namespace
}  // namespace stashwick::daemon::testing
