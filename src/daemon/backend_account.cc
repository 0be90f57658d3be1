// Status and the account: registering creates the key file and the repository it opens.
#include <unistd.h>

#include "base/duration.h"
#include "base/text.h"
#include "daemon/backend_areas.h"
#include "daemon/log.h"
#include "daemon/validation.h"
#include "sys/files.h"

namespace stashwick::daemon {
namespace {
// Keeps the first 16 hex digits of a certificate hash for messages; a shorter string is returned
// whole.
std::string shortHash(const std::string& hash) { return hash.substr(0, 16); }

// Registering needs the (simulated) backup server.
Status serverReachable(const SimulationProfile& profile) {
  // Tor is checked first, so with both down the answer is TOR_UNAVAILABLE.
  if (!profile.torConnected) {
    return std::unexpected(
        apiError(503, "TOR_UNAVAILABLE", "cannot register: Tor is not connected (simulated)"));
  }
  if (!profile.serverConnected) {
    return std::unexpected(
        apiError(503, "SERVER_UNREACHABLE",
                 "cannot register: the backup server is unreachable (simulated)"));
  }
  return {};
}
}  // namespace

// ---- Status -------------------------------------------------------------------

api::HealthResponse AccountArea::health() const {
  api::HealthResponse r;
  r.status = "ok";
  r.timestamp = currentTime();
  return r;
}

api::Json AccountArea::status() {
  api::DaemonStatusResponse r;
  r.status = "running";
  r.version = core_.options().version;
  auto uptime = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                 core_.startedAt());
  r.uptime = formatDuration(uptime);
  r.timestamp = currentTime();
  std::string problem;
  // registeredCached fills `problem` when the key file is valid but its repository is away or
  // changed; that text is added under "repository" below.
  r.backend = api::StatusBackend{core_.registeredCached(&problem)};
  api::Json j = r;
  // "available" comes from the core's restic search, which is reused for up to a second.
  j["engine"] = {{"name", "restic"}, {"available", core_.resticBinary().has_value()}};
  // Where the backups really go, without secrets.
  const std::string repository = core_.repository();
  j["repository"] = {{"kind", repositoryKind(repository)},
                     {"location", redactRepository(repository)}};
  if (!problem.empty()) j["repository"]["error"] = problem;
  j["simulation"] = {
      {"enabled", true},
      {"simulated", {"tor", "server", "payments", "credentials", "updates"}},
      {"note",
       "network features (Tor, the backup server, payments, storage credentials and release "
       "updates) are simulated by this reference daemon; backups are real (restic)"}};
  return j;
}

// ---- Account --------------------------------------------------------------------

Result<api::AccountResponse> AccountArea::account(const Context& ctx) {
  auto account = core_.requireAccount(ctx);
  if (!account) return std::unexpected(account.error());
  SimulationProfile profile = core_.profile();
  // The state is copied only after settlePayments, so the credits are computed from the state as
  // that call leaves it.
  core_.settlePayments(profile);
  State state = core_.state().get();
  api::AccountResponse r;
  r.certHash = (*account)->key->certHash();
  r.registeredAt = (*account)->key->issuedAt();
  r.creditsRemaining = core_.credits(state, profile);
  r.storageUsedBytes = state.repositorySize;
  r.status = profile.accountStatus;
  r.keyFile = core_.locations().keyFile();
  return r;
}

