// The account's only credential: a private key and a self-signed certificate in one PEM file.
// Whoever holds the file holds the account and can open its backups; nothing else can.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/time.h"

namespace stashwick::daemon {

inline constexpr std::string_view kKeyFileName = "stashwick-key.pem";

class AccountKey {
 public:
  // A new Ed25519 key with a certificate valid for a century.
  static Result<AccountKey> generate();
  // Reads a key file's text: a private key and the certificate made for it, in any order.
  static Result<AccountKey> parse(std::string_view pem);

  AccountKey(const AccountKey&) = delete;
  AccountKey& operator=(const AccountKey&) = delete;
  AccountKey(AccountKey&&) = default;
  AccountKey& operator=(AccountKey&&) = default;
  ~AccountKey();

  // The key file's text (secret).
  const std::string& pem() const { return pem_; }
  // The account identity: lower-case hex SHA-256 of the certificate in DER form.
  const std::string& certHash() const { return certHash_; }
  // When the certificate was made, i.e. when the account was registered.
  const Time& issuedAt() const { return issuedAt_; }
  // The password of the account's repository, derived from the private key alone
  // (HKDF-SHA-256 over the key's PKCS #8 form), 64 hex digits. Secret.
  const std::string& repositoryPassword() const { return password_; }

 private:
  AccountKey() = default;

  std::string pem_;
  std::string certHash_;
  Time issuedAt_;
  std::string password_;
};

}  // namespace stashwick::daemon
