// The checks a strict URL parser makes before a request is sent, as pure
// functions: the command line must refuse a bad --backend-url with the same
// words whatever libcurl would make of it.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"

namespace stashwick {

// Why a request got no reply, as a value the caller turns into its wording.
enum class RequestFailureKind {
  kInvalidURL,  // the text is not a URL: error reads "parse \"url\": why"
  kNoReply,     // anything else before the status line: "Get \"url\": cause"
};
struct RequestFailure {
  RequestFailureKind kind = RequestFailureKind::kNoReply;
  Error error;
};

// The URL libcurl is given for baseURL + path.
struct PreparedURL {
  std::string url;  // as libcurl should receive it (unsafe bytes percent-encoded)
};
// kInvalidURL when the text does not parse; kNoReply when it names no HTTP
// server ("unsupported protocol scheme", "no Host in request URL").
std::expected<PreparedURL, RequestFailure> prepareURL(std::string_view method,
                                                      std::string_view url);

// "parse \"url\": why".
Error parseFailure(std::string_view url, std::string_view why);

// "Get \"http://...\": cause", the way an HTTP library names a failed request.
Error requestError(std::string_view method, std::string_view url, Error cause);

struct HostPort {
  std::string host;
  std::string port;
};
// Host and port of an http(s) URL, the port defaulting from the scheme.
HostPort hostPortOf(std::string_view url);
// "127.0.0.1:62774", "[::1]:62774".
std::string joinHostPort(const std::string& host, const std::string& port);

}  // namespace stashwick
