#include "support/fake_daemon.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace stashwick::testkit {
namespace {

// The casts to unsigned char are needed because std::tolower is undefined for negative char
// values.
bool iequals(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Binding to port 0 lets the kernel choose a free port, which getsockname reads back. The socket
// is never put into listening state, and the caller must close the returned descriptor.
int boundLoopbackSocket(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    throw std::runtime_error("bind failed");
  }
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

RecordedRequest recordOf(const httplib::Request& req) {
  RecordedRequest recorded;
  recorded.method = req.method;
  recorded.path = req.path;
  recorded.target = req.target;
  // Headers keep the order and case httplib gives them.
  for (const auto& [key, value] : req.headers) {
    // httplib adds these itself; they were not sent by the client.
    if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" ||
        key == "LOCAL_PORT") {
      continue;
    }
    recorded.headers.emplace_back(key, value);
  }
  recorded.body = req.body;
  recorded.remotePort = req.remote_port;
  return recorded;
}

}  // namespace

// Returns the first header whose name matches, or nullopt when there is none.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

nlohmann::json RecordedRequest::json() const {
  try {
    // dump() is compact, so for example a waiting status becomes {"status":"waiting"}.
    return nlohmann::json::parse(body);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "request body of " << method << " " << target << " is not JSON: " << e.what()
                  << "\nbody: " << body;
    // The failure is non-fatal. A null value lets the caller keep running so the test reports
    // every failure.
    return nullptr;
  }
}

Reply Reply::json(const nlohmann::json& value, int status) {
  Reply reply;
  reply.status = status;
  reply.body = value.dump();
  return reply;
}

Reply Reply::text(int status, std::string body, std::string contentType) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.contentType = std::move(contentType);
  return reply;
}

Reply Reply::error(int status, const std::string& message) {
  // For example, error(404, "x") gives the body {"error":"x"} with the default JSON content type.
  return json({{"error", message}}, status);
}

Reply Reply::hang() {
  Reply reply;
  // Status and body are left at their defaults because the handler never sends them.
  reply.hangs = true;
  return reply;
}

FakeDaemon::FakeDaemon() : server_(std::make_unique<httplib::Server>()) {
  // Recording and route lookup both happen in dispatch. A raw route takes over the response
  // entirely. A hanging reply waits on released_, which gives up mutex_ while blocked, so other
  // requests are still served. It ends with 503 once the destructor sets stopping_.
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    RawHandler raw;
    Reply reply = dispatch(recordOf(req), raw);
    if (raw) {
      raw(req, res);
      return;
    }
    if (reply.hangs) {
      std::unique_lock lock(mutex_);
      released_.wait(lock, [this] { return stopping_; });
      res.status = 503;
      return;
    }
    res.status = reply.status;
    for (const auto& [key, value] : reply.headers) res.set_header(key, value);
    res.set_content(reply.body, reply.contentType);
  };
  // The pattern matches every path, so httplib routes nothing itself and all matching is done by
  // findRoute.
  const std::string any = ".*";
  server_->Get(any, handle);
  server_->Post(any, handle);
  server_->Put(any, handle);
  server_->Patch(any, handle);
  server_->Delete(any, handle);
  server_->Options(any, handle);

  // One connection may carry all of a test's requests (the client keeps it alive).
  server_->set_keep_alive_max_count(1000);
  // The port is bound before the thread starts. Connections made right after construction are
  // therefore queued by the kernel rather than refused.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake daemon could not bind 127.0.0.1");
  thread_ = std::thread([this] {
    server_->listen_after_bind();
    // This is set if the listen loop ends or fails early, so the destructor's wait below cannot
    // spin forever.
    listenReturned_ = true;
  });
}

FakeDaemon::~FakeDaemon() {
  {
    // Hanging handlers are released before the server stops, so none is left blocked holding its
    // connection.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  released_.notify_all();
  // stop() is a no-op until the listen loop runs; connections made before
  // that were queued by the kernel, so waiting for it is brief.
  while (!server_->is_running() && !listenReturned_) std::this_thread::yield();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeDaemon::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeDaemon::on(const std::string& method, const std::string& path, Reply reply) {
  // A single reply is a one-element sequence, so it repeats for every request.
  onSequence(method, path, {std::move(reply)});
}

void FakeDaemon::onSequence(const std::string& method, const std::string& path,
                            std::vector<Reply> replies) {
  std::lock_guard lock(mutex_);
  // Re-registering a route resets its position in the sequence to the first reply.
  routes_[{method, path}] = Route{std::move(replies), 0, nullptr};
}

void FakeDaemon::onHandler(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  // Each registration clears the other two kinds of answer, because dispatch checks raw, then
  // handler, then replies.
  routes_[{method, path}] = Route{{}, 0, std::move(handler), nullptr};
}

void FakeDaemon::onRaw(const std::string& method, const std::string& path, RawHandler handler) {
  std::lock_guard lock(mutex_);
  routes_[{method, path}] = Route{{}, 0, nullptr, std::move(handler)};
}

FakeDaemon::Route* FakeDaemon::findRoute(const RecordedRequest& request) {
  // The caller holds mutex_. For example, GET /api/v1/stream?from=2 tries (GET, with query), (GET,
  // path only), ("*", with query), then ("*", path only). When a request has no query, its target
  // equals its path and the second lookup repeats the first.
  for (const std::string& method : {request.method, std::string("*")}) {
    for (const std::string& path : {request.target, request.path}) {
      auto it = routes_.find({method, path});
      if (it != routes_.end()) return &it->second;
    }
  }
  return nullptr;
}

Reply FakeDaemon::dispatch(const RecordedRequest& request, RawHandler& raw) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // The request is recorded before lookup, so unmatched requests also count in hits() and
    // requests().
    requests_.push_back(request);
    Route* route = findRoute(request);
    if (route == nullptr) {
      // The message names the path without its query.
      return Reply::error(404, "no fake route for " + request.method + " " + request.path);
    }
    if (route->raw) {
      raw = route->raw;
      // The empty reply is ignored because the caller sees raw set.
      return {};
    }
    if (!route->handler) {
      // With two replies, requests get index 0, then 1, then 1 again. next keeps growing, while
      // min() clamps the index to the last reply.
      const Reply& reply = route->replies.at(std::min(route->next, route->replies.size() - 1));
      ++route->next;
      return reply;
    }
    // The handler is copied so it can run after the lock is released.
    handler = route->handler;
  }
  // Outside the lock, so a handler may look at the recorded requests.
  return handler(request);
}

std::vector<RecordedRequest> FakeDaemon::requests() const {
  std::lock_guard lock(mutex_);
  // This is a snapshot: requests arriving later do not change the returned vector.
  return requests_;
}

std::vector<RecordedRequest> FakeDaemon::requestsTo(const std::string& method,
                                                    const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> matching;
  for (const auto& r : requests_) {
    // A query-bearing target or a bare path both match. The method must match exactly, and "*" is
    // not a wildcard here.
    if (r.method == method && (r.path == path || r.target == path)) matching.push_back(r);
  }
  return matching;
}

size_t FakeDaemon::hits(const std::string& method, const std::string& path) const {
  return requestsTo(method, path).size();
}

RecordedRequest FakeDaemon::last() const {
  std::lock_guard lock(mutex_);
  // With no requests it returns a default record, whose method is the empty string.
  return requests_.empty() ? RecordedRequest{} : requests_.back();
}

int unusedPort() {
  int port = 0;
  int fd = boundLoopbackSocket(port);
  // Closing the socket before returning leaves nothing bound or listening on the port.
  close(fd);
  return port;
}

}  // namespace stashwick::testkit
