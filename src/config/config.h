// The command line's own settings, as read from "cli.yaml" merged with the
// built-in defaults and the environment.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "base/duration.h"

namespace stashwick {

struct OutputConfig {
  std::string Color;          // output.color: "never" turns colours off
  std::string ProgressStyle;  // output.progress_style
  std::string DateFormat;     // output.date_format
  std::string SizeUnits;      // output.size_units

  bool operator==(const OutputConfig&) const = default;
};

struct BackendConfig {
  std::string URL;               // backend.url
  Nanos Timeout = Nanos(0);      // backend.timeout
  bool AutoStartDaemon = false;  // backend.auto_start_daemon

  bool operator==(const BackendConfig&) const = default;
};

struct BackupDefaults {
  bool ExcludeCaches = false;  // defaults.backup.exclude_caches
  bool OneFileSystem = false;  // defaults.backup.one_file_system

  bool operator==(const BackupDefaults&) const = default;
};

struct ForgetDefaults {
  int64_t KeepLast = 0;     // defaults.forget.keep_last
  int64_t KeepDaily = 0;    // defaults.forget.keep_daily
  int64_t KeepWeekly = 0;   // defaults.forget.keep_weekly
  int64_t KeepMonthly = 0;  // defaults.forget.keep_monthly
  int64_t KeepYearly = 0;   // defaults.forget.keep_yearly

  bool operator==(const ForgetDefaults&) const = default;
};

struct DefaultsConfig {
  BackupDefaults Backup;
  ForgetDefaults Forget;

  bool operator==(const DefaultsConfig&) const = default;
};

struct ShellConfig {
  std::map<std::string, std::string> Aliases;  // shell.aliases

  bool operator==(const ShellConfig&) const = default;
};

// A value-initialised Config is the empty record (texts empty, numbers 0,
// switches off) that a run falls back to when the file cannot be loaded.
struct Config {
  OutputConfig Output;
  BackendConfig Backend;
  DefaultsConfig Defaults;
  ShellConfig Shell;

  bool operator==(const Config&) const = default;
};

inline constexpr std::string_view kDefaultBackendURL = "http://localhost:62774";

// The built-in defaults: colour "auto", backend "http://localhost:62774" with
// a 2 minute timeout, and so on.
Config defaultConfig();

// The record under its member names ("Output", "Backend": {"URL", "Timeout"
// in nanoseconds, ...}), aliases null when empty.
nlohmann::ordered_json configToJSON(const Config& config);

// The fourteen scalar settings as (dotted key, value text) pairs in file
// order: "output.color" first, "defaults.forget.keep_yearly" last. The
// timeout is shown as a duration text ("2m0s").
std::vector<std::pair<std::string, std::string>> configEntries(const Config& config);

}  // namespace stashwick
