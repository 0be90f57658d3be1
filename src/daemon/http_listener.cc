/*
 * Serves HTTP with one thread running an epoll loop and a pool of worker threads. The loop accepts
 * connections and reads into per-connection buffers until RequestFramer reports a complete
 * request, then drops the descriptor from epoll and queues it in work_. A worker answers it with
 * httplib's process_request over a BufferedStream, then closes it or puts it, with any pipelined
 * leftover, in returned_ and writes the eventfd so the loop adopts it again. work_ and returned_
 * are shared with workers under mutex_. Per-connection deadlines set epoll_wait's timeout and
 * drive the 408 and close sweep.
 */
#include "daemon/http_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "api/json.h"
#include "api/records.h"
#include "daemon/log.h"
#include "daemon/peer_user.h"

namespace stashwick::daemon {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kReadChunk = 64 * 1024;
// After an error answer, the rest of what the caller sends is read and dropped this long, so
// the answer is not lost to a reset.
constexpr auto kDrainTime = std::chrono::milliseconds(1000);

// Reason phrases for the statuses the listener sends itself; any other status gets the generic
// "Error".
const char* reason(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 503:
      return "Service Unavailable";
    default:
      return "Error";
  }
}

// A complete HTTP/1.1 reply with a JSON ErrorReply body; Connection: close matches refuse(), which
// half-closes the socket after sending it.
std::string errorAnswer(int status, const std::string& code, const std::string& message) {
  api::ErrorReply reply;
  reply.error = message;
  reply.code = code;
  std::string body = api::dumpJson(api::Json(reply));
  return "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
         "\r\nContent-Type: application/json\r\nCache-Control: no-store\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// For families other than IPv4 and IPv6, ip becomes empty and port is left unchanged.
void addressOf(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    port = ntohs(in.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    port = ntohs(in6.sin6_port);
  }
  ip = text;
}

// One complete request held in memory, answered on the connection's socket.
class BufferedStream : public httplib::Stream {
 public:
  // request is a view into Ready::request, which must outlive the stream; handle() keeps both
  // alive together.
  BufferedStream(int fd, std::string_view request, std::chrono::milliseconds writeTimeout)
      : fd_(fd), request_(request), writeTimeout_(writeTimeout) {}

  bool is_readable() const override { return offset_ < request_.size(); }

  // Waits up to writeTimeout; POLLIN is watched too, so a caller that hung up is noticed before
  // anything is written.
  bool is_writable() const override {
    pollfd p{fd_, POLLOUT | POLLIN, 0};
    int n;
    do {
      n = ::poll(&p, 1, static_cast<int>(writeTimeout_.count()));
    } while (n < 0 && errno == EINTR);
    if (n <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
    if (p.revents & POLLIN) {
      // Readable while answering: the caller closed its end (or pipelines; both end a stream).
      char byte;
      // A peek returning 0 is end-of-file; peeked data stays unread.
      if (::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return false;
    }
    return (p.revents & POLLOUT) != 0;
  }

  // Hands out the buffered request in pieces and returns 0 once all of it was read.
  ssize_t read(char* ptr, size_t size) override {
    size_t n = std::min(size, request_.size() - offset_);
    std::memcpy(ptr, request_.data() + offset_, n);
    offset_ += n;
    return static_cast<ssize_t>(n);
  }

  // The socket is non-blocking, so a full send buffer gives EAGAIN and the loop waits up to
  // writeTimeout for room; a timeout, error or hangup returns -1. MSG_NOSIGNAL keeps a closed peer
  // from raising SIGPIPE.
  ssize_t write(const char* ptr, size_t size) override {
    size_t done = 0;
    while (done < size) {
      ssize_t n = ::send(fd_, ptr + done, size - done, MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd p{fd_, POLLOUT, 0};
        int ready = ::poll(&p, 1, static_cast<int>(writeTimeout_.count()));
        if (ready > 0 && !(p.revents & (POLLERR | POLLHUP | POLLNVAL))) continue;
        if (ready < 0 && errno == EINTR) continue;
      }
      return -1;
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      addressOf(address, ip, port);
    }
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      addressOf(address, ip, port);
    }
  }

  socket_t socket() const override { return fd_; }

 private:
  int fd_;
  std::string_view request_;
  size_t offset_ = 0;
  std::chrono::milliseconds writeTimeout_;
};

}  // namespace

// A connection while the loop owns it; deadline is whichever limit applies now: idle, request or
// drain.
struct HttpListener::Connection {
  int fd = -1;
  std::string buffer;
  RequestFramer framer;  // where the request in `buffer` stands, so far
  Clock::time_point deadline;
  bool draining = false;  // answered with an error; reading until the caller stops
};

// svr_sock_ is the library's listening-socket field; it stays invalid until bind() succeeds.
HttpListener::HttpListener(ConnectionLimits limits) : limits_(limits) {
  svr_sock_ = INVALID_SOCKET;
}

// Workers are joined before the remaining descriptors are closed.
HttpListener::~HttpListener() {
  shutdown();
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  for (auto& [fd, conn] : connections_) ::close(fd);
  if (listenFd_ >= 0) ::close(listenFd_);
  if (epollFd_ >= 0) ::close(epollFd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

// Tries the addresses getaddrinfo returns in order and keeps the first that binds and listens,
// reporting the last errno otherwise. Returns the port actually bound, which differs from `port`
// when it is 0.
Result<int> HttpListener::bind(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    return fail(std::string(::gai_strerror(rc)));
  }
  int lastErrno = EADDRNOTAVAIL;
  for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    int fd =
        ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) {
      lastErrno = errno;
      continue;
    }
    // A quick rebind after a restart, but never a second daemon on the same port.
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
      lastErrno = errno;
      ::close(fd);
      continue;
    }
    listenFd_ = fd;
    break;
  }
  ::freeaddrinfo(found);
  if (listenFd_ < 0) return fail(std::string(std::strerror(lastErrno)));
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &length);
  std::string ip;
  int boundPort = 0;
  addressOf(bound, ip, boundPort);

  // The listening socket and the eventfd are both EPOLLIN sources; serve() tells them apart from
  // connections by data.fd.
  epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = listenFd_;
  ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &ev);
  ev.data.fd = wakeFd_;
  ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &ev);
  svr_sock_ = listenFd_;
  return boundPort;
}