Result<api::AccountResponse> AccountArea::registerAccount(const Context& ctx,
                                                          const api::RegisterRequest& request) {
  if (auto reachable = serverReachable(core_.profile()); !reachable) {
    return std::unexpected(reachable.error());
  }
  if (!request.serverAddress.empty()) {
    logLine("register: ignoring the server address " + quote(request.serverAddress) +
            " (the backup server is simulated)");
  }
  const std::string keyPath = core_.locations().keyFile();
  const std::string repo = core_.repository();

  // A null key means there is no key file. INVALID_KEY means a file is there but does not parse,
  // and registering must not overwrite it.
  auto existing = core_.readKeyFile();
  if (!existing) {
    if (existing.error().code() == "INVALID_KEY") {
      return std::unexpected(apiError(409, "KEY_FILE_EXISTS",
                                      "a file is in the way of the account key file " + keyPath +
                                          "; move it away before registering a new account"));
    }
    return std::unexpected(existing.error());
  }

  // A key file that already parses is reused, so registering again on such a device only creates
  // the repository.
  std::shared_ptr<const AccountKey> key = *existing;
  bool createdKey = false;
  if (!key) {
    auto generated = AccountKey::generate();
    if (!generated) {
      return std::unexpected(apiError(500, "KEY_GENERATION_FAILED", generated.error().message()));
    }
    key = std::make_shared<const AccountKey>(std::move(*generated));
  }
  auto account = std::make_shared<const Account>(Account{key, repo});

  auto restic = core_.engine(*account);
  if (!restic) return std::unexpected(restic.error());
  // The repository is probed before anything is written, so a refusal below leaves the disk as it
  // was.
  auto probed = (*restic)->probe(ctx);
  if (!probed) {
    return std::unexpected(apiError(502, "REPOSITORY_UNAVAILABLE", probed.error().message()));
  }
  // kReady means this key already opens the repository: the account exists.
  if (*probed == RepositoryState::kReady) {
    return std::unexpected(
        apiError(409, "ALREADY_REGISTERED",
                 "an account is already registered on this device (certificate " +
                     shortHash(account->key->certHash()) + "...)"));
  }
  // A repository that is missing although this key has an id recorded for the location counts as
  // away, not new. A freshly generated key never takes this branch.
  if (*probed == RepositoryState::kMissing && *existing &&
      !core_.recordedRepositoryId(repo).empty()) {
    // This device has backed up there: the repository is away (a disk that is not mounted),
    // and registering again would start an empty one in its place.
    return std::unexpected(core_.repositoryMissing(repo));
  }
  // The repository exists but does not open with this key's derived password.
  if (*probed == RepositoryState::kWrongPassword) {
    return std::unexpected(
        apiError(409, "REPOSITORY_IN_USE",
                 "the repository at " + redactRepository(repo) +
                     " holds another account's backups; restore that account with its key file "
                     "('stashwick restore-account'), or choose another repository"));
  }

  // Only a freshly generated key is written. writeFileExclusive does not replace a file that
  // appears in the meantime.
  if (!*existing) {
    if (auto made = sys::ensureDirectory(core_.locations().configDir, 0700); !made) {
      return std::unexpected(apiError(500, "KEY_NOT_SAVED", made.error().message()));
    }
    // The key file exists before the repository does: no moment where data is sealed with a
    // password nobody holds.
    if (auto written = sys::writeFileExclusive(keyPath, account->key->pem(), 0600); !written) {
      return std::unexpected(apiError(
          500, "KEY_NOT_SAVED", "cannot write the account key file: " + written.error().message()));
    }
    createdKey = true;
  }
  if (auto made = (*restic)->init(ctx); !made) {
    // On a failed init, only a key file written by this call is removed; a key file that was
    // already there stays.
    if (createdKey) ::unlink(keyPath.c_str());
    return std::unexpected(apiError(502, "REPOSITORY_NOT_CREATED", made.error().message()));
  }
  std::string id;
  // The config file's stamp is taken after init and before the id probe. It is then recorded with
  // the id, so the core's later checks of a local repository can skip restic.
  const auto stamp = BackendCore::repositoryConfigStamp(repo);
  if (auto made = (*restic)->probe(ctx, &id); made && *made == RepositoryState::kReady) {
    core_.recordRepositoryId(repo, id, stamp);
  }
  logLine("account " + shortHash(account->key->certHash()) + " registered; repository " +
          redactRepository(repo) + " created");
  // adoptAccount marks the account verified, so account() below returns it without probing the
  // repository again.
  core_.adoptAccount(account, ctx);
  return this->account(ctx);
}

}  // namespace stashwick::daemon
