// The in-process stand-in for the backend daemon that the C++ tests share: an
// HTTP server on an ephemeral 127.0.0.1 port whose replies the test scripts
// route by route, and which records every request it receives.
//
//   FakeDaemon daemon;                                   // listening once built
//   daemon.on("GET", "/api/v1/status", Reply::json({{"status", "running"}}));
//   daemon.onSequence("GET", "/api/v1/jobs/j1", {Reply::json(waiting),
//                                                Reply::json(running),
//                                                Reply::json(done)});  // last repeats
//   daemon.on("GET", "/api/v1/account", Reply::error(500, "boom"));
//   daemon.on("GET", "/api/v1/status/tor", Reply::hang());  // answers only at shutdown
//   daemon.on("*", "/api/v1/health", {200, R"({"status":"ok"})"});  // any method
//   daemon.onRaw("GET", "/api/v1/jobs/j1/progress",            // full control, e.g. a
//                [](const httplib::Request&, httplib::Response& res) {...});  // streamed body
//   ... run the program against daemon.url() ...
//   auto posts = daemon.requestsTo("POST", "/api/v1/backup/start");
//   EXPECT_EQ(posts[0].json()["paths"][0], "/home/x/docs");
//
// A route's path matches the request path exactly; a route path holding "?"
// matches the path with its query instead; the method "*" stands for any
// method without a route of its own. Requests without a route get 404
// {"error":"no fake route for <METHOD> <path>"} and are recorded like any other.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace stashwick::testkit {

struct RecordedRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int remotePort = 0;  // tells one connection from another

  // Case-insensitive header lookup.
  std::optional<std::string> header(const std::string& name) const;
  // The body parsed as JSON; a parse failure fails the calling test.
  nlohmann::json json() const;
};

struct Reply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  // Never answer; the handler is released when the fake shuts down.
  bool hangs = false;

  static Reply json(const nlohmann::json& value, int status = 200);
  static Reply text(int status, std::string body, std::string contentType = "text/plain");
  // The daemon's error form: {"error": message}.
  static Reply error(int status, const std::string& message);
  static Reply hang();
};

class FakeDaemon {
 public:
  using Handler = std::function<Reply(const RecordedRequest&)>;
  using RawHandler = std::function<void(const httplib::Request&, httplib::Response&)>;

  FakeDaemon();
  ~FakeDaemon();
  FakeDaemon(const FakeDaemon&) = delete;
  FakeDaemon& operator=(const FakeDaemon&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>", the form the program's --backend-url takes.
  std::string url() const;

  // Replaces any earlier route for the method and path.
  void on(const std::string& method, const std::string& path, Reply reply);
  // One reply per request, in order; the last one repeats.
  void onSequence(const std::string& method, const std::string& path, std::vector<Reply> replies);
  void onHandler(const std::string& method, const std::string& path, Handler handler);
  // The handler fills the server's response itself (streamed or chunked bodies).
  void onRaw(const std::string& method, const std::string& path, RawHandler handler);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requestsTo(const std::string& method, const std::string& path) const;
  size_t hits(const std::string& method, const std::string& path) const;
  // The latest request, or an empty one when none came.
  RecordedRequest last() const;

 private:
  struct Route {
    std::vector<Reply> replies;
    size_t next = 0;
    Handler handler;
    RawHandler raw;
  };

  // The reply for the request; when its route answers raw, sets `raw` instead.
  Reply dispatch(const RecordedRequest& request, RawHandler& raw);
  // The route for the request: its method before "*", its target before its path.
  Route* findRoute(const RecordedRequest& request);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::atomic<bool> listenReturned_{false};
  int port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool stopping_ = false;
  std::map<std::pair<std::string, std::string>, Route> routes_;
  std::vector<RecordedRequest> requests_;
};

// A port on 127.0.0.1 where nothing listens: bound once to find it, then
// closed, so connecting is refused.
int unusedPort();

}  // namespace stashwick::testkit
