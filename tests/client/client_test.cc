/*
 * Tests the daemon client over real sockets. A fake HTTP daemon with canned replies per path shows
 * how statuses and bodies become results or API errors, and how each request is framed. Raw
 * servers produce refused, silent, held, truncated and oversized replies. messageOf reduces any
 * Status or Result to "ok" or its error message, so a table can compare one string. Clients use
 * the generous kLimit except where a test measures the limit itself.
 */
#include "client/client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "client_fixture.h"

namespace stashwick {
namespace {

using namespace clienttest;

std::string messageOf(const Status& s) { return s ? "ok" : s.error().message(); }
template <typename T>
std::string messageOf(const Result<T>& r) {
  return r ? "ok" : r.error().message();
}

// The message is "API error <status>: " followed by the body's "error", else its "message", else
// the raw body. Empty strings count as absent. "code" is taken only when the whole body reads as
// an error object, so wrongly typed members leave both the message and the code raw or empty.
// IsNotFound and IsUnauthorized look through wrapping.
TEST(ClientTest, FailingRepliesBecomeAPIErrors) {
  struct Case {
    int status;
    const char* body;
    const char* contentType;
    const char* want;
    const char* code;
  } cases[] = {
      {404, R"({"error":"job not found"})", "application/json", "API error 404: job not found", ""},
      {500, R"({"message":"boom"})", "application/json", "API error 500: boom", ""},
      {500, R"({"error":"","message":""})", "application/json",
       R"(API error 500: {"error":"","message":""})", ""},
      {502, "Bad Gateway", "text/plain", "API error 502: Bad Gateway", ""},
      {502, "", "text/plain", "API error 502: ", ""},
      {429, R"({"error":"too many backups","code":"RATE_LIMITED"})", "application/json",
       "API error 429: too many backups", "RATE_LIMITED"},
      {409, R"({"message":"busy","code":"BUSY"})", "application/json", "API error 409: busy",
       "BUSY"},
      {400, R"({"code":"BAD"})", "application/json", R"(API error 400: {"code":"BAD"})", "BAD"},
      {400, "RATE_LIMITED", "text/plain", "API error 400: RATE_LIMITED", ""},
      // A body whose members have the wrong types is not an error object.
      {500, R"({"error":5,"code":"X"})", "application/json",
       R"(API error 500: {"error":5,"code":"X"})", ""},
      {503, "[1,2]", "application/json", "API error 503: [1,2]", ""},
  };
  for (const auto& c : cases) {
    // A fresh daemon per case, so routes from earlier cases cannot answer.
    FakeDaemon daemon;
    // "*" matches any method, so the table does not depend on the verb GetJob sends.
    daemon.on("*", "/api/v1/jobs/j1", {c.status, c.body, c.contentType});
    Client client(daemon.url(), kLimit);
    auto job = client.GetJob(Context::background(), "j1");
    ASSERT_FALSE(job) << c.body;
    EXPECT_EQ(job.error().message(), c.want);
    EXPECT_EQ(job.error().kind(), ErrorKind::kApi);
    EXPECT_EQ(job.error().status(), c.status);
    EXPECT_EQ(job.error().code(), c.code) << c.body;
    EXPECT_EQ(IsNotFound(job.error()), c.status == 404);
  }
  EXPECT_TRUE(IsUnauthorized(APIError(401, "no")));
  EXPECT_TRUE(IsNotFound(Error::wrap("failed to get job", APIError(404, "gone"))));
}

// GET calls accept only 200, so a 201 to Health is an API error, while POST calls accept any 2xx.
// An empty body fails to decode with "EOF", a cut-off body with "unexpected EOF", and a JSON null
// list decodes as empty.
TEST(ClientTest, SuccessStatusesAndBodies) {
  FakeDaemon daemon;
  daemon.on("*", "/api/v1/health", {201, R"({"status":"ok"})"});
  daemon.on("*", "/api/v1/backup/start", {201, R"({"job_id":"j1","status":"pending"})"});
  daemon.on("*", "/api/v1/status", {200, ""});
  daemon.on("*", "/api/v1/jobs/e/cancel", {200, ""});
  daemon.on("*", "/api/v1/jobs/t/cancel", {200, R"("cancelled")"});
  daemon.on("*", "/api/v1/jobs/o/cancel", {202, R"({"anything":[1]})"});
  daemon.on("*", "/api/v1/account", {200, R"({"status":"act)"});
  daemon.on("*", "/api/v1/mode", {200, R"({"mode":"simple","features":"none"})"});
  daemon.on("*", "/api/v1/snapshots", {200, "null"});
  daemon.on("*", "/api/v1/jobs", {200, R"([{"id":"a"},{"id":"b","progress":50}])"});
  daemon.on("*", "/api/v1/updates/config", {200, ""});
  Client client(daemon.url(), kLimit);
  const Context ctx = Context::background();

  // GET accepts only 200; POST any 2xx.
  EXPECT_EQ(messageOf(client.Health(ctx)), R"(API error 201: {"status":"ok"})");
  auto started = client.StartBackup(ctx, {{"/home/u/docs"}, {}, {}});
  ASSERT_TRUE(started) << started.error().message();
  EXPECT_EQ(started->jobId, "j1");

  // An empty 200 body is a decode failure even for calls whose result has no fields, such as
  // CancelJob.
  EXPECT_EQ(messageOf(client.Status(ctx)), "failed to decode response: EOF");
  EXPECT_EQ(messageOf(client.CancelJob(ctx, "e")), "failed to decode response: EOF");
  EXPECT_EQ(messageOf(client.CancelJob(ctx, "t")),
            "failed to decode response: json: cannot unmarshal string into value of type struct "
            "{}");
  // Any JSON object satisfies CancelJob's empty result; unknown members are ignored, and 202
  // counts as success.
  EXPECT_EQ(messageOf(client.CancelJob(ctx, "o")), "ok");
  EXPECT_EQ(messageOf(client.Account(ctx)), "failed to decode response: unexpected EOF");
  EXPECT_EQ(messageOf(client.GetMode(ctx)),
            "failed to decode response: json: cannot unmarshal string into ModeResponse.features "
            "of type list");
  // PutJSON words its failures differently.
  EXPECT_EQ(messageOf(client.SetAutoUpdate(ctx, true)), "decoding response: EOF");

  auto snapshots = client.ListSnapshots(ctx);
  ASSERT_TRUE(snapshots);
  EXPECT_TRUE(snapshots->empty());
  auto jobs = client.ListJobs(ctx);
  ASSERT_TRUE(jobs);
  ASSERT_EQ(jobs->size(), 2u);
  EXPECT_EQ((*jobs)[1].progress, 50);
}

// Each call's wire form is read back through daemon.last(), the most recent request. JSON bodies
// are sent chunked with no Content-Length or Expect header. Calls without a request record send no
// body and no Content-Type, yet still ask for JSON.
TEST(ClientTest, RequestsAreFramedAsTheDaemonExpects) {
  FakeDaemon daemon;
  daemon.on("*", "/api/v1/backup/start", {200, R"({"job_id":"j"})"});
  daemon.on("*", "/api/v1/credentials/rotate", {200, R"({"status":"ok"})"});
  daemon.on("*", "/api/v1/updates/check", {200, "{}"});
  daemon.on("*", "/api/v1/snapshots/abc/def", {200, R"({"id":"abc/def"})"});
  daemon.on("*", "/api/v1/paths", {200, R"({"paths":[],"total_paths":0})"});
  daemon.on("*", "/api/v1/updates/config", {200, R"({"auto_update":true})"});
  daemon.on("*", "/api/v1/mode", {200, R"({"mode":"advanced"})"});
  Client client(daemon.url(), kLimit);
  const Context ctx = Context::background();

  ASSERT_TRUE(client.StartBackup(ctx, {{"/a"}, {"*.tmp"}, {{"daily", "true"}}}));
  auto post = daemon.last();
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.header("Content-Type"), "application/json");
  EXPECT_EQ(post.header("Accept"), "application/json");
  EXPECT_EQ(post.header("Transfer-Encoding"), "chunked");
  EXPECT_FALSE(post.header("Content-Length").has_value());
  EXPECT_FALSE(post.header("Expect").has_value());
  EXPECT_EQ(post.body, R"({"paths":["/a"],"exclude":["*.tmp"],"tags":{"daily":"true"}})");

  // No request record: no body and no Content-Type.
  ASSERT_TRUE(client.RotateCredentials(ctx));
  auto bare = daemon.last();
  EXPECT_EQ(bare.method, "POST");
  EXPECT_FALSE(bare.header("Content-Type").has_value());
  EXPECT_EQ(bare.body, "");
  EXPECT_EQ(bare.header("Accept"), "application/json");

  ASSERT_TRUE(client.CheckForUpdates(ctx, false));
  EXPECT_EQ(daemon.last().target, "/api/v1/updates/check");
  EXPECT_FALSE(daemon.last().header("Content-Type").has_value());
  ASSERT_TRUE(client.CheckForUpdates(ctx, true));
  // The install query is added only when true is passed.
  EXPECT_EQ(daemon.last().target, "/api/v1/updates/check?install=true");

  // Identifiers go into the path as typed.
  auto snapshot = client.GetSnapshot(ctx, "abc/def");
  ASSERT_TRUE(snapshot) << snapshot.error().message();
  EXPECT_EQ(daemon.last().target, "/api/v1/snapshots/abc/def");
  EXPECT_EQ(daemon.last().method, "GET");

  ASSERT_TRUE(client.RemovePath(ctx, "/home/u/old"));
  EXPECT_EQ(daemon.last().method, "DELETE");
  // DELETE carries a JSON body just like POST.
  EXPECT_EQ(daemon.last().header("Content-Type"), "application/json");
  EXPECT_EQ(daemon.last().body, R"({"path":"/home/u/old"})");
  ASSERT_TRUE(client.AddPath(ctx, "/home/u/new"));
  EXPECT_EQ(daemon.last().method, "POST");
  EXPECT_EQ(daemon.last().body, R"({"path":"/home/u/new"})");

  auto config = client.SetAutoUpdate(ctx, false);
  ASSERT_TRUE(config);
  EXPECT_EQ(daemon.last().method, "PUT");
  EXPECT_EQ(daemon.last().body, R"({"auto_update":false})");
  EXPECT_EQ(daemon.last().header("Content-Type"), "application/json");

  ASSERT_TRUE(client.SwitchMode(ctx, {"advanced", true}));
  EXPECT_EQ(daemon.last().method, "PUT");
  EXPECT_EQ(daemon.last().body, R"({"mode":"advanced","acknowledge":true})");

  // PutJSON sends an absent value as null.
  ASSERT_TRUE(client.PutJSON(ctx, "/api/v1/updates/config", RequestBody()));
  EXPECT_EQ(daemon.last().body, "null");

  // One connection serves the whole run.
  const auto seen = daemon.requests();
  ASSERT_GE(seen.size(), 2u);
  for (const auto& request : seen) EXPECT_EQ(request.remotePort, seen.front().remotePort);
}

// Failures keep the wording of the underlying HTTP stack. URLs that do not parse give "failed to
// create request: parse …", while dial, scheme and host failures give "request failed: Get
// \"<url>\": …".
TEST(ClientTest, TransportFailures) {
  const Context ctx = Context::background();

  const std::string refusedURL = "http://127.0.0.1:" + std::to_string(unusedPort());
  Client refused(refusedURL, kLimit);
  auto health = refused.Health(ctx);
  ASSERT_FALSE(health);
  EXPECT_EQ(health.error().message(), "request failed: Get \"" + refusedURL +
                                          "/api/v1/health\": dial tcp " + refusedURL.substr(7) +
                                          ": connect: connection refused");

  struct Case {
    const char* base;
    // A base without a scheme either fails to parse, when it starts with an IP and port, or parses
    // with the host name taken as the scheme.
    const char* want;
  } bad[] = {
      {"127.0.0.1:62774",
       R"(failed to create request: parse "127.0.0.1:62774/api/v1/health": first path segment in URL cannot contain colon)"},
      {"localhost:62774",
       R"(request failed: Get "localhost:62774/api/v1/health": unsupported protocol scheme "localhost")"},
      {"", R"(request failed: Get "/api/v1/health": unsupported protocol scheme "")"},
      {"ftp://127.0.0.1:1",
       R"(request failed: Get "ftp://127.0.0.1:1/api/v1/health": unsupported protocol scheme "ftp")"},
      {"http://", R"(request failed: Get "http:///api/v1/health": http: no Host in request URL)"},
      {"http://localhost:abc",
       R"(failed to create request: parse "http://localhost:abc/api/v1/health": invalid port ":abc" after host)"},
      {"http://local host:1",
       R"(failed to create request: parse "http://local host:1/api/v1/health": invalid character " " in host name)"},
      {"http://localhost:1\n",
       "failed to create request: parse \"http://localhost:1\\n/api/v1/health\": net/url: invalid "
       "control character in URL"},
  };
  for (const auto& c : bad) {
    Client client(c.base, kLimit);
    EXPECT_EQ(messageOf(client.Health(ctx)), c.want) << c.base;
  }

  // The reserved .invalid domain never resolves, so the lookup fails with "no such host".
  Client unresolvable("http://no-such-host.invalid:62774", kLimit);
  auto lookup = unresolvable.Health(ctx);
  ASSERT_FALSE(lookup);
  EXPECT_EQ(lookup.error().message(),
            "request failed: Get \"http://no-such-host.invalid:62774/api/v1/health\": dial tcp: "
            "lookup no-such-host.invalid: no such host");
}

// The client's own limit and a context deadline both end a silent request, with different texts.
// Only the context case is checked for kind kDeadlineExceeded. An already expired context (-1s)
// fails with the same text as a deadline that runs out.
TEST(ClientTest, SilentDaemonIsBoundedByTheLimitAndTheContext) {
  RawServer silent;  // accepts connections, never answers
  const std::string url = silent.url() + "/api/v1/health";

  Client limited(silent.url(), 2s);
  auto byLimit = limited.Health(Context::background());
  ASSERT_FALSE(byLimit);
  EXPECT_EQ(byLimit.error().message(),
            "request failed: Get \"" + url +
                "\": context deadline exceeded (Client.Timeout exceeded while awaiting headers)");

  Client patient(silent.url(), kLimit);
  auto byContext = patient.Health(Context::withTimeout(2s));
  ASSERT_FALSE(byContext);
  EXPECT_EQ(byContext.error().message(),
            "request failed: Get \"" + url + "\": context deadline exceeded");
  EXPECT_TRUE(byContext.error().is(ErrorKind::kDeadlineExceeded));

  auto expired = patient.Health(Context::withTimeout(-1s));
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().message(),
            "request failed: Get \"" + url + "\": context deadline exceeded");
}

TEST(ClientTest, CancellingTheContextAbortsTheRequest) {
  Context ctx = Context::background();
  // The handler must call hold() on the server, but the server is built with the handler, so the
  // pointer is filled in right after construction. The handler runs only once a request arrives.
  RawServer* server = nullptr;
  RawServer hanging([&](int) { server->hold(); });
  server = &hanging;

  // Cancels only after the server has seen the request, so this covers aborting a request in
  // flight, not one that never started.
  std::thread canceller([&] {
    hanging.awaitRequest();
    ctx.cancel();
  });
  Client client(hanging.url(), kLimit);
  auto health = client.Health(ctx);
  // Joined before release, so the server is still holding the request when cancel acts; release
  // then lets the handler finish.
  canceller.join();
  hanging.release();
  ASSERT_FALSE(health);
  EXPECT_EQ(health.error().message(),
            "request failed: Get \"" + hanging.url() + "/api/v1/health\": context canceled");
  EXPECT_TRUE(health.error().is(ErrorKind::kCanceled));
}

// A reply shorter than its Content-Length is a decode failure. A connection closed without any
// reply is a request failure ending in "EOF". A body past Client::kMaxReplyBytes is rejected by
// its size.
TEST(ClientTest, BrokenAndOversizedReplies) {
  const Context ctx = Context::background();

  // The connection closes before the announced length arrived.
  RawServer truncating([](int fd) {
    RawServer::send(fd,
                    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                    "100\r\n\r\n{\"status\":");
  });
  Client client(truncating.url(), kLimit);
  EXPECT_EQ(messageOf(client.Health(ctx)), "failed to decode response: unexpected EOF");

  // Closed without any reply.
  RawServer mute([](int) {});
  Client muteClient(mute.url(), kLimit);
  EXPECT_EQ(messageOf(muteClient.Health(ctx)),
            "request failed: Get \"" + mute.url() + "/api/v1/health\": EOF");

  FakeDaemon daemon;
  // Streams white space past the reply cap.
  daemon.onRaw("GET", "/api/v1/jobs", [](const httplib::Request&, httplib::Response& res) {
    // Writes 1 MiB of spaces per call until the offset passes the cap, so the stream ends just
    // over it. Spaces are valid JSON white space, so only the size limit can fail this reply.
    res.set_chunked_content_provider("application/json",
                                     [](size_t offset, httplib::DataSink& sink) {
                                       static const std::string chunk(size_t{1} << 20, ' ');
                                       if (offset > Client::kMaxReplyBytes) {
                                         sink.done();
                                         return true;
                                       }
                                       return sink.write(chunk.data(), chunk.size());
                                     });
  });
  // Invalid bytes inside JSON strings, once on the success path and once in an error message.
  daemon.on("*", "/api/v1/health", {200, "{\"status\":\"\xC3\x28ok\"}"});
  daemon.on("*", "/api/v1/status", {500, "{\"error\":\"bad \xFF byte\"}"});
  Client big(daemon.url(), kLimit);
  EXPECT_EQ(messageOf(big.ListJobs(ctx)),
            "failed to decode response: reply body larger than 67108864 bytes");

  // Invalid UTF-8 is replaced, never passed on.
  auto health = big.Health(ctx);
  ASSERT_TRUE(health) << health.error().message();
  EXPECT_EQ(health->status, "\xEF\xBF\xBD(ok");
  EXPECT_EQ(messageOf(big.Status(ctx)), "API error 500: bad \xEF\xBF\xBD byte");
}

// The body comes back as is, together with the SHA header. A size header that parses must equal
// the byte count, so both 10 and 4 fail against 8 bytes. A missing or non-numeric size is recorded
// as 0 and not checked. A 404 gives "daemon returned <status> fetching <name>".
TEST(ClientTest, FetchUpdateBinary) {
  FakeDaemon daemon;
  for (std::string name : {"missing", "short", "long", "exact", "garbled", "unannounced"}) {
    daemon.onRaw("GET", "/api/v1/updates/binary/" + name,
                 [name](const httplib::Request&, httplib::Response& res) {
                   if (name == "missing") {
                     res.status = 404;
                     res.set_content("no such artifact", "text/plain");
                     return;
                   }
                   res.set_header("X-Artifact-SHA256", "abc123");
                   if (name == "short") res.set_header("X-Artifact-Size", "10");
                   if (name == "long") res.set_header("X-Artifact-Size", "4");
                   if (name == "exact") res.set_header("X-Artifact-Size", "8");
                   if (name == "garbled") res.set_header("X-Artifact-Size", "eight");
                   res.set_content("12345678", "application/octet-stream");
                 });
  }
  Client client(daemon.url(), kLimit);
  const Context ctx = Context::background();

  EXPECT_EQ(messageOf(client.FetchUpdateBinary(ctx, "short")),
            "partial response: byte count does not match X-Artifact-Size");
  EXPECT_EQ(messageOf(client.FetchUpdateBinary(ctx, "long")),
            "partial response: byte count does not match X-Artifact-Size");
  EXPECT_EQ(messageOf(client.FetchUpdateBinary(ctx, "missing")),
            "daemon returned 404 fetching missing");

  for (const char* name : {"exact", "unannounced", "garbled"}) {
    auto binary = client.FetchUpdateBinary(ctx, name);
    ASSERT_TRUE(binary) << name << ": " << binary.error().message();
    EXPECT_EQ(binary->data, "12345678");
    EXPECT_EQ(binary->sha256, "abc123");
    // Only "exact" has a size header that parses; "garbled" reads as 0, just like a reply with no
    // header.
    EXPECT_EQ(binary->announcedSize, std::string(name) == "exact" ? 8 : 0);
  }
}

// Four threads send ten requests each through one Client. All 40 must succeed with their own
// reply, so concurrent calls must not disturb each other.
TEST(ClientTest, ServesSeveralThreadsAtOnce) {
  FakeDaemon daemon;
  daemon.on("*", "/api/v1/health", {200, R"({"status":"ok"})"});
  Client client(daemon.url(), kLimit);
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int n = 0; n < 10; ++n) {
        if (auto health = client.Health(Context::background()); health && health->status == "ok") {
          ++good;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good.load(), 40);
}

}  // namespace
}  // namespace stashwick
