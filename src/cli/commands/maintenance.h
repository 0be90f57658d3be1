// `stashwick check`, `forget` and `unlock`: upkeep of the backup repository.
//
// Each starts a job on the daemon (POST /api/v1/maintenance/check, forget,
// prune, unlock), follows it like a backup, and reports success only once the
// daemon says the job completed. A daemon without those endpoints (404) gets a
// plain "not supported ... nothing was verified/removed/changed" failure.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cmdline/command.h"

namespace stashwick::cli {

struct CheckOptions {
  CLI& cli;
  bool ReadData = false;
  std::string ReadDataSubset;  // "5%", "100M"; not validated
};

struct ForgetOptions {
  CLI& cli;
  int64_t KeepLast = 0;
  int64_t KeepDaily = 0;
  int64_t KeepWeekly = 0;
  int64_t KeepMonthly = 0;
  int64_t KeepYearly = 0;
  std::vector<std::string> KeepTag;
  bool Prune = false;
  bool DryRun = false;
  bool Compact = false;
};

struct UnlockOptions {
  CLI& cli;
  bool Force = false;  // also removes locks that are not stale (restic --remove-all)
};

Status runCheck(CheckOptions& opts);
Status runForget(ForgetOptions& opts);
Status runUnlock(UnlockOptions& opts);

std::unique_ptr<cmdline::Command> newCheckCommand(CLI& cli);
std::unique_ptr<cmdline::Command> newForgetCommand(CLI& cli);
std::unique_ptr<cmdline::Command> newUnlockCommand(CLI& cli);

}  // namespace stashwick::cli
