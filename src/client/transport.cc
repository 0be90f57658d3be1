/*
 * Carries out each HttpTransport request on a libcurl easy handle. perform checks the context,
 * opens the library once per transport, and takes the single idle handle or creates another. It
 * then points the callbacks at a Transfer on its own stack, sets the options and time limits, and
 * runs the transfer. onHeader, onBody, onUpload, onProgress and onOpenSocket fill that Transfer as
 * bytes arrive. Its flags then become an HttpResponse, a response carrying a bodyError, or a
 * RequestFailure. release resets the handle and keeps it idle, so its open connection can serve
 * the next request.
 */
#include "client/transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/text.h"
#include "client/curl_library.h"
#include "client/transfer_failure.h"

namespace stashwick {
namespace {

using Clock = std::chrono::steady_clock;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Everything the callbacks of one transfer share.
struct Transfer {
  const Context* ctx = nullptr;
  const TransferOptions* options = nullptr;

  // Request body.
  std::string_view upload;
  size_t uploaded = 0;

  // Reply head, collected block by block (1xx blocks are discarded).
  int blockStatus = 0;
  // Replaced at each status line, so only the headers of the final block reach response.
  std::vector<std::pair<std::string, std::string>> blockHeaders;
  bool headersDone = false;
  HttpResponse response;

  // Reply body.
  size_t bodyLimit = SIZE_MAX;  // until the options decide
  bool bodyLimitReached = false;
  std::optional<Error> sinkError;

  // Why a transfer was stopped from the progress callback.
  std::optional<Clock::time_point> headerDeadline;
  bool canceled = false;
  bool contextExpired = false;
  bool headerTimedOut = false;

  // The address of the last connection attempt, "127.0.0.1:62774" or "[::1]:62774".
  std::string dialedAddress;
};

// libcurl passes each head line, including status lines and the blank line that ends a block;
// returning anything but length aborts the transfer.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  // Example: "HTTP/1.1 204 No Content" gives 204; a status line without a space leaves 0.
  if (line.starts_with("HTTP/")) {
    t->blockHeaders.clear();
    t->blockStatus = 0;
    const size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      for (size_t i = space + 1; i < line.size() && isDigit(line[i]); ++i) {
        t->blockStatus = t->blockStatus * 10 + (line[i] - '0');
      }
    }
  } else if (line.empty()) {
    // A "100 Continue" block ends here with status 100 and is dropped. The first block of 200 or
    // more becomes the reply, and headersDone keeps a later blank line from replacing it.
    if (t->blockStatus >= 200 && !t->headersDone) {
      t->headersDone = true;
      t->response.statusCode = t->blockStatus;
      t->response.headers = std::move(t->blockHeaders);
      // The body limit is chosen from the final head, before onBody sees the first byte.
      if (t->options->bodyLimit) t->bodyLimit = t->options->bodyLimit(t->response);
    }
  } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
    t->blockHeaders.emplace_back(std::string(trimSpace(line.substr(0, colon))),
                                 std::string(trimSpace(line.substr(colon + 1))));
  }
  return length;
}

// Example without a sink: limit 10, 8 bytes held and a chunk of 5. Two bytes are kept, and the
// write error makes libcurl end the transfer, which is worded as the body limit.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t length = size * count;
  std::string_view chunk(data, length);
  // Only a 200 body is streamed; any other status is buffered so the caller can show it.
  if (t->options->sink && t->response.statusCode == 200) {
    if (auto s = t->options->sink(chunk); !s) {
      t->sinkError = s.error();
      return CURL_WRITEFUNC_ERROR;
    }
    return length;
  }
  if (t->response.body.size() + length > t->bodyLimit) {
    t->response.body.append(chunk.substr(0, t->bodyLimit - t->response.body.size()));
    t->bodyLimitReached = true;
    return CURL_WRITEFUNC_ERROR;
  }
  t->response.body.append(chunk);
  return length;
}

