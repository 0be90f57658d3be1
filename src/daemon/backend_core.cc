/*
 * Keeps the daemon's shared state and the caches that spare restic runs. open() takes an exclusive
 * flock on the data directory's lock file, loads the simulation profile and the state, and
 * restores and starts the job table. Requests reach restic through requireAccount, which reuses
 * the verified account or a recent failure and otherwise calls verify. requireRepository adds
 * checkRepository: it checks the repository's id against the one recorded in the state, and once
 * per run it clears stale locks. Jobs take repositoryGate_ through holdRepository and sit out
 * restic's own locks with waitForLock's growing pauses.
 */
#include "daemon/backend_core.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "daemon/backend_repository.h"
#include "daemon/log.h"
#include "daemon/validation.h"
#include "sys/executable.h"
#include "sys/files.h"

namespace stashwick::daemon {
namespace {

// A failed check for one key and repository is answered from memory for this long.
// REPOSITORY_NOT_FOUND is never remembered.
constexpr auto kFailedCheckReuse = std::chrono::seconds(10);

std::string shortHash(const std::string& hash) { return hash.substr(0, 16); }

}  // namespace

Error apiError(int status, std::string code, std::string message) {
  Error err(std::move(message), ErrorKind::kApi);
  err.withStatus(status, std::move(code));
  return err;
}

Time currentTime() { return Time::fromSys(std::chrono::system_clock::now()); }

// A lock conflict is recognised only by this text in restic's message.
bool isRepositoryLocked(const Error& error) {
  return error.message().find("already locked") != std::string::npos;
}

// Every job list the table reports is written into the state file through persistJobs.
BackendCore::BackendCore(BackendOptions options)
    : options_(std::move(options)),
      startedAt_(std::chrono::steady_clock::now()),
      simulation_(options_.simulationProfile),
      state_(options_.locations.stateFile()),
      jobs_(std::make_unique<JobTable>(
          [this](const std::vector<JobInfo>& jobs) { persistJobs(jobs); })) {}

Result<int> BackendCore::open() {
  const Locations& loc = options_.locations;
  if (auto made = sys::ensureDirectory(loc.dataDir, 0700); !made) {
    return wrap("cannot create the data directory", made.error());
  }
  // O_CLOEXEC keeps child processes such as restic from inheriting the descriptor and with it the
  // flock.
  lockFd_ = ::open(loc.lockFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd_ < 0) {
    return fail("cannot open " + loc.lockFile() + ": " + std::strerror(errno));
  }
  // LOCK_NB makes a second daemon fail at once. The lock lasts until close() closes the descriptor
  // or the process exits.
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    return fail("another stashwick-backend is already using the data directory " + loc.dataDir);
  }
  if (auto loaded = simulation_.load(); !loaded) return std::unexpected(loaded.error());
  if (auto loaded = state_.load(); !loaded) return std::unexpected(loaded.error());
  int interrupted = jobs_->restore(state_.get().jobs);
  jobs_->start();
  // close() shuts the job table down only when this point was reached, that is, after
  // jobs_->start().
  opened_ = true;
  return interrupted;
}

void BackendCore::close(const std::string& reason) {
  if (opened_) jobs_->shutdown(reason);
  pathStats_.stop();
  if (lockFd_ >= 0) {
    ::close(lockFd_);
    lockFd_ = -1;
  }
}

// An empty configured location falls back to Locations::defaultRepository().
std::string BackendCore::repository() const {
  std::string configured = state_.get().repository;
  return configured.empty() ? options_.locations.defaultRepository() : configured;
}

// A failed write is logged and answered as a 500 STATE_NOT_SAVED.
Status BackendCore::save(const std::function<void(State&)>& change) {
  auto saved = state_.update(change);
  if (!saved) {
    logLine(saved.error().message());
    return std::unexpected(apiError(500, "STATE_NOT_SAVED", saved.error().message()));
  }
  return {};
}

