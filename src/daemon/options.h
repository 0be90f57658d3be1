// The daemon's command line: "serve" (the default) with its settings, or a "service" action.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace stashwick::daemon {

inline constexpr int kDefaultPort = 62774;

struct ListenAddress {
  std::string host = "127.0.0.1";  // as given to the socket layer ("::1" without brackets)
  int port = kDefaultPort;         // 0 picks a free port
};

// Where the daemon keeps things; every path is absolute.
struct Locations {
  std::string configDir;  // the command line's configuration directory (account key file)
  std::string dataDir;    // state file, lock file, default repository
  std::string cacheDir;   // restic's cache

  std::string keyFile() const;
  std::string stateFile() const;
  std::string lockFile() const;
  std::string defaultRepository() const;
};

struct ServeOptions {
  ListenAddress listen;
  Locations locations;
  std::string simulationProfile;  // empty: built-in defaults
  std::string resticBinary;       // empty: "restic" from PATH
  bool managed = false;           // STASHWICK_MANAGED=1: end when standard input closes
};

struct ServiceOptions {
  std::string action;  // install, uninstall, start, stop, restart, status
  bool system = false;
};

struct Invocation {
  enum class Kind { kServe, kService, kHelp, kVersion };
  Kind kind = Kind::kServe;
  ServeOptions serve;
  ServiceOptions service;
  std::string help;  // kHelp: the help screen asked for
};

using Environment = std::map<std::string, std::string>;

Environment environmentMap();

// Parses the arguments after the program name with the command-line parser of src/cmdline.
// Flags win over the environment, which wins over the XDG defaults.
Result<Invocation> parseInvocation(const std::vector<std::string>& args, const Environment& env);

// "127.0.0.1:62774", "localhost:0", "[::1]:8080" or a bare port; only loopback hosts.
Result<ListenAddress> parseListenAddress(const std::string& text);

// XDG directories for a given environment (flags not considered).
Result<Locations> defaultLocations(const Environment& env);

// The help screen of the daemon itself.
std::string helpText();

}  // namespace stashwick::daemon