// The body's length is never declared, so returning 0 ends the chunked body.
size_t onUpload(char* buffer, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = std::min(size * count, t->upload.size() - t->uploaded);
  std::memcpy(buffer, t->upload.data() + t->uploaded, n);
  t->uploaded += n;
  return n;  // 0 once everything is sent: end of data
}

// Returning non-zero makes libcurl abort, and the flag set says which check fired. The checks run
// in this order: cancellation, the context's deadline, the header deadline.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->ctx->cancelled()) {
    t->canceled = true;
    return 1;
  }
  const auto deadline = t->ctx->deadline();
  const auto now = Clock::now();
  if (deadline && now >= *deadline) {
    t->contextExpired = true;
    return 1;
  }
  // Only streams set headerDeadline, and it stops applying once the head has arrived.
  if (!t->headersDone && t->headerDeadline && now >= *t->headerDeadline) {
    t->headerTimedOut = true;
    return 1;
  }
  return 0;
}

// Records the address of each connection attempt for the "dial tcp" wording; SOCK_CLOEXEC keeps
// the socket out of processes the program starts.
curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(user);
  char ip[INET6_ADDRSTRLEN] = {0};
  if (address->family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address->addr);
    inet_ntop(AF_INET, &in->sin_addr, ip, sizeof ip);
    t->dialedAddress = std::string(ip) + ":" + std::to_string(ntohs(in->sin_port));
  } else if (address->family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address->addr);
    inet_ntop(AF_INET6, &in6->sin6_addr, ip, sizeof ip);
    t->dialedAddress = "[" + std::string(ip) + "]:" + std::to_string(ntohs(in6->sin6_port));
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Example: 1.2 ms gives 2, and 0 or a negative time left gives 1, since an option of 0 would mean
// no limit to libcurl.
long toMillisCeil(Nanos d) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
  return ms < 1 ? 1 : static_cast<long>(ms);
}

class HeaderList {
 public:
  explicit HeaderList(const CurlFunctions& curl) : curl_(curl) {}
  ~HeaderList() { curl_.slistFreeAll(list_); }
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  void add(const std::string& header) { list_ = curl_.slistAppend(list_, header.c_str()); }
  curl_slist* get() const { return list_; }

 private:
  const CurlFunctions& curl_;
  curl_slist* list_ = nullptr;
};

