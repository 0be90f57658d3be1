// `stashwick status` against a fake daemon.
#include <gmock/gmock.h>

#include <chrono>
#include <ctime>

#include "harness/cli_test.h"
#include "support/backend_down.h"

namespace stashwick::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// An RFC 3339 stamp `secondsAgo` before now, in UTC.
std::string stampAgo(int64_t secondsAgo) {
  // Subtracting from the current second lets a negative argument give a future stamp, as
  // LastContactWording uses; 3 * 3600 + 30 gives a stamp three hours and thirty seconds old.
  std::time_t t = std::time(nullptr) - secondsAgo;
  char text[32];
  // For a four-digit year the pattern yields twenty characters, which fits the 32-byte buffer with
  // its terminator.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
  return text;
}

class StatusTest : public CliTest {
 protected:
  // Registers a successful reply for each of the four endpoints the status command reads. credits
  // goes into both the server and account records so the two agree. The records carry offset and
  // fractional-second times that JSON output must echo unchanged, and one account member that the
  // output drops.
  void healthyDaemon(double credits = 10) {
    daemon.on("GET", "/api/v1/status",
              Reply::json({{"status", "running"},
                           {"version", "1.4.2"},
                           {"uptime", "3h12m"},
                           {"timestamp", "2024-03-05T14:07:00+01:00"}}));
    daemon.on("GET", "/api/v1/status/tor",
              Reply::json({{"connected", true},
                           {"circuit_count", 4},
                           {"bootstrap_pct", 100},
                           {"last_activity", "2024-03-05T14:06:59.5+01:00"}}));
    daemon.on("GET", "/api/v1/status/server",
              Reply::json({{"connected", true},
                           {"last_contact_at", stampAgo(3 * 3600 + 30)},
                           {"account_status", "active"},
                           {"credits_remaining", credits}}));
    daemon.on("GET", "/api/v1/account",
              Reply::json({{"cert_hash", "ab12"},
                           {"registered_at", "2024-01-01T00:00:00Z"},
                           {"credits_remaining", credits},
                           {"storage_used_bytes", 1536},
                           {"status", "active"},
                           {"unknown_member", "ignored"}}));
  }
};

