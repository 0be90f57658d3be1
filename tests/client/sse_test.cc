/*
 * Exercises the event-stream reader and the streaming client built on it. The reader tests feed
 * raw bytes, whole or in fixed-size pieces, through readAll. readAll flattens each dispatched
 * event to "id|event|data", so a whole case compares as one vector. The client tests point
 * SSEClient at a FakeDaemon or a RawServer. They check the events and read errors the collector
 * records, the final status, and the request headers the daemon saw. RawServer covers replies a
 * real HTTP server would not send: silence, long pauses, a cut-off chunk, and a stall held open
 * until release().
 */
#include "client/sse.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "client_fixture.h"

namespace stashwick {
namespace {

using namespace clienttest;

// Events written as "id|event|data", one per dispatch.
std::vector<std::string> readAll(std::string_view stream, size_t chunkSize = 0) {
  // The callback captures events by reference, so the vector fills while feed runs and is returned
  // once every piece has gone in.
  std::vector<std::string> events;
  SSEReader reader([&](const std::string& id, const std::string& event, const std::string& data) {
    events.push_back(id + "|" + event + "|" + data);
  });
  if (chunkSize == 0) {
    // Every feed is expected to succeed; a false status fails the current case without ending the
    // loop over cases.
    EXPECT_TRUE(reader.feed(stream));
  } else {
    // substr clips at the end of the stream. For example, a 10-byte stream with chunkSize 3 goes
    // in as pieces at offsets 0, 3, 6 and 9, and the last piece is one byte.
    for (size_t i = 0; i < stream.size(); i += chunkSize) {
      EXPECT_TRUE(reader.feed(stream.substr(i, chunkSize)));
    }
  }
  return events;
}

TEST(SSEReaderTest, ReadsEvents) {
  using Events = std::vector<std::string>;
  // Each case carries a name so that a failing expectation says which stream broke.
  struct Case {
    const char* name;
    std::string stream;
    Events want;
  } cases[] = {
      {"progress",
       "event: progress\ndata: {\"progress\": 40}\n\n",
       {"|progress|{\"progress\": 40}"}},
      {"two data lines", "data: a\ndata: b\n\n", {"||a\nb"}},
      {"empty first data line", "data:\ndata: b\n\n", {"||b"}},
      {"id alone waits for the next event",
       "id: 7\n\nevent: progress\ndata: 1\n\n",
       {"7|progress|1"}},
      {"a later id replaces it", "id: 7\n\nid: 8\ndata: x\n\n", {"8||x"}},
      {"fields reset after dispatch", "id: 1\nevent: a\ndata: x\n\ndata: y\n\n", {"1|a|x", "||y"}},
      {"name alone dispatches", "event: complete\n\n", {"|complete|"}},
      {"comments and blank lines", ": keep-alive\n\n\n: another\ndata: z\n\n\n", {"||z"}},
      {"CRLF line ends", "event: progress\r\ndata: 5\r\n\r\n", {"|progress|5"}},
      // Only "\n" ends a line: a lone CR stays inside it.
      {"lone CR", "data: a\rdata: b\n\n", {"||a\rdata: b"}},
      {"values trimmed",
       "event:   error  \ndata: \t{\"error\":\"x\"} \n\n",
       {"|error|{\"error\":\"x\"}"}},
      {"other fields ignored", "retry: 100\nfoo: bar\ndata\nevent\ndata: kept\n\n", {"||kept"}},
      {"final block without blank line dropped", "data: one\n\ndata: two\n", {"||one"}},
      {"last line without newline dropped",
       "data: one\n\ndata: two\n\ndata: thr",
       {"||one", "||two"}},
      {"nothing", "", {}},
  };
  // Each case is checked whole, one byte at a time and three bytes at a time. Three-byte pieces
  // split "\r\n" pairs and field names across feed calls, so the reader is expected to keep
  // partial lines between calls.
  for (const auto& c : cases) {
    EXPECT_EQ(readAll(c.stream), c.want) << c.name;
    // The same bytes arriving in small pieces read the same.
    EXPECT_EQ(readAll(c.stream, 1), c.want) << c.name << " (bytewise)";
    EXPECT_EQ(readAll(c.stream, 3), c.want) << c.name << " (3 bytes)";
  }
}

TEST(SSEReaderTest, LongLines) {
  // The stream is 3 << 20 bytes of data plus 8 bytes of framing, 3145736 bytes in all. In
  // 4096-byte pieces that is 769 feed calls for one line.
  const std::string big(3 << 20, 'x');
  auto events = readAll("data: " + big + "\n\n", 4096);
  ASSERT_EQ(events.size(), 1u);
  // The flattened event is "||" followed by the data, so it is big.size() + 2: the empty id and
  // empty event name add only the two separators.
  EXPECT_EQ(events[0].size(), big.size() + 2);

  // A null callback is enough here because the line never ends, so nothing is ever dispatched.
  SSEReader reader(nullptr);
  // This is one byte over kMaxLine and has no newline, so feed must fail on length alone; no line
  // end ever arrives to close it.
  const std::string tooLong(SSEReader::kMaxLine + 1, 'y');
  auto s = reader.feed(tooLong);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "event stream line longer than 67108864 bytes");
}

TEST(SSEReaderTest, AnEventWithoutItsBlankLineIsCapped) {
  // Lines each within the line limit, never closed by a blank line.
  SSEReader reader(nullptr);
  // Each line is 1 << 20 data bytes plus seven bytes of "data: " and "\n". That keeps every line
  // far below the line limit, so only the event limit can stop the reader.
  const std::string line = "data: " + std::string(1 << 20, 'd') + "\n";
  Status s;
  size_t fed = 0;
  // The loop ends at the first failure or after more than kMaxEvent plus one line has been fed.
  // The ASSERT below then shows that the event cap tripped within that bound.
  while (s && fed <= SSEReader::kMaxEvent + line.size()) {
    s = reader.feed(line);
    fed += line.size();
  }
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(),
            "event stream event larger than 67108864 bytes (no blank line ends it)");

