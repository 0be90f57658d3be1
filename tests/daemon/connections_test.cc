// The daemon's connection handling on loopback: request limits, deadlines, capacity under idle
// and slow callers, and refusing callers of other users. Every wait is bounded by a receive
// timeout or a condition, never a sleep.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "daemon/http_listener.h"
#include "daemon/request_framing.h"
#include "daemon_fixture.h"

namespace stashwick::daemon::testing {
namespace {

TEST(RequestFramingTest, Cases) {
  RequestLimits limits{.maxHeadBytes = 200, .maxHeaderCount = 3, .maxBodyBytes = 10};
  using K = Framing::Kind;
  struct Case {
    std::string name;
    std::string bytes;
    K kind;
    size_t lengthOrStatus;
  };
  const std::string get = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  const Case cases[] = {
      {"bare GET", get, K::kComplete, get.size()},
      {"pipelined: only the first", get + get, K::kComplete, get.size()},
      // The HTTP library would skip such a header line: framed and run, the request would
      // have lost its Content-Length and with it its body.
      {"LF head line ends", "GET / HTTP/1.1\nHost: x\n\n", K::kRefused, 400},
      {"an LF-ended header among CR LF ones",
       "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\n\r\nabc", K::kRefused, 400},
      {"head cut short", "GET / HTTP/1.1\r\nHost: x\r\n", K::kIncomplete, 0},
      {"length body", "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcNEXT", K::kComplete, 41},
      {"length body cut", "POST / HTTP/1.1\r\ncontent-length: 3\r\n\r\nab", K::kIncomplete, 0},
      {"length over the limit", "POST / HTTP/1.1\r\nContent-Length: 11\r\n\r\n", K::kRefused, 413},
      {"huge length", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n",
       K::kRefused, 400},
      {"negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", K::kRefused, 400},
      {"conflicting lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
       K::kRefused, 400},
      {"chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n0\r\n\r\n",
       K::kComplete, 64},
      {"chunked with trailer",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\nT: 1\r\n\r\n",
       K::kComplete, 64},
      {"chunked cut", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nab",
       K::kIncomplete, 0},
      {"chunked over the limit in total",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n8\r\n12345678\r\n8\r\n", K::kRefused,
       413},
      {"one chunk over the limit, announced only",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n", K::kRefused,
       413},
      {"bad chunk size", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", K::kRefused,
       400},
      {"chunk data ended by a bare LF",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\n0\r\n\r\n", K::kRefused, 400},
      {"chunk without its line end",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nabc", K::kRefused, 400},
      {"both framings",
       "POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", K::kRefused,
       400},
      {"other coding", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", K::kRefused, 400},
      {"too many header lines", "GET / HTTP/1.1\r\na: 1\r\nb: 2\r\nc: 3\r\nd: 4\r\n", K::kRefused,
       431},
      {"head too long", "GET /" + std::string(300, 'a'), K::kRefused, 431},
      {"head too long, lines short",
       "GET / HTTP/1.1\r\nA: " + std::string(90, 'a') + "\r\nB: " + std::string(90, 'b') +
           "\r\nC: c\r\n",
       K::kRefused, 431},
  };
  for (const Case& c : cases) {
    Framing f = frameRequest(c.bytes, limits);
    EXPECT_EQ(f.kind, c.kind) << c.name << ": " << f.message;
    if (c.kind == K::kComplete) {
      EXPECT_EQ(f.length, c.lengthOrStatus) << c.name;
    }
    if (c.kind == K::kRefused) {
      EXPECT_EQ(f.status, c.lengthOrStatus) << c.name;
    }
    // Arriving a byte at a time: undecided until the byte that decides, then the same answer.
    RequestFramer framer(limits);
    Framing last;
    for (size_t n = 1; n <= c.bytes.size() && last.kind == K::kIncomplete; ++n) {
      last = framer.advance(std::string_view(c.bytes).substr(0, n));
    }
    EXPECT_EQ(last.kind, f.kind) << c.name;
    EXPECT_EQ(last.length, f.length) << c.name;
    EXPECT_EQ(last.status, f.status) << c.name;
  }
}

TEST(RequestFramingTest, ChunkFramingIsBoundedByTheData) {
  RequestLimits limits{.maxBodyBytes = 1000};
  const std::string head = "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  std::string plain = head;
  std::string padded = head;
  for (int i = 0; i < 1000; ++i) {
    plain += "1\r\nx\r\n";
    padded += "1;" + std::string(1000, 'e') + "\r\nx\r\n";
  }
  plain += "0\r\n\r\n";
  padded += "0\r\n\r\n";
  // Tiny chunks are fine; a megabyte of extensions around a kilobyte of data is not.
  Framing fine = frameRequest(plain, limits);
  EXPECT_EQ(fine.kind, Framing::Kind::kComplete) << fine.message;
  EXPECT_EQ(fine.length, plain.size());
  Framing refused = frameRequest(padded, limits);
  EXPECT_EQ(refused.kind, Framing::Kind::kRefused);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(frameRequest(padded.substr(0, head.size() + 20 * 1010), limits).kind,
            Framing::Kind::kRefused);
}

// A client socket connected to the port, with a receive timeout bounding every read.
int connectTo(int port, std::chrono::milliseconds receiveTimeout = std::chrono::seconds(10)) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  timeval tv{};
  tv.tv_sec = receiveTimeout.count() / 1000;
  tv.tv_usec = (receiveTimeout.count() % 1000) * 1000;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Everything until the server closes the connection or the receive timeout passes.
std::string readToEnd(int fd) {
  std::string text;
  char buffer[4096];
  while (true) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

// The status of the first answer on the connection, or 0 when none came in time.
int statusOf(const std::string& answer) {
  if (!answer.starts_with("HTTP/1.1 ") || answer.size() < 12) return 0;
  return std::stoi(answer.substr(9, 3));
}

class ListenerTest : public ::testing::Test {
 protected:
  void start(ConnectionLimits limits) {
    server = std::make_unique<HttpListener>(limits);
    server->Get("/api/v1/health", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"status":"healthy"})", "application/json");
    });
    server->Post("/api/v1/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.body.size()), "text/plain");
    });
    auto bound = server->bind("127.0.0.1", 0);
    ASSERT_TRUE(bound.has_value());
    port = *bound;
    thread = std::thread([this] { server->serve(); });
    ASSERT_TRUE(eventually([&] { return server->serving(); }, std::chrono::seconds(10)));
  }
  void TearDown() override {
    if (server) server->shutdown();
    if (thread.joinable()) thread.join();
  }

  std::string exchange(const std::string& request) {
    int fd = connectTo(port);
    EXPECT_GE(fd, 0);
    sendAll(fd, request);
    std::string answer = readToEnd(fd);
    ::close(fd);
    return answer;
  }

  std::unique_ptr<HttpListener> server;
  std::thread thread;
  int port = 0;
};

const std::string kHealth = "GET /api/v1/health HTTP/1.1\r\nHost: localhost\r\n";

TEST_F(ListenerTest, OversizedRequestsAreRefusedBeforeTheyAreRead) {
  start({});
  // A chunked body over the limit: refused with 413 after the first 2 MiB, never read whole.
  {
    int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    sendAll(fd,
            "POST /api/v1/echo HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n");
    const std::string chunk = "100000\r\n" + std::string(0x100000, 'a') + "\r\n";
    for (int i = 0; i < 2 && sendAll(fd, chunk); ++i) {
    }
    std::string answer = readToEnd(fd);
    ::close(fd);
    EXPECT_EQ(statusOf(answer), 413) << answer.substr(0, 200);
    EXPECT_NE(answer.find("PAYLOAD_TOO_LARGE"), std::string::npos);
  }
  // Many header lines, or one huge one: 431.
  std::string manyLines = kHealth;
  for (int i = 0; i < 5000; ++i) manyLines += "X-" + std::to_string(i) + ": y\r\n";
  EXPECT_EQ(statusOf(exchange(manyLines + "\r\n")), 431);
  EXPECT_EQ(statusOf(exchange(kHealth + "X: " + std::string(100000, 'a') + "\r\n\r\n")), 431);
  // Within the limits, chunked and length-framed bodies arrive whole.
  std::string chunked = exchange(
      "POST /api/v1/echo HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n"
      "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n");
  EXPECT_EQ(statusOf(chunked), 200);
  EXPECT_TRUE(chunked.ends_with("\r\n\r\n5")) << chunked;
}

TEST_F(ListenerTest, AWholeRequestHasADeadline) {
  ConnectionLimits limits;
  limits.requestDeadline = std::chrono::milliseconds(300);
  start(limits);
  int fd = connectTo(port);
  ASSERT_GE(fd, 0);
  // One header line and then silence: answered 408 and closed, well before the 10 s bound.
  sendAll(fd, kHealth);
  std::string answer = readToEnd(fd);
  ::close(fd);
  EXPECT_EQ(statusOf(answer), 408) << answer;
  EXPECT_TRUE(eventually([&] { return server->openConnections() == 0; }, std::chrono::seconds(10)));
}

TEST_F(ListenerTest, IdleAndSlowCallersDoNotStarveOthers) {
  // Deadlines far away, so every held connection is still open when the others ask.
  ConnectionLimits limits;
  limits.idleTimeout = std::chrono::minutes(5);
  limits.requestDeadline = std::chrono::minutes(5);
  start(limits);
  // 1,000 connections that say nothing and 200 that stop in the middle of their head.
  std::vector<int> held;
  for (int i = 0; i < 1200; ++i) {
    int fd = connectTo(port);
    ASSERT_GE(fd, 0) << i;
    if (i >= 1000) sendAll(fd, kHealth + "X-Slow: 1\r\n");
    held.push_back(fd);
  }
  ASSERT_TRUE(
      eventually([&] { return server->openConnections() >= 1200; }, std::chrono::seconds(60)))
      << server->openConnections();
  // Each of these is answered, and promptly: a 3 s receive timeout bounds the wait (the
  // thread-per-connection server this replaced left them waiting until the others timed out).
  for (int i = 0; i < 5; ++i) {
    int fd = connectTo(port, std::chrono::seconds(3));
    ASSERT_GE(fd, 0);
    sendAll(fd, kHealth + "Connection: close\r\n\r\n");
    std::string answer = readToEnd(fd);
    ::close(fd);
    EXPECT_EQ(statusOf(answer), 200) << i;
  }
  for (int fd : held) ::close(fd);
}

TEST_F(ListenerTest, KeepAliveAndPipelining) {
  start({});
  int fd = connectTo(port, std::chrono::seconds(10));
  ASSERT_GE(fd, 0);
  // Two requests in one write; the second asks to close.
  sendAll(fd, kHealth + "\r\n" + kHealth + "Connection: close\r\n\r\n");
  std::string answer = readToEnd(fd);
  ::close(fd);
  size_t first = answer.find("HTTP/1.1 200");
  ASSERT_NE(first, std::string::npos) << answer;
  EXPECT_NE(answer.find("HTTP/1.1 200", first + 1), std::string::npos) << answer;
}

TEST_F(ListenerTest, CallersOfAnotherUserAreRefused) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to call as a second user (uid 65534); run the tests as root to "
                    "cover it";
  }
  start({});
  // The daemon's own user is served.
  EXPECT_EQ(statusOf(exchange(kHealth + "Connection: close\r\n\r\n")), 200);

  // A child that becomes another user calls the daemon and reports the status it got.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    int fd = connectTo(port);
    if (fd < 0) ::_exit(3);
    sendAll(fd, kHealth + "Connection: close\r\n\r\n");
    std::string answer = readToEnd(fd);
    [[maybe_unused]] ssize_t n = ::write(pipeFds[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    answer.append(buffer, static_cast<size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(statusOf(answer), 403) << answer;
  EXPECT_NE(answer.find("FORBIDDEN_USER"), std::string::npos) << answer;
}

}  // namespace
}  // namespace stashwick::daemon::testing