// Only signals: it sets the flags, writes the eventfd to end epoll_wait and wakes waiting workers;
// serve() does the teardown.
void HttpListener::shutdown() {
  stopping_ = true;
  // The library's streaming loops end when they see the listening socket gone.
  svr_sock_ = INVALID_SOCKET;
  if (wakeFd_ >= 0) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
  }
  workAvailable_.notify_all();
}

void HttpListener::serve() {
  if (listenFd_ < 0) return;
  serving_ = true;
  // At least one worker is started even when limits_.workers is 0.
  for (size_t i = 0; i < std::max<size_t>(limits_.workers, 1); ++i) {
    workers_.emplace_back([this] { workerLoop(); });
  }
  std::vector<epoll_event> events(256);
  while (!stopping_) {
    // The nearest deadline decides how long to wait.
    Clock::time_point now = Clock::now();
    // With no connection the wait is at most 60 seconds; a deadline 250.3 ms away gives 251 ms,
    // rounded up so the loop does not wake just before it.
    Clock::time_point next = now + std::chrono::seconds(60);
    for (const auto& [fd, conn] : connections_) next = std::min(next, conn->deadline);
    int timeout = static_cast<int>(
        std::chrono::ceil<std::chrono::milliseconds>(std::max(next - now, Clock::duration(0)))
            .count());
    int n = ::epoll_wait(epollFd_, events.data(), static_cast<int>(events.size()), timeout);
    // On EINTR n is negative, so no event is handled and the deadlines are checked.
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < n && !stopping_; ++i) {
      int fd = events[static_cast<size_t>(i)].data.fd;
      if (fd == listenFd_) {
        acceptAll();
      } else if (fd == wakeFd_) {
        uint64_t count;
        [[maybe_unused]] ssize_t r = ::read(wakeFd_, &count, sizeof count);
        // Reading resets the eventfd counter; then the connections workers gave back are
        // registered again.
        adoptReturned();
      } else if (auto it = connections_.find(fd); it != connections_.end()) {
        readFrom(*it->second);
      }
    }
    now = Clock::now();
    std::vector<int> expired;
    for (const auto& [fd, conn] : connections_) {
      if (conn->deadline <= now) expired.push_back(fd);
    }
    for (int fd : expired) {
      // An expired connection holding part of a request gets 408; an idle or draining one is
      // closed without an answer.
      Connection& conn = *connections_[fd];
      if (!conn.draining && !conn.buffer.empty()) {
        refuse(conn, 408, "REQUEST_TIMEOUT", "request not completed in time");
        closeConnection(fd);  // no drain: the caller is too slow to wait for
      } else {
        closeConnection(fd);
      }
    }
  }
  // Workers are stopped and joined before the queued and returned descriptors are closed, so none
  // is closed while a worker holds it.
  stopping_ = true;
  svr_sock_ = INVALID_SOCKET;
  workAvailable_.notify_all();
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  workers_.clear();
  std::vector<int> fds;
  for (const auto& [fd, conn] : connections_) fds.push_back(fd);
  for (int fd : fds) closeConnection(fd);
  {
    std::lock_guard lock(mutex_);
    for (auto& ready : work_) ::close(ready.fd);
    work_.clear();
    for (auto& [fd, leftover] : returned_) ::close(fd);
    returned_.clear();
  }
  ::close(listenFd_);
  listenFd_ = -1;
  serving_ = false;
}

