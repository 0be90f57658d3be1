#include "client/transfer_failure.h"

#include <curl/curl.h>

#include <cstring>

#include "base/context.h"

namespace stashwick {

std::string errnoText(long code) {
  std::string text = std::strerror(static_cast<int>(code));
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

Error describeFailure(const TransferFailure& f) {
  const bool streamDeadline = f.streaming && f.connected && f.code == CURLE_OPERATION_TIMEDOUT;
  if (f.canceled) return contextCanceled();
  if (f.contextExpired || streamDeadline ||
      (f.code == CURLE_OPERATION_TIMEDOUT && f.contextBound)) {
    return f.connected ? deadlineExceeded()
                       : Error("dial tcp " + f.dialedAddress + ": i/o timeout",
                               ErrorKind::kDeadlineExceeded);
  }
  if (f.headerTimedOut || f.code == CURLE_OPERATION_TIMEDOUT) {
    if (!f.connected) {
      return Error("dial tcp " + f.dialedAddress +
                       ": i/o timeout (Client.Timeout exceeded while awaiting headers)",
                   ErrorKind::kDeadlineExceeded);
    }
    if (!f.headersDone) {
      return Error("context deadline exceeded (Client.Timeout exceeded while awaiting headers)",
                   ErrorKind::kDeadlineExceeded);
    }
    return Error(
        "context deadline exceeded (Client.Timeout or context cancellation while reading body)",
        ErrorKind::kDeadlineExceeded);
  }
  if (f.sinkError) return *f.sinkError;
  if (f.bodyLimit)
    return Error("reply body larger than " + std::to_string(*f.bodyLimit) + " bytes");
  switch (f.code) {
    case CURLE_COULDNT_CONNECT: {
      const std::string why = f.osErrno != 0 ? errnoText(f.osErrno) : "connection refused";
      return Error("dial tcp " + f.dialedAddress + ": connect: " + why);
    }
    case CURLE_COULDNT_RESOLVE_HOST:
      return Error("dial tcp: lookup " + f.host + ": no such host");
    case CURLE_GOT_NOTHING:
      return Error("EOF");
    case CURLE_PARTIAL_FILE:
      return Error("unexpected EOF");
    default:
      return Error(f.text);
  }
}

}  // namespace stashwick
