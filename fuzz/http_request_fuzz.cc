// The daemon's request reading, from the bytes of a connection to the route.
//  - Framing: however the bytes are cut into reads, the first request is decided (complete,
//    with its length, or refused, with its status) the same way as when read at once, and a
//    request still undecided never holds more bytes than the limits allow.
//  - A complete request goes through the daemon's hooks (guards, error answers) and the HTTP
//    library as a worker runs it: the answer is a well-formed HTTP response, a route runs only
//    for a loopback Host and an allowed Origin (or none), a CORS grant names only an allowed
//    origin, and a POST route gets exactly the body the framing delimited.
#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/records.h"
#include "daemon/http_guards.h"
#include "daemon/http_reply.h"
#include "daemon/http_router.h"
#include "daemon/http_server.h"
#include "daemon/log.h"
#include "daemon/request_framing.h"
#include "fuzz_check.h"

namespace {

using namespace stashwick::daemon;
using Kind = Framing::Kind;

// Small limits let short inputs reach every limit; the daemon's own are the other choice.
const RequestLimits kSmall{.maxHeadBytes = 200, .maxHeaderCount = 4, .maxBodyBytes = 64};
const RequestLimits kDaemon{};

// One request in memory; the answer is collected.
class MemoryStream : public httplib::Stream {
 public:
  explicit MemoryStream(std::string_view request) : request_(request) {}
  bool is_readable() const override { return offset_ < request_.size(); }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    size_t n = std::min(size, request_.size() - offset_);
    std::copy_n(request_.data() + offset_, n, ptr);
    offset_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    written.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 40000;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 62774;
  }
  socket_t socket() const override { return INVALID_SOCKET; }

  std::string written;

 private:
  std::string_view request_;
  size_t offset_ = 0;
};

// The daemon's hooks and router on the HTTP library's server, with a route of each kind.
class Server : public httplib::Server {
 public:
  explicit Server(const RequestLimits& limits) : router_(*this) {
    installRequestHooks(*this, router_);
    set_payload_max_length(limits.maxBodyBytes);
    router_.add("GET", "/status", [this](const httplib::Request& req, httplib::Response& res) {
      routed(req);
      sendJson(res, 200, stashwick::api::Json::object());
    });
    router_.add("POST", "/paths", [this](const httplib::Request& req, httplib::Response& res) {
      routed(req);
      if (auto body = readBody<stashwick::api::PathAddRequest>(req, res, true)) {
        sendJson(res, 201, stashwick::api::Json(*body));
      }
    });
  }

  // Runs one complete request as a worker does; the answer and the body a route saw.
  std::string serve(std::string_view request, std::optional<std::string>& routedBody,
                    std::string& routedMethod) {
    body_.reset();
    MemoryStream stream(request);
    bool closed = false;
    process_request(stream, false, closed, nullptr);
    routedBody = body_;
    routedMethod = method_;
    return stream.written;
  }

 private:
  void routed(const httplib::Request& req) {
    FUZZ_CHECK(isLoopbackHostHeader(req.get_header_value("Host")), req.get_header_value("Host"));
    FUZZ_CHECK(!req.has_header("Origin") || isAllowedOrigin(req.get_header_value("Origin")),
               req.get_header_value("Origin"));
    body_ = req.body;
    method_ = req.method;
  }