// The listening socket is non-blocking, so accept4 repeats until EAGAIN and takes every pending
// connection per wakeup.
void HttpListener::acceptAll() {
  while (true) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &length,
                       SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // EAGAIN, or out of descriptors: the next round tries again
    }
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    auto conn = std::make_unique<Connection>();
    conn->fd = fd;
    conn->framer = RequestFramer(limits_.request);
    conn->deadline = Clock::now() + limits_.idleTimeout;
    Connection& c = *conn;
    // The connection is registered and counted before the checks, so a refused one is drained and
    // then closed by the deadline sweep.
    connections_[fd] = std::move(conn);
    ++open_;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.fd = fd;
    ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev);

    // open_ counts this connection too, so with maxConnections 10 the eleventh open connection is
    // refused; draining ones still count until closed.
    if (open_ > limits_.maxConnections) {
      refuse(c, 503, "TOO_MANY_CONNECTIONS", "too many open connections");
      continue;
    }
    if (limits_.ownUserOnly) {
      std::optional<uid_t> uid = peerUid(fd);
      // A peer whose uid cannot be found is refused like one of another user.
      if (!uid || *uid != limits_.ownUser) {
        logLine(uid ? "refused a connection from user " + std::to_string(*uid)
                    : std::string("refused a connection whose user could not be found"));
        refuse(c, 403, "FORBIDDEN_USER",
               "request refused: this daemon answers only its own user (uid " +
                   std::to_string(limits_.ownUser) + ")");
      }
    }
  }
}

// Half-closing the write side ends the answer for the caller, while readFrom keeps discarding its
// input until the drain deadline.
void HttpListener::refuse(Connection& conn, int status, const std::string& code,
                          const std::string& message) {
  std::string answer = errorAnswer(status, code, message);
  // Best effort: an answer this small fits the socket's buffer.
  [[maybe_unused]] ssize_t n = ::send(conn.fd, answer.data(), answer.size(), MSG_NOSIGNAL);
  ::shutdown(conn.fd, SHUT_WR);
  conn.draining = true;
  conn.buffer.clear();
  conn.buffer.shrink_to_fit();
  conn.deadline = Clock::now() + kDrainTime;
}

