#include "daemon/backend.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/duration.h"
#include "base/text.h"
#include "daemon/log.h"
#include "daemon/validation.h"
#include "sys/executable.h"
#include "sys/files.h"

namespace stashwick::daemon {

namespace {

constexpr auto kFailedCheckReuse = std::chrono::seconds(10);

Time now() { return Time::fromSys(std::chrono::system_clock::now()); }

std::string shortHash(const std::string& hash) { return hash.substr(0, 16); }

}  // namespace

Error apiError(int status, std::string code, std::string message) {
  Error err(std::move(message), ErrorKind::kApi);
  err.withStatus(status, std::move(code));
  return err;
}

Backend::Backend(BackendOptions options)
    : options_(std::move(options)),
      startedAt_(std::chrono::steady_clock::now()),
      simulation_(options_.simulationProfile),
      state_(options_.locations.stateFile()),
      jobs_(std::make_unique<JobTable>(
          [this](const std::vector<JobInfo>& jobs) { persistJobs(jobs); })) {}

Backend::~Backend() { close(); }

Status Backend::open() {
  const Locations& loc = options_.locations;
  if (auto made = sys::ensureDirectory(loc.dataDir, 0700); !made) {
    return wrap("cannot create the data directory", made.error());
  }
  lockFd_ = ::open(loc.lockFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd_ < 0) {
    return fail("cannot open " + loc.lockFile() + ": " + std::strerror(errno));
  }
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    return fail("another stashwick-backend is already using the data directory " + loc.dataDir);
  }
  if (auto loaded = simulation_.load(); !loaded) return loaded;
  if (auto loaded = state_.load(); !loaded) return loaded;

  int interrupted = jobs_->restore(state_.get().jobs);
  if (interrupted > 0) {
    logLine(std::to_string(interrupted) +
            " job(s) were cut short when the daemon last stopped; marked them failed");
  }
  jobs_->start();
  opened_ = true;
  scheduler_ = std::thread([this] { schedulerLoop(); });

  if (auto binary = resticBinary(); !binary) {
    logLine("warning: " + binary.error().message());
  }
  logLine("data directory " + loc.dataDir + ", repository " + redactRepository(repository()) +
          ", key file " + loc.keyFile());
  logLine(
      "network features (Tor, backup server, payments, storage credentials, updates) are "
      "simulated by this reference daemon");
  if (interrupted > 0) {
    if (auto key = readKeyFile(); key && *key) {
      // A restic process that was killed leaves its lock behind.
      (void)submitMaintenance("unlock", {});
    }
  }
  return {};
}

void Backend::close(const std::string& reason) {
  if (closed_.exchange(true)) return;
  {
    std::lock_guard lock(schedulerMutex_);
    schedulerStop_ = true;
  }
  schedulerWake_.notify_all();
  if (scheduler_.joinable()) scheduler_.join();
  if (opened_) jobs_->shutdown(reason);
  pathStats_.stop();
  if (lockFd_ >= 0) {
    ::close(lockFd_);
    lockFd_ = -1;
  }
}

std::string Backend::repository() const {
  std::string configured = state_.get().repository;
  return configured.empty() ? options_.locations.defaultRepository() : configured;
}

Status Backend::save(const std::function<void(State&)>& change) {
  auto saved = state_.update(change);
  if (!saved) {
    logLine(saved.error().message());
    return std::unexpected(apiError(500, "STATE_NOT_SAVED", saved.error().message()));
  }
  return {};
}

void Backend::persistJobs(const std::vector<JobInfo>& jobs) {
  if (auto saved = state_.update([&](State& s) { s.jobs = jobs; }); !saved) {
    logLine(saved.error().message());
  }
}

Result<std::string> Backend::resticBinary() const {
  std::string name = options_.resticBinary.empty() ? "restic" : options_.resticBinary;
  auto found = sys::findExecutableInPath(name);
  if (!found) {
    return std::unexpected(
        apiError(503, "ENGINE_UNAVAILABLE",
                 "the backup engine restic is not available: " + found.error().message()));
  }
  return found;
}

Result<std::unique_ptr<Restic>> Backend::engine(const Account& account) const {
  auto binary = resticBinary();
  if (!binary) return std::unexpected(binary.error());
  ResticSettings settings{*binary, account.repository, options_.locations.cacheDir + "/restic"};
  return std::make_unique<Restic>(std::move(settings), account.key.repositoryPassword());
}