  Router router_;
  std::optional<std::string> body_;
  std::string method_;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

// The body of a request the framing found complete, read the plain way: after the head's
// empty line, the rest as it is, or the chunks' data joined.
std::string bodyOf(std::string_view request) {
  size_t at = request.find('\n') + 1;  // past the request line
  bool chunked = false;
  while (true) {
    size_t end = request.find('\n', at) + 1;
    std::string_view line = request.substr(at, end - at);
    at = end;
    if (line == "\n" || line == "\r\n") break;
    size_t colon = line.find(':');
    if (colon != std::string_view::npos &&
        equalsIgnoringCase(line.substr(0, colon), "Transfer-Encoding")) {
      chunked = true;
    }
  }
  if (!chunked) return std::string(request.substr(at));
  std::string body;
  while (true) {
    size_t end = request.find('\n', at) + 1;
    std::string_view line = request.substr(at, end - at);
    line = trimmed(line.substr(0, line.find(';')));
    size_t size = std::stoull(std::string(line), nullptr, 16);
    at = end;
    if (size == 0) return body;
    body.append(request.substr(at, size));
    at = request.find('\n', at + size) + 1;
  }
}

void checkAnswer(std::string_view answer, std::string_view request) {
  FUZZ_CHECK(answer.size() > 12 && answer.starts_with("HTTP/1.1 ") &&
                 std::all_of(answer.begin() + 9, answer.begin() + 12,
                             [](char c) { return c >= '0' && c <= '9'; }),
             std::string(request) + "\n--- answered:\n" + std::string(answer));
  size_t headEnd = answer.find("\r\n\r\n");
  FUZZ_CHECK(headEnd != std::string_view::npos, answer);
  std::string_view head = answer.substr(0, headEnd + 2);
  constexpr std::string_view kGrant = "\r\nAccess-Control-Allow-Origin: ";
  for (size_t at = head.find(kGrant); at != std::string_view::npos;
       at = head.find(kGrant, at + 1)) {
    size_t from = at + kGrant.size();
    std::string_view origin = head.substr(from, head.find("\r\n", from) - from);
    FUZZ_CHECK(isAllowedOrigin(origin),
               std::string(request) + "\n--- granted " + std::string(origin));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 1) return 0;
  static const bool quiet = (setLogEnabled(false), true);
  (void)quiet;
  const bool small = (bytes[0] & 1) != 0;
  const size_t step = (bytes[0] >> 1) % 64 + 1;
  const RequestLimits& limits = small ? kSmall : kDaemon;
  std::string_view data(reinterpret_cast<const char*>(bytes) + 1, size - 1);

  const Framing whole = frameRequest(data, limits);
  // What a connection could hold before a request is decided: the head, the chunk framing the
  // data allows (16 KiB beyond 16 bytes plus twice the data per chunk), the data and a line.
  const size_t bound = 2 * limits.maxHeadBytes + 21 * limits.maxBodyBytes + 18 * 1024;
  if (whole.kind == Kind::kIncomplete) FUZZ_CHECK(data.size() <= bound, data);
  if (whole.kind == Kind::kComplete) FUZZ_CHECK(whole.length <= data.size(), data);
  if (whole.kind == Kind::kRefused) {
    FUZZ_CHECK(whole.status == 400 || whole.status == 413 || whole.status == 431, data);
    FUZZ_CHECK(!whole.code.empty() && !whole.message.empty(), data);
  }

  // The same bytes arriving `step` at a time, read as the listener does.
  RequestFramer framer(limits);
  Framing cut;
  size_t seen = 0;
  while (seen < data.size() && cut.kind == Kind::kIncomplete) {
    seen = std::min(data.size(), seen + step);
    cut = framer.advance(data.substr(0, seen));
  }
  FUZZ_CHECK(cut.kind == whole.kind && cut.length == whole.length && cut.status == whole.status &&
                 cut.code == whole.code,
             data);
  // Decided by the read that completes it, and the same answer for anything after it.
  if (cut.kind != Kind::kIncomplete) {
    const Framing again = framer.advance(data);
    FUZZ_CHECK(again.kind == cut.kind && again.length == cut.length, data);
  }
  if (cut.kind == Kind::kComplete) FUZZ_CHECK(seen - whole.length < step, data);

  if (whole.kind != Kind::kComplete) return 0;
  static Server smallServer(kSmall);
  static Server daemonServer(kDaemon);
  std::string_view request = data.substr(0, whole.length);
  std::optional<std::string> routedBody;
  std::string routedMethod;
  std::string answer =
      (small ? smallServer : daemonServer).serve(request, routedBody, routedMethod);
  checkAnswer(answer, request);
  if (routedBody) {
    // The library reads no body for a GET: its bytes, framed all the same, are dropped.
    const bool reads = routedMethod == "POST";
    FUZZ_CHECK(*routedBody == (reads ? bodyOf(request) : std::string()),
               std::string(request) + "\n--- route got:\n" + *routedBody);
  }
  return 0;
}