void HttpListener::closeConnection(int fd) {
  ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
  ::close(fd);
  // open_ drops only when the descriptor was still tracked, so a second close does not miscount.
  if (connections_.erase(fd) > 0) --open_;
}

// Reads until EAGAIN; the first byte of a request replaces the idle deadline with the request
// deadline, and end-of-file or a hard error closes the connection.
void HttpListener::readFrom(Connection& conn) {
  char chunk[kReadChunk];
  const int fd = conn.fd;
  while (true) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n > 0) {
      // While draining, input is read only to be dropped.
      if (conn.draining) continue;
      if (conn.buffer.empty()) conn.deadline = Clock::now() + limits_.requestDeadline;
      conn.buffer.append(chunk, static_cast<size_t>(n));
      checkFraming(conn);
      // checkFraming may have erased conn, so it must not be touched after a complete request.
      if (connections_.find(fd) == connections_.end()) return;  // handed to a worker
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    closeConnection(fd);  // closed by the caller, or broken
    return;
  }
}

void HttpListener::checkFraming(Connection& conn) {
  // Called after every append; only kComplete gives the request's length.
  Framing framing = conn.framer.advance(conn.buffer);
  switch (framing.kind) {
    case Framing::Kind::kIncomplete:
      return;
    case Framing::Kind::kRefused:
      logLine("refused a request: " + std::to_string(framing.status) + " " + framing.message);
      refuse(conn, framing.status, framing.code, framing.message);
      return;
    case Framing::Kind::kComplete:
      break;
  }
  // Bytes past framing.length belong to a pipelined next request and travel with the descriptor as
  // leftover.
  Ready ready{conn.fd, conn.buffer.substr(0, framing.length), conn.buffer.substr(framing.length)};
  ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, conn.fd, nullptr);
  connections_.erase(conn.fd);  // the descriptor now belongs to the request
  {
    std::lock_guard lock(mutex_);
    work_.push_back(std::move(ready));
  }
  workAvailable_.notify_one();
}

// Workers return as soon as stopping_ is set, even with work queued; serve() closes whatever is
// left in work_.
void HttpListener::workerLoop() {
  while (true) {
    Ready ready;
    {
      std::unique_lock lock(mutex_);
      workAvailable_.wait(lock, [this] { return stopping_ || !work_.empty(); });
      if (stopping_) return;
      ready = std::move(work_.front());
      work_.pop_front();
    }
    handle(std::move(ready));
  }
}

// The connection goes back to the loop only when the answer was written, the library did not close
// it and the listener is not stopping; otherwise it is closed and uncounted here.
void HttpListener::handle(Ready ready) {
  BufferedStream stream(ready.fd, ready.request, limits_.writeTimeout);
  bool closed = false;
  bool written = process_request(stream, stopping_, closed, nullptr);
  if (!written || closed || stopping_) {
    ::close(ready.fd);
    --open_;
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // The leftover goes with the descriptor so adoptReturned can frame it without waiting for more
    // input.
    returned_.emplace_back(ready.fd, std::move(ready.leftover));
  }
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

// Swapping under the mutex keeps the lock short. Each descriptor gets a new Connection and framer,
// the idle timeout when nothing is buffered, else the request deadline, and buffered bytes are
// framed at once because epoll will not report them.
void HttpListener::adoptReturned() {
  std::vector<std::pair<int, std::string>> returned;
  {
    std::lock_guard lock(mutex_);
    returned.swap(returned_);
  }
  for (auto& [fd, leftover] : returned) {
    auto conn = std::make_unique<Connection>();
    conn->fd = fd;
    conn->buffer = std::move(leftover);
    conn->framer = RequestFramer(limits_.request);
    conn->deadline =
        Clock::now() + (conn->buffer.empty() ? limits_.idleTimeout : limits_.requestDeadline);
    Connection& c = *conn;
    connections_[fd] = std::move(conn);
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.fd = fd;
    ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev);
    if (!c.buffer.empty()) checkFraming(c);
  }
}

}  // namespace stashwick::daemon
