// In-process stand-ins for the daemon: an HTTP server on an ephemeral
// loopback port, and a bare socket for replies no HTTP server would send.
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace stashwick::testing {

// What the fake daemon saw of one request.
struct SeenRequest {
  std::string method;
  std::string path;  // with the query
  std::string body;
  httplib::Headers headers;
  int remotePort = 0;

  bool has(const std::string& name) const { return headers.count(name) > 0; }
  std::string get(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class FakeDaemon {
 public:
  FakeDaemon() {
    server_.set_keep_alive_max_count(1000);
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The socket already listens, so requests queue up until the loop runs.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~FakeDaemon() {
    server_.stop();
    thread_.join();
  }

  httplib::Server& server() { return server_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

  // Answers every method on `path` with a fixed reply and records the request.
  void reply(const std::string& path, int status, const std::string& body,
             const std::string& contentType = "application/json") {
    auto handler = [this, status, body, contentType](const httplib::Request& req,
                                                     httplib::Response& res) {
      record(req);
      res.status = status;
      res.set_content(body, contentType.c_str());
    };
    server_.Get(path, handler);
    server_.Post(path, handler);
    server_.Put(path, handler);
    server_.Delete(path, handler);
  }

  void record(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    SeenRequest seen{req.method, req.target, req.body, req.headers, req.remote_port};
    seen_.push_back(std::move(seen));
  }

  std::vector<SeenRequest> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  SeenRequest last() {
    std::lock_guard lock(mutex_);
    return seen_.empty() ? SeenRequest{} : seen_.back();
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<SeenRequest> seen_;
};

// A port nothing listens on: bound, then closed again.
inline int closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// A listening socket whose connections get `respond(fd)` after the request
// head has been read. Without a responder, connections are never accepted:
// the peer connects (the kernel queues it) and then hears nothing.
class RawServer {
 public:
  using Responder = std::function<void(int fd)>;

  explicit RawServer(Responder respond = nullptr) : respond_(std::move(respond)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (respond_) thread_ = std::thread([this] { serve(); });
  }

  ~RawServer() {
    stopping_ = true;
    ::shutdown(listen_, SHUT_RDWR);
    {
      std::lock_guard lock(mutex_);
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    release();
    if (thread_.joinable()) thread_.join();
    ::close(listen_);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Lets a responder that waits in hold() go on.
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }
  // For responders: blocks until release() or the server's end.
  void hold() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return released_; });
  }
  // Blocks until a request head has arrived.
  void awaitRequest() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return requests_ > 0; });
  }

  static void send(int fd, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
      ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

 private:
  void serve() {
    while (!stopping_) {
      int fd = ::accept(listen_, nullptr, nullptr);
      if (fd < 0) return;
      {
        std::lock_guard lock(mutex_);
        open_.push_back(fd);
      }
      std::string head;
      char buffer[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<size_t>(n));
      }
      {
        std::lock_guard lock(mutex_);
        ++requests_;
        cv_.notify_all();
      }
      respond_(fd);
      std::lock_guard lock(mutex_);
      std::erase(open_, fd);
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    }
  }

  Responder respond_;
  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
  bool released_ = false;
  int requests_ = 0;
  std::vector<int> open_;
};

}  // namespace stashwick::testing
