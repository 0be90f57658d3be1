/*
 * Reads the daemon's server-sent event stream. SSEReader splits incoming bytes into lines, holding
 * a partial line in pending_, and builds one event at a time in id_, event_ and data_ until a
 * blank line dispatches it. SSEClient makes a streaming GET through the Client's exchange with the
 * reader as the body sink. The reader's beforeLine hook checks the context, so a cancelled or
 * expired context stops the stream between two lines.
 */
#include "client/sse.h"

#include "base/text.h"
#include "client/transport.h"

namespace stashwick {
namespace {

bool isContextError(const Error& error) {
  return error.kind() == ErrorKind::kCanceled || error.kind() == ErrorKind::kDeadlineExceeded;
}

}  // namespace

SSEReader::SSEReader(SSEEventHandler onEvent, std::function<Status()> beforeLine)
    : onEvent_(std::move(onEvent)), beforeLine_(std::move(beforeLine)) {}

// Example: "data: a\nda" then "ta: b\n\n" handles the line "data: a" and keeps "da" pending; the
// second chunk completes "data: b", and the blank line dispatches data "a\nb".
Status SSEReader::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const size_t newline = bytes.find('\n');
    if (newline == std::string_view::npos) {
      if (pending_.size() + bytes.size() > kMaxLine) {
        return fail("event stream line longer than " + std::to_string(kMaxLine) + " bytes");
      }
      pending_.append(bytes);
      return {};
    }
    Status s;
    if (pending_.empty()) {
      s = line(bytes.substr(0, newline));
    } else {
      if (pending_.size() + newline > kMaxLine) {
        return fail("event stream line longer than " + std::to_string(kMaxLine) + " bytes");
      }
      pending_.append(bytes.substr(0, newline));
      // Moved out and then cleared, so the next line starts from an empty buffer whatever the
      // moved-from string holds.
      const std::string whole = std::move(pending_);
      pending_.clear();
      s = line(whole);
    }
    if (!s) return s;
    bytes.remove_prefix(newline + 1);
  }
  return {};
}

Status SSEReader::line(std::string_view text) {
  if (beforeLine_) {
    if (auto s = beforeLine_(); !s) return s;
  }
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);

  // An id alone is not dispatched; it stays set and goes out with the next event that has data or
  // a name.
  if (text.empty()) {
    if (!data_.empty() || !event_.empty()) {
      if (onEvent_) onEvent_(id_, event_, data_);
      id_.clear();
      event_.clear();
      data_.clear();
    }
    return {};
  }
  std::string_view value;
  std::string* field = nullptr;
  // Prefixes are matched exactly, so a field with a space before its colon, "retry:" and ":"
  // comment lines all fall through and are ignored.
  if (text.starts_with("id:")) {
    value = trimSpace(text.substr(3));
    field = &id_;
  } else if (text.starts_with("event:")) {
    value = trimSpace(text.substr(6));
    field = &event_;
  } else if (text.starts_with("data:")) {
    value = trimSpace(text.substr(5));
    field = &data_;
  } else {
    return {};
  }
  // kept counts the two fields this line leaves alone. Example: id 3 bytes, name 5, data "ab", new
  // data "cd": kept is 3+5+2-2=8, grown is 2+1+2=5, total 13.
  const size_t kept = id_.size() + event_.size() + data_.size() - field->size();
  const size_t grown =
      field == &data_ ? data_.size() + (data_.empty() ? 0 : 1) + value.size() : value.size();
  if (kept + grown > kMaxEvent) {
    return fail("event stream event larger than " + std::to_string(kMaxEvent) +
                " bytes (no blank line ends it)");
  }
  if (field == &data_) {
    if (!data_.empty()) data_.push_back('\n');
    data_.append(value);
  } else {
    *field = value;
  }
  return {};
}

SSEClient::SSEClient(Client& client, SSEEventHandler onEvent, SSEErrorHandler onError)
    : client_(client), onEvent_(std::move(onEvent)), onError_(std::move(onError)) {}

Status SSEClient::Stream(const Context& ctx, std::string_view path) {
  SSEReader reader(onEvent_, [&ctx] { return ctx.check(); });
  bool stoppedByReader = false;

  TransferOptions options;
  options.method = "GET";
  options.url = client_.baseURL() + std::string(path);
  options.headers = {"Accept: text/event-stream", "Cache-Control: no-cache",
                     "Connection: keep-alive"};
  options.streaming = true;
  // Only a non-200 reply is buffered against this limit; a 200 body goes to the sink instead.
  options.bodyLimit = [](const HttpResponse&) { return Client::kMaxReplyBytes; };
  options.sink = [&](std::string_view chunk) -> Status {
    auto s = reader.feed(chunk);
    // Records that the reader, not the network, ended the transfer, so a context error seen below
    // came from the check between lines.
    if (!s) stoppedByReader = true;
    return s;
  };

  auto response = client_.exchange(ctx, options);
  if (!response) return fail(Client::requestFailed(response.error(), "stream request failed"));
  if (response->statusCode != 200) {
    return fail("stream failed: HTTP " + std::to_string(response->statusCode) + ": " +
                toValidUtf8(response->body));
  }
  if (response->bodyError) {
    const Error& error = *response->bodyError;
    // The context found expired between two lines ends the stream quietly;
    // anything that broke a read is reported to onError first.
    if (stoppedByReader && isContextError(error)) return fail(error);
    if (onError_) onError_(error);
    return fail(error);
  }
  return {};
}

}  // namespace stashwick
