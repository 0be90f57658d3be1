// `stashwick init`, `restore-account` and `export-key`: the account's only credential is
// its key file. The daemon makes and checks the key; these commands move the file, talk
// to the daemon and make plain what is at stake.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "cli/cli.h"
#include "cmdline/command.h"

namespace stashwick::cli {

// The installed key's file name in the configuration directory.
inline constexpr std::string_view kAccountKeyFileName = "stashwick-key.pem";

struct InitOptions {
  CLI& cli;
  std::string KeyOutput;
  std::string ConfigDir;
  bool Yes = false;
};

struct RestoreAccountOptions {
  CLI& cli;
  std::string KeyFile;
  std::string ConfigDir;
  bool Force = false;
};

struct ExportKeyOptions {
  CLI& cli;
  std::string Output;
  std::string Format;
};

Status runInit(InitOptions& opts);
Status runRestoreAccount(RestoreAccountOptions& opts);
Status runExportKey(ExportKeyOptions& opts);

// Has the daemon register itself as a user service; "already installed" counts as done.
Status autoInstallService(CLI& cli);

std::unique_ptr<cmdline::Command> newInitCommand(CLI& cli);
std::unique_ptr<cmdline::Command> newRestoreAccountCommand(CLI& cli);
std::unique_ptr<cmdline::Command> newExportKeyCommand(CLI& cli);

}  // namespace stashwick::cli