Result<std::optional<AccountKey>> Backend::readKeyFile() const {
  const std::string path = options_.locations.keyFile();
  auto exists = sys::pathExists(path);
  if (!exists) {
    return std::unexpected(apiError(
        500, "KEY_UNREADABLE", "cannot read the account key file: " + exists.error().message()));
  }
  if (!*exists) return std::optional<AccountKey>();
  auto text = sys::readFile(path);
  if (!text) {
    return std::unexpected(apiError(500, "KEY_UNREADABLE",
                                    "cannot read the account key file: " + text.error().message()));
  }
  auto key = AccountKey::parse(*text);
  if (!key) {
    return std::unexpected(
        apiError(409, "INVALID_KEY",
                 "the account key file " + path + " is not usable: " + key.error().message()));
  }
  return std::optional<AccountKey>(std::move(*key));
}

Result<std::shared_ptr<const Backend::Account>> Backend::requireAccount(const Context& ctx) {
  auto key = readKeyFile();
  if (!key) return std::unexpected(key.error());
  if (!*key) {
    return std::unexpected(
        apiError(404, "NOT_REGISTERED",
                 "no account is registered on this device (run 'stashwick init', or "
                 "'stashwick restore-account' with your key file)"));
  }
  const std::string repo = repository();
  const std::string checkKey = (*key)->certHash() + "\n" + repo;
  {
    std::lock_guard lock(accountMutex_);
    if (verified_ && verified_->key.certHash() == (*key)->certHash() &&
        verified_->repository == repo) {
      return verified_;
    }
    if (failedKey_ == checkKey &&
        std::chrono::steady_clock::now() - failedAt_ < kFailedCheckReuse) {
      return std::unexpected(failedError_);
    }
  }

  auto account = std::make_shared<Account>(std::move(**key), repo);
  auto restic = engine(*account);
  if (!restic) return std::unexpected(restic.error());
  auto probed = (*restic)->probe(ctx);
  Error failure;
  if (!probed) {
    if (probed.error().is(ErrorKind::kCanceled) ||
        probed.error().is(ErrorKind::kDeadlineExceeded)) {
      return std::unexpected(probed.error());
    }
    failure = apiError(502, "REPOSITORY_UNAVAILABLE", probed.error().message());
  } else if (*probed == RepositoryState::kMissing) {
    failure =
        apiError(404, "ACCOUNT_NOT_FOUND",
                 "account not found: there is no backup repository at " + redactRepository(repo));
  } else if (*probed == RepositoryState::kWrongPassword) {
    failure = apiError(404, "ACCOUNT_NOT_FOUND",
                       "account not found: the key file does not open the backup repository at " +
                           redactRepository(repo));
  } else {
    adoptAccount(account, ctx);
    return std::shared_ptr<const Account>(account);
  }
  std::lock_guard lock(accountMutex_);
  failedKey_ = checkKey;
  failedAt_ = std::chrono::steady_clock::now();
  failedError_ = failure;
  return std::unexpected(failure);
}

void Backend::adoptAccount(const std::shared_ptr<const Account>& account, const Context& ctx) {
  const std::string hash = account->key.certHash();
  if (state_.get().accountCertHash != hash) {
    // Another key took over this device (restore-account): its own figures start afresh.
    (void)save([&](State& s) {
      s.accountCertHash = hash;
      s.creditsAdded = 0;
      s.xmrPayment.reset();
      s.ltcPayment.reset();
      s.snapshotSizes.clear();
      s.repositorySize = 0;
      s.lastBackupAt = Time();
      s.credentialsRotatedAt = Time();
    });
    logLine("account " + shortHash(hash) + " opened the repository " +
            redactRepository(account->repository));
    refreshRepositorySize(*account, ctx);
  }
  std::lock_guard lock(accountMutex_);
  verified_ = account;
  failedKey_.clear();
}

bool Backend::registeredCached() {
  auto account = requireAccount(Context::withTimeout(std::chrono::seconds(20)));
  return account.has_value();
}

void Backend::refreshRepositorySize(const Account& account, const Context& ctx) {
  if (account.repository.starts_with("/")) {
    // A local repository is measured on disk, without opening it.
    TreeSize size = measureTree(account.repository);
    (void)save([&](State& s) { s.repositorySize = size.bytes; });
    return;
  }
  auto restic = engine(account);
  if (!restic) return;
  auto size = (*restic)->repositorySize(ctx);
  if (!size) return;
  (void)save([&](State& s) { s.repositorySize = *size; });
}

// ---- Status -------------------------------------------------------------------

api::HealthResponse Backend::health() const {
  api::HealthResponse r;
  r.status = "ok";
  r.timestamp = now();
  return r;
}