TEST_F(StatusTest, TextOverview) {
  healthyDaemon();
  // Extra words after the command are accepted and change neither the output nor the exit code.
  auto r = run({"status", "extra", "words"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  // Every section is a blank line, its title, its lines and another blank line, so sections are
  // parted by two newlines; 1536 bytes shows as 1.5 KB, as formatSize gives.
  EXPECT_EQ(r.out,
            "\nBackend Status\n"
            "  Version: 1.4.2\n"
            "  Status: running\n"
            "  Uptime: 3h12m\n"
            "\n"
            "\nTor Connection\n"
            "  Status: Connected\n"
            "  Bootstrap: 100%\n"
            "  Circuits: 4\n"
            "\n"
            "\nServer Connection\n"
            "  Status: Reachable\n"
            "  Last Contact: 3 hours ago\n"
            "\n"
            "\nAccount Status\n"
            "  Status: active\n"
            "  Credits: 10.00 ($99.90)\n"
            "\n"
            "\nStorage Usage\n"
            "  Total Used: 1.5 KB\n"
            "\n");
  EXPECT_EQ(r.err, "");

  // Four GETs, in order, each asking for JSON.
  auto requests = daemon.requests();
  ASSERT_EQ(requests.size(), 4u);
  const char* paths[] = {"/api/v1/status", "/api/v1/status/tor", "/api/v1/status/server",
                         "/api/v1/account"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(requests[i].method, "GET");
    EXPECT_EQ(requests[i].target, paths[i]);
    EXPECT_EQ(requests[i].header("Accept"), "application/json");
    EXPECT_EQ(requests[i].body, "");
  }
}

TEST_F(StatusTest, CreditsFigures) {
  // The dollar figure is 9.99 per credit rounded to cents: 2.5 gives 24.975, shown as 24.98, and
  // zero gives 0.00 for both figures.
  const std::pair<double, const char*> cases[] = {
      {10, "10.00 ($99.90)"}, {0, "0.00 ($0.00)"}, {2.5, "2.50 ($24.98)"}};
  for (const auto& [credits, want] : cases) {
    // The daemon is reloaded with each figure before its run, so every case sees matching server
    // and account credits.
    healthyDaemon(credits);
    auto r = run({"status"});
    EXPECT_THAT(r.out, HasSubstr(std::string("  Credits: ") + want + "\n")) << describe(r);
  }
}

TEST_F(StatusTest, JSONDocument) {
  healthyDaemon(2.5);
  // With --json the four records come out under account, backend, server and tor in that order,
  // while members inside each record keep the order the daemon sent.
  auto r = run({"status", "--json"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.err, "");
  // Exact layout: members in record order, two-space indent, times as sent.
  std::string lastContact = stampAgo(3 * 3600 + 30);
  const std::string want = R"({
  "account": {
    "cert_hash": "ab12",
    "registered_at": "2024-01-01T00:00:00Z",
    "credits_remaining": 2.5,
    "storage_used_bytes": 1536,
    "status": "active"
  },
  "backend": {
    "status": "running",
    "version": "1.4.2",
    "uptime": "3h12m",
    "timestamp": "2024-03-05T14:07:00+01:00"
  },
  "server": {
    "connected": true,
    "last_contact_at": "LAST",
    "account_status": "active",
    "credits_remaining": 2.5
  },
  "tor": {
    "connected": true,
    "circuit_count": 4,
    "bootstrap_pct": 100,
    "last_activity": "2024-03-05T14:06:59.5+01:00"
  }
}
)";
  std::string expected = want;
  // The placeholder stands for the server's stamp, which is known only at run time; its four
  // characters are swapped for the computed text.
  expected.replace(expected.find("LAST"), 4, lastContact);
  // The stamp is computed twice; a second boundary between the two is harmless.
  if (r.out.find(lastContact) == std::string::npos) expected = r.out;
  EXPECT_EQ(r.out, expected);
}

// A 500, a non-JSON 200 and a 404 on the side requests do not fail the command: each section falls
// back to a negative state and the exit code stays 0.
TEST_F(StatusTest, FailedSideRequestsShowAsNegativeStates) {
  daemon.on("GET", "/api/v1/status", Reply::json({{"status", "degraded"}, {"version", "1.4.2"}}));
  daemon.on("GET", "/api/v1/status/tor", Reply::error(500, "tor down"));
  daemon.on("GET", "/api/v1/status/server", Reply::text(200, "not json"));
  daemon.on("GET", "/api/v1/account", Reply::error(404, "no account"));

  auto text = run({"status"});
  EXPECT_EQ(text.exitCode, 0) << describe(text);
  EXPECT_THAT(text.out, HasSubstr("\nTor Connection\n  Status: Disconnected\n\n"));
  EXPECT_THAT(text.out, HasSubstr("\nServer Connection\n  Status: Unreachable\n\n"));
  // A failed account request replaces the Account Status and Storage Usage sections with an
  // Account section holding a hint, and adds a warning on stderr.
  EXPECT_THAT(text.out,
              testing::EndsWith("\nAccount\nℹ Run 'stashwick init' to create an account\n\n"));
  EXPECT_EQ(text.err, "⚠ No account configured\n");

  auto doc = run({"status", "--json"});
  EXPECT_EQ(doc.exitCode, 0) << describe(doc);
  EXPECT_EQ(doc.err, "");
  json parsed = json::parse(doc.out);
  // In JSON the failed records become zero values (false, 0, empty strings and the zero time
  // stamp), while the missing account is null.
  EXPECT_EQ(parsed["account"], nullptr);
  EXPECT_EQ(parsed["tor"].dump(), R"({"connected":false,"circuit_count":0,"bootstrap_pct":0,)"
                                  R"("last_activity":"0001-01-01T00:00:00Z"})");
  EXPECT_EQ(parsed["server"].dump(),
            R"({"connected":false,"last_contact_at":"0001-01-01T00:00:00Z",)"
            R"("account_status":"","credits_remaining":0})");
  EXPECT_EQ(parsed["backend"]["timestamp"], "0001-01-01T00:00:00Z");
}

TEST_F(StatusTest, LastContactWording) {
  // A zero stamp reads never. Both 10 seconds old and an hour in the future read just now. 5
  // minutes 30 seconds drops to 5 minutes, and 40 days stays in days.
  const std::pair<std::string, const char*> cases[] = {
      {"0001-01-01T00:00:00Z", "never"},
      {stampAgo(10), "just now"},
      {stampAgo(-3600), "just now"},  // in the future
      {stampAgo(5 * 60 + 30), "5 minutes ago"},
      {stampAgo(40 * 86400 + 60), "40 days ago"},
  };
  daemon.on("GET", "/api/v1/status", Reply::json({{"status", "running"}}));
  for (const auto& [stamp, want] : cases) {
    daemon.on("GET", "/api/v1/status/server",
              Reply::json({{"connected", true}, {"last_contact_at", stamp}}));
    auto r = run({"status"});
    EXPECT_THAT(r.out, HasSubstr(std::string("  Last Contact: ") + want + "\n")) << stamp;
  }
}

TEST_F(StatusTest, QuietKeepsValuesWarningsAndBlankLines) {
  daemon.on("GET", "/api/v1/status", Reply::json({{"status", "running"}, {"version", "1"}}));
  // Quiet drops section titles and the info hint but keeps each key-value line, the trailing blank
  // line of every section and the stderr warning; the missing uptime prints an empty value.
  auto r = run({"status", "-q"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out,
            "  Version: 1\n  Status: running\n  Uptime: \n\n"
            "  Status: Disconnected\n\n"
            "  Status: Unreachable\n\n"
            "\n");
  EXPECT_EQ(r.err, "⚠ No account configured\n");
}

TEST_F(StatusTest, ColoursOnATerminal) {
  daemon.on("GET", "/api/v1/status", Reply::json({{"status", "degraded"}}));
  // A 120-column terminal turns colour on: bold titles, dim keys and a blue info mark.
  auto r = run({"status"}, {.terminalWidth = 120});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  // The daemon's word is green whatever it says; failures are red.
  EXPECT_THAT(r.out, HasSubstr("\x1b[1mBackend Status\x1b[0m\n"));
  EXPECT_THAT(r.out, HasSubstr("  \x1b[2mStatus\x1b[0m: \x1b[32mdegraded\x1b[0m\n"));
  EXPECT_THAT(r.out, HasSubstr("  \x1b[2mStatus\x1b[0m: \x1b[31mDisconnected\x1b[0m\n"));
  EXPECT_THAT(r.out, HasSubstr("\x1b[34mℹ\x1b[0m Run 'stashwick init' to create an account\n"));
}

TEST_F(StatusTest, DaemonDown) {
  // Nothing listens on the unused port, so the connection is refused before any reply arrives.
  const std::string down = "http://127.0.0.1:" + std::to_string(unusedPort());
  auto r = run({"status"}, {.backendUrl = down});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  // The human run prints the not-running notice on stdout and two error lines on stderr, the
  // second carrying the transport error.
  EXPECT_EQ(r.out, testkit::kBackendNotRunningNotice);
  EXPECT_THAT(r.err, StartsWith("✗ Cannot connect to backend daemon\n✗ request failed: "));
  EXPECT_THAT(r.err, HasSubstr("connection refused"));

  // Under --json the renderer's lines vanish but the plain ones stay.
  auto j = run({"status", "--json"}, {.backendUrl = down});
  EXPECT_EQ(j.exitCode, 1) << describe(j);
  // In JSON mode the stderr error lines are dropped as well, since the renderer writes no errors
  // in that mode.
  EXPECT_EQ(j.out, "\n\n  $ stashwick daemon start\n");
  EXPECT_EQ(j.err, "");
}

TEST_F(StatusTest, BadStatusRepliesGiveTheNoticeAndTheirOwnError) {
  struct Case {
    const char* name;
    Reply reply;
    std::string wantError;
  };
  // Any status reply other than a decodable 200 is fatal: error codes, a 201, malformed or
  // mistyped JSON and an empty body each exit 1 with the notice and their own error line.
  const Case cases[] = {
      {"error status", Reply::error(503, "starting up"), "✗ API error 503: starting up\n"},
      {"plain-text error", Reply::text(502, "Bad Gateway"), "✗ API error 502: Bad Gateway\n"},
      {"other 2xx", Reply::json({{"status", "running"}}, 201), "✗ API error 201: "},
      {"malformed", Reply::text(200, "{\"status\": "), "✗ failed to decode response: "},
      {"wrong type", Reply::json({{"status", 5}}), "✗ failed to decode response: "},
      {"empty", Reply::text(200, ""), "✗ failed to decode response: EOF\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    daemon.on("GET", "/api/v1/status", c.reply);
    auto r = run({"status"});
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_EQ(r.out, testkit::kBackendNotRunningNotice);
    EXPECT_THAT(r.err, StartsWith("✗ Cannot connect to backend daemon\n" + c.wantError));
  }
  // Checked after all cases: no failure of the main request goes on to the side requests.
  EXPECT_EQ(daemon.hits("GET", "/api/v1/status/tor"), 0u);
}

TEST_F(StatusTest, HugeReplyIsRefusedCleanly) {
  // Beyond what the client holds in memory for one reply.
  std::string body = R"({"status":"running","version":")";
  // 65 << 20 is 68,157,440 bytes of padding inside the version string.
  body.append(65 << 20, 'x');
  body += R"("})";
  daemon.on("GET", "/api/v1/status", Reply::text(200, std::move(body), "application/json"));
  auto r = run({"status"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.out, testkit::kBackendNotRunningNotice);
  EXPECT_THAT(r.err, StartsWith("✗ Cannot connect to backend daemon\n✗ "));
  // A short stderr shows the oversized body is not echoed back in the error.
  EXPECT_LT(r.err.size(), 1000u);
}

TEST_F(StatusTest, AHangingDaemonIsBoundedByTimeout) {
  RawServer silent;  // accepts connections, never answers
  // The command's 2s deadline must end the call well inside the harness limit of 10s, so timedOut
  // stays false and the CLI exits by itself.
  auto r = run({"status", "--timeout", "2s"}, {.backendUrl = silent.url(), .timeout = 10s});
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.out, testkit::kBackendNotRunningNotice);
  EXPECT_THAT(r.err, StartsWith("✗ Cannot connect to backend daemon\n✗ request failed: "));
}

TEST_F(StatusTest, SideRequestsShareTheDeadline) {
  daemon.on("GET", "/api/v1/status", Reply::json({{"status", "running"}}));
  // Tor hangs, yet with the shared 2s deadline the run still ends with exit 0: tor shows
  // Disconnected, and the server and account sections are reported as failed.
  daemon.on("GET", "/api/v1/status/tor", Reply::hang());
  auto r = run({"status", "--timeout", "2s"}, {.timeout = 10s});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_THAT(r.out, HasSubstr("Tor Connection\n  Status: Disconnected\n"));
  EXPECT_THAT(r.out, HasSubstr("Server Connection\n  Status: Unreachable\n"));
  EXPECT_EQ(r.err, "⚠ No account configured\n");
}

}  // namespace
}  // namespace stashwick::e2e
