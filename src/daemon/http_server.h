// The daemon's HTTP/JSON interface under /api/v1 on a loopback address, guarded as a local
// service without a login must be: only loopback host names, only the desktop's origins, JSON
// bodies only.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "base/error.h"
#include "daemon/backend.h"
#include "daemon/options.h"

namespace httplib {
class Server;
}

namespace stashwick::daemon {

// Pages of these origins may call the API from a browser engine: the desktop shell's own
// scheme and the development server.
inline constexpr const char* kAllowedOrigins[] = {"stashwick://localhost",
                                                  "https://localhost:1212"};

struct ServerOptions {
  ListenAddress listen;
  size_t maxBodyBytes = 1 << 20;
  int maxEventStreams = 16;
};

// Whether a Host header names the loopback host: 127.0.0.1, localhost or [::1], with or
// without a port. Anything else may be a DNS-rebinding page.
bool isLoopbackHostHeader(std::string_view host);
bool isAllowedOrigin(std::string_view origin);
// "application/json", with or without parameters such as "; charset=utf-8".
bool isJsonContentType(std::string_view contentType);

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
  void routes();

  Backend& backend_;
  ServerOptions options_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  int listenSocket_ = -1;
  std::atomic<int> openStreams_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> listenEnded_{false};
};

}  // namespace stashwick::daemon