// Sets up the handle for one request; `headers` must outlive the transfer.
void configure(const CurlFunctions& lib, CURL* curl, Transfer& t, HeaderList& headers,
               char* errorText) {
  const TransferOptions& options = *t.options;
  lib.setopt(curl, CURLOPT_URL, options.curlURL.c_str());
  // libcurl then uses no signals for its time limits.
  lib.setopt(curl, CURLOPT_NOSIGNAL, 1L);
  lib.setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  lib.setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  lib.setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  lib.setopt(curl, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  lib.setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  lib.setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  lib.setopt(curl, CURLOPT_HEADERDATA, &t);
  lib.setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  lib.setopt(curl, CURLOPT_WRITEDATA, &t);
  lib.setopt(curl, CURLOPT_NOPROGRESS, 0L);
  lib.setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
  lib.setopt(curl, CURLOPT_XFERINFODATA, &t);
  lib.setopt(curl, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
  lib.setopt(curl, CURLOPT_OPENSOCKETDATA, &t);

  for (const auto& h : options.headers) headers.add(h);
  // libcurl would otherwise announce form data or wait for "100 Continue".
  headers.add("Expect:");
  if (options.body && options.method == "DELETE") {
    // Common HTTP servers read a DELETE body only when its length is declared.
    lib.setopt(curl, CURLOPT_POSTFIELDS, options.body->data());
    lib.setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(options.body->size()));
  } else if (options.body) {
    // A view into options.body, which must stay alive until the transfer ends.
    t.upload = *options.body;
    headers.add("Transfer-Encoding: chunked");
    // POST with a read callback, the chunked header and no declared size makes libcurl send the
    // body chunked; a PUT keeps this setup and swaps the verb below.
    lib.setopt(curl, CURLOPT_POST, 1L);
    lib.setopt(curl, CURLOPT_READFUNCTION, onUpload);
    lib.setopt(curl, CURLOPT_READDATA, &t);
  } else if (options.method == "POST" || options.method == "PUT") {
    // An empty "Content-Type:" removes the form type libcurl would add to this empty POST or PUT.
    headers.add("Content-Type:");
    lib.setopt(curl, CURLOPT_POSTFIELDS, "");
    lib.setopt(curl, CURLOPT_POSTFIELDSIZE, 0L);
  } else {
    lib.setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  // Example: PUT is set up as a POST above and renamed here; GET with a body was also set up as a
  // POST, so "GET" must be spelled out.
  if (options.method != "GET" && options.method != "POST") {
    lib.setopt(curl, CURLOPT_CUSTOMREQUEST, options.method.c_str());
  } else if (options.method == "GET" && options.body) {
    lib.setopt(curl, CURLOPT_CUSTOMREQUEST, "GET");
  }
  lib.setopt(curl, CURLOPT_HTTPHEADER, headers.get());
}

// Time limits: the smaller of the context's time left and the per-request
// limit. An event stream keeps the limit for connecting and the reply head
// only; its body runs until the context ends. Returns whether the context,
// not the limit, bounds the whole request.
bool applyTimeLimits(const CurlFunctions& lib, CURL* curl, Transfer& t, const Context& ctx,
                     Nanos timeout) {
  // Example: 5 s left in the context and a 2 s limit give a bound of 2 s and a result of false;
  // with no context deadline and no limit, no time option is set.
  const std::optional<Nanos> contextLeft = ctx.remaining();
  const std::optional<Nanos> limit =
      timeout > Nanos::zero() ? std::optional<Nanos>(timeout) : std::nullopt;
  std::optional<Nanos> bound = contextLeft;
  bool contextBound = contextLeft.has_value();
  if (limit && (!bound || *limit < *bound)) {
    bound = limit;
    contextBound = false;
  }
  if (t.options->streaming) {
    // For streams, connecting waits at most the bound and the whole transfer the context's time
    // left; onProgress ends a wait for the head that passes the limit.
    if (bound) lib.setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, toMillisCeil(*bound));
    if (contextLeft) lib.setopt(curl, CURLOPT_TIMEOUT_MS, toMillisCeil(*contextLeft));
    if (limit) t.headerDeadline = Clock::now() + *limit;
  } else if (bound) {
    lib.setopt(curl, CURLOPT_TIMEOUT_MS, toMillisCeil(*bound));
  }
  return contextBound;
}

// What went wrong in a finished transfer, gathered for describeFailure.
TransferFailure collectFailure(const CurlFunctions& lib, CURL* curl, const Transfer& t,
                               CURLcode code, bool contextBound, const char* errorText) {
  TransferFailure f;
  f.code = code;
  // libcurl's detailed error buffer is preferred over the generic text for the code.
  f.text = errorText[0] != '\0' ? std::string(errorText) : std::string(lib.easyStrerror(code));
  curl_off_t requestBytes = 0;
  lib.getinfo(curl, CURLINFO_REQUEST_SIZE, &requestBytes);
  // A non-zero request size means the request was written on some connection.
  f.connected = requestBytes > 0 || t.headersDone;
  f.headersDone = t.headersDone;
  f.streaming = t.options->streaming;
  f.contextBound = contextBound;
  f.canceled = t.canceled;
  f.contextExpired = t.contextExpired;
  f.headerTimedOut = t.headerTimedOut;
  f.sinkError = t.sinkError;
  if (t.bodyLimitReached) f.bodyLimit = t.bodyLimit;
  if (code == CURLE_COULDNT_CONNECT) lib.getinfo(curl, CURLINFO_OS_ERRNO, &f.osErrno);

  HostPort target = hostPortOf(t.options->url);
  f.host = target.host;
  // When no socket was opened for this request, as when a kept connection is reused, the peer
  // libcurl reports is used instead, and failing that the URL's host and port.
  if (!t.dialedAddress.empty()) {
    f.dialedAddress = t.dialedAddress;
  } else {
    char* ip = nullptr;
    long port = 0;
    lib.getinfo(curl, CURLINFO_PRIMARY_IP, &ip);
    lib.getinfo(curl, CURLINFO_PRIMARY_PORT, &port);
    if (ip != nullptr && *ip != '\0') target.host = ip;
    if (port > 0) target.port = std::to_string(port);
    f.dialedAddress = joinHostPort(target.host, target.port);
  }
  return f;
}

}  // namespace

