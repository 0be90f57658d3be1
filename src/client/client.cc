/*
 * Talks JSON over HTTP to the daemon's /api/v1 endpoints. Most endpoint methods build a path and
 * go through getRecord and GetJSON for reads, or through PostJSON, put and deleteWithBody (all via
 * send) or PutJSON for writes. Each of these reaches doRequest, then exchange, which prepares the
 * URL and hands the request to the owned transport; readReply then checks the status and decodes
 * into the caller's target. Failed replies become API errors that carry the status through
 * parseError. The snapshot list is decoded element by element as it streams, and update binaries
 * bypass JSON with a body size bounded by a header.
 */
#include "client/client.h"

#include <charconv>

#include "api/array_stream.h"
#include "api/snapshot_decoder.h"
#include "base/text.h"
#include "client/transport.h"

namespace stashwick {
namespace {

// Any 2xx status counts, from 200 to 299 inclusive.
bool isSuccess(int status) { return status >= 200 && status <= 299; }

// The three members of an error reply that matter.
struct ErrorBody {
  std::string error;
  std::string message;
  std::string code;
};

// Returns nullopt when the body is not JSON or a member cannot be read; parseError then quotes the
// whole body instead.
std::optional<ErrorBody> decodeErrorBody(std::string_view body) {
  auto j = api::parseJson(body);
  if (!j) return std::nullopt;
  ErrorBody out;
  auto s = api::ObjectReader(*j, "errorBody")
               .read("error", out.error)
               .read("message", out.message)
               .read("code", out.code)
               .status();
  if (!s) return std::nullopt;
  return out;
}

}  // namespace

// Gives a message such as "API error 404: not found", with kind kApi and the status and code
// attached, which IsNotFound and IsUnauthorized later look up through find.
Error APIError(int statusCode, std::string_view message, std::string code) {
  Error error("API error " + std::to_string(statusCode) + ": " + std::string(message),
              ErrorKind::kApi);
  error.withStatus(statusCode, std::move(code));
  return error;
}

bool IsNotFound(const Error& error) {
  const Error* api = error.find(ErrorKind::kApi);
  return api != nullptr && api->status() == 404;
}

bool IsUnauthorized(const Error& error) {
  const Error* api = error.find(ErrorKind::kApi);
  return api != nullptr && api->status() == 401;
}

// Header names compare case-insensitively and the first match wins; an absent header and an empty
// one both give "".
std::string HttpResponse::header(std::string_view name) const {
  const std::string wanted = toLower(name);
  for (const auto& [key, value] : headers) {
    if (toLower(key) == wanted) return value;
  }
  return {};
}

// baseURL_ is joined to each path by plain concatenation; the timeout is held only by the
// transport, and timeout() reads it back from there.
Client::Client(std::string baseURL, Nanos timeout)
    : baseURL_(std::move(baseURL)), transport_(std::make_unique<HttpTransport>(timeout)) {}
Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

Nanos Client::timeout() const { return transport_->timeout(); }

// options is filled in here with the prepared curlURL; an unusable method or URL fails before any
// network traffic. bodyLimitReached is passed straight to the transport.
std::expected<HttpResponse, RequestFailure> Client::exchange(const Context& ctx,
                                                             TransferOptions& options,
                                                             bool* bodyLimitReached) {
  auto prepared = prepareURL(options.method, options.url);
  if (!prepared) return std::unexpected(prepared.error());
  options.curlURL = std::move(prepared->url);
  return transport_->perform(ctx, options, bodyLimitReached);
}

// Only a URL that could not be prepared gets "failed to create request"; a request that got no
// reply takes the caller's prefix.
Error Client::requestFailed(const RequestFailure& failure, std::string_view noReplyPrefix) {
  switch (failure.kind) {
    case RequestFailureKind::kInvalidURL:
      return Error::wrap("failed to create request", failure.error);
    case RequestFailureKind::kNoReply:
      break;
  }
  return Error::wrap(noReplyPrefix, failure.error);
}

namespace {

// A plain JSON request: "Accept: application/json", the body (if any) as JSON.
TransferOptions jsonRequest(std::string_view method, std::string url,
                            std::optional<std::string> body) {
  TransferOptions options;
  options.method = std::string(method);
  options.url = std::move(url);
  // Content-Type is sent only with a body; every JSON reply is capped at kMaxReplyBytes by the
  // limit below.
  if (body) options.headers.push_back("Content-Type: application/json");
  options.headers.push_back("Accept: application/json");
  options.body = std::move(body);
  options.bodyLimit = [](const HttpResponse&) { return Client::kMaxReplyBytes; };
  return options;
}

}  // namespace

Result<HttpResponse> Client::doRequest(const Context& ctx, std::string_view method,
                                       std::string_view path, std::optional<std::string> body) {
  TransferOptions options = jsonRequest(method, baseURL_ + std::string(path), std::move(body));
  auto response = exchange(ctx, options);
  // Transport failures are reported before any status is looked at; a reply with an error status
  // is still a success here and is judged by readReply.
  if (!response) return fail(requestFailed(response.error(), "request failed"));
  return std::move(*response);
}

::stashwick::Status Client::readReply(const HttpResponse& response, bool anySuccess,
                                      const ReplyTarget& dest, std::string_view decodePrefix) {
  // GET replies must be exactly 200, while send and PutJSON accept any 2xx, such as 201 or 204.
  const bool ok = anySuccess ? isSuccess(response.statusCode) : response.statusCode == 200;
  if (!ok) return fail(parseError(response));
  // With no target the body is ignored, even if reading it failed.
  if (!dest.present()) return {};
  // A body the transport could not read in full is reported before any attempt to decode it.
  if (response.bodyError) return wrap(decodePrefix, *response.bodyError);
  if (auto s = dest.decode(response.body); !s) return wrap(decodePrefix, s.error());
  return {};
}

::stashwick::Status Client::GetJSON(const Context& ctx, std::string_view path, ReplyTarget dest) {
  auto response = doRequest(ctx, "GET", path);
  if (!response) return fail(response.error());
  return readReply(*response, false, dest, "failed to decode response");
}

::stashwick::Status Client::GetJSONElements(
    const Context& ctx, std::string_view path,
    const std::function<::stashwick::Status(std::string_view)>& onElement) {
  // Errors from onElement are the caller's and pass unchanged; the stream's
  // own are decoding failures.
  bool callerStopped = false;
  // callerStopped records that onElement, not the JSON itself, rejected an element, so
  // decodeFailure can pass that error through without adding the decode prefix.
  api::ArrayStream stream([&](std::string_view element) {
    auto s = onElement(element);
    if (!s) callerStopped = true;
    return s;
  });
  auto decodeFailure = [&](Error error) {
    if (callerStopped) return fail(std::move(error));
    return wrap("failed to decode response", std::move(error));
  };

  TransferOptions options = jsonRequest("GET", baseURL_ + std::string(path), std::nullopt);
  // Chunks reach the stream as they arrive, so elements are handed to onElement before the whole
  // reply is in.
  options.sink = [&stream](std::string_view chunk) { return stream.feed(chunk); };
  auto response = exchange(ctx, options);
  if (!response) return fail(requestFailed(response.error(), "request failed"));
  if (response->statusCode != 200) return fail(parseError(*response));
  if (response->bodyError) return decodeFailure(*response->bodyError);
  // finish reports an array that is unfinished or malformed at its end; it runs only once the
  // status and body read have succeeded.
  if (auto s = stream.finish(); !s) return decodeFailure(s.error());
  return {};
}

::stashwick::Status Client::send(const Context& ctx, std::string_view method, std::string_view path,
                                 const RequestBody& request, const ReplyTarget& dest) {
  // An encoding failure returns before any request is sent; an absent request means no body and no
  // Content-Type.
  std::optional<std::string> body;
  if (request.present()) {
    if (!request.encoded()) return wrap("failed to encode body", request.encoded().error());
    body = *request.encoded();
  }
  auto response = doRequest(ctx, method, path, std::move(body));
  if (!response) return fail(response.error());
  return readReply(*response, true, dest, "failed to decode response");
}

::stashwick::Status Client::PostJSON(const Context& ctx, std::string_view path,
                                     const RequestBody& request, ReplyTarget dest) {
  return send(ctx, "POST", path, request, dest);
}

::stashwick::Status Client::put(const Context& ctx, std::string_view path,
                                const RequestBody& request, ReplyTarget dest) {
  return send(ctx, "PUT", path, request, dest);
}

::stashwick::Status Client::deleteWithBody(const Context& ctx, std::string_view path,
                                           const RequestBody& request, ReplyTarget dest) {
  return send(ctx, "DELETE", path, request, dest);
}

::stashwick::Status Client::PutJSON(const Context& ctx, std::string_view path,
                                    const RequestBody& request, ReplyTarget dest) {
  // Unlike send, PutJSON always sends a body, the literal "null" when there is no request, and
  // uses shorter error prefixes.
  std::string body = "null";
  if (request.present()) {
    if (!request.encoded()) return wrap("encoding body", request.encoded().error());
    body = *request.encoded();
  }
  auto response = doRequest(ctx, "PUT", path, std::move(body));
  if (!response) return fail(response.error());
  return readReply(*response, true, dest, "decoding response");
}

// The message comes from "error", else "message", else the raw body made valid UTF-8; the code is
// kept only when the body parsed as JSON.
Error Client::parseError(const HttpResponse& response) {
  if (auto body = decodeErrorBody(response.body)) {
    if (!body->error.empty()) return APIError(response.statusCode, body->error, body->code);
    if (!body->message.empty()) return APIError(response.statusCode, body->message, body->code);
    return APIError(response.statusCode, toValidUtf8(response.body), body->code);
  }
  return APIError(response.statusCode, toValidUtf8(response.body));
}

// ---- Endpoints --------------------------------------------------------------

namespace {

// Value-initialises T and lets GetJSON decode into it, so every caller gets the 200-only rule and
// the same error prefixes.
template <typename T>
Result<T> getRecord(Client& client, const Context& ctx, std::string_view path) {
  T out{};
  if (auto s = client.GetJSON(ctx, path, out); !s) return fail(s.error());
  return out;
}

}  // namespace

Result<api::HealthResponse> Client::Health(const Context& ctx) {
  return getRecord<api::HealthResponse>(*this, ctx, "/api/v1/health");
}

Result<api::StatusResponse> Client::Status(const Context& ctx) {
  return getRecord<api::StatusResponse>(*this, ctx, "/api/v1/status");
}

Result<api::TorStatusResponse> Client::TorStatus(const Context& ctx) {
  return getRecord<api::TorStatusResponse>(*this, ctx, "/api/v1/status/tor");
}

Result<api::ServerStatusResponse> Client::ServerStatus(const Context& ctx) {
  return getRecord<api::ServerStatusResponse>(*this, ctx, "/api/v1/status/server");
}

Result<api::AccountResponse> Client::Account(const Context& ctx) {
  return getRecord<api::AccountResponse>(*this, ctx, "/api/v1/account");
}

Result<api::AccountResponse> Client::Register(const Context& ctx,
                                              const api::RegisterRequest& request) {
  api::AccountResponse out;
  if (auto s = PostJSON(ctx, "/api/v1/account/register", request, out); !s) {
    return fail(s.error());
  }
  return out;
}

Result<api::BackupStatusResponse> Client::StartBackup(const Context& ctx,
                                                      const api::BackupRequest& request) {
  api::BackupStatusResponse out;
  if (auto s = PostJSON(ctx, "/api/v1/backup/start", request, out); !s) return fail(s.error());
  return out;
}

Result<api::RestoreStatusResponse> Client::StartRestore(const Context& ctx,
                                                        const api::RestoreRequest& request) {
  api::RestoreStatusResponse out;
  if (auto s = PostJSON(ctx, "/api/v1/restore/start", request, out); !s) return fail(s.error());
  return out;
}

// The callback never fails, so the whole list is collected unless the request or the decoding
// fails.
Result<std::vector<api::SnapshotResponse>> Client::ListSnapshots(const Context& ctx) {
  std::vector<api::SnapshotResponse> out;
  auto s = EachSnapshot(ctx, [&out](api::SnapshotResponse&& snapshot) -> ::stashwick::Status {
    out.push_back(std::move(snapshot));
    return {};
  });
  if (!s) return fail(s.error());
  return out;
}

::stashwick::Status Client::EachSnapshot(
    const Context& ctx, const std::function<::stashwick::Status(api::SnapshotResponse&&)>& each) {
  // A decode failure gets its prefix here; because it comes back through the element callback,
  // callerStopped is set and GetJSONElements does not add the prefix again.
  return GetJSONElements(ctx, "/api/v1/snapshots", [&each](std::string_view element) {
    api::SnapshotResponse snapshot;
    if (auto s = api::decodeSnapshot(element, snapshot); !s) {
      return ::stashwick::Status(wrap("failed to decode response", s.error()));
    }
    return each(std::move(snapshot));
  });
}

Result<api::SnapshotResponse> Client::GetSnapshot(const Context& ctx, std::string_view id) {
  return getRecord<api::SnapshotResponse>(*this, ctx, "/api/v1/snapshots/" + std::string(id));
}

Result<std::vector<api::JobResponse>> Client::ListJobs(const Context& ctx) {
  return getRecord<std::vector<api::JobResponse>>(*this, ctx, "/api/v1/jobs");
}

Result<api::JobResponse> Client::GetJob(const Context& ctx, std::string_view id) {
  return getRecord<api::JobResponse>(*this, ctx, "/api/v1/jobs/" + std::string(id));
}

::stashwick::Status Client::CancelJob(const Context& ctx, std::string_view id) {
  api::Empty ignored;
  // The empty {} request means no body is sent, and any reply is decoded into api::Empty and
  // discarded.
  return PostJSON(ctx, "/api/v1/jobs/" + std::string(id) + "/cancel", {}, ignored);
}

Result<api::ModeResponse> Client::GetMode(const Context& ctx) {
  return getRecord<api::ModeResponse>(*this, ctx, "/api/v1/mode");
}

Result<api::ModeResponse> Client::SwitchMode(const Context& ctx,
                                             const api::ModeUpdateRequest& request) {
  api::ModeResponse out;
  if (auto s = put(ctx, "/api/v1/mode", request, out); !s) return fail(s.error());
  return out;
}

Result<api::PathsResponse> Client::ListPaths(const Context& ctx) {
  return getRecord<api::PathsResponse>(*this, ctx, "/api/v1/paths");
}

Result<api::PathsResponse> Client::AddPath(const Context& ctx, std::string_view path) {
  api::PathsResponse out;
  api::PathAddRequest request{std::string(path)};
  if (auto s = PostJSON(ctx, "/api/v1/paths", request, out); !s) return fail(s.error());
  return out;
}

Result<api::PathsResponse> Client::RemovePath(const Context& ctx, std::string_view path) {
  api::PathsResponse out;
  api::PathRemoveRequest request{std::string(path)};
  if (auto s = deleteWithBody(ctx, "/api/v1/paths", request, out); !s) return fail(s.error());
  return out;
}

Result<api::CredentialsResponse> Client::GetCredentials(const Context& ctx) {
  return getRecord<api::CredentialsResponse>(*this, ctx, "/api/v1/credentials");
}

Result<api::CredentialRotateResponse> Client::RotateCredentials(const Context& ctx) {
  api::CredentialRotateResponse out;
  if (auto s = PostJSON(ctx, "/api/v1/credentials/rotate", {}, out); !s) return fail(s.error());
  return out;
}

Result<api::UpdateState> Client::CheckForUpdates(const Context& ctx, bool install) {
  api::UpdateState out;
  // The install choice travels only in the query string; the POST carries no body.
  const std::string_view path =
      install ? "/api/v1/updates/check?install=true" : "/api/v1/updates/check";
  if (auto s = PostJSON(ctx, path, {}, out); !s) return fail(s.error());
  return out;
}

Result<api::UpdateConfig> Client::GetUpdateConfig(const Context& ctx) {
  return getRecord<api::UpdateConfig>(*this, ctx, "/api/v1/updates/config");
}

Result<api::UpdateConfig> Client::SetAutoUpdate(const Context& ctx, bool enabled) {
  api::UpdateConfig out;
  // PutJSON here sends the encoded request and accepts any 2xx reply.
  if (auto s = PutJSON(ctx, "/api/v1/updates/config", api::AutoUpdateRequest{enabled}, out); !s) {
    return fail(s.error());
  }
  return out;
}

// Fetches raw artifact bytes rather than JSON; jsonRequest is reused for the method and headers,
// and its reply cap is replaced below.
Result<UpdateBinary> Client::FetchUpdateBinary(const Context& ctx, std::string_view name) {
  // Parses the whole X-Artifact-Size header as a decimal; missing, empty or trailing text such as
  // "12kB" gives 0, and callers treat anything not above 0 as unannounced.
  auto announcedSize = [](const HttpResponse& response) -> int64_t {
    const std::string text = response.header("X-Artifact-Size");
    int64_t size = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    return size;
  };

  TransferOptions options =
      jsonRequest("GET", baseURL_ + "/api/v1/updates/binary/" + std::string(name), std::nullopt);
  // Keep no more than the announced size (one byte over shows a mismatch).
  options.bodyLimit = [&announcedSize](const HttpResponse& response) -> size_t {
    if (response.statusCode != 200) return 0;
    const int64_t size = announcedSize(response);
    if (size > 0 && static_cast<uint64_t>(size) < kMaxBinaryBytes) {
      return static_cast<size_t>(size) + 1;
    }
    return kMaxBinaryBytes;
  };

  bool limitReached = false;
  auto response = exchange(ctx, options, &limitReached);
  if (!response) return fail(requestFailed(response.error(), "request failed"));
  // No body was kept for a non-200 reply, so the error names only the status and the artifact,
  // without parseError.
  if (response->statusCode != 200) {
    return fail("daemon returned " + std::to_string(response->statusCode) + " fetching " +
                std::string(name));
  }
  const int64_t size = announcedSize(*response);
  // Reaching the limit means the body outgrew either the announced size or the overall cap, and
  // the message says which.
  if (limitReached) {
    if (size > 0 && static_cast<uint64_t>(size) < kMaxBinaryBytes) {
      return fail("partial response: byte count does not match X-Artifact-Size");
    }
    return fail("update binary larger than " + std::to_string(kMaxBinaryBytes) + " bytes");
  }
  if (response->bodyError) return fail(*response->bodyError);
  // A body shorter than the announced size is also rejected; an unannounced size skips this check.
  if (size > 0 && static_cast<uint64_t>(size) != response->body.size()) {
    return fail("partial response: byte count does not match X-Artifact-Size");
  }
  // The digest header is passed on as given, empty when absent, together with the announced size,
  // which is 0 when none was usable.
  return UpdateBinary{std::move(response->body), response->header("X-Artifact-SHA256"), size};
}

}  // namespace stashwick