// The job table gets no error back; a failed write is only logged.
void BackendCore::persistJobs(const std::vector<JobInfo>& jobs) {
  if (auto saved = state_.update([&](State& s) { s.jobs = jobs; }); !saved) {
    logLine(saved.error().message());
  }
}

// A found path and a failed search are both cached. The mutex is not held during the search, so
// two threads may search at once, and the later one's result is stored.
Result<std::string> BackendCore::resticBinary() const {
  // Installing or removing restic is seen within this long.
  constexpr auto kReuseSearch = std::chrono::seconds(1);
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(resticMutex_);
    if (resticFound_ && now - resticFoundAt_ < kReuseSearch) return *resticFound_;
  }
  std::string name = options_.resticBinary.empty() ? "restic" : options_.resticBinary;
  Result<std::string> found = sys::findExecutableInPath(name);
  if (!found) {
    found = std::unexpected(
        apiError(503, "ENGINE_UNAVAILABLE",
                 "the backup engine restic is not available: " + found.error().message()));
  }
  std::lock_guard lock(resticMutex_);
  resticFound_ = found;
  resticFoundAt_ = now;
  return found;
}

Result<std::unique_ptr<Restic>> BackendCore::engine(const Account& account) const {
  auto binary = resticBinary();
  if (!binary) return std::unexpected(binary.error());
  ResticSettings settings{*binary, account.repository, options_.locations.cacheDir + "/restic"};
  // A CA file is passed only when it exists; an error from the existence check counts as absent.
  if (std::string ca = repositoryCaFile(options_.locations); sys::pathExists(ca).value_or(false)) {
    settings.cacert = ca;
  }
  return std::make_unique<Restic>(std::move(settings), account.key->repositoryPassword());
}