HttpTransport::~HttpTransport() {
  // A handle exists only once the library was opened.
  if (idle_ != nullptr) (*functions_)->easyCleanup(idle_);
}

// call_once opens the library once per transport and keeps the result, a failure included.
Result<const CurlFunctions*> HttpTransport::functions() {
  std::call_once(opened_, [this] { functions_ = openCurl(library_); });
  return functions_;
}

// Takes the idle handle, whose connection may still be open; a null from easyInit is reported by
// perform.
CURL* HttpTransport::acquire(const CurlFunctions& curl) {
  {
    std::lock_guard lock(mutex_);
    if (idle_ != nullptr) return std::exchange(idle_, nullptr);
  }
  // Busy (another thread, or a request made from inside a stream's callback):
  // a second handle serves it.
  return curl.easyInit();
}

// At most one handle is kept idle; a second one handed back is freed along with its connection.
void HttpTransport::release(const CurlFunctions& curl, CURL* handle) {
  // Drop the options that point into the finished request's stack frame; the
  // open connection stays.
  curl.easyReset(handle);
  std::lock_guard lock(mutex_);
  if (idle_ == nullptr) {
    idle_ = handle;
  } else {
    curl.easyCleanup(handle);
  }
}

Exchanged HttpTransport::perform(const Context& ctx, const TransferOptions& options,
                                 bool* bodyLimitReached) {
  auto noReply = [&](Error cause) {
    return std::unexpected(RequestFailure{
        RequestFailureKind::kNoReply, requestError(options.method, options.url, std::move(cause))});
  };
  if (auto s = ctx.check(); !s) return noReply(s.error());

  auto opened = functions();
  if (!opened) return noReply(opened.error());
  const CurlFunctions& lib = **opened;

  CURL* curl = acquire(lib);
  if (curl == nullptr) return noReply(Error("cannot start an HTTP client"));
  // Hands the handle back on every return path of perform.
  struct Releaser {
    HttpTransport* self;
    const CurlFunctions& lib;
    CURL* handle;
    ~Releaser() { self->release(lib, handle); }
  } releaser{this, lib, curl};

  lib.easyReset(curl);
  Transfer t;
  t.ctx = &ctx;
  t.options = &options;
  char errorText[CURL_ERROR_SIZE] = {0};
  HeaderList headers(lib);
  configure(lib, curl, t, headers, errorText);
  const bool contextBound = applyTimeLimits(lib, curl, t, ctx, timeout_);

  const CURLcode code = lib.easyPerform(curl);
  if (bodyLimitReached != nullptr) *bodyLimitReached = t.bodyLimitReached;

  if (code == CURLE_OK) {
    // When onHeader saw no final head, the status comes from libcurl's own record.
    if (!t.headersDone) {
      long status = 0;
      lib.getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
      t.response.statusCode = static_cast<int>(status);
    }
    return std::move(t.response);
  }
  // A URL that libcurl cannot parse becomes kInvalidURL and is worded as a parse failure rather
  // than as no reply.
  if (code == CURLE_URL_MALFORMAT) {
    return std::unexpected(RequestFailure{
        RequestFailureKind::kInvalidURL,
        parseFailure(options.url, errorText[0] != '\0' ? errorText : lib.easyStrerror(code))});
  }

  Error cause = describeFailure(collectFailure(lib, curl, t, code, contextBound, errorText));
  // Once the head has arrived, the reply is returned with the partial body and the cause in
  // bodyError, instead of as no reply.
  if (t.headersDone) {
    t.response.bodyError = std::move(cause);
    return std::move(t.response);
  }
  return noReply(std::move(cause));
}

}  // namespace stashwick
