// The HTTP exchange under Client and SSEClient, on one reused libcurl handle
// (see curl_library.h for how libcurl is opened). Failures come back as a
// RequestFailure whose kind the caller turns into its own wording.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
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
#include "client/url_check.h"

using CURL = void;

namespace stashwick {

// The libcurl entry points, resolved from the opened library.
struct CurlFunctions;

struct TransferOptions {
  std::string method;  // "GET", "POST", "PUT", "DELETE"
  std::string url;     // the original text, for messages
  std::string curlURL;
  std::vector<std::string> headers;
  std::optional<std::string> body;  // sent chunked, with no declared length
  // The most body bytes to keep, decided once the status and headers are
  // known; none when unset.
  std::function<size_t(const HttpResponse&)> bodyLimit;
  // Consumes the body of a 200 reply as it arrives instead of keeping it; an
  // error stops the transfer and becomes the body error.
  std::function<Status(std::string_view)> sink;
  // Event streams: the per-request limit covers connecting and the headers
  // only; the body is bounded by the context alone.
  bool streaming = false;
};

// A reply, or why there is none.
using Exchanged = std::expected<HttpResponse, RequestFailure>;

class HttpTransport {
 public:
  // `library` names the libcurl to open on the first request; when it cannot
  // be opened, every request fails with "cannot load <library>: <why>".
  explicit HttpTransport(Nanos timeout, std::string library = "libcurl.so.4")
      : timeout_(timeout), library_(std::move(library)) {}
  ~HttpTransport();
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  Nanos timeout() const { return timeout_; }

  // A failure before the status line is a RequestFailure naming method and
  // URL; a failure after it is the reply's bodyError. bodyLimitReached, when
  // given, tells whether the body was cut at the options' bodyLimit.
  Exchanged perform(const Context& ctx, const TransferOptions& options,
                    bool* bodyLimitReached = nullptr);

 private:
  Result<const CurlFunctions*> functions();
  CURL* acquire(const CurlFunctions& curl);
  void release(const CurlFunctions& curl, CURL* handle);

  Nanos timeout_;
  std::string library_;
  std::once_flag opened_;
  Result<const CurlFunctions*> functions_ = nullptr;
  std::mutex mutex_;
  CURL* idle_ = nullptr;  // kept between requests so the connection stays open
};

}  // namespace stashwick
