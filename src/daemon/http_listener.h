// The daemon's connections, served by one event loop and a small pool of workers.
//
// The loop accepts every connection, checks that the caller runs as the daemon's own user,
// and reads each request into memory under the limits of request_framing.h and a deadline
// for the whole request. Only a complete request reaches a worker, which hands it to the HTTP
// library's routing (routes, guards and handlers are registered on this object as on any
// httplib::Server). Idle or slow connections therefore cost a socket and a buffer, never a
// worker, and the workers are always free for the requests that are ready.
#pragma once

#include <httplib.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "daemon/request_framing.h"

namespace stashwick::daemon {

struct ConnectionLimits {
  RequestLimits request;
  // From a request's first byte until it is complete.
  std::chrono::milliseconds requestDeadline{10'000};
  // A connection with no request under way is closed after this long.
  std::chrono::milliseconds idleTimeout{5'000};
  // Writing an answer may wait this long for the caller to read.
  std::chrono::milliseconds writeTimeout{10'000};
  size_t maxConnections = 4096;
  size_t workers = 32;
  // Callers running as another user are refused with 403.
  bool ownUserOnly = true;
  uid_t ownUser = ::geteuid();
};

class HttpListener : public httplib::Server {
 public:
  explicit HttpListener(ConnectionLimits limits);
  ~HttpListener() override;

  // Binds host:port (port 0: any free one) and returns the port.
  Result<int> bind(const std::string& host, int port);
  // Serves until stop(); returns once every worker has finished.
  void serve();
  // Safe from any thread, also before serve().
  void shutdown();
  bool serving() const { return serving_; }

  // For tests: connections open now.
  size_t openConnections() const { return open_; }

 private:
  struct Connection;
  struct Ready {
    int fd;
    std::string request;   // exactly one request
    std::string leftover;  // bytes of the next one, already read
  };

  void acceptAll();
  void readFrom(Connection& conn);
  void checkFraming(Connection& conn);
  void refuse(Connection& conn, int status, const std::string& code, const std::string& message);
  void closeConnection(int fd);
  void workerLoop();
  void handle(Ready ready);
  void adoptReturned();

  ConnectionLimits limits_;
  int listenFd_ = -1;
  int epollFd_ = -1;
  int wakeFd_ = -1;
  std::map<int, std::unique_ptr<Connection>> connections_;  // loop thread only
  std::atomic<size_t> open_{0};
  std::atomic<bool> serving_{false};
  std::atomic<bool> stopping_{false};

  std::mutex mutex_;
  std::condition_variable workAvailable_;
  std::deque<Ready> work_;                             // to the workers
  std::vector<std::pair<int, std::string>> returned_;  // kept-alive connections back to the loop
  std::vector<std::thread> workers_;
};

}  // namespace stashwick::daemon
