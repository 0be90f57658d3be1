// Errors are values: every fallible operation returns Result<T>.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace stashwick {

// What callers may branch on; the message is for people.
enum class ErrorKind {
  kGeneric,
  kBackendNotRunning,  // the daemon could not be reached at all
  kApi,                // the daemon answered with a failing status (status/code set)
  kDeadlineExceeded,   // the context's deadline passed
  kCanceled,           // the context was cancelled
  kNotFound,           // a local file or resource does not exist
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string message, ErrorKind kind = ErrorKind::kGeneric)
      : message_(std::move(message)), kind_(kind) {}

  // "prefix: <cause message>", with the cause still reachable.
  static Error wrap(std::string_view prefix, Error cause);

  // The full text, outermost first: what a user sees.
  const std::string& message() const { return message_; }
  ErrorKind kind() const { return kind_; }
  const Error* cause() const { return cause_.get(); }

  // True when this error or any error it wraps has the kind.
  bool is(ErrorKind kind) const;
  // The first error in the chain with the kind, or nullptr.
  const Error* find(ErrorKind kind) const;

  // Daemon reply details for kApi errors.
  int status() const { return status_; }
  const std::string& code() const { return code_; }
  Error& withStatus(int status, std::string code = {}) {
    status_ = status;
    code_ = std::move(code);
    return *this;
  }

 private:
  std::string message_;
  ErrorKind kind_ = ErrorKind::kGeneric;
  std::shared_ptr<const Error> cause_;
  int status_ = 0;
  std::string code_;
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::kGeneric) {
  return std::unexpected<Error>(Error(std::move(message), kind));
}
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }
inline std::unexpected<Error> wrap(std::string_view prefix, Error cause) {
  return std::unexpected<Error>(Error::wrap(prefix, std::move(cause)));
}

}  // namespace stashwick
