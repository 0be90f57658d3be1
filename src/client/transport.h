// The HTTP exchange under Client and SSEClient, on one reused libcurl handle.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/duration.h"
#include "base/error.h"
#include "client/client.h"

using CURL = void;

namespace stashwick {

// The URL libcurl is given for baseURL + path, after the checks a strict URL
// parser makes. Failures carry their full wording: "failed to create request:
// parse ..." when the text is not a URL, "<Method> \"url\": unsupported
// protocol scheme ..." (without the caller's prefix) when it names no HTTP
// server; `createFailure` tells the two apart.
struct PreparedURL {
  std::string url;  // as libcurl should receive it (unsafe bytes percent-encoded)
};
struct URLProblem {
  bool createFailure = false;
  Error error;
};
std::expected<PreparedURL, URLProblem> prepareURL(std::string_view method, std::string_view url);

// "Get \"http://...\": cause", the way an HTTP library names a failed request.
Error requestError(std::string_view method, std::string_view url, Error cause);

struct TransferOptions {
  std::string method;  // "GET", "POST", "PUT", "DELETE"
  std::string url;     // the original text, for messages
  std::string curlURL;
  std::vector<std::string> headers;
  std::optional<std::string> body;  // sent chunked, with no declared length
  // The most body bytes to keep, decided once the status and headers are known.
  std::function<size_t(const HttpResponse&)> bodyLimit;
  // Consumes the body of a 200 reply as it arrives instead of keeping it; an
  // error stops the transfer and becomes the body error.
  std::function<Status(std::string_view)> sink;
  // Event streams: the per-request limit covers connecting and the headers
  // only; the body is bounded by the context alone.
  bool streaming = false;
};

class HttpTransport {
 public:
  explicit HttpTransport(Nanos timeout) : timeout_(timeout) {}
  ~HttpTransport();
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  // A failure before the status line is an error naming method and URL
  // (without the caller's prefix); a failure after it is the reply's
  // bodyError. bodyLimitReached, when given, tells whether the body was cut
  // at the options' bodyLimit.
  Result<HttpResponse> perform(const Context& ctx, const TransferOptions& options,
                               bool* bodyLimitReached = nullptr);

 private:
  CURL* acquire();
  void release(CURL* handle);

  Nanos timeout_;
  std::mutex mutex_;
  CURL* idle_ = nullptr;  // kept between requests so the connection stays open
};

// The transport a Client owns.
struct Client::Transport : HttpTransport {
  using HttpTransport::HttpTransport;
};

}  // namespace stashwick
