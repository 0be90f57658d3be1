/*
 * Turns the command line and environment into an Invocation. commandTree builds a root command
 * with serve, service and version subcommands, whose actions fill one shared Invocation, and
 * parseInvocation runs that tree and captures any help it prints. Each serve setting comes from
 * its flag when given, else from a STASHWICK_ variable. Directories fall back to XDG defaults,
 * made absolute. Listen addresses are parsed and limited to loopback hosts. The actions hold
 * references to the Invocation, the Bound flags and the environment, so these live in
 * parseInvocation's frame for as long as the tree runs.
 */
#include "daemon/options.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <memory>
#include <sstream>

#include "base/text.h"
#include "cmdline/command.h"
#include "sys/xdg.h"

// The process environment, which environmentMap copies into a map.
extern char** environ;

namespace stashwick::daemon {
namespace {

// A missing variable and one set to the empty string both give an empty string.
std::string lookup(const Environment& env, const std::string& name) {
  auto it = env.find(name);
  return it == env.end() ? std::string() : it->second;
}

// An XDG base directory as the command line finds it (sys::xdgBaseDir), made
// absolute: a relative value counts from the working directory the daemon was
// started in, which is the one the command line that started it runs in.
Result<std::string> xdgDir(const Environment& env, const std::string& variable,
                           const std::string& fallback) {
  // Adapts the map to the lookup function that sys::xdgBaseDir takes: nullopt for an unset
  // variable, which keeps it apart from one that is set but empty.
  auto get = [&env](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(std::string(name));
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  std::optional<std::string> dir = sys::xdgBaseDir(get, variable, fallback);
  // True when the variable is unset or empty. A result that is then not absolute is treated as a
  // missing home directory.
  const bool fromHome = lookup(env, variable).empty();
  if (!dir || (fromHome && dir->front() != '/')) {
    return fail("cannot find the home directory: $HOME is not set (set " + variable + ")");
  }
  // An absolute result is returned as it is, without normalizing.
  if (dir->front() == '/') return *dir;
  std::error_code ec;
  std::filesystem::path path = std::filesystem::absolute(*dir, ec);
  if (ec) return fail("invalid " + variable + " " + quote(*dir) + ": " + ec.message());
  // lexically_normal removes . and .. segments, and the loop after it strips trailing slashes but
  // keeps a lone "/". With working directory /home/u, the value cfg/ gives /home/u/cfg.
  std::string clean = path.lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean;
}

// A directory given on the command line, relative ones taken from the working directory.
Result<std::string> absoluteDir(const std::string& flag, const std::string& value) {
  if (value.empty()) return fail("flag needs an argument: " + flag);
  std::error_code ec;
  std::filesystem::path path = std::filesystem::absolute(value, ec);
  if (ec) return fail("invalid " + flag + " " + quote(value) + ": " + ec.message());
  std::string clean = path.lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean;
}

bool isLoopbackHost(const std::string& host) {
  // localhost is matched in any case. IPv6 loopback is accepted only in the exact form ::1, so
  // 0:0:0:0:0:0:0:1 is refused.
  if (toLower(host) == "localhost" || host == "::1") return true;
  // 127.0.0.0/8 in dotted form.
  std::vector<std::string> parts = split(host, ".");
  if (parts.size() != 4 || parts[0] != "127") return false;
  for (const std::string& part : parts) {
    int n = -1;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    // The end check rejects a part with trailing characters such as 1a. An empty part, as in
    // 127..0.1, is refused, and so is a value above 255, such as 127.0.0.256.
    if (part.empty() || ec != std::errc() || end != part.data() + part.size() || n > 255) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The key file lives under the configuration directory. The state file, lock file and default
// repository live under the data directory. Each is a plain concatenation onto the directory held
// in Locations.
std::string Locations::keyFile() const { return configDir + "/stashwick-key.pem"; }
std::string Locations::stateFile() const { return dataDir + "/state.json"; }
std::string Locations::lockFile() const { return dataDir + "/daemon.lock"; }
std::string Locations::defaultRepository() const { return dataDir + "/repo"; }

// Entries without '=' are skipped. A name seen twice keeps its first value, since emplace does not
// replace an existing key. A value may itself hold '=', because only the first one splits.
Environment environmentMap() {
  Environment env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  return env;
}

Result<ListenAddress> parseListenAddress(const std::string& text) {
  ListenAddress address;
  std::string host;
  std::string port;
  // A bracketed host, as IPv6 needs: [::1]:8080 gives host ::1 and port 8080. [::1] alone leaves
  // the port empty, and any text after the bracket other than a colon is refused.
  if (!text.empty() && text.front() == '[') {
    size_t close = text.find(']');
    if (close == std::string::npos) return fail("invalid listen address " + quote(text));
    host = text.substr(1, close - 1);
    std::string rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return fail("invalid listen address " + quote(text));
      port = rest.substr(1);
    }
  } else {
    size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
      // Without a colon, text that is all digits is a bare port (8080); anything else is a host
      // without a port (localhost).
      bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
      (digits ? port : host) = text;
    } else {
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
    }
  }
  // An empty host or port leaves that member of ListenAddress as it was constructed, so a bare
  // port changes only the port.
  if (!host.empty()) {
    if (!isLoopbackHost(host)) {
      return fail("refusing to listen on " + quote(host) +
                  ": the API has no login and may only listen on a loopback address "
                  "(127.0.0.1, localhost or [::1])");
    }
    // localhost in any case is stored as 127.0.0.1. Other hosts keep the given text, and the
    // brackets of [::1] are already gone.
    address.host = toLower(host) == "localhost" ? "127.0.0.1" : host;
  }
  if (!port.empty()) {
    int n = -1;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
    // The whole port text must be digits with a value from 0 to 65535. 0 is accepted; the listen
    // flag's help describes it as picking a free port.
    if (ec != std::errc() || end != port.data() + port.size() || n < 0 || n > 65535) {
      return fail("invalid port " + quote(port) + " in listen address " + quote(text));
    }
    address.port = n;
  }
  return address;
}

// The three XDG directories are looked up in turn, and the first failure is returned. Each
// location is the found directory with /stashwick appended.
Result<Locations> defaultLocations(const Environment& env) {
  Locations loc;
  auto config = xdgDir(env, "XDG_CONFIG_HOME", ".config");
  if (!config) return std::unexpected(config.error());
  auto data = xdgDir(env, "XDG_DATA_HOME", ".local/share");
  if (!data) return std::unexpected(data.error());
  auto cache = xdgDir(env, "XDG_CACHE_HOME", ".cache");
  if (!cache) return std::unexpected(cache.error());
  loc.configDir = *config + "/stashwick";
  loc.dataDir = *data + "/stashwick";
  loc.cacheDir = *cache + "/stashwick";
  return loc;
}

namespace {

constexpr std::string_view kDescription =
    "stashwick-backend - the Stashwick backup daemon (reference implementation on restic)";

// What the help screen says after the flags.
constexpr std::string_view kMoreHelp = R"(
Environment:
  STASHWICK_MANAGED=1 the daemon runs as the desktop program's companion and ends when
                      its standard input closes

Who may call (details in docs/daemon-api.md):
  Only processes of the daemon's own user: a connection from another local user gets 403
  FORBIDDEN_USER. Browser pages only from the desktop program (stashwick://localhost);
  development builds (cmake -DSTASHWICK_DEVELOPMENT=ON) also trust the web development
  server, https://localhost:1212.
  Limits: request line and headers 16 KiB and 100 lines (431), a whole request within 10 s
  (408), a body of 1 MiB, chunked or not (413), 4096 open connections (503), 16 progress
  streams (503), 100 waiting jobs (429 QUEUE_FULL); an identical waiting request joins the
  waiting job.
  The repository's id is recorded at first use: a missing repository fails jobs with 503
  REPOSITORY_NOT_FOUND ("is the disk mounted?"), another one in its place with 409
  REPOSITORY_CHANGED, and GET /api/v1/status shows the problem in repository.error. The
  daemon never makes a new repository in place of a missing one; PUT /api/v1/repository
  (stashwick repository set) chooses the repository again.

Service (service install|uninstall|start|stop|restart|status [--system]; systemd, user
level unless --system):
  install             write the unit stashwick-backend.service, enable and start it
  uninstall           stop, disable and remove it (backups and settings stay)
  start|stop|restart  control it through systemctl
  status              show whether it is installed, enabled and running

Simulation:
  This daemon backs up for real with restic into a local directory (or any restic
  repository chosen with PUT /api/v1/repository, see below), but everything that needs
  the hosted service is simulated: Tor, the backup server, credits and payments, storage
  credentials and release updates. The profile chooses what they report, for example:

    {
      "tor":     {"connected": true, "bootstrap_pct": 100, "circuit_count": 3},
      "server":  {"connected": true, "account_status": "active"},
      "credits": 10,
      "backup_rate_limit": false,
      "payments": {"step_seconds": 10},
      "s3_credentials": true,
      "update":  {"latest_version": "0.9.2", "release_notes_url": "https://...",
                  "binary": "/path/to/stashwick", "sha256": "<hex digest of the file>"}
    }

  The profile file is read again whenever it changes.

Beyond the interface the front-ends use (all documented in docs/daemon-api.md):
  POST /api/v1/maintenance/check, .../forget, .../prune and .../unlock start a repository
    check, a forget by the retention policy (without prune), a forget and prune, and the
    removal of stale locks as jobs. check honours read_data and read_data_subset ("n/t",
    "x%" or a size such as "500M"); unlock honours remove_all; forget and prune take a
    policy (keep_last, keep_daily, keep_weekly, keep_monthly, keep_yearly, keep_tags).
  POST /api/v1/maintenance/forget/preview answers with the snapshots a forget with that
    policy would keep and remove ({"keep": [...], "remove": [...]}), changing nothing.
  GET /api/v1/snapshots/{id}/files?path=/abs/dir lists one folder of a snapshot (from an
    index of the snapshot kept in the cache folder, built once after its backup).
  GET /api/v1/snapshots/{a}/diff/{b} compares two snapshots.
  GET /api/v1/account/payments lists the (simulated) payment intents made here, newest
    first, at most 50, each with its status: pending, credited, expired or replaced.
  Backup requests honour exclude_caches and one_file_system; restore requests include,
    exclude, verify and overwrite (no_ownership and no_permissions are refused: restic
    cannot do them).

GET /api/v1/repository shows where backups go (kind, location with secrets as "***");
PUT /api/v1/repository {"location", "username", "password", "cacert_pem", "create"} sets
it: a local path, rest:http(s)://HOST:PORT/NAME/, sftp:USER@HOST:/PATH or another restic
location, and records the id of the repository found there afresh. With "create": true
it opens the repository with the account's key and makes it when there is none (the
only way, besides first-time setup, that a new repository is made). A REST server's
credentials reach restic through its environment only; a certificate given as cacert_pem
is trusted for that server (restic --cacert). PUT /api/v1/config still takes a
"repository" member from older clients: it changes the location only, never creates.

Signals: SIGTERM and SIGINT end the daemon cleanly; running jobs are cancelled.
)";

// The actions that serviceOptions accepts; the single argument must equal one of them exactly.
const char* const kServiceActions[] = {"install", "uninstall", "start",
                                       "stop",    "restart",   "status"};

// The serve settings as given on the command line; empty when not given.
struct ServeFlags {
  std::string listen;
  std::string dataDir;
  std::string configDir;
  std::string simulation;
  std::string restic;
};

// Called for both the root and the serve command, each binding to its own ServeFlags. This lets
// the same flags work with or without the word serve.
void defineServeFlags(cmdline::Command& cmd, ServeFlags& f) {
  cmdline::FlagSet& flags = cmd.flags();
  flags.stringVar(&f.listen, "listen", "", "",
                  "address of the HTTP API, loopback only: 127.0.0.1:PORT, localhost:PORT,\n"
                  "[::1]:PORT or a bare PORT; port 0 picks a free port and the chosen address\n"
                  "is logged [STASHWICK_LISTEN] (default 127.0.0.1:62774)");
  flags.stringVar(&f.dataDir, "data-dir", "", "",
                  "state file, lock file, default repository (DIR/repo) and restic cache\n"
                  "(DIR/cache) [STASHWICK_DATA_DIR] (default $XDG_DATA_HOME/stashwick, else\n"
                  "~/.local/share/stashwick; the cache then lives in $XDG_CACHE_HOME/stashwick)");
  flags.stringVar(&f.configDir, "config-dir", "", "",
                  "the command line's configuration directory, which holds the account key\n"
                  "file stashwick-key.pem [STASHWICK_CONFIG_DIR] (default\n"
                  "$XDG_CONFIG_HOME/stashwick, else ~/.config/stashwick)");
  flags.stringVar(&f.simulation, "simulation", "", "",
                  "simulation profile, a JSON file [STASHWICK_SIMULATION]");
  flags.stringVar(&f.restic, "restic", "", "",
                  "restic executable [STASHWICK_RESTIC] (default: restic from PATH)");
}

// A flag's value, else the environment variable's. A flag given empty is a mistake.
Result<std::string> flagOrEnv(const cmdline::Command& cmd, const std::string& flag,
                              const std::string& value, const Environment& env,
                              const std::string& variable) {
  // flagChanged tells a flag given on the command line from one left unset. So --listen= with an
  // empty value is refused, while an unset flag falls back to the variable, where an empty value
  // counts as not set.
  if (cmd.flagChanged(flag)) {
    if (value.empty()) return fail("flag needs a non-empty argument: --" + flag);
    return value;
  }
  return lookup(env, variable);
}

// The directories: flags and environment over the XDG defaults. A data directory given
// explicitly keeps the restic cache with it.
Result<Locations> serveLocations(const std::string& dataDir, const std::string& configDir,
                                 const Environment& env) {
  Locations loc;
  // The XDG defaults are loaded only when a directory is still missing. With both directories
  // given, a missing home directory is no error.
  if (dataDir.empty() || configDir.empty()) {
    auto defaults = defaultLocations(env);
    if (!defaults) return std::unexpected(defaults.error());
    loc = *defaults;
  }
  if (!dataDir.empty()) {
    auto dir = absoluteDir("--data-dir", dataDir);
    if (!dir) return std::unexpected(dir.error());
    loc.dataDir = *dir;
  }
  if (!configDir.empty()) {
    auto dir = absoluteDir("--config-dir", configDir);
    if (!dir) return std::unexpected(dir.error());
    loc.configDir = *dir;
  }
  // An explicit data directory moves the restic cache to DIR/cache. Otherwise the cache stays in
  // the XDG cache directory from the defaults.
  if (!dataDir.empty() || loc.cacheDir.empty()) loc.cacheDir = loc.dataDir + "/cache";
  return loc;
}

Result<ServeOptions> serveOptions(const cmdline::Command& cmd, const ServeFlags& f,
                                  const Environment& env) {
  auto listen = flagOrEnv(cmd, "listen", f.listen, env, "STASHWICK_LISTEN");
  auto dataDir = flagOrEnv(cmd, "data-dir", f.dataDir, env, "STASHWICK_DATA_DIR");
  auto configDir = flagOrEnv(cmd, "config-dir", f.configDir, env, "STASHWICK_CONFIG_DIR");
  auto simulation = flagOrEnv(cmd, "simulation", f.simulation, env, "STASHWICK_SIMULATION");
  auto restic = flagOrEnv(cmd, "restic", f.restic, env, "STASHWICK_RESTIC");
  // All five settings are resolved before any is checked, and the first failure in this order is
  // returned. A bad --data-dir is thus reported only if --listen was fine.
  for (const Result<std::string>* value : {&listen, &dataDir, &configDir, &simulation, &restic}) {
    if (!*value) return std::unexpected(value->error());
  }
  ServeOptions serve;
  serve.simulationProfile = *simulation;
  serve.resticBinary = *restic;
  // Only the exact value 1 turns on managed mode; no flag sets it.
  serve.managed = lookup(env, "STASHWICK_MANAGED") == "1";
  // An empty listen setting leaves ServeOptions' own default address.
  if (!listen->empty()) {
    auto address = parseListenAddress(*listen);
    if (!address) return std::unexpected(address.error());
    serve.listen = *address;
  }
  // Directories are resolved after the listen address, so a refused address is reported even when
  // the home directory cannot be found.
  auto located = serveLocations(*dataDir, *configDir, env);
  if (!located) return std::unexpected(located.error());
  serve.locations = std::move(*located);
  return serve;
}

Result<ServiceOptions> serviceOptions(const cmdline::Args& args, bool system) {
  // Exactly one argument is required. No argument, a second argument and an unknown action are
  // each refused with their own message.
  if (args.empty()) {
    return fail("service needs an action: install, uninstall, start, stop, restart or status");
  }
  if (args.size() > 1) return fail("unexpected argument " + quote(args[1]));
  if (!std::any_of(std::begin(kServiceActions), std::end(kServiceActions),
                   [&](const char* action) { return args[0] == action; })) {
    return fail("unknown service action " + quote(args[0]) +
                " (expected install, uninstall, start, stop, restart or status)");
  }
  return ServiceOptions{args[0], system};
}

// The values the flags are bound to while a command line is parsed.
struct Bound {
  // The root's and serve's flags bind to separate structures, so each action reads only the values
  // given to its own command.
  ServeFlags root;
  ServeFlags serve;
  bool system = false;
  bool version = false;
};

// `serve` runs the daemon: the root's action too, so that its flags work without the word.
cmdline::Action serveAction(Invocation& inv, ServeFlags& flags, const Environment& env) {
  // The action captures inv, flags and env by reference. All three must outlive the command tree.
  return [&inv, &flags, &env](cmdline::Command& cmd, const cmdline::Args&) -> Status {
    auto options = serveOptions(cmd, flags, env);
    if (!options) return std::unexpected(options.error());
    inv.kind = Invocation::Kind::kServe;
    inv.serve = std::move(*options);
    return {};
  };
}

std::unique_ptr<cmdline::Command> commandTree(Invocation& inv, Bound& bound,
                                              const Environment& env) {
  auto root = std::make_unique<cmdline::Command>("stashwick-backend", std::string(kDescription));
  root->setArgs(cmdline::ArgRule::none());
  defineServeFlags(*root, bound.root);
  root->flags().boolVar(&bound.version, "version", "", false, "version of stashwick-backend");
  cmdline::Action serveRoot = serveAction(inv, bound.root, env);
  // --version on the root wins over everything else: the serve settings are then neither read nor
  // checked, so a bad --listen beside --version is not reported.
  root->setAction([&inv, &bound, serveRoot](cmdline::Command& cmd, const cmdline::Args& args) {
    if (bound.version) {
      inv.kind = Invocation::Kind::kVersion;
      return Status{};
    }
    return serveRoot(cmd, args);
  });

  auto serve = std::make_unique<cmdline::Command>("serve", "Run the daemon (the default)");
  serve->setArgs(cmdline::ArgRule::none());
  defineServeFlags(*serve, bound.serve);
  serve->setAction(serveAction(inv, bound.serve, env));
  root->addCommand(std::move(serve));

  auto service = std::make_unique<cmdline::Command>(
      "service <install|uninstall|start|stop|restart|status>",
      "Manage the daemon as a systemd service (user level unless --system)");
  service->flags().boolVar(&bound.system, "system", "", false,
                           "the system-wide service instead of the user's");
  // The service command sets no ArgRule, so it takes positional arguments and checks them itself
  // through serviceOptions.
  service->setAction([&inv, &bound](cmdline::Command&, const cmdline::Args& args) -> Status {
    auto options = serviceOptions(args, bound.system);
    if (!options) return std::unexpected(options.error());
    inv.kind = Invocation::Kind::kService;
    inv.service = std::move(*options);
    return {};
  });
  root->addCommand(std::move(service));

  auto version = std::make_unique<cmdline::Command>("version", "Show the version");
  version->setArgs(cmdline::ArgRule::none());
  version->setAction([&inv](cmdline::Command&, const cmdline::Args&) -> Status {
    inv.kind = Invocation::Kind::kVersion;
    return {};
  });
  root->addCommand(std::move(version));
  return root;
}

}  // namespace

Result<Invocation> parseInvocation(const std::vector<std::string>& args, const Environment& env) {
  Invocation inv;
  Bound bound;
  auto root = commandTree(inv, bound, env);
  std::ostringstream out;
  std::ostringstream err;
  // Help and usage text land in out. err is captured but not read here.
  cmdline::ExecuteResult result = root->execute(args, out, err);
  if (result.error) return std::unexpected(*result.error);
  // Any output means help was printed, and kind is set to kHelp in place of whatever an action may
  // have set.
  if (!out.str().empty()) {
    // Help asked for (or a group run alone): the screen, with the details under the root's.
    inv.kind = Invocation::Kind::kHelp;
    inv.help = out.str();
    // The extra details follow only the root's help or the help command's output. serve --help
    // shows just its own flags.
    bool rootHelp = result.command == nullptr || result.command == root.get() ||
                    result.command->name() == "help";
    if (rootHelp) inv.help += kMoreHelp;
  }
  return inv;
}

std::string helpText() {
  // Parses --help with an empty environment, so the text does not depend on the caller's
  // variables. A parse error gives an empty string.
  auto parsed = parseInvocation({"--help"}, {});
  return parsed ? parsed->help : std::string();
}

}  // namespace stashwick::daemon
