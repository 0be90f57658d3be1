// The HTTP exchange under Client and SSEClient, on one reused libcurl handle.
//
// libcurl is opened with dlopen on the first request rather than linked: its
// dependency tree (TLS, Kerberos, LDAP, SSH, compression...) costs tens of
// milliseconds to load and relocate, which every run that sends no request
// (help, version, completion) would otherwise pay.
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

// The libcurl the transport opens unless told otherwise.
inline constexpr std::string_view kCurlLibrary = "libcurl.so.4";

// The libcurl entry points the transport calls, resolved from the opened library.
struct CurlFunctions;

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
  // `library` names the libcurl to open on the first request; when it cannot
  // be opened, every request fails with "cannot load <library>: <why>".
  explicit HttpTransport(Nanos timeout, std::string library = std::string(kCurlLibrary))
      : timeout_(timeout), library_(std::move(library)) {}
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

// The transport a Client owns.
struct Client::Transport : HttpTransport {
  using HttpTransport::HttpTransport;
};

}  // namespace stashwick
