// Finds, reads and writes the settings file and layers it with defaults, the
// environment and values set during the run.
//
// Precedence, highest first: values set during the run (Set, and Save),
// environment variables, the file, the built-in defaults. Environment names
// are "STASHWICK_" and the key in capitals, with its dots kept
// (STASHWICK_OUTPUT.COLOR) or turned into underscores (STASHWICK_BACKEND_URL);
// empty variables are ignored.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "term/environment.h"

namespace stashwick {

class Manager {
 public:
  // The environment also supplies XDG_CONFIG_HOME and HOME.
  explicit Manager(EnvLookup env = processEnvironment());
  ~Manager();
  Manager(Manager&&) noexcept;
  Manager& operator=(Manager&&) noexcept;

  // Reads the file again on every call. A missing default file is not an
  // error; errors read "failed to read config file: ..." or
  // "failed to parse config: ...".
  Result<Config> Load();

  // Load without the file: defaults, the environment and values set during
  // the run. For carrying on when the file cannot be used.
  Result<Config> LoadIgnoringFile();

  // Makes every member of `config` a value set during the run, then writes
  // all known settings, keys of the file this record does not know included,
  // to ConfigFilePath(). A setting the environment supplies (and that was not
  // Set during the run) keeps the file's own value, or its default: an
  // override in force never lands in the file. The text is read back before
  // it replaces the file, which is left untouched unless it loads back
  // exactly. The file is replaced atomically; errors read
  // "failed to create config directory: ..." or "failed to write config file: ...".
  Status Save(const Config& config);

  // Records `value` as text under the dotted key (any letter case) for the
  // rest of the run; Load converts it. Fails only for keys that cannot name a
  // setting: empty segments, or a key that would replace a group of settings
  // ("backend") or nest under a single one ("output.color.x").
  Status Set(std::string_view key, std::string value);

  // Explicit directory, else $XDG_CONFIG_HOME/stashwick, else
  // $HOME/.config/stashwick, else ".config/stashwick". Creates nothing.
  std::string GetConfigDir() const;
  void SetConfigDir(std::string dir);

  // An explicit file (--config); empty restores the search.
  void SetConfigFile(std::string path);
  const std::string& configFile() const;

  // Where Save writes: the explicit file, else <config dir>/cli.yaml.
  std::string ConfigFilePath() const;
  // The file the last Load read, if it read one.
  std::optional<std::string> loadedFile() const;
  // The file the last Load tried to read (also when that failed), if any.
  std::optional<std::string> attemptedFile() const;

  // The dotted keys of the record's settings, in file order ("shell.aliases"
  // last; its members are the alias names).
  static std::vector<std::string> KnownKeys();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace stashwick
