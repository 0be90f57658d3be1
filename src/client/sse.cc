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

  if (text.empty()) {
    if (!data_.empty() || !event_.empty()) {
      if (onEvent_) onEvent_(id_, event_, data_);
      id_.clear();
      event_.clear();
      data_.clear();
    }
    return {};
  }
  if (text.starts_with("id:")) {
    id_ = trimSpace(text.substr(3));
  } else if (text.starts_with("event:")) {
    event_ = trimSpace(text.substr(6));
  } else if (text.starts_with("data:")) {
    const std::string_view value = trimSpace(text.substr(5));
    if (!data_.empty()) data_.push_back('\n');
    data_.append(value);
  }
  return {};
}

SSEClient::SSEClient(Client& client, SSEEventHandler onEvent, SSEErrorHandler onError)
    : client_(client), onEvent_(std::move(onEvent)), onError_(std::move(onError)) {}

Status SSEClient::Stream(const Context& ctx, std::string_view path) {
  const std::string url = client_.baseURL() + std::string(path);
  auto prepared = prepareURL("GET", url);
  if (!prepared) {
    if (prepared.error().createFailure) return fail(prepared.error().error);
    return wrap("stream request failed", prepared.error().error);
  }

  SSEReader reader(onEvent_, [&ctx] { return ctx.check(); });
  bool stoppedByReader = false;

  TransferOptions options;
  options.method = "GET";
  options.url = url;
  options.curlURL = std::move(prepared->url);
  options.headers = {"Accept: text/event-stream", "Cache-Control: no-cache",
                     "Connection: keep-alive"};
  options.streaming = true;
  options.bodyLimit = [](const HttpResponse&) { return Client::kMaxReplyBytes; };
  options.sink = [&](std::string_view chunk) -> Status {
    auto s = reader.feed(chunk);
    if (!s) stoppedByReader = true;
    return s;
  };

  auto response = client_.transport_->perform(ctx, options);
  if (!response) {
    if (response.error().message().starts_with("failed to create request: ")) {
      return fail(response.error());
    }
    return wrap("stream request failed", response.error());
  }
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
