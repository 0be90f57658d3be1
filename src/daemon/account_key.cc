/*
 * Creates and reads an account identity: an Ed25519 private key with a self-signed certificate,
 * kept together as one PEM text. generate makes both, writes them into a secure-memory buffer and
 * passes that text to parse, so new and loaded keys follow one path. parse reads the key and
 * certificate from the same text, requires them to match, then derives the certificate's SHA-256
 * hex hash, a repository password from the private key by HKDF, and the certificate's start time.
 * The destructor wipes the PEM text and the password.
 */
#include "daemon/account_key.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <ctime>
#include <memory>

namespace stashwick::daemon {
namespace {

// Salt and info for HKDF; changing either changes the password derived from the same key.
constexpr std::string_view kPasswordSalt = "stashwick account";
constexpr std::string_view kPasswordLabel = "stashwick repository password v1";

// One overload per OpenSSL type so Owned<T> frees each with its own free function.
struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
  void operator()(X509_NAME* p) const { X509_NAME_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

// Only the oldest queued error is reported; the queue is then cleared so stale errors cannot
// appear in a later message.
std::string opensslError(std::string_view what) {
  std::string text(what);
  unsigned long code = ERR_get_error();
  if (code != 0) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    text += ": ";
    text += buf;
  }
  ERR_clear_error();
  return text;
}

// Two lowercase digits per byte, high nibble first: {0x0a, 0xff} gives "0aff".
std::string hex(const unsigned char* data, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 0xf]);
  }
  return out;
}

std::string bioText(BIO* bio) {
  char* data = nullptr;
  // The pointer refers into the BIO's own buffer, which the BIO keeps; the string takes a copy.
  long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(size));
}

Result<std::string> certificateHash(X509* cert) {
  unsigned char* der = nullptr;
  // With *der null, i2d_X509 allocates the buffer, freed below with OPENSSL_free.
  int size = i2d_X509(cert, &der);
  if (size <= 0) return fail(opensslError("cannot encode the certificate"));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestSize = 0;
  int ok = EVP_Digest(der, static_cast<size_t>(size), digest, &digestSize, EVP_sha256(), nullptr);
  OPENSSL_free(der);
  if (ok != 1) return fail(opensslError("cannot hash the certificate"));
  // SHA-256 of the DER encoding: 32 bytes, so 64 hex characters.
  return hex(digest, digestSize);
}

Result<std::string> derivePassword(EVP_PKEY* key) {
  Owned<BIO> bio(BIO_new(BIO_s_secmem()));
  // Unencrypted PKCS#8 DER, held in secure memory so it is wiped when the BIO is freed.
  if (!bio || i2d_PKCS8PrivateKey_bio(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return fail(opensslError("cannot encode the private key"));
  }
  char* der = nullptr;
  long derSize = BIO_get_mem_data(bio.get(), &der);

  Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
  unsigned char out[32];
  size_t outSize = sizeof out;
  // HKDF-SHA256 over the DER key with the fixed salt and label, yielding 32 bytes.
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(),
                                  reinterpret_cast<const unsigned char*>(kPasswordSalt.data()),
                                  static_cast<int>(kPasswordSalt.size())) != 1 ||
      EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), reinterpret_cast<const unsigned char*>(der),
                                 static_cast<int>(derSize)) != 1 ||
      EVP_PKEY_CTX_add1_hkdf_info(ctx.get(),
                                  reinterpret_cast<const unsigned char*>(kPasswordLabel.data()),
                                  static_cast<int>(kPasswordLabel.size())) != 1 ||
      EVP_PKEY_derive(ctx.get(), out, &outSize) != 1) {
    return fail(opensslError("cannot derive the repository password"));
  }
  // The password is 64 hex characters; the raw bytes are wiped once converted.
  std::string password = hex(out, outSize);
  OPENSSL_cleanse(out, sizeof out);
  return password;
}