api::Json Backend::status() {
  api::DaemonStatusResponse r;
  r.status = "running";
  r.version = options_.version;
  auto uptime = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                 startedAt_);
  r.uptime = formatDuration(uptime);
  r.timestamp = now();
  r.backend = api::StatusBackend{registeredCached()};
  api::Json j = r;
  j["engine"] = {{"name", "restic"}, {"available", resticBinary().has_value()}};
  j["simulation"] = {
      {"enabled", true},
      {"simulated", {"tor", "server", "payments", "credentials", "updates"}},
      {"note",
       "network features (Tor, the backup server, payments, storage credentials and release "
       "updates) are simulated by this reference daemon; backups are real (restic)"}};
  return j;
}

// ---- Account --------------------------------------------------------------------

Result<api::AccountResponse> Backend::account(const Context& ctx) {
  auto account = requireAccount(ctx);
  if (!account) return std::unexpected(account.error());
  SimulationProfile profile = simulation_.profile();
  settlePayments(profile);
  State state = state_.get();
  api::AccountResponse r;
  r.certHash = (*account)->key.certHash();
  r.registeredAt = (*account)->key.issuedAt();
  r.creditsRemaining = credits(state, profile);
  r.storageUsedBytes = state.repositorySize;
  r.status = profile.accountStatus;
  return r;
}

Result<api::AccountResponse> Backend::registerAccount(const Context& ctx,
                                                      const api::RegisterRequest& request) {
  SimulationProfile profile = simulation_.profile();
  if (!profile.torConnected) {
    return std::unexpected(
        apiError(503, "TOR_UNAVAILABLE", "cannot register: Tor is not connected (simulated)"));
  }
  if (!profile.serverConnected) {
    return std::unexpected(
        apiError(503, "SERVER_UNREACHABLE",
                 "cannot register: the backup server is unreachable (simulated)"));
  }
  if (!request.serverAddress.empty()) {
    logLine("register: ignoring the server address " + quote(request.serverAddress) +
            " (the backup server is simulated)");
  }
  const std::string keyPath = options_.locations.keyFile();
  const std::string repo = repository();

  auto existing = readKeyFile();
  if (!existing) {
    if (existing.error().code() == "INVALID_KEY") {
      return std::unexpected(apiError(409, "KEY_FILE_EXISTS",
                                      "a file is in the way of the account key file " + keyPath +
                                          "; move it away before registering a new account"));
    }
    return std::unexpected(existing.error());
  }

  std::shared_ptr<Account> account;
  bool createdKey = false;
  if (*existing) {
    account = std::make_shared<Account>(std::move(**existing), repo);
  } else {
    auto generated = AccountKey::generate();
    if (!generated) {
      return std::unexpected(apiError(500, "KEY_GENERATION_FAILED", generated.error().message()));
    }
    account = std::make_shared<Account>(std::move(*generated), repo);
  }

  auto restic = engine(*account);
  if (!restic) return std::unexpected(restic.error());
  auto probed = (*restic)->probe(ctx);
  if (!probed) {
    return std::unexpected(apiError(502, "REPOSITORY_UNAVAILABLE", probed.error().message()));
  }
  if (*probed == RepositoryState::kReady) {
    return std::unexpected(
        apiError(409, "ALREADY_REGISTERED",
                 "an account is already registered on this device (certificate " +
                     shortHash(account->key.certHash()) + "...)"));
  }
  if (*probed == RepositoryState::kWrongPassword) {
    return std::unexpected(
        apiError(409, "REPOSITORY_IN_USE",
                 "the repository at " + redactRepository(repo) +
                     " holds another account's backups; restore that account with its key file "
                     "('stashwick restore-account'), or choose another repository"));
  }

  if (!*existing) {
    if (auto made = sys::ensureDirectory(options_.locations.configDir, 0700); !made) {
      return std::unexpected(apiError(500, "KEY_NOT_SAVED", made.error().message()));
    }
    // The key file exists before the repository does: no moment where data is sealed with a
    // password nobody holds.
    if (auto written = sys::writeFileExclusive(keyPath, account->key.pem(), 0600); !written) {
      return std::unexpected(apiError(
          500, "KEY_NOT_SAVED", "cannot write the account key file: " + written.error().message()));
    }
    createdKey = true;
  }
  if (auto made = (*restic)->init(ctx); !made) {
    if (createdKey) ::unlink(keyPath.c_str());
    return std::unexpected(apiError(502, "REPOSITORY_NOT_CREATED", made.error().message()));
  }
  logLine("account " + shortHash(account->key.certHash()) + " registered; repository " +
          redactRepository(repo) + " created");
  adoptAccount(account, ctx);
  return this->account(ctx);
}

}  // namespace stashwick::daemon