  // Right at the limit is still one event.
  int events = 0;
  SSEReader exact([&](const std::string&, const std::string& event, const std::string& data) {
    ++events;
    EXPECT_EQ(event.size() + data.size(), SSEReader::kMaxEvent);
  });
  // The event name "e" is 1 byte and the data is kMaxEvent - 1 bytes, so together they are exactly
  // kMaxEvent. Dispatching this event shows that the limit is inclusive.
  EXPECT_TRUE(exact.feed("event: e\ndata: " + std::string(SSEReader::kMaxEvent - 1, 'x') + "\n\n"));
  EXPECT_EQ(events, 1);
}

TEST(SSEReaderTest, StopsWhenTheCheckFails) {
  int lines = 0;
  int events = 0;
  // The second callable is a check the reader consults as it goes. It passes on its first two
  // calls and returns a cancellation on the third; the test expects one event to be dispatched and
  // the cancellation to be feed's result.
  SSEReader reader([&](const std::string&, const std::string&, const std::string&) { ++events; },
                   [&]() -> Status {
                     if (++lines > 2) return fail(contextCanceled());
                     return {};
                   });
  auto s = reader.feed("data: a\n\ndata: b\n\n");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "context canceled");
  EXPECT_EQ(events, 1);
}

// Collects what a stream's two callbacks report: events flattened as in readAll, and the messages
// of read errors.
struct Collected {
  std::vector<std::string> events;
  std::vector<std::string> errors;
};

// Both lambdas capture out by reference, so out must outlive every Stream call on the returned
// client; each test keeps it on its own stack.
SSEClient collector(Client& client, Collected& out) {
  return SSEClient(
      client,
      [&out](const std::string& id, const std::string& event, const std::string& data) {
        out.events.push_back(id + "|" + event + "|" + data);
      },
      [&out](const Error& error) { out.errors.push_back(error.message()); });
}