Result<std::shared_ptr<const AccountKey>> BackendCore::readKeyFile() {
  const std::string path = options_.locations.keyFile();
  auto exists = sys::pathExists(path);
  if (!exists) {
    return std::unexpected(apiError(
        500, "KEY_UNREADABLE", "cannot read the account key file: " + exists.error().message()));
  }
  // A missing key file is not an error: the null pointer means no account is registered.
  if (!*exists) return std::shared_ptr<const AccountKey>();
  // Decoding the key is costly and every status request needs it: the parsed key is kept
  // while the file stays the same one, unchanged.
  struct stat st {};
  std::optional<KeyFileStamp> stamp;
  // When stat fails, the key is still parsed but is neither looked up in nor stored in the cache.
  if (::stat(path.c_str(), &st) == 0) {
    // Device, inode, size, mtime and ctime together show a file that was replaced or rewritten,
    // even at the same size.
    stamp =
        KeyFileStamp{st.st_dev,          st.st_ino,         st.st_size,        st.st_mtim.tv_sec,
                     st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
    std::lock_guard lock(keyMutex_);
    if (cachedKey_ && keyStamp_ == *stamp) return cachedKey_;
  }
  auto text = sys::readFile(path);
  if (!text) {
    return std::unexpected(apiError(500, "KEY_UNREADABLE",
                                    "cannot read the account key file: " + text.error().message()));
  }
  auto key = AccountKey::parse(*text);
  // A present but unparsable file gives 409 INVALID_KEY, which registerAccount turns into
  // KEY_FILE_EXISTS.
  if (!key) {
    return std::unexpected(
        apiError(409, "INVALID_KEY",
                 "the account key file " + path + " is not usable: " + key.error().message()));
  }
  auto parsed = std::make_shared<const AccountKey>(std::move(*key));
  if (stamp) {
    std::lock_guard lock(keyMutex_);
    keyStamp_ = *stamp;
    cachedKey_ = parsed;
  }
  return parsed;
}

Result<std::shared_ptr<const Account>> BackendCore::requireAccount(const Context& ctx) {
  auto key = readKeyFile();
  if (!key) return std::unexpected(key.error());
  if (!*key) {
    return std::unexpected(
        apiError(404, "NOT_REGISTERED",
                 "no account is registered on this device (run 'stashwick init', or "
                 "'stashwick restore-account' with your key file)"));
  }
  const std::string repo = repository();
  // The newline joins hash and location, so a remembered failure applies only to this key with
  // this repository.
  const std::string checkKey = (*key)->certHash() + "\n" + repo;
  {
    std::lock_guard lock(accountMutex_);
    if (verified_ && verified_->key->certHash() == (*key)->certHash() &&
        verified_->repository == repo) {
      return verified_;
    }
    // For example, a failure at t is returned from memory to a request at t+9 s, and probed again
    // at t+11 s.
    if (failedKey_ == checkKey &&
        std::chrono::steady_clock::now() - failedAt_ < kFailedCheckReuse) {
      return std::unexpected(failedError_);
    }
  }
  // accountMutex_ is released before verify, so restic runs without it held; two concurrent
  // callers may both probe.
  return verify(std::make_shared<const Account>(Account{*key, repo}), checkKey, ctx);
}

// Probes the repository with the account's key; a failure is remembered for a while, so
// that polling clients do not run restic on every request.
Result<std::shared_ptr<const Account>> BackendCore::verify(std::shared_ptr<const Account> account,
                                                           const std::string& checkKey,
                                                           const Context& ctx) {
  auto restic = engine(*account);
  if (!restic) return std::unexpected(restic.error());
  std::string id;
  const std::string& repo = account->repository;
  // The stamp is taken before the probe, so a config file rewritten during the probe does not
  // match it later.
  const std::optional<KeyFileStamp> stamp = repositoryConfigStamp(repo);
  auto probed = (*restic)->probe(ctx, &id);
  Error failure;
  if (!probed) {
    // A cancel or deadline belongs to the caller, not to the repository, so it is passed on and
    // not remembered.
    if (probed.error().is(ErrorKind::kCanceled) ||
        probed.error().is(ErrorKind::kDeadlineExceeded)) {
      return std::unexpected(probed.error());
    }
    failure = apiError(502, "REPOSITORY_UNAVAILABLE", probed.error().message());
  } else if (*probed == RepositoryState::kMissing && !recordedRepositoryId(repo).empty()) {
    failure = repositoryMissing(repo);
  } else if (*probed == RepositoryState::kMissing) {
    failure =
        apiError(404, "ACCOUNT_NOT_FOUND",
                 "account not found: there is no backup repository at " + redactRepository(repo));
  } else if (auto matched =
                 *probed == RepositoryState::kReady ? matchRepositoryId(repo, id) : Status{};
             !matched) {
    failure = matched.error();
  } else if (*probed == RepositoryState::kWrongPassword) {
    failure = apiError(404, "ACCOUNT_NOT_FOUND",
                       "account not found: the key file does not open the backup repository at " +
                           redactRepository(repo));
  } else {
    // The first job need not ask restic for the id once more.
    if (*probed == RepositoryState::kReady) noteIdentityChecked(repo, stamp);
    adoptAccount(account, ctx);
    return account;
  }
  // A repository that is away is looked for again at once: the disk may be mounted by now.
  if (failure.code() == "REPOSITORY_NOT_FOUND") return std::unexpected(failure);
  std::lock_guard lock(accountMutex_);
  failedKey_ = checkKey;
  failedAt_ = std::chrono::steady_clock::now();
  failedError_ = failure;
  return std::unexpected(failure);
}

// requireEngine checks only the account. requireRepository also confirms that the repository is
// the recorded one.
Result<Engine> BackendCore::requireEngine(const Context& ctx) {
  auto account = requireAccount(ctx);
  if (!account) return std::unexpected(account.error());
  auto restic = engine(**account);
  if (!restic) return std::unexpected(restic.error());
  return Engine{std::move(*account), std::move(*restic)};
}

Result<Engine> BackendCore::requireRepository(const Context& ctx) {
  auto opened = requireEngine(ctx);
  if (!opened) return opened;
  if (auto checked = checkRepository(ctx, *opened); !checked) {
    return std::unexpected(checked.error());
  }
  return opened;
}

std::optional<BackendCore::KeyFileStamp> BackendCore::repositoryConfigStamp(
    const std::string& location) {
  // Only an absolute path counts as local. A remote location gets no stamp, so checkRepository
  // probes it on every call.
  if (!location.starts_with("/")) return std::nullopt;
  struct stat st {};
  const std::string config = location + "/config";
  if (::stat(config.c_str(), &st) != 0) return std::nullopt;
  return KeyFileStamp{st.st_dev,          st.st_ino,         st.st_size,        st.st_mtim.tv_sec,
                      st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

void BackendCore::noteIdentityChecked(const std::string& location,
                                      const std::optional<KeyFileStamp>& stamp) {
  if (!stamp) return;
  std::lock_guard lock(identityMutex_);
  identityCheckedAt_ = location;
  identityStamp_ = *stamp;
}

namespace {

// Whether a local repository holds lock files (a remote one is taken to hold some). Without
// any, there is no stale lock for `restic unlock` to remove.
bool mayHoldLocks(const std::string& location) {
  // A remote repository, or a locks folder that cannot be opened for any reason but ENOENT, counts
  // as possibly holding locks.
  if (!location.starts_with("/")) return true;
  DIR* dir = ::opendir((location + "/locks").c_str());
  if (dir == nullptr) return errno != ENOENT;
  bool any = false;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      any = true;
      break;
    }
  }
  ::closedir(dir);
  return any;
}

}  // namespace

Status BackendCore::checkRepository(const Context& ctx, const Engine& opened) {
  const std::string& location = opened.account->repository;
  std::optional<KeyFileStamp> stamp;
  bool known = false;
  if (location.starts_with("/")) {
    // A local repository's configuration is written once, when it is made: while the same
    // file is there, it is the repository that was checked.
    stamp = repositoryConfigStamp(location);
    // A local repository without its config file is reported missing without running restic.
    if (!stamp) return std::unexpected(repositoryMissing(location));
    std::lock_guard lock(identityMutex_);
    known = identityCheckedAt_ == location && identityStamp_ == *stamp;
  }
  if (!known) {
    std::string id;
    auto probed = opened.restic->probe(ctx, &id);
    if (!probed) return std::unexpected(probed.error());
    if (*probed == RepositoryState::kMissing) return std::unexpected(repositoryMissing(location));
    // The repository is there, but this key does not open it, so it is taken to be another
    // repository at the same place.
    if (*probed == RepositoryState::kWrongPassword) {
      return std::unexpected(apiError(
          409, "REPOSITORY_CHANGED",
          "the repository at " + redactRepository(location) +
              " does not open with this account's key: it is not the one this device backs up "
              "to; is the right disk mounted?"));
    }
    if (auto matched = matchRepositoryId(location, id); !matched) return matched;
    noteIdentityChecked(location, stamp);
  }
  // exchange sets the flag even when mayHoldLocks says no, so lock clearing is tried at most once
  // per core lifetime.
  if (!staleLocksCleared_.exchange(true) && mayHoldLocks(location)) {
    // A restic that this daemon (or anything else here) started and that was killed left its
    // lock behind; the first job of the run clears such locks, so that none blocks it. A
    // local repository without lock files has none to clear (restic would take a second to
    // say so); a lock left later is cleared when it gets in a job's way.
    (void)clearStaleLocks(ctx, *opened.restic);
  }
  return {};
}

Result<BackendCore::RepositoryHold> BackendCore::holdRepository(const Context& ctx) {
  // It waits in 100 ms tries, so a canceled or expired context ends the wait within about that
  // long.
  RepositoryHold hold(repositoryGate_, std::defer_lock);
  while (!hold.try_lock_for(std::chrono::milliseconds(100))) {
    if (auto ended = ctx.check(); !ended) return std::unexpected(ended.error());
  }
  return hold;
}

std::optional<BackendCore::RepositoryHold> BackendCore::tryHoldRepository() {
  RepositoryHold hold(repositoryGate_, std::try_to_lock);
  if (!hold.owns_lock()) return std::nullopt;
  return hold;
}

Status BackendCore::waitForLock(const Context& ctx, const Restic& restic, LockWait& wait,
                                const Error& locked,
                                const std::function<void(const std::string&)>& onWait) {
  using namespace std::chrono;
  const auto now = steady_clock::now();
  // On the first lock error, stale locks are cleared and the caller retries at once; the give-up
  // time is counted from here.
  if (!wait.started) {
    // The lock of a restic that was killed goes at once; the step runs again without a pause.
    wait.started = true;
    wait.giveUpAt = now + options_.lockWait;
    wait.pause = milliseconds(500);
    (void)clearStaleLocks(ctx, restic);
    return {};
  }
  const auto waitText = [&] {
    auto total = duration_cast<seconds>(options_.lockWait).count();
    // A lockWait of 300 s reads "5 minutes", 150 s reads "2 minutes" by integer division, and 90 s
    // reads "90 s".
    return total >= 120 ? std::to_string(total / 60) + " minutes" : std::to_string(total) + " s";
  };
  if (now >= wait.giveUpAt) {
    return fail(locked.message() + " (waited " + waitText() +
                " for the other restic to finish; try again later)");
  }
  // The pause is 500 ms only on the first real wait, so this is logged once per LockWait.
  if (wait.pause == milliseconds(500)) {
    logLine("the repository is locked by another restic; waiting up to " + waitText() +
            " for it: " + locked.message());
  }
  if (onWait) onWait(locked.message());
  // The sleep, cut into slices of at most 50 ms with the context checked before each, never runs
  // past giveUpAt.
  const auto until = std::min(now + wait.pause, wait.giveUpAt);
  while (steady_clock::now() < until) {
    if (auto ended = ctx.check(); !ended) return std::unexpected(ended.error());
    std::this_thread::sleep_for(
        std::min<steady_clock::duration>(milliseconds(50), until - steady_clock::now()));
  }
  // Successive pauses are 500 ms, 1 s, 2 s, 4 s, 8 s, then 10 s each.
  wait.pause = std::min(wait.pause * 2, duration_cast<milliseconds>(seconds(10)));
  // A lock whose restic has ended since (killed, or on another machine long ago) goes now.
  (void)clearStaleLocks(ctx, restic);
  return {};
}

void BackendCore::clearLocksAfterStop(const Restic& restic) {
  (void)clearStaleLocks(Context::withTimeout(std::chrono::seconds(20)), restic);
}

// A failure is only logged; the callers here ignore the result.
bool BackendCore::clearStaleLocks(const Context& ctx, const Restic& restic) {
  if (auto cleared = restic.unlock(ctx); !cleared) {
    logLine("could not remove stale repository locks: " + cleared.error().message());
    return false;
  }
  return true;
}

Status BackendCore::matchRepositoryId(const std::string& location, const std::string& id) {
  const std::string at = redactRepository(location);
  State state = state_.get();
  // The recorded id counts only for the same redacted location. A mismatch is a 409 that shows the
  // first 8 characters of both ids.
  if (state.repositoryIdLocation == at && !state.repositoryId.empty()) {
    if (state.repositoryId == id) return {};
    return std::unexpected(apiError(
        409, "REPOSITORY_CHANGED",
        "the repository at " + at + " is not the one this device backs up to (its id is " +
            id.substr(0, 8) + ", expected " + state.repositoryId.substr(0, 8) +
            "); is the right disk mounted? To back up to this repository from now on, set it "
            "again with 'stashwick repository set " +
            at + "'"));
  }
  // A found id that passes isHexId and was not yet recorded for this location is recorded; either
  // way the repository is accepted.
  if (!isHexId(id)) return {};
  recordRepositoryId(location, id);
  return {};
}

void BackendCore::recordRepositoryId(const std::string& location, const std::string& id,
                                     std::optional<KeyFileStamp> checked) {
  const std::string at = redactRepository(location);
  if (auto saved = state_.update([&](State& s) {
        s.repositoryId = id;
        // Clearing the id clears its location too, so recordedRepositoryId then gives an empty
        // string.
        s.repositoryIdLocation = id.empty() ? std::string() : at;
      });
      !saved) {
    logLine(saved.error().message());
    return;
  }
  if (!id.empty()) logLine("repository " + at + " has id " + id.substr(0, 8));
  {
    std::lock_guard lock(identityMutex_);
    // The identity cache is cleared first and set again only for a non-empty id with a stamp, so a
    // stale stamp never vouches for a new id.
    identityCheckedAt_.clear();
  }
  if (!id.empty()) noteIdentityChecked(location, checked);
}

std::string BackendCore::recordedRepositoryId(const std::string& location) const {
  State state = state_.get();
  // Comparing redacted forms matches the location that matchRepositoryId and recordRepositoryId
  // stored.
  return state.repositoryIdLocation == redactRepository(location) ? state.repositoryId
                                                                  : std::string();
}

Error BackendCore::repositoryMissing(const std::string& location) const {
  const std::string at = redactRepository(location);
  return apiError(503, "REPOSITORY_NOT_FOUND",
                  "repository not found at " + at +
                      "; is the disk mounted? (to start a new, empty repository there instead, "
                      "run 'stashwick repository set " +
                      at + "')");
}

void BackendCore::adoptAccount(const std::shared_ptr<const Account>& account, const Context& ctx) {
  const std::string hash = account->key->certHash();
  // The per-account figures and the repository size are reset and refreshed only when the
  // certificate hash differs from the stored one.
  if (state_.get().accountCertHash != hash) {
    // Another key took over this device (restore-account): its own figures start afresh.
    (void)save([&](State& s) {
      s.accountCertHash = hash;
      s.creditsAdded = 0;
      s.xmrPayment.reset();
      s.ltcPayment.reset();
      s.payments.clear();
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
  // The account becomes the verified one, and any remembered failure is dropped.
  verified_ = account;
  failedKey_.clear();
}

bool BackendCore::registeredCached(std::string* repositoryProblem) {
  // requireAccount gets its own 20 s limit here. A repository that is away or changed still counts
  // as registered, and its message is returned.
  auto account = requireAccount(Context::withTimeout(std::chrono::seconds(20)));
  if (account) return true;
  // The account is there; its repository is not (a disk that is not mounted).
  const std::string& code = account.error().code();
  if (code == "REPOSITORY_NOT_FOUND" || code == "REPOSITORY_CHANGED") {
    if (repositoryProblem != nullptr) *repositoryProblem = account.error().message();
    return true;
  }
  return false;
}

void BackendCore::forgetVerifiedAccount() {
  std::lock_guard lock(accountMutex_);
  verified_.reset();
  failedKey_.clear();
}

std::optional<int64_t> BackendCore::localRepositorySize(const Account& account) const {
  // A local repository is measured on disk, without opening it.
  if (!account.repository.starts_with("/")) return std::nullopt;
  // measureTree walks the repository folder on disk without running restic.
  return measureTree(account.repository).bytes;
}

void BackendCore::refreshRepositorySize(const Account& account, const Context& ctx) {
  if (auto local = localRepositorySize(account)) {
    (void)save([&](State& s) { s.repositorySize = *local; });
    return;
  }
  auto restic = engine(account);
  // When restic is unavailable or cannot report a size, the stored size stays as it was.
  if (!restic) return;
  auto size = (*restic)->repositorySize(ctx);
  if (!size) return;
  (void)save([&](State& s) { s.repositorySize = *size; });
}

}  // namespace stashwick::daemon
