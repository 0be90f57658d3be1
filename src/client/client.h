// The command line's HTTP/JSON client of the backend daemon.
//
// One Client serves a whole run and reuses one connection (keep-alive). Each
// request is bounded by the smaller of the caller's context deadline and the
// client's per-request time limit; every failure is an Error whose message
// reads as the daemon-facing wording the commands show, e.g.
//   request failed: Get "http://localhost:62774/api/v1/health": dial tcp
//   127.0.0.1:62774: connect: connection refused
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/records.h"
#include "base/context.h"
#include "base/duration.h"
#include "base/error.h"
#include "client/url_check.h"

namespace stashwick {

class HttpTransport;
struct TransferOptions;

// A reply the daemon marked as failed: kind kApi, message
// "API error %d: %s", with the HTTP status and the body's "code" member.
Error APIError(int statusCode, std::string_view message, std::string code = {});
bool IsNotFound(const Error& error);      // an API error with status 404
bool IsUnauthorized(const Error& error);  // an API error with status 401

// A reply as `doRequest` returns it: the whole body already read.
struct HttpResponse {
  int statusCode = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
  std::string body;
  // Set when the connection failed after the status line arrived; `body`
  // then holds what was read before the failure.
  std::optional<Error> bodyError;

  // The first header with this name (any letter case), or "".
  std::string header(std::string_view name) const;
};

// A request record to send as JSON, or none (no body, no Content-Type).
class RequestBody {
 public:
  RequestBody() = default;
  template <typename T>
  requires(!std::same_as<std::remove_cvref_t<T>, RequestBody>) RequestBody(const T& record)
      : encoded_(api::encode(record)) {}

  bool present() const { return encoded_.has_value(); }
  // The JSON text or the encoding failure; only when present().
  const Result<std::string>& encoded() const { return *encoded_; }

 private:
  std::optional<Result<std::string>> encoded_;
};

// Where to decode a reply into, or nowhere (the body is not read).
class ReplyTarget {
 public:
  ReplyTarget() = default;
  template <typename T>
  requires(!std::same_as<std::remove_cvref_t<T>, ReplyTarget>) ReplyTarget(T& record)
      : decode_([&record](std::string_view body) { return api::decode(body, record); }) {}

  bool present() const { return static_cast<bool>(decode_); }
  Status decode(std::string_view body) const { return decode_(body); }

 private:
  std::function<Status(std::string_view)> decode_;
};

// The release bytes of FetchUpdateBinary and what the daemon announced.
struct UpdateBinary {
  std::string data;
  std::string sha256;         // "X-Artifact-SHA256", unchecked
  int64_t announcedSize = 0;  // "X-Artifact-Size", 0 when missing or not a number
};

class Client {
 public:
  // Replies larger than this are refused rather than held in memory (lists
  // read with GetJSONElements are never held whole and have no such limit).
  static constexpr size_t kMaxReplyBytes = size_t{64} << 20;
  static constexpr size_t kMaxBinaryBytes = size_t{512} << 20;

  // baseURL: scheme, host and port, e.g. "http://localhost:62774".
  // timeout: limit per request (connect, send, read the whole reply); zero
  // means none.
  Client(std::string baseURL, Nanos timeout);
  ~Client();
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;

  const std::string& baseURL() const { return baseURL_; }
  Nanos timeout() const;

  // ---- Transport ----------------------------------------------------------

  // One request to baseURL + path (plain concatenation). With a body, sends
  // "Content-Type: application/json" and the body chunked; always
  // "Accept: application/json". Any reply that arrives is returned (its body
  // capped at kMaxReplyBytes); failures read "failed to create request: ..."
  // or "request failed: ...".
  Result<HttpResponse> doRequest(const Context& ctx, std::string_view method, std::string_view path,
                                 std::optional<std::string> body = std::nullopt);

  // GET; success is status 200 exactly.
  ::stashwick::Status GetJSON(const Context& ctx, std::string_view path, ReplyTarget dest);
  // POST / PUT / DELETE; success is any 2xx status.
  ::stashwick::Status PostJSON(const Context& ctx, std::string_view path,
                               const RequestBody& request = {}, ReplyTarget dest = {});
  ::stashwick::Status put(const Context& ctx, std::string_view path,
                          const RequestBody& request = {}, ReplyTarget dest = {});
  ::stashwick::Status deleteWithBody(const Context& ctx, std::string_view path,
                                     const RequestBody& request = {}, ReplyTarget dest = {});
  // GET of a JSON list, each element's text handed to `onElement` as the
  // reply arrives, so the reply is never held whole. Success is status 200; a
  // null reply is an empty list. Failures read as GetJSON's; an error from
  // `onElement` stops the transfer and is returned as it is.
  ::stashwick::Status GetJSONElements(
      const Context& ctx, std::string_view path,
      const std::function<::stashwick::Status(std::string_view)>& onElement);

