/*
 * Builds the daemon in-process for tests: a Backend opened from `options` and an HttpServer bound
 * to a port the system picks, over directories under a per-test temporary home. SetUp fills those
 * directories and calls start. start first calls stop, so a test can change `options` and start
 * again on the same data. Every request helper makes a new httplib client on `port` and goes
 * through send. toReply turns a failed or successful result into a Reply, and the polling helpers
 * build on eventually.
 */
#include "daemon_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "sys/executable.h"

namespace stashwick::daemon::testing {

// Parent directories are made first, so a test can write a nested path in one call; an existing
// file is truncated.
void writeFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// A file that cannot be opened yields an empty string rather than an error, so callers can poll
// for a file that does not exist yet.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

// An empty result is what SKIP_WITHOUT_RESTIC tests for.
std::string resticPath() {
  auto found = sys::findExecutableInPath("restic");
  return found ? *found : std::string();
}

// Parsing with exceptions off means a body that is not JSON gives nlohmann's discarded value
// instead of throwing here.
Json Reply::json() const {
  Json j = Json::parse(body, nullptr, false);
  return j;
}

// An absent header and an empty one both come back as the empty string.
std::string Reply::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

void DaemonFixture::SetUp() {
  // As in the daemon's main: a client that hangs up must not end the process.
  ::signal(SIGPIPE, SIG_IGN);
  // Each test gets its own config, data and cache trees under `home`, so state written by one test
  // never reaches another.
  options.locations.configDir = home / "config/stashwick";
  options.locations.dataDir = home / "data/stashwick";
  options.locations.cacheDir = home / "cache/stashwick";
  options.version = "9.9.9";
  start();
}

void DaemonFixture::TearDown() { stop(); }

void DaemonFixture::start() {
  // Stopping first makes start usable as a restart after `options` change; stop does nothing when
  // nothing runs.
  stop();
  backend = std::make_unique<Backend>(options);
  auto opened = backend->open();
  // An ASSERT failure here returns only from start, leaving `server` null for the rest of the
  // test.
  ASSERT_TRUE(opened) << opened.error().message();
  ServerOptions serverOptions;
  // Port 0 lets the system choose a free port, which start returns and which is kept in `port` for
  // every request.
  serverOptions.listen.port = 0;
  server = std::make_unique<HttpServer>(*backend, serverOptions);
  auto bound = server->start();
  ASSERT_TRUE(bound) << bound.error().message();
  port = *bound;
}

// Each pointer is checked before use and then reset, so repeated calls, or a call before any
// start, do nothing.
void DaemonFixture::stop() {
  if (backend) backend->close();
  if (server) server->stop();
  server.reset();
  backend.reset();
}

namespace {
Reply toReply(const httplib::Result& result) {
  Reply reply;
  if (!result) {
    // A transport failure gets status -1, which no HTTP reply has, and the error text goes in the
    // body so assertions print why.
    reply.status = -1;
    reply.body = httplib::to_string(result.error());
    return reply;
  }
  reply.status = result->status;
  reply.body = result->body;
  reply.headers = result->headers;
  return reply;
}
}  // namespace

Reply DaemonFixture::send(const std::string& method, const std::string& path,
                          const httplib::Headers& headers, const std::string& body,
                          const std::string& contentType) {
  httplib::Client client("127.0.0.1", port);
  // A 120 s read timeout bounds requests that wait on a backup or restore.
  client.set_read_timeout(120, 0);
  httplib::Request req;
  req.method = method;
  req.path = path;
  req.headers = headers;
  req.body = body;
  // No Content-Type header is sent when none is given.
  if (!contentType.empty()) req.set_header("Content-Type", contentType);
  return toReply(client.send(req));
}

Reply DaemonFixture::get(const std::string& path, const httplib::Headers& headers) {
  return send("GET", path, headers);
}

Reply DaemonFixture::post(const std::string& path, const std::string& body,
                          const httplib::Headers& headers) {
  // An empty body is sent without a Content-Type.
  return send("POST", path, headers, body, body.empty() ? "" : "application/json");
}

Reply DaemonFixture::put(const std::string& path, const std::string& body) {
  return send("PUT", path, {}, body, "application/json");
}

Reply DaemonFixture::del(const std::string& path, const std::string& body) {
  return send("DELETE", path, {}, body, body.empty() ? "" : "application/json");
}

std::string rawExchange(int port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return {};
  }
  // Every read waits at most 30 s, so a server that never closes still ends the loop.
  timeval timeout{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply;
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return reply;
}

Json DaemonFixture::registerAccount() {
  // An empty server address is sent; a non-200 reply fails the expectation but still returns its
  // parsed body.
  Reply r = post("/api/v1/account/register", R"({"server_address":""})");
  EXPECT_EQ(r.status, 200) << r.body;
  return r.json();
}

Json DaemonFixture::waitForJob(const std::string& id) {
  Json job;
  // Replies other than 200 keep the wait going, and only completed, failed or cancelled end it.
  bool ended = eventually([&] {
    Reply r = get("/api/v1/jobs/" + id);
    if (r.status != 200) return false;
    job = r.json();
    std::string status = job.value("status", "");
    return status == "completed" || status == "failed" || status == "cancelled";
  });
  // On timeout the last job seen is still returned, so callers' own checks report its state.
  EXPECT_TRUE(ended) << "job " << id << " did not end: " << job.dump();
  return job;
}

}  // namespace stashwick::daemon::testing
