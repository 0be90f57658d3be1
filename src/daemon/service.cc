/*
 * Implements the service command, which installs, removes, queries and controls a systemd unit for
 * the daemon, either as a user service or as a system service. runServiceAction builds an Action
 * that first checks that systemd's run directory exists. install writes the text from unitText and
 * enables the unit, while every other action first locates an installed unit, setting system_ to
 * the scope that its systemctl calls use. defaultServiceSetup derives the user unit directory, the
 * executable, the user name and the root flag.
 */
#include "daemon/service.h"

#include <sys/stat.h>
#include <unistd.h>

#include "base/text.h"
#include "sys/executable.h"
#include "sys/files.h"
#include "sys/spawn.h"

namespace stashwick::daemon {
namespace {

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so even a dangling symlink at the unit path counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

// A path as one word of a unit's command line.
std::string unitWord(const std::string& text) {
  std::string out;
  bool needsQuotes = text.find_first_of(" \t\"'\\") != std::string::npos;
  for (char c : text) {
    if (c == '%') {
      // '%' starts a systemd specifier, so it is doubled whether the word is quoted or not: /a%b
      // becomes /a%%b.
      out += "%%";
    } else if (needsQuotes && (c == '"' || c == '\\')) {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return needsQuotes ? "\"" + out + "\"" : out;
}

class Action {
 public:
  Action(const ServiceOptions& options, const ServiceSetup& setup, std::ostream& out,
         std::ostream& err)
      : options_(options), setup_(setup), out_(out), err_(err) {}

  int run() {
    // Without the run directory, no action goes further, install included.
    if (!isDirectory(setup_.systemdRunDir)) {
      err_ << "Error: systemd is not running on this system (" << setup_.systemdRunDir
           << " does not exist), so stashwick-backend cannot be managed as a service.\n"
           << "Start the daemon with 'stashwick daemon start' instead.\n";
      return 1;
    }
    const std::string& action = options_.action;
    // install is dispatched before locate(), since it needs no installed unit and takes its scope
    // from the options.
    if (action == "install") return install();
    if (!locate()) {
      err_ << "Error: the stashwick-backend service is not installed.\n"
           << "Install it with 'stashwick service install'.\n";
      return 1;
    }
    if (action == "uninstall") return uninstall();
    if (action == "status") return status();
    // Any other action, such as start or stop, goes straight to systemctl with the unit name and
    // exits 0 on success.
    return systemctl({action, kUnitName}) ? 0 : 1;
  }

 private:
  std::string unitPath(bool system) const {
    return (system ? setup_.systemUnitDir : setup_.userUnitDir) + "/" + kUnitName;
  }

  // Finds the installed unit: the user's first, then the system's (or only that with --system).
  bool locate() {
    // With --system the user unit is skipped even if it exists; without it, a user unit wins over
    // a system one.
    if (!options_.system && exists(unitPath(false))) {
      system_ = false;
      return true;
    }
    if (exists(unitPath(true))) {
      system_ = true;
      return true;
    }
    return false;
  }

  std::vector<std::string> systemctlArgs(std::vector<std::string> args) const {
    std::vector<std::string> argv = {setup_.systemctl};
    // User-scope calls get --user before the action, e.g. systemctl --user restart followed by the
    // unit name.
    if (!system_) argv.push_back("--user");
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  bool systemctl(std::vector<std::string> args) {
    std::vector<std::string> argv = systemctlArgs(std::move(args));
    auto ran = sys::runOnTerminal(sys::Command{argv, std::nullopt});
    if (!ran) {
      err_ << "Error: cannot run systemctl: " << ran.error().message() << "\n";
      return false;
    }
    if (!ran->success()) {
      err_ << "Error: '" << join(argv, " ") << "' failed (" << ran->describe() << ")\n";
      return false;
    }
    return true;
  }

  std::string query(const std::string& what) const {
    auto captured = sys::captureOutput(sys::Command{systemctlArgs({what, kUnitName}), std::nullopt},
                                       {sys::StderrMode::kDiscard});
    // A failed run and an empty answer both show as "unknown"; stderr is discarded, so only
    // stdout's answer is printed.
    if (!captured) return "unknown";
    std::string text(trimSpace(captured->output));
    return text.empty() ? "unknown" : text;
  }

  int install() {
    system_ = options_.system;
    const std::string path = unitPath(system_);
    // Install is refused if either scope already has the unit, so this command never sets up both.
    if (exists(unitPath(false)) || exists(unitPath(true))) {
      std::string existing = exists(unitPath(false)) ? unitPath(false) : unitPath(true);
      err_ << "The stashwick-backend service is already installed (" << existing << ").\n";
      return 1;
    }
    if (system_ && !setup_.root) {
      err_ << "Error: installing a system-wide service needs root privileges "
              "(run it with sudo).\n";
      return 1;
    }
    if (setup_.executable.empty()) {
      err_ << "Error: cannot find the stashwick-backend executable.\n";
      return 1;
    }
    const std::string dir = system_ ? setup_.systemUnitDir : setup_.userUnitDir;
    if (auto made = sys::ensureDirectory(dir, 0755); !made) {
      err_ << "Error: cannot create " << dir << ": " << made.error().message() << "\n";
      return 1;
    }
    if (auto written = sys::atomicWriteFile(path, unitText(setup_.executable, system_), 0644);
        !written) {
      err_ << "Error: cannot write " << path << ": " << written.error().message() << "\n";
      return 1;
    }
    // If the reload or enable fails, the unit file is removed and systemd reloaded again, so
    // locate() finds no half-installed unit later.
    if (!systemctl({"daemon-reload"}) || !systemctl({"enable", "--now", kUnitName})) {
      ::unlink(path.c_str());
      systemctl({"daemon-reload"});
      err_ << "The service was not installed.\n";
      return 1;
    }
    if (!system_ && !setup_.user.empty()) {
      // Without lingering a user service stops at logout and waits for the next login.
      auto linger = sys::captureOutput(
          sys::Command{{setup_.loginctl, "enable-linger", setup_.user}, std::nullopt});
      // A failed linger is only a warning; the install still returns 0.
      if (!linger || !linger->status.success()) {
        err_ << "Warning: could not enable lingering for " << setup_.user
             << "; the service will run only while you are logged in.\n";
      }
    }
    out_ << "Installed and started " << kUnitName << " as a " << (system_ ? "system" : "user")
         << " service.\n"
         << "  Unit file: " << path << "\n";
    return 0;
  }

  int uninstall() {
    const std::string path = unitPath(system_);
    if (system_ && !setup_.root) {
      err_ << "Error: removing the system-wide service needs root privileges "
              "(run it with sudo).\n";
      return 1;
    }
    // A failed stop or disable only warns, and the unit file is removed anyway.
    if (!systemctl({"disable", "--now", kUnitName})) {
      err_ << "Warning: the service could not be stopped and disabled cleanly.\n";
    }
    // Removing the file decides success; the reload after it runs whatever its outcome.
    if (::unlink(path.c_str()) != 0) {
      err_ << "Error: cannot remove " << path << "\n";
      return 1;
    }
    systemctl({"daemon-reload"});
    out_ << "Removed the stashwick-backend service (" << path << ").\n"
         << "Backups, settings and the account key file were left in place.\n";
    return 0;
  }

  int status() {
    out_ << "Service:  installed (" << (system_ ? "system" : "user") << ", " << unitPath(system_)
         << ")\n"
         << "Enabled:  " << query("is-enabled") << "\n"
         << "Active:   " << query("is-active") << "\n";
    return 0;
  }

  const ServiceOptions& options_;
  const ServiceSetup& setup_;
  std::ostream& out_;
  std::ostream& err_;
  bool system_ = false;
};

}  // namespace

Result<ServiceSetup> defaultServiceSetup(const Environment& env) {
  ServiceSetup setup;
  auto loc = defaultLocations(env);
  if (!loc) return std::unexpected(loc.error());
  // The configuration directory's parent is $XDG_CONFIG_HOME (or ~/.config).
  std::string configHome = loc->configDir.substr(0, loc->configDir.rfind('/'));
  setup.userUnitDir = configHome + "/systemd/user";
  // Left empty when the executable cannot be found, and install then refuses.
  if (auto exe = sys::currentExecutable()) setup.executable = *exe;
  auto user = env.find("USER");
  if (user != env.end()) setup.user = user->second;
  // Only an effective uid of 0 counts as root, so a run under sudo qualifies.
  setup.root = ::geteuid() == 0;
  return setup;
}

std::string unitText(const std::string& executable, bool system) {
  std::string text =
      "[Unit]\n"
      "Description=Stashwick backup daemon\n"
      "After=network-online.target\n"
      "Wants=network-online.target\n"
      "\n"
      "[Service]\n"
      "Type=simple\n"
      "ExecStart=" +
      unitWord(executable) +
      " serve\n"
      // SIGTERM goes to the daemon alone: it stops a running restic with SIGINT, on which
      // restic removes its repository lock (a restic that gets SIGTERM leaves the lock
      // behind), and waits up to 10 s for it. Whatever is left at the timeout is killed.
      "KillMode=mixed\n"
      "KillSignal=SIGTERM\n"
      "TimeoutStopSec=30\n"
      "Restart=on-failure\n"
      "RestartSec=5\n"
      "\n"
      "[Install]\n"
      "WantedBy=";
  // System units are started by multi-user.target, user units by the user manager's
  // default.target.
  text += system ? "multi-user.target\n" : "default.target\n";
  return text;
}

int runServiceAction(const ServiceOptions& options, const ServiceSetup& setup, std::ostream& out,
                     std::ostream& err) {
  // Action holds references to options, setup and both streams, so it lives only for this call.
  return Action(options, setup, out, err).run();
}

}  // namespace stashwick::daemon
