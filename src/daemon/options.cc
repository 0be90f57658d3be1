#include "daemon/options.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "base/text.h"

extern char** environ;

namespace stashwick::daemon {
namespace {

std::string lookup(const Environment& env, const std::string& name) {
  auto it = env.find(name);
  return it == env.end() ? std::string() : it->second;
}

// An XDG base directory: the variable when it holds an absolute path, else HOME + fallback.
Result<std::string> xdgDir(const Environment& env, const std::string& variable,
                           const std::string& fallback) {
  std::string value = lookup(env, variable);
  if (!value.empty() && value.front() == '/') return value;
  std::string home = lookup(env, "HOME");
  if (home.empty() || home.front() != '/') {
    return fail("cannot find the home directory: $HOME is not set (set " + variable + ")");
  }
  return home + "/" + fallback;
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
  if (toLower(host) == "localhost" || host == "::1") return true;
  // 127.0.0.0/8 in dotted form.
  std::vector<std::string> parts = split(host, ".");
  if (parts.size() != 4 || parts[0] != "127") return false;
  for (const std::string& part : parts) {
    int n = -1;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    if (part.empty() || ec != std::errc() || end != part.data() + part.size() || n > 255) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string Locations::keyFile() const { return configDir + "/stashwick-key.pem"; }
std::string Locations::stateFile() const { return dataDir + "/state.json"; }
std::string Locations::lockFile() const { return dataDir + "/daemon.lock"; }
std::string Locations::defaultRepository() const { return dataDir + "/repo"; }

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
      bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
      (digits ? port : host) = text;
    } else {
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
    }
  }
  if (!host.empty()) {
    if (!isLoopbackHost(host)) {
      return fail("refusing to listen on " + quote(host) +
                  ": the API has no login and may only listen on a loopback address "
                  "(127.0.0.1, localhost or [::1])");
    }
    address.host = toLower(host) == "localhost" ? "127.0.0.1" : host;
  }
  if (!port.empty()) {
    int n = -1;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
    if (ec != std::errc() || end != port.data() + port.size() || n < 0 || n > 65535) {
      return fail("invalid port " + quote(port) + " in listen address " + quote(text));
    }
    address.port = n;
  }
  return address;
}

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

Result<Invocation> parseInvocation(const std::vector<std::string>& args, const Environment& env) {
  Invocation inv;
  size_t i = 0;
  if (i < args.size() && (args[i] == "--help" || args[i] == "-h" || args[i] == "help")) {
    inv.kind = Invocation::Kind::kHelp;
    return inv;
  }
  if (i < args.size() && (args[i] == "--version" || args[i] == "version")) {
    inv.kind = Invocation::Kind::kVersion;
    return inv;
  }

  if (i < args.size() && args[i] == "service") {
    inv.kind = Invocation::Kind::kService;
    ++i;
    for (; i < args.size(); ++i) {
      const std::string& arg = args[i];
      if (arg == "--system") {
        inv.service.system = true;
      } else if (arg == "--help" || arg == "-h") {
        inv.kind = Invocation::Kind::kHelp;
        return inv;
      } else if (!arg.empty() && arg.front() == '-') {
        return fail("unknown flag: " + arg);
      } else if (inv.service.action.empty()) {
        inv.service.action = arg;
      } else {
        return fail("unexpected argument " + quote(arg));
      }
    }
    static const std::vector<std::string> kActions = {"install", "uninstall", "start",
                                                      "stop",    "restart",   "status"};
    if (inv.service.action.empty()) {
      return fail("service needs an action: install, uninstall, start, stop, restart or status");
    }
    if (std::find(kActions.begin(), kActions.end(), inv.service.action) == kActions.end()) {
      return fail("unknown service action " + quote(inv.service.action) +
                  " (expected install, uninstall, start, stop, restart or status)");
    }
    return inv;
  }

  if (i < args.size() && args[i] == "serve") ++i;

  ServeOptions& serve = inv.serve;
  std::string listen = lookup(env, "STASHWICK_LISTEN");
  std::string dataDir = lookup(env, "STASHWICK_DATA_DIR");
  std::string configDir = lookup(env, "STASHWICK_CONFIG_DIR");
  serve.simulationProfile = lookup(env, "STASHWICK_SIMULATION");
  serve.resticBinary = lookup(env, "STASHWICK_RESTIC");
  serve.managed = lookup(env, "STASHWICK_MANAGED") == "1";
  bool dataDirGiven = !dataDir.empty();

  for (; i < args.size(); ++i) {
    std::string arg = args[i];
    std::string value;
    bool hasValue = false;
    if (size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      hasValue = true;
    }
    auto takeValue = [&]() -> Result<std::string> {
      if (hasValue) return value;
      if (i + 1 >= args.size()) return fail("flag needs an argument: " + arg);
      return args[++i];
    };
    if (arg == "--help" || arg == "-h") {
      inv.kind = Invocation::Kind::kHelp;
      return inv;
    }
    std::string* target = nullptr;
    if (arg == "--listen") {
      target = &listen;
    } else if (arg == "--data-dir") {
      target = &dataDir;
      dataDirGiven = true;
    } else if (arg == "--config-dir") {
      target = &configDir;
    } else if (arg == "--simulation") {
      target = &serve.simulationProfile;
    } else if (arg == "--restic") {
      target = &serve.resticBinary;
    } else if (!arg.empty() && arg.front() == '-') {
      return fail("unknown flag: " + arg);
    } else {
      return fail("unknown command " + quote(arg) + " (expected serve or service)");
    }
    auto v = takeValue();
    if (!v) return std::unexpected(v.error());
    if (v->empty()) return fail("flag needs a non-empty argument: " + arg);
    *target = *v;
  }

  if (!listen.empty()) {
    auto address = parseListenAddress(listen);
    if (!address) return std::unexpected(address.error());
    serve.listen = *address;
  }

  auto defaults = defaultLocations(env);
  if (dataDir.empty() || configDir.empty()) {
    if (!defaults) return std::unexpected(defaults.error());
    serve.locations = *defaults;
  }
  if (!dataDir.empty()) {
    auto dir = absoluteDir("--data-dir", dataDir);
    if (!dir) return std::unexpected(dir.error());
    serve.locations.dataDir = *dir;
  }
  if (!configDir.empty()) {
    auto dir = absoluteDir("--config-dir", configDir);
    if (!dir) return std::unexpected(dir.error());
    serve.locations.configDir = *dir;
  }
  // A throw-away data directory keeps the cache with it.
  if (dataDirGiven || serve.locations.cacheDir.empty()) {
    serve.locations.cacheDir = serve.locations.dataDir + "/cache";
  }
  return inv;
}

std::string helpText() {
  return R"(stashwick-backend - the Stashwick backup daemon (reference implementation on restic)

Usage:
  stashwick-backend [serve] [flags]
  stashwick-backend service install|uninstall|start|stop|restart|status [--system]
  stashwick-backend --help | --version

Serve flags (each can also be set through the environment variable in brackets):
  --listen ADDR       address of the HTTP API, loopback only: 127.0.0.1:PORT,
                      localhost:PORT, [::1]:PORT or a bare PORT; port 0 picks a free
                      port and the chosen address is logged [STASHWICK_LISTEN]
                      (default 127.0.0.1:62774)
  --data-dir DIR      state file, lock file, default repository (DIR/repo) and restic
                      cache (DIR/cache) [STASHWICK_DATA_DIR]
                      (default $XDG_DATA_HOME/stashwick, else ~/.local/share/stashwick;
                      the cache then lives in $XDG_CACHE_HOME/stashwick)
  --config-dir DIR    the command line's configuration directory, which holds the
                      account key file stashwick-key.pem [STASHWICK_CONFIG_DIR]
                      (default $XDG_CONFIG_HOME/stashwick, else ~/.config/stashwick)
  --simulation FILE   simulation profile, a JSON file [STASHWICK_SIMULATION]
  --restic PATH       restic executable [STASHWICK_RESTIC] (default: restic from PATH)

Environment:
  STASHWICK_MANAGED=1 the daemon runs as the desktop program's companion and ends when
                      its standard input closes

Service (systemd; user level unless --system):
  install             write the unit stashwick-backend.service, enable and start it
  uninstall           stop, disable and remove it (backups and settings stay)
  start|stop|restart  control it through systemctl
  status              show whether it is installed, enabled and running

Simulation:
  This daemon backs up for real with restic into a local directory (or any restic
  repository set as "repository" through PUT /api/v1/config), but everything that needs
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

Beyond the interface the front-ends use, POST /api/v1/maintenance/check, .../prune and
.../unlock start a repository check, a prune by the retention policy and the removal of
stale locks as jobs.

Signals: SIGTERM and SIGINT end the daemon cleanly; running jobs are cancelled.
)";
}

}  // namespace stashwick::daemon
