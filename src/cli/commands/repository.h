// `stashwick repository`: where the daemon keeps the backups (a local folder, a REST
// repository server, an SFTP server) and the credentials it uses there. Secrets come from a
// file, the environment or a hidden prompt, never from the command line, and are never shown.
// A daemon without GET/PUT /api/v1/repository (404) is reported as not supporting it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "cli/cli.h"
#include "cmdline/command.h"

namespace stashwick::cli {

// The environment variable `repository set` reads the server password from.
inline constexpr std::string_view kRepositoryPasswordEnv = "STASHWICK_REPOSITORY_PASSWORD";

struct RepositorySetOptions {
  CLI& cli;
  std::string location;
  std::string user;
  std::string passwordFile;  // "-" is standard input
  std::string cacert;        // a PEM file to trust for an HTTPS server
  bool noCacert = false;     // forget the trusted certificate
  bool noCreate = false;     // store the location without opening or creating it
};

Status runRepositoryShow(CLI& cli);
Status runRepositorySet(RepositorySetOptions& opts);

std::unique_ptr<cmdline::Command> newRepositorySetCommand(CLI& cli);
std::unique_ptr<cmdline::Command> newRepositoryCommand(CLI& cli);

}  // namespace stashwick::cli