TEST(SSEClientTest, StreamsEventsUntilTheDaemonCloses) {
  FakeDaemon daemon;
  // The provider writes the whole body once and then calls done, so after the last byte the client
  // sees the daemon end the response.
  daemon.onRaw(
      "GET", "/api/v1/jobs/j1/progress", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/event-stream", [](size_t, httplib::DataSink& sink) {
          // The body mixes a comment, LF events and a CRLF event, and it ends with "data: 99" with
          // no blank line after it. The expected events show that the unfinished trailing event is
          // dropped when the stream ends.
          const std::string body =
              ": hello\n\nevent: progress\ndata: {\"progress\": 40}\n\n"
              "event: progress\r\ndata: {\"progress\": 90}\r\n\r\n"
              "event: complete\ndata: done\n\nevent: progress\ndata: 99";
          sink.write(body.data(), body.size());
          sink.done();
          return true;
        });
      });
  Client client(daemon.url(), kLimit);
  Collected got;
  // The collector temporary lives to the end of the full expression, which is long enough for
  // Stream to return.
  auto status = collector(client, got).Stream(Context::background(), "/api/v1/jobs/j1/progress");
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(got.events,
            (std::vector<std::string>{"|progress|{\"progress\": 40}",
                                      "|progress|{\"progress\": 90}", "|complete|done"}));
  EXPECT_TRUE(got.errors.empty());

  auto seen = daemon.last();
  // The recorded request shows the streaming headers the client sends. It also shows that a GET
  // carries no Content-Type.
  EXPECT_EQ(seen.header("Accept"), "text/event-stream");
  EXPECT_EQ(seen.header("Cache-Control"), "no-cache");
  EXPECT_EQ(seen.header("Connection"), "keep-alive");
  EXPECT_FALSE(seen.header("Content-Type").has_value());
}

TEST(SSEClientTest, Failures) {
  FakeDaemon daemon;
  // "*" registers the reply for any method. The 404 with a plain-text body becomes Stream's
  // result, not a read error.
  daemon.on("*", "/api/v1/jobs/gone/progress", {404, "job not found", "text/plain"});
  Client client(daemon.url(), kLimit);
  Collected got;
  EXPECT_EQ(collector(client, got)
                .Stream(Context::background(), "/api/v1/jobs/gone/progress")
                .error()
                .message(),
            "stream failed: HTTP 404: job not found");

  const std::string refusedURL = "http://127.0.0.1:" + std::to_string(unusedPort());
  Client refused(refusedURL, kLimit);
  EXPECT_EQ(collector(refused, got)
                .Stream(Context::background(), "/api/v1/jobs/j/progress")
                .error()
                .message(),
            "stream request failed: Get \"" + refusedURL + "/api/v1/jobs/j/progress\": dial tcp " +
                refusedURL.substr(7) + ": connect: connection refused");

  // A base URL without a scheme makes creating the request itself fail, before any connection is
  // tried.
  Client badURL("127.0.0.1:62774", kLimit);
  EXPECT_EQ(collector(badURL, got)
                .Stream(Context::background(), "/api/v1/jobs/j/progress")
                .error()
                .message(),
            "failed to create request: parse \"127.0.0.1:62774/api/v1/jobs/j/progress\": first "
            "path segment in URL cannot contain colon");
  // None of these is a read failure.
  EXPECT_TRUE(got.errors.empty());
}

