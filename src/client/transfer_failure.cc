/*
 * Turns what was gathered about a failed libcurl transfer into one Error. The checks run in a
 * fixed order: cancellation, then the context's deadline, then the per-request limit by phase,
 * then a body consumer that stopped the transfer, an exceeded body limit, and last the CURLcode
 * itself.
 */
#include "client/transfer_failure.h"

#include <curl/curl.h>

#include <cstring>

#include "base/context.h"
#include "sys/os_error.h"

namespace stashwick {

Error describeFailure(const TransferFailure& f) {
  // A stream's total libcurl limit is set from the context's time left alone, so a timeout after
  // connecting means the context expired.
  const bool streamDeadline = f.streaming && f.connected && f.code == CURLE_OPERATION_TIMEDOUT;
  if (f.canceled) return contextCanceled();
  if (f.contextExpired || streamDeadline ||
      (f.code == CURLE_OPERATION_TIMEDOUT && f.contextBound)) {
    return f.connected ? deadlineExceeded()
                       : Error("dial tcp " + f.dialedAddress + ": i/o timeout",
                               ErrorKind::kDeadlineExceeded);
  }
  // Here the per-request limit fired; the wording depends on the phase reached: connecting,
  // awaiting the head, or reading the body.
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
      // Uses the connect's errno when libcurl reports one, else the usual refusal text.
      const std::string why =
          f.osErrno != 0 ? sys::errnoText(static_cast<int>(f.osErrno)) : "connection refused";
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
