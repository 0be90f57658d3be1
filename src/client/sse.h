// Server-sent events: the daemon's job progress stream.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "client/client.h"

namespace stashwick {

// Called once per dispatched event with its id, event name and data (any of
// them possibly empty).
using SSEEventHandler =
    std::function<void(const std::string& id, const std::string& event, const std::string& data)>;
using SSEErrorHandler = std::function<void(const Error& error)>;

// Turns the bytes of an event stream into events, without any I/O.
//
// Lines end at "\n" (one trailing "\r" is removed, so "\r\n" works too; a
// lone "\r" does not end a line). "id:", "event:" and "data:" set the fields
// with surrounding white space trimmed; data lines are joined with "\n";
// anything else is ignored. An empty line dispatches when the data or the
// event name is set, then clears all three; an id alone waits for the next
// event. Bytes after the last "\n" and an event without its closing empty
// line are dropped at the end of the stream. Lines and events beyond the
// limits below fail the stream rather than grow without bound.
class SSEReader {
 public:
  // Longest line accepted; a longer one fails the stream instead of
  // growing without bound.
  static constexpr size_t kMaxLine = size_t{64} << 20;
  // Largest event (its id, name and data together) collected before the
  // blank line that dispatches it; a larger one fails the stream.
  static constexpr size_t kMaxEvent = size_t{64} << 20;

  // beforeLine runs before each complete line; an error from it stops
  // reading and is returned by feed().
  explicit SSEReader(SSEEventHandler onEvent, std::function<Status()> beforeLine = {});

  Status feed(std::string_view bytes);

 private:
  Status line(std::string_view text);

  SSEEventHandler onEvent_;
  std::function<Status()> beforeLine_;
  std::string pending_;  // a line still waiting for its "\n"
  std::string id_, event_, data_;
};

// Reads one event stream from the daemon through a Client's connection.
class SSEClient {
 public:
  explicit SSEClient(Client& client, SSEEventHandler onEvent = {}, SSEErrorHandler onError = {});

  // GET baseURL + path with "Accept: text/event-stream", then dispatches
  // events until the daemon closes the stream (a normal end: no error).
  // Connecting and waiting for the reply headers are bounded by the client's
  // per-request limit; the body only by the context. Failures:
  //   "failed to create request: ..."   the URL does not parse
  //   "stream request failed: ..."      no reply
  //   "stream failed: HTTP %d: %s"      status other than 200, with the body
  //   the context's error               cancelled or past its deadline
  //   the read error (after onError)    the connection broke mid-stream
  Status Stream(const Context& ctx, std::string_view path);

 private:
  Client& client_;
  SSEEventHandler onEvent_;
  SSEErrorHandler onError_;
};

}  // namespace stashwick