Result<Time> notBefore(X509* cert) {
  std::tm tm{};
  if (ASN1_TIME_to_tm(X509_get0_notBefore(cert), &tm) != 1) {
    return fail(opensslError("cannot read the certificate's start date"));
  }
  // The broken-down time is UTC, so timegm is used; mktime would apply the local zone.
  return Time::fromUnix(static_cast<int64_t>(timegm(&tm)));
}

}  // namespace

AccountKey::~AccountKey() {
  OPENSSL_cleanse(pem_.data(), pem_.size());
  OPENSSL_cleanse(password_.data(), password_.size());
}

Result<AccountKey> AccountKey::generate() {
  // EVP_PKEY_Q_keygen is the OpenSSL 3 one-call key generator.
  Owned<EVP_PKEY> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key) return fail(opensslError("cannot generate the account key"));

  Owned<X509> cert(X509_new());
  if (!cert) return fail(opensslError("cannot create the certificate"));
  X509_set_version(cert.get(), X509_VERSION_3);
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return fail(opensslError("no random bytes"));
  // Clearing the top bit keeps the DER integer positive: a first byte of 0xc3 becomes 0x43.
  serial[0] &= 0x7f;  // a positive serial number
  BIGNUM* serialNumber = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(serialNumber, X509_get_serialNumber(cert.get()));
  BN_free(serialNumber);
  // Valid from now for 36,500 days, about a hundred years.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_time_adj_ex(X509_getm_notAfter(cert.get()), 365 * 100, 0, nullptr);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Stashwick"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Stashwick account"), -1, -1,
                             0);
  // Issuer equals subject, which makes the certificate self-signed.
  X509_set_issuer_name(cert.get(), name);
  if (X509_set_pubkey(cert.get(), key.get()) != 1 ||
      X509_sign(cert.get(), key.get(), nullptr) <= 0) {
    return fail(opensslError("cannot sign the certificate"));
  }

  Owned<BIO> bio(BIO_new(BIO_s_secmem()));
  // Key first, then certificate, both unencrypted, in one text.
  if (!bio ||
      PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
      PEM_write_bio_X509(bio.get(), cert.get()) != 1) {
    return fail(opensslError("cannot write the key file"));
  }
  std::string pem = bioText(bio.get());
  // Going through parse fills the fields exactly as for a key read from a file; the local copy is
  // wiped after.
  auto parsed = parse(pem);
  OPENSSL_cleanse(pem.data(), pem.size());
  return parsed;
}

Result<AccountKey> AccountKey::parse(std::string_view pem) {
  // Reading consumes a BIO, so each search gets a fresh one over the same text and starts at its
  // top, whatever order the blocks are in.
  auto reader = [&] {
    return Owned<BIO>(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  };
  auto keyBio = reader();
  Owned<EVP_PKEY> key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
  if (!key) {
    // The error queue is cleared so leftover entries do not leak into later opensslError messages.
    ERR_clear_error();
    return fail("the key file holds no private key");
  }
  auto certBio = reader();
  Owned<X509> cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
  if (!cert) {
    ERR_clear_error();
    return fail("the key file holds no certificate");
  }
  // The certificate's public key must match the private key.
  if (X509_check_private_key(cert.get(), key.get()) != 1) {
    ERR_clear_error();
    return fail("the key file's certificate does not belong to its private key");
  }

  // Fields are filled only after all three derivations succeed.
  AccountKey account;
  auto hash = certificateHash(cert.get());
  if (!hash) return std::unexpected(hash.error());
  auto password = derivePassword(key.get());
  if (!password) return std::unexpected(password.error());
  auto issued = notBefore(cert.get());
  if (!issued) return std::unexpected(issued.error());
  account.pem_ = std::string(pem);
  account.certHash_ = std::move(*hash);
  account.password_ = std::move(*password);
  account.issuedAt_ = *issued;
  return account;
}

}  // namespace stashwick::daemon
