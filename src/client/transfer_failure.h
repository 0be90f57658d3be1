// How a libcurl transfer that ended early is worded: the texts an HTTP
// library gives for a refused connection, a lookup failure, a time limit
// (connecting, awaiting the headers, reading the body), or a cut-off reply.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "base/error.h"

namespace stashwick {

// Everything describeFailure needs, gathered once the transfer has ended.
struct TransferFailure {
  int code = 0;               // the CURLcode
  std::string text;           // libcurl's own words for it
  bool connected = false;     // a request went out (or a reply head arrived)
  bool headersDone = false;   // the reply head arrived
  bool streaming = false;     // an event stream (time limit covers the head only)
  bool contextBound = false;  // the context, not the per-request limit, bounded the request
  bool canceled = false;      // the context was cancelled
  bool contextExpired = false;
  bool headerTimedOut = false;
  std::optional<Error> sinkError;   // the body's consumer stopped the transfer
  std::optional<size_t> bodyLimit;  // set when the body was cut at this many bytes
  long osErrno = 0;                 // for a failed connect
  std::string dialedAddress;        // "127.0.0.1:62774" or "[::1]:62774"
  std::string host;                 // the URL's host
};

// The cause of the failure (without the "Get \"url\": " the caller adds).
Error describeFailure(const TransferFailure& failure);

}  // namespace stashwick
