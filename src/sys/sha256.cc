#include "sys/sha256.h"

#include <dlfcn.h>
#include <openssl/evp.h>

#include <mutex>
#include <new>
#include <stdexcept>

namespace stashwick::sys {
namespace {

// libcrypto is opened on the first digest rather than linked: the command line
// needs it only to check a downloaded release, and loading it at every start
// costs more than most commands take. Processes that link it anyway (the
// daemon) get the copy already loaded.
constexpr const char* kCryptoLibrary = "libcrypto.so.3";

struct Crypto {
  decltype(&::EVP_Digest) digest = nullptr;
  decltype(&::EVP_sha256) sha256 = nullptr;
  std::string error;  // why the library could not be used, when it cannot
};

const Crypto& crypto() {
  static Crypto loaded;
  static std::once_flag once;
  std::call_once(once, [] {
    // Never closed: the digest functions stay in use until the process ends.
    void* library = ::dlopen(kCryptoLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library != nullptr) {
      loaded.digest = reinterpret_cast<decltype(loaded.digest)>(::dlsym(library, "EVP_Digest"));
      loaded.sha256 = reinterpret_cast<decltype(loaded.sha256)>(::dlsym(library, "EVP_sha256"));
    }
    if (loaded.digest == nullptr || loaded.sha256 == nullptr) {
      const char* why = ::dlerror();
      loaded.error = std::string("cannot load ") + kCryptoLibrary + ": " +
                     (why != nullptr ? why : "unknown error");
    }
  });
  return loaded;
}

}  // namespace

std::string sha256Hex(std::string_view bytes) {
  const Crypto& lib = crypto();
  if (!lib.error.empty()) throw std::runtime_error(lib.error);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Fails only when OpenSSL cannot allocate, which nothing here could recover from.
  if (lib.digest(bytes.data(), bytes.size(), digest, &length, lib.sha256(), nullptr) != 1) {
    throw std::bad_alloc();
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xf];
  }
  return hex;
}

}  // namespace stashwick::sys
