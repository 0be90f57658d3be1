/*
 * Implements the CliTest fixture. The constructor creates HOME/.config and the working directory
 * inside the fixture's temporary tree, then records the base environment. run copies that
 * environment, applies the per-run overrides, adds the backend flag and passes everything to
 * runProcess, with the working directory as cwd.
 */
#include "harness/cli_test.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace stashwick::e2e {

namespace fs = std::filesystem;

const char* stashwickBinary() { return STASHWICK_BINARY; }

CliTest::CliTest() {
  fs::create_directories(home() / ".config");
  fs::create_directories(workDir());
  const char* path = std::getenv("PATH");
  baseEnv = {
      {"PATH", path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin"},
      {"HOME", home().string()},
      {"XDG_CONFIG_HOME", (home() / ".config").string()},
      {"LANG", "C.UTF-8"},
  };
}

ProcessResult CliTest::run(std::vector<std::string> args, RunOptions options) {
  std::string backend = options.backendUrl.value_or(daemon.url());
  if (!backend.empty()) {
    // When there is no "--", std::find returns end(), so the flag goes after every argument.
    auto separator = std::find(args.begin(), args.end(), "--");
    args.insert(separator, {"--backend-url", backend});
  }

  std::map<std::string, std::string> env = baseEnv;
  // TERM is set before the overrides are applied, so options.env can still replace or remove it.
  if (options.terminalWidth) env["TERM"] = "xterm-256color";
  for (const auto& [name, value] : options.env) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }

  ProcessOptions process;
  process.args = std::move(args);
  process.env.assign(env.begin(), env.end());
  process.stdinText = options.stdinText;
  process.cwd = workDir().string();
  process.timeout = options.timeout;
  if (options.terminalWidth) process.pty = PtySize{*options.terminalWidth, 24};
  return runProcess(stashwickBinary(), process);
}

void CliTest::writeConfig(const std::string& yaml) {
  fs::create_directories(configDir());
  std::ofstream(configDir() / "cli.yaml") << yaml;
}

}  // namespace stashwick::e2e