  // PUT that always sends a body (an absent request as null), with the
  // failure texts "encoding body: ..." and "decoding response: ...".
  ::stashwick::Status PutJSON(const Context& ctx, std::string_view path, const RequestBody& request,
                              ReplyTarget dest = {});

  // The APIError for a failed reply: the body's "error", else "message", else
  // the raw body; "code" when the body is a JSON object carrying one.
  static Error parseError(const HttpResponse& response);

  // ---- Endpoints ----------------------------------------------------------
  // Identifiers go into paths exactly as given, without escaping.

  Result<api::HealthResponse> Health(const Context& ctx);
  Result<api::StatusResponse> Status(const Context& ctx);
  Result<api::TorStatusResponse> TorStatus(const Context& ctx);
  Result<api::ServerStatusResponse> ServerStatus(const Context& ctx);
  Result<api::AccountResponse> Account(const Context& ctx);
  Result<api::AccountResponse> Register(const Context& ctx, const api::RegisterRequest& request);
  Result<api::BackupStatusResponse> StartBackup(const Context& ctx,
                                                const api::BackupRequest& request);
  Result<api::RestoreStatusResponse> StartRestore(const Context& ctx,
                                                  const api::RestoreRequest& request);
  // A null reply is an empty list.
  Result<std::vector<api::SnapshotResponse>> ListSnapshots(const Context& ctx);
  // The same list, each record handed to `each` as it is decoded.
  ::stashwick::Status EachSnapshot(
      const Context& ctx, const std::function<::stashwick::Status(api::SnapshotResponse&&)>& each);
  Result<api::SnapshotResponse> GetSnapshot(const Context& ctx, std::string_view id);
  Result<std::vector<api::JobResponse>> ListJobs(const Context& ctx);
  Result<api::JobResponse> GetJob(const Context& ctx, std::string_view id);
  // The reply must be a JSON object; its content is ignored.
  ::stashwick::Status CancelJob(const Context& ctx, std::string_view id);
  Result<api::ModeResponse> GetMode(const Context& ctx);
  Result<api::ModeResponse> SwitchMode(const Context& ctx, const api::ModeUpdateRequest& request);
  Result<api::PathsResponse> ListPaths(const Context& ctx);
  Result<api::PathsResponse> AddPath(const Context& ctx, std::string_view path);
  Result<api::PathsResponse> RemovePath(const Context& ctx, std::string_view path);
  Result<api::CredentialsResponse> GetCredentials(const Context& ctx);
  Result<api::CredentialRotateResponse> RotateCredentials(const Context& ctx);
  Result<api::UpdateState> CheckForUpdates(const Context& ctx, bool install);
  Result<api::UpdateConfig> GetUpdateConfig(const Context& ctx);
  Result<api::UpdateConfig> SetAutoUpdate(const Context& ctx, bool enabled);
  // GET /api/v1/updates/binary/{name}. Fails with
  // "daemon returned %d fetching %s" on a status other than 200 and with
  // "partial response: byte count does not match X-Artifact-Size" when the
  // announced size (if any) differs from the bytes received. The digest is
  // the caller's to check.
  Result<UpdateBinary> FetchUpdateBinary(const Context& ctx, std::string_view name);

 private:
  friend class SSEClient;

  // The one way every request goes out (plain, streamed, binary): checks the
  // URL, sends, and returns the reply or why there is none.
  std::expected<HttpResponse, RequestFailure> exchange(const Context& ctx, TransferOptions& options,
                                                       bool* bodyLimitReached = nullptr);
  // The words for a request that got no reply: "failed to create request:
  // ..." for a URL that does not parse, else "<noReplyPrefix>: ...".
  static Error requestFailed(const RequestFailure& failure, std::string_view noReplyPrefix);
  // Status, body error and decoding of a reply to GetJSON and friends.
  static ::stashwick::Status readReply(const HttpResponse& response, bool anySuccess,
                                       const ReplyTarget& dest, std::string_view decodePrefix);

  ::stashwick::Status send(const Context& ctx, std::string_view method, std::string_view path,
                           const RequestBody& request, const ReplyTarget& dest);

  std::string baseURL_;
  std::unique_ptr<HttpTransport> transport_;
};

}  // namespace stashwick
