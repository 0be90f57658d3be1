// The fake daemon every C++ test shares: if these fail, the client, command-line and
// end-to-end results are suspect.
#include "support/fake_daemon.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/raw_server.h"
#include "support/wait.h"

namespace stashwick::testkit {
namespace {

TEST(FakeDaemonTest, ServesSequencesRecordsRequestsAnd404sTheRest) {
  FakeDaemon daemon;
  // Three GETs against two replies: the third gets the last reply again.
  daemon.onSequence("GET", "/api/v1/jobs/j1",
                    {Reply::json({{"status", "waiting"}}), Reply::json({{"status", "completed"}})});
  // Because this route path holds a query, it matches the full target rather than the bare path.
  daemon.on("GET", "/api/v1/updates/check?install=true", Reply::text(202, "accepted"));

  // One client lets all requests share a kept-alive connection.
  httplib::Client client("127.0.0.1", daemon.port());
  std::vector<std::string> bodies;
  for (int i = 0; i < 3; ++i) bodies.push_back(client.Get("/api/v1/jobs/j1")->body);
  EXPECT_EQ(bodies,
            (std::vector<std::string>{R"({"status":"waiting"})", R"({"status":"completed"})",
                                      R"({"status":"completed"})"}));
  EXPECT_EQ(client.Get("/api/v1/updates/check?install=true")->status, 202);
  // The unmatched POST is still recorded, which the checks below rely on.
  auto missing = client.Post("/api/v1/x", R"({"a":1})", "application/json");
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, R"({"error":"no fake route for POST /api/v1/x"})");

  EXPECT_EQ(daemon.hits("GET", "/api/v1/jobs/j1"), 3u);
  auto posts = daemon.requestsTo("POST", "/api/v1/x");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].json()["a"], 1);
  // The client's header name is matched regardless of case.
  EXPECT_EQ(posts[0].header("content-type"), "application/json");
}

TEST(FakeDaemonTest, HangingRouteIsReleasedAtShutdown) {
  // Holding the daemon in a unique_ptr lets the test destroy it while the caller thread is still
  // blocked.
  auto daemon = std::make_unique<FakeDaemon>();
  daemon->on("GET", "/slow", Reply::hang());
  int answer = 0;
  std::thread caller([&answer, port = daemon->port()] {
    httplib::Client client("127.0.0.1", port);
    auto result = client.Get("/slow");
    answer = result ? result->status : -1;
  });
  while (daemon->hits("GET", "/slow") == 0) std::this_thread::yield();
  daemon.reset();  // must not wait for the hanging handler
  caller.join();
  // The answer is 503 from the released handler, or -1 if the connection closed first. Either way
  // it is not 200.
  EXPECT_NE(answer, 200) << "a hanging route never answers as asked";
}

TEST(FakeDaemonTest, AnyMethodRawRoutesAndTheLastRequest) {
  FakeDaemon daemon;
  // A bare aggregate Reply gives status 201 and body "{}" with the default JSON content type.
  daemon.on("*", "/api/v1/health", {201, "{}"});
  // The exact DELETE route takes precedence over "*". PUT has no route of its own, so it falls
  // back to "*".
  daemon.on("DELETE", "/api/v1/health", Reply::error(405, "no"));
  daemon.onRaw("GET", "/api/v1/stream", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/event-stream", [](size_t, httplib::DataSink& sink) {
      sink.write("data: 1\n\n", 9);
      sink.done();
      return true;
    });
  });
  EXPECT_EQ(daemon.last().method, "");

  httplib::Client client("127.0.0.1", daemon.port());
  EXPECT_EQ(client.Get("/api/v1/health")->status, 201);
  EXPECT_EQ(client.Put("/api/v1/health", "{}", "application/json")->status, 201);
  EXPECT_EQ(client.Delete("/api/v1/health")->status, 405);
  // The route has no query, so this request matches it through its bare path.
  auto streamed = client.Get("/api/v1/stream?from=2");
  EXPECT_EQ(streamed->body, "data: 1\n\n");

  RecordedRequest last = daemon.last();
  EXPECT_EQ(last.path, "/api/v1/stream");
  EXPECT_EQ(last.target, "/api/v1/stream?from=2");
  // The four requests are the two GETs, the PUT and the DELETE. The stream request is counted too,
  // and the failed-route lookups are not requests.
  EXPECT_EQ(daemon.requests().size(), 4u);
}

TEST(RawServerTest, RefusedSilentAndScriptedPeers) {
  // Nothing listens on unusedPort's port, so the connection is refused and Get returns an empty
  // result.
  httplib::Client refused("127.0.0.1", unusedPort());
  EXPECT_FALSE(refused.Get("/"));

  RawServer silent;
  httplib::Client waiting(silent.url());
  // The read timeout is 200 ms. A RawServer with no responder never accepts, so the request gets
  // no answer.
  waiting.set_read_timeout(0, 200'000);
  EXPECT_FALSE(waiting.Get("/")) << "nothing answers";

  // The responder writes a raw status line after the request head has been read.
  RawServer scripted([](int fd) { RawServer::send(fd, "HTTP/1.1 204 No Content\r\n\r\n"); });
  httplib::Client answered(scripted.url());
  auto result = answered.Get("/");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 204);
}

TEST(EventuallyTest, WaitsForTheConditionAndGivesUpAtTheLimit) {
  int calls = 0;
  // The condition first holds on the third call. calls staying at 3 shows that eventually stops
  // polling as soon as the condition holds.
  EXPECT_TRUE(eventually([&] { return ++calls == 3; }));
  EXPECT_EQ(calls, 3);
  // With a 30 ms limit, a condition that never holds returns false.
  EXPECT_FALSE(eventually([] { return false; }, std::chrono::milliseconds(30)));
}

}  // namespace
}  // namespace stashwick::testkit