TEST(SSEClientTest, TheLimitCoversTheHeadOnly) {
  // A daemon that never answers trips the per-request limit.
  RawServer silent;
  // 200ms is the client's per-request limit. The silent RawServer has no responder, so the kernel
  // queues the connection but nothing accepts it and no header ever arrives.
  Client hurried(silent.url(), 200ms);
  Collected got;
  auto status = collector(hurried, got).Stream(Context::background(), "/api/v1/jobs/j/progress");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(),
            "stream request failed: Get \"" + silent.url() +
                "/api/v1/jobs/j/progress\": context deadline exceeded (Client.Timeout exceeded "
                "while awaiting headers)");

  // Once the head has arrived, the body may outlast the limit: the daemon here
  // pauses for several times the limit between two events.
  std::mutex mutex;
  std::condition_variable cv;
  bool firstSeen = false;
  // The responder sends the head and the first event, waits until the client's callback has seen
  // that event, then waits up to one second before sending the second event.
  RawServer slow([&](int fd) {
    RawServer::send(fd,
                    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: "
                    "close\r\n\r\nevent: progress\ndata: 1\n\n");
    std::unique_lock lock(mutex);
    // Waiting on firstSeen starts the pause only after the client already holds the head. That way
    // the pause tests the body, not the wait for headers.
    cv.wait(lock, [&] { return firstSeen; });
    cv.wait_for(lock, 1s);  // the pause the client must sit out
    // Unlocking before the send leaves the mutex free for the client callback, which takes it when
    // the second event arrives.
    lock.unlock();
    RawServer::send(fd, "event: progress\ndata: 2\n\n");
  });
  Client patient(slow.url(), 200ms);
  Collected slowGot;
  SSEClient stream(
      patient,
      [&](const std::string&, const std::string&, const std::string& data) {
        slowGot.events.push_back(data);
        // Setting firstSeen under the mutex and notifying wakes the responder's first wait. Later
        // events set it again, which is harmless.
        std::lock_guard lock(mutex);
        firstSeen = true;
        cv.notify_all();
      },
      [&](const Error& error) { slowGot.errors.push_back(error.message()); });
  auto slowStatus = stream.Stream(Context::background(), "/api/v1/jobs/j/progress");
  ASSERT_TRUE(slowStatus) << slowStatus.error().message();
  EXPECT_EQ(slowGot.events, (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(slowGot.errors.empty());
}

TEST(SSEClientTest, TheContextEndsTheStream) {
  // The responder needs its own server in order to call hold(), but the lambda is built before
  // that server exists. It therefore captures a pointer that is set right after construction, and
  // the responder only runs once the client connects.
  RawServer* self = nullptr;
  RawServer stalled([&](int fd) {
    RawServer::send(fd,
                    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n"
                    "event: progress\ndata: 1\n\n");
    // hold() keeps the connection open with no further data until release(), so only the context's
    // 2s deadline can end the stream.
    self->hold();
  });
  self = &stalled;

  Client client(stalled.url(), kLimit);
  Collected got;
  auto status = collector(client, got).Stream(Context::withTimeout(2s), "/api/v1/jobs/j/progress");
  // Releasing right after Stream returns lets the responder thread finish; the destructor calls
  // release() as well.
  stalled.release();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "context deadline exceeded");
  EXPECT_TRUE(status.error().is(ErrorKind::kDeadlineExceeded));
  EXPECT_EQ(got.events, std::vector<std::string>{"|progress|1"});
  // The deadline is reported twice, as Stream's result and through the error callback, and the one
  // event that arrived before it is kept.
  EXPECT_EQ(got.errors, std::vector<std::string>{"context deadline exceeded"});
}

TEST(SSEClientTest, ABrokenConnectionIsAReadError) {
  // Chunked framing cut off mid-chunk.
  RawServer breaking([](int fd) {
    // The chunk size line "10" is hex for 16 bytes, but only the 9 bytes of "data: x\n\n" follow
    // before the responder returns and the server closes the connection.
    RawServer::send(fd,
                    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: "
                    "chunked\r\n\r\n10\r\ndata: x\n\n");
  });
  Client client(breaking.url(), kLimit);
  Collected got;
  auto status = collector(client, got).Stream(Context::background(), "/api/v1/jobs/j/progress");
  ASSERT_FALSE(status);
  ASSERT_EQ(got.errors.size(), 1u);
  EXPECT_EQ(got.errors[0], status.error().message());
  // The event completed inside the partial chunk is still dispatched. The break is reported once,
  // through both the callback and the result.
  EXPECT_EQ(got.events, std::vector<std::string>{"||x"});
}

TEST(SSEClientTest, CallbacksMayUseTheClient) {
  FakeDaemon daemon;
  daemon.on("*", "/api/v1/jobs/j1", {200, R"({"id":"j1","status":"completed"})"});
  daemon.onRaw("GET", "/api/v1/jobs/j1/progress",
               [](const httplib::Request&, httplib::Response& res) {
                 res.set_content("event: complete\ndata: {}\n\n", "text/event-stream");
               });
  Client client(daemon.url(), kLimit);
  std::string status;
  // The callback calls GetJob on the same client while the stream on it is still open. The test
  // expects this call to work and to see the job's status.
  SSEClient stream(client, [&](const std::string&, const std::string&, const std::string&) {
    if (auto job = client.GetJob(Context::background(), "j1")) status = job->status;
  });
  ASSERT_TRUE(stream.Stream(Context::background(), "/api/v1/jobs/j1/progress"));
  EXPECT_EQ(status, "completed");
}

}  // namespace
}  // namespace stashwick
