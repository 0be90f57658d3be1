// The daemon's HTTP/JSON interface under /api/v1 on a loopback address. The guards
// (http_guards.h) run before routing; the routes of each area are in routes_*.cc.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "base/error.h"
#include "daemon/backend.h"
#include "daemon/http_event_stream.h"
#include "daemon/http_guards.h"
#include "daemon/options.h"

namespace httplib {
class Server;
}

namespace stashwick::daemon {

class Router;

// What every request meets on the way to its route: the guards (http_guards.h) before routing,
// the daemon's answers for what the HTTP library refuses, 500 for an exception, and the request
// log. `router` answers unknown paths and methods.
void installRequestHooks(httplib::Server& server, const Router& router);

class HttpListener;

struct ServerOptions {
  ListenAddress listen;
  size_t maxBodyBytes = 1 << 20;
  int maxEventStreams = 16;
  // Callers running as another user are refused (403 FORBIDDEN_USER).
  bool ownUserOnly = true;
};

class HttpServer {
 public:
  HttpServer(Backend& backend, ServerOptions options);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds the address and serves on a thread of its own. Returns the port bound.
  Result<int> start();
  // Stops accepting, ends open streams and waits for the serving thread.
  void stop();
  int port() const { return port_; }

 private:
  void configure();
  void installHooks();
  void routes();

  Backend& backend_;
  ServerOptions options_;
  std::unique_ptr<HttpListener> server_;
  std::unique_ptr<Router> router_;
  StreamGate streams_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> listenEnded_{false};
};

}  // namespace stashwick::daemon
