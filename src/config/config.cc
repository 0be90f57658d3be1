/*
 * Builds the built-in default configuration and renders a Config two ways: as ordered JSON whose
 * nesting follows the struct's sections, and as flat dotted key/value text pairs for listing. Both
 * renderings read the fields separately, so a field added to Config appears in neither until it is
 * written into each.
 */
#include "config/config.h"

#include <chrono>

namespace stashwick {

Config defaultConfig() {
  Config config;
  config.Output.Color = "auto";
  config.Output.ProgressStyle = "bar";
  config.Output.DateFormat = "2006-01-02 15:04";
  config.Output.SizeUnits = "auto";
  config.Backend.URL = std::string(kDefaultBackendURL);
  // configEntries prints this through formatDuration, while configToJSON writes the raw tick
  // count.
  config.Backend.Timeout = std::chrono::minutes(2);
  config.Backend.AutoStartDaemon = true;
  config.Defaults.Backup.ExcludeCaches = true;
  config.Defaults.Backup.OneFileSystem = false;
  config.Defaults.Forget.KeepLast = 5;
  config.Defaults.Forget.KeepDaily = 7;
  config.Defaults.Forget.KeepWeekly = 4;
  config.Defaults.Forget.KeepMonthly = 12;
  config.Defaults.Forget.KeepYearly = 5;
  return config;
}

// ordered_json keeps keys in insertion order, so the output lists sections and fields in the order
// written below.
nlohmann::ordered_json configToJSON(const Config& config) {
  using Json = nlohmann::ordered_json;
  // An empty alias map is written as null, not as an empty object.
  Json aliases = nullptr;
  if (!config.Shell.Aliases.empty()) {
    aliases = Json::object();
    for (const auto& [name, command] : config.Shell.Aliases) aliases[name] = command;
  }
  const auto& forget = config.Defaults.Forget;
  // Timeout goes out as count(), the integer tick count of its duration type, not as duration
  // text.
  return Json{
      {"Output",
       {{"Color", config.Output.Color},
        {"ProgressStyle", config.Output.ProgressStyle},
        {"DateFormat", config.Output.DateFormat},
        {"SizeUnits", config.Output.SizeUnits}}},
      {"Backend",
       {{"URL", config.Backend.URL},
        {"Timeout", static_cast<int64_t>(config.Backend.Timeout.count())},
        {"AutoStartDaemon", config.Backend.AutoStartDaemon}}},
      {"Defaults",
       {{"Backup",
         {{"ExcludeCaches", config.Defaults.Backup.ExcludeCaches},
          {"OneFileSystem", config.Defaults.Backup.OneFileSystem}}},
        {"Forget",
         {{"KeepLast", forget.KeepLast},
          {"KeepDaily", forget.KeepDaily},
          {"KeepWeekly", forget.KeepWeekly},
          {"KeepMonthly", forget.KeepMonthly},
          {"KeepYearly", forget.KeepYearly}}}}},
      {"Shell", {{"Aliases", aliases}}},
  };
}

std::vector<std::pair<std::string, std::string>> configEntries(const Config& config) {
  // Booleans print as "true" or "false", the same words flag values use.
  auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
  const auto& forget = config.Defaults.Forget;
  // Shell aliases are not among these entries.
  return {
      {"output.color", config.Output.Color},
      {"output.progress_style", config.Output.ProgressStyle},
      {"output.date_format", config.Output.DateFormat},
      {"output.size_units", config.Output.SizeUnits},
      {"backend.url", config.Backend.URL},
      {"backend.timeout", formatDuration(config.Backend.Timeout)},
      {"backend.auto_start_daemon", flag(config.Backend.AutoStartDaemon)},
      {"defaults.backup.exclude_caches", flag(config.Defaults.Backup.ExcludeCaches)},
      {"defaults.backup.one_file_system", flag(config.Defaults.Backup.OneFileSystem)},
      {"defaults.forget.keep_last", std::to_string(forget.KeepLast)},
      {"defaults.forget.keep_daily", std::to_string(forget.KeepDaily)},
      {"defaults.forget.keep_weekly", std::to_string(forget.KeepWeekly)},
      {"defaults.forget.keep_monthly", std::to_string(forget.KeepMonthly)},
      {"defaults.forget.keep_yearly", std::to_string(forget.KeepYearly)},
  };
}

}  // namespace stashwick
