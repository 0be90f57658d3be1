// The repository location and the credentials of a repository server.
#include "daemon/backend_repository.h"

#include <openssl/crypto.h>

#include <cstdio>

#include "base/text.h"
#include "daemon/log.h"
#include "daemon/validation.h"
#include "sys/files.h"

namespace stashwick::daemon {
namespace {

constexpr std::string_view kRestPrefix = "rest:";

// Letters, digits and "-._~" pass through; every other byte becomes "%" plus two upper-case hex
// digits. For example, "p@ss" gives "p%40ss", and byte 0xE9 gives "%E9".
std::string percentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // The high four bits come first, then the low four, so 0x40 gives "4" then "0".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// The user-info part ("user:password") of a URL location; empty when it has none.
std::string userInfo(std::string_view location) {
  size_t scheme = location.find("://");
  if (scheme == std::string::npos) return {};
  size_t start = scheme + 3;
  size_t end = location.find_first_of("/?#", start);
  // With no "/", "?" or "#" after the scheme, the authority runs to the end of the text.
  std::string_view authority = location.substr(start, end == std::string::npos ? end : end - start);
  size_t at = authority.rfind('@');
  return at == std::string_view::npos ? std::string() : std::string(authority.substr(0, at));
}

// A message from restic with any trace of the password replaced by "***".
std::string scrub(std::string message, const std::string& password) {
  // Both the raw and the percent-encoded forms are scrubbed, since the location carries the
  // encoded one.
  for (const std::string& secret : {password, percentEncode(password)}) {
    if (secret.empty()) continue;
    // The search resumes just past the inserted "***", so a replacement is never matched again.
    for (size_t at = message.find(secret); at != std::string::npos;
         at = message.find(secret, at + 3)) {
      message.replace(at, secret.size(), "***");
    }
  }
  return message;
}

Error badRequest(std::string message) {
  return apiError(400, "INVALID_REQUEST", std::move(message));
}

// A location restic can be given: printable, no option, a path or "kind:...".
Status checkLocation(const std::string& given) {
  // A leading "-" is refused so restic cannot take the location for an option. Locations longer
  // than 4096 bytes are refused.
  if (given.empty() || !isPrintable(given) || given.size() > 4096 || given.front() == '-') {
    return std::unexpected(
        badRequest("invalid repository location " + quote(redactRepository(given))));
  }
  // Any kind other than local must contain a colon, as in "sftp:..." or "rest:...".
  if (repositoryKind(given) != "local" && given.find(':') == std::string::npos) {
    return std::unexpected(
        badRequest("the repository location must be an absolute path or a restic location such as "
                   "rest:https://HOST:PORT/NAME/ or sftp:USER@HOST:/PATH"));
  }
  return {};
}

// The password written into the location's user info; empty when it carries none.
std::string passwordIn(const std::string& location) {
  std::string info = userInfo(location);
  // Everything after the first colon is the password; a bare user name gives an empty one.
  size_t colon = info.find(':');
  return colon == std::string::npos ? std::string() : info.substr(colon + 1);
}

// A certificate to trust, written beside the one in use (as `caNew`) until the location is saved.
Status stageCertificate(const Locations& where, const std::string& pem, const std::string& caNew) {
  // Only the size, at most 256 KiB, and the BEGIN marker are checked here.
  if (pem.size() > 256 * 1024 || pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    return std::unexpected(badRequest("cacert_pem is not a PEM certificate"));
  }
  if (auto made = sys::ensureDirectory(where.dataDir, 0700); !made) {
    return std::unexpected(apiError(500, "INTERNAL", made.error().message()));
  }
  if (auto written = sys::atomicWriteFile(caNew, pem, 0600); !written) {
    return std::unexpected(apiError(500, "INTERNAL", written.error().message()));
  }
  return {};
}

// The certificate restic trusts while it looks at the new location: the one the update gives
// (none when it removes it), else the one in use.
std::string certificateForProbe(const RepositoryUpdate& update, const std::string& caFile,
                                const std::string& caNew) {
  // The cases are: an empty PEM means no certificate; a new PEM means the staged file; no change
  // means the current file, if it exists.
  if (update.cacertPem) return update.cacertPem->empty() ? std::string() : caNew;
  return sys::pathExists(caFile).value_or(false) ? caFile : std::string();
}

// The staged certificate replaces the one in use, or the update removes it.
Status installCertificate(const RepositoryUpdate& update, const std::string& caFile,
                          const std::string& caNew) {
  // With no certificate in the update, the one in use stays as it is.
  if (!update.cacertPem) return {};
  if (update.cacertPem->empty()) {
    // The result of the remove is not checked, so a missing file is not an error.
    std::remove(caFile.c_str());
  } else if (std::rename(caNew.c_str(), caFile.c_str()) != 0) {
    std::remove(caNew.c_str());
    return std::unexpected(apiError(500, "INTERNAL", "cannot save the trusted certificate"));
  }
  return {};
}

// A location that was not created keeps created false, an empty id and no stamp.
struct CreatedRepository {
  bool created = false;
  std::string id;
  std::optional<BackendCore::KeyFileStamp> stamp;
};

// With an account key, a location holding no repository gets one made with the key's password;
// one holding another account's repository is refused. `password` is scrubbed from restic's
// messages.
Result<CreatedRepository> createRepository(const Context& ctx, BackendCore& core,
                                           const std::string& location, const std::string& password,
                                           const std::string& cacert) {
  CreatedRepository out;
  // The result holds an optional key. With no key file, nothing is probed or made, and the empty
  // CreatedRepository is returned.
  auto key = core.readKeyFile();
  if (!key) return std::unexpected(key.error());
  if (!*key) return out;
  auto binary = core.resticBinary();
  if (!binary) return std::unexpected(binary.error());
  // restic is given the account key's repository password, not the location's. `password` only
  // serves to scrub messages.
  Restic restic(ResticSettings{*binary, location, core.locations().cacheDir + "/restic", cacert},
                (*key)->repositoryPassword());
  auto probed = restic.probe(ctx);
  if (!probed) {
    return std::unexpected(
        apiError(502, "REPOSITORY_UNAVAILABLE", scrub(probed.error().message(), password)));
  }
  // A repository that exists but rejects the key's password belongs to another account, so it is
  // refused with 409.
  if (*probed == RepositoryState::kWrongPassword) {
    return std::unexpected(
        apiError(409, "REPOSITORY_IN_USE",
                 "the repository at " + redactRepository(location) +
                     " holds another account's backups; choose another location"));
  }
  // Only a missing repository is initialised. The probe after init fills in the id; its result is
  // ignored, so the id can stay empty.
  if (*probed == RepositoryState::kMissing) {
    if (auto made = restic.init(ctx); !made) {
      return std::unexpected(
          apiError(502, "REPOSITORY_NOT_CREATED", scrub(made.error().message(), password)));
    }
    out.created = true;
    out.stamp = BackendCore::repositoryConfigStamp(location);
    (void)restic.probe(ctx, &out.id);
  }
  return out;
}

}  // namespace

std::string repositoryCaFile(const Locations& locations) {
  return locations.dataDir + "/repository-ca.pem";
}

Result<std::string> withRestCredentials(const std::string& location, const std::string& username,
                                        const std::string& password) {
  // With neither name nor password, the location is returned unchanged, whatever its kind.
  if (username.empty() && password.empty()) return location;
  if (!location.starts_with(kRestPrefix)) {
    return std::unexpected(
        badRequest("a user name and password can be given only for a REST server (rest:http://... "
                   "or rest:https://...)"));
  }
  if (username.empty()) return std::unexpected(badRequest("a password needs a user name"));
  std::string url = location.substr(kRestPrefix.size());
  size_t scheme = url.find("://");
  // Only http and https are accepted after "rest:".
  if (scheme == std::string::npos || !(url.starts_with("http://") || url.starts_with("https://"))) {
    return std::unexpected(
        badRequest("a REST location is rest:http://HOST:PORT/PATH or rest:https://HOST:PORT/PATH"));
  }
  // Credentials already in the URL are refused rather than merged.
  if (!userInfo(url).empty()) {
    return std::unexpected(badRequest(
        "the location already carries credentials; give them either in it or as username and "
        "password, not both"));
  }
  std::string credentials = percentEncode(username);
  if (!password.empty()) credentials += ":" + percentEncode(password);
  return std::string(kRestPrefix) + url.substr(0, scheme + 3) + credentials + "@" +
         url.substr(scheme + 3);
}

api::Json RepositoryArea::repository() {
  const std::string location = core_.repository();
  std::string info = userInfo(location);
  size_t colon = info.find(':');
  // has_password is true only when something follows the colon, so "u:" reports none.
  api::Json j = {{"kind", repositoryKind(location)},
                 {"location", redactRepository(location)},
                 {"has_password", colon != std::string::npos && colon + 1 < info.size()},
                 {"default", location == core_.locations().defaultRepository()},
                 {"cacert", sys::pathExists(repositoryCaFile(core_.locations())).value_or(false)}};
  // With no colon, the whole user info is the user name.
  if (!info.empty()) j["username"] = info.substr(0, colon);
  // The copy holding the password is wiped before the reply is returned.
  OPENSSL_cleanse(info.data(), info.size());
  return j;
}

Result<api::Json> RepositoryArea::setRepository(const Context& ctx,
                                                const RepositoryUpdate& update) {
  if (auto checked = checkLocation(update.location); !checked) {
    return std::unexpected(checked.error());
  }
  std::string password = update.password.value_or("");
  auto located = withRestCredentials(update.location, update.username.value_or(""), password);
  if (!located) return std::unexpected(located.error());
  const std::string location = std::move(*located);
  // With no password given separately, the one inside the location is used for scrubbing.
  if (password.empty()) password = passwordIn(location);

  const Locations& where = core_.locations();
  const std::string caFile = repositoryCaFile(where);
  const std::string caNew = caFile + ".new";
  // Only a non-empty PEM is staged; an empty one is handled at install time as a removal.
  if (update.cacertPem && !update.cacertPem->empty()) {
    if (auto staged = stageCertificate(where, *update.cacertPem, caNew); !staged) {
      return std::unexpected(staged.error());
    }
  }
  CreatedRepository created;
  if (update.create) {
    auto made = createRepository(ctx, core_, location, password,
                                 certificateForProbe(update, caFile, caNew));
    if (!made) {
      // A failed creation discards the staged certificate, so the one in use is untouched.
      std::remove(caNew.c_str());
      return std::unexpected(made.error());
    }
    created = std::move(*made);
  }
  // The certificate is installed only after creation succeeded, or when no creation was asked for.
  if (auto installed = installCertificate(update, caFile, caNew); !installed) {
    return std::unexpected(installed.error());
  }

  // The default location is stored as an empty string rather than spelled out.
  const std::string stored = location == where.defaultRepository() ? std::string() : location;
  auto saved = core_.save([&](State& s) { s.repository = stored; });
  // The password is wiped before the save result is checked, so a failed save does not skip it.
  OPENSSL_cleanse(password.data(), password.size());
  if (!saved) return std::unexpected(saved.error());
  // Setting the location is the user's word on which repository backups go to: it is
  // recorded afresh (the one just made, else the one found there when it is first used).
  core_.recordRepositoryId(location, created.id, created.stamp);
  // Any verified account is dropped so the next use checks against the new location.
  core_.forgetVerifiedAccount();
  logLine("repository set to " + redactRepository(core_.repository()) +
          (created.created ? " (created)" : ""));
  api::Json j = repository();
  // "created" appears only when creation was asked for; it is false when a repository was already
  // there or no key exists.
  if (update.create) j["created"] = created.created;
  return j;
}

}  // namespace stashwick::daemon
