// `stashwick init`, `restore-account` and `export-key`: the account's only credential is
// its key file. The daemon makes and checks the key; these commands move the file, talk
// to the daemon and make plain what is at stake.

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/records.h"
#include "base/text.h"
#include "cli/cli.h"
#include "cli/commands/commands.h"
#include "cli/commands/daemon.h"
#include "cli/helpers.h"
#include "client/client.h"
#include "cmdline/command.h"
#include "output/renderer.h"
#include "qr/qr.h"
#include "sys/files.h"
#include "sys/spawn.h"

namespace stashwick::cli {

namespace {

// The installed key's file name in the configuration directory.
constexpr std::string_view kAccountKeyFileName = "stashwick-key.pem";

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

constexpr mode_t kSecretFileMode = 0600;
constexpr mode_t kPrivateDirMode = 0700;
constexpr size_t kShortHashLength = 16;

const char* const kDaemonDownMessage =
    "backend daemon is not running. Start it first with: stashwick daemon start";

std::string installedKeyPath(const std::string& configDir) {
  return configDir + "/" + std::string(kAccountKeyFileName);
}

std::string shortHash(const std::string& hash) {
  if (hash.size() <= kShortHashLength) return hash;
  return hash.substr(0, kShortHashLength) + "...";
}

// Creates the directory part of `path` unless it is the current directory.
Status ensureParentDirectory(const std::string& path) {
  const std::string dir = sys::directoryOf(path);
  if (dir == ".") return {};
  return sys::ensureDirectory(dir, kPrivateDirMode);
}

bool looksLikePem(const std::string& content) {
  constexpr std::string_view kMarker = "-----BEGIN";
  size_t at = content.find(kMarker);
  return at != std::string::npos && at + kMarker.size() < content.size();
}

std::string formatCredits(double credits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", credits);
  return text;
}

// Writes the key to `path` with owner-only access from the first byte. A key already
// there is renamed aside rather than overwritten, and its new name returned (empty when
// there was none), so the caller can put it back if the new key turns out not to work.
Result<std::string> installKey(const std::string& path, const std::string& key) {
  std::string aside;
  if (auto moved = sys::moveAside(path)) {
    aside = *moved;
  } else if (!moved.error().is(ErrorKind::kNotFound)) {
    return std::unexpected(moved.error());
  }
  if (auto written = sys::writeFileExclusive(path, key, kSecretFileMode); !written) {
    if (!aside.empty()) (void)sys::restoreFrom(aside, path);
    return std::unexpected(written.error());
  }
  return aside;
}

void showSaveKeyBox(Renderer& r, const std::string& keyPath) {
  r.Box("⚠️  SAVE YOUR BACKUP KEY FILE  ⚠️",
        {
            "Your backup key file has been created:",
            "",
            "  📁 " + keyPath,
            "",
            "This file is the ONLY way to access your backups and account.",
            "",
            "❌ There is NO password reset",
            "❌ There is NO account recovery",
            "❌ There is NO way to retrieve data without this file",
            "",
            "✅ Store copies in multiple secure locations:",
            "   • USB drive in a safe",
            "   • Encrypted cloud storage (Bitwarden, 1Password)",
            "   • Printed QR code in a safety deposit box",
            "   • Trusted family member",
        });
}

void showReplacementBox(Renderer& r, const api::AccountResponse& current) {
  r.Box("⚠️  WARNING: ACCOUNT REPLACEMENT  ⚠️",
        {
            "You already have a Quillmoor account on this device.",
            "",
            "Current Account:",
            "  Cert Hash: " + shortHash(current.certHash),
            "  Storage: " + formatBytes(current.storageUsedBytes),
            "",
            "If you continue:",
            "  • Current account will be REMOVED from this device",
            "  • Current backup key file stops working here",
            "  • You can still access current account with its key file",
        });
}

// Draws the key's QR code on standard output, refusing a terminal too narrow to show it
// whole (a cut drawing cannot be read back).
Status showKeyQRCode(CLI& cli, const qr::Symbol& symbol) {
  const int needed = qr::terminalWidth(symbol);
  const Terminal& terminal = cli.terminal();
  if (terminal.IsTTY && terminal.Width < needed) {
    return fail("the QR code needs " + std::to_string(needed) + " columns but the terminal has " +
                std::to_string(terminal.Width) +
                "; widen the terminal or save it as an image with --output <file>.png");
  }
  Renderer& r = cli.renderer();
  r.writer() << qr::renderTerminal(symbol, 2, r.colors().enabled()) << std::flush;
  cli.printLine();
  r.Warning("Remember: This code is the ONLY way to recover your data.");
  r.Info("Print it and store it somewhere safe, then clear this screen.");
  return {};
}

// Has the daemon register itself as a user service; "already installed" counts as done.
Status autoInstallService(CLI& cli) {
  std::string binary = findBackendBinary(cli);
  if (binary.empty()) return fail("backend binary not found in PATH");
  auto ran = sys::captureOutput(sys::Command{{binary, "service", "install"}, std::nullopt});
  if (!ran) return fail(ran.error().message() + ": ");
  if (ran->status.success() || ran->output.find("already installed") != std::string::npos) {
    return {};
  }
  return fail(ran->status.describe() + ": " + std::string(trimSpace(ran->output)));
}

// Before anything is registered: the daemon answers, no account is configured yet, and the
// key file can be written where asked.
Status checkInitCanStart(CLI& cli, const Context& ctx, const std::string& keyOutput) {
  Renderer& r = cli.renderer();
  Client& client = cli.client();
  if (!client.Health(ctx)) return fail(kDaemonDownMessage);

  // Any failure to read the account counts as having none.
  if (auto existing = client.Account(ctx); existing && !existing->certHash.empty()) {
    r.Warning("You already have a Quillmoor account configured.");
    r.KeyValue("Certificate Hash", existing->certHash);
    r.KeyValue("Status", existing->status);
    cli.printLine();
    r.Info("To use a different account, use 'stashwick restore-account --key-file <path>'");
    return fail("account already initialized");
  }

  // The key file is never written over, so a name already taken would fail after the
  // account exists; refuse it while nothing has happened yet.
  if (struct stat info{}; ::lstat(keyOutput.c_str(), &info) == 0) {
    return fail("key output " + keyOutput +
                " already exists; choose another path with --key-output (nothing was registered)");
  }
  return {};
}

// Checks Tor and the server, then has the daemon register a new account.
Status registerNewAccount(CLI& cli, const Context& ctx) {
  Renderer& r = cli.renderer();
  Client& client = cli.client();
  r.Heading("Starting Quillmoor...");
  cli.printLine();
  r.Info("Checking Tor connection...");
  auto tor = client.TorStatus(ctx);
  if (!tor) return wrap("failed to check Tor status", tor.error());
  if (!tor->connected) {
    r.Error("Tor is not connected");
    r.Info("The backend daemon should automatically connect to Tor.");
    r.Info("Check daemon logs with: stashwick daemon logs");
    return fail("Tor connection failed");
  }
  r.Success("Connected to Tor network");
  cli.printLine();
  r.Info("Registering with backup server...");

  auto server = client.ServerStatus(ctx);
  if (!server) return wrap("failed to check server status", server.error());
  if (!server->connected) return fail("cannot connect to backup server");

  // An empty server address lets the daemon use its own server.
  auto account = client.Register(ctx, api::RegisterRequest{});
  if (!account) return wrap("failed to register account", account.error());
  r.Success("Account registered successfully");
  r.KeyValue("Certificate Hash", shortHash(account->certHash));
  cli.printLine();
  return {};
}

// Copies the key the daemon installed to `keyOutput`.
Status exportNewKey(CLI& cli, const std::string& keyOutput) {
  Renderer& r = cli.renderer();
  r.Info("Exporting backup key file...");
  if (auto made = ensureParentDirectory(keyOutput); !made) {
    return wrap("failed to create key output directory", made.error());
  }
  auto key = sys::readFile(installedKeyPath(cli.configManager().GetConfigDir()));
  if (!key) return wrap("failed to read key file", key.error());
  // Never over an existing file: it may be the only copy of another account's key.
  if (auto written = sys::writeFileExclusive(keyOutput, *key, kSecretFileMode); !written) {
    return wrap("failed to write key file", written.error());
  }
  r.Success("Backup key file saved to: " + keyOutput);
  cli.printLine();
  return {};
}

// Once the key is stored: the service for automatic start, and what to do next.
void finishInit(CLI& cli) {
  Renderer& r = cli.renderer();
  cli.printLine();
  r.Success("Account ready!");
  cli.printLine();
  r.Info("Setting up automatic startup...");
  if (auto installed = autoInstallService(cli); !installed) {
    r.Warning("Could not auto-install service: " + installed.error().message());
    r.Info("Run 'stashwick service install' manually to enable auto-start on boot.");
  } else {
    r.Success("Backend will start automatically on boot");
  }

  cli.printLine();
  r.Section("Next Steps");
  r.Info("To add storage credits, send Monero (XMR) to your payment address:");
  cli.printLine();
  cli.printLine("  stashwick account");
  cli.printLine();
  r.Info("Then start backing up:");
  cli.printLine("  stashwick backup ~/documents");
  cli.printLine();
}

Status runInit(InitOptions& opts) {
  CLI& cli = opts.cli;
  Renderer& r = cli.renderer();
  Context ctx = cli.GetContext();
  if (auto ok = checkInitCanStart(cli, ctx, opts.KeyOutput); !ok) return ok;
  if (auto ok = registerNewAccount(cli, ctx); !ok) return ok;
  if (auto ok = exportNewKey(cli, opts.KeyOutput); !ok) return ok;

  showSaveKeyBox(r, opts.KeyOutput);
  cli.printLine();
  if (!opts.Yes) {
    auto stored = cli.prompter().Confirm("I have securely stored my backup key file", false);
    if (!stored) return std::unexpected(stored.error());
    if (!*stored) {
      r.Warning("Please store your backup key file before continuing.");
      r.Info("Run 'stashwick export-key --output <path>' to create additional copies.");
      return {};
    }
  }
  finishInit(cli);
  return {};
}

// The backup key file's text, once it reads as a PEM key.
Result<std::string> readBackupKey(CLI& cli, const std::string& path) {
  Renderer& r = cli.renderer();
  std::string keyFile = cli.expandPath(path);
  // When existence cannot be told, reading the file reports why.
  if (auto exists = sys::pathExists(keyFile); exists && !*exists) {
    return fail("key file not found: " + keyFile);
  }
  r.Info("Reading backup key file...");
  auto key = sys::readFile(keyFile);
  if (!key) return wrap("failed to read key file", key.error());
  if (!looksLikePem(*key)) return fail("invalid key file format (expected PEM)");
  r.Success("Valid backup key file");
  cli.printLine();
  return key;
}

// With an account configured, asks before replacing it: false when the user declines.
Result<bool> confirmAccountReplacement(CLI& cli, const Context& ctx) {
  Renderer& r = cli.renderer();
  auto current = cli.client().Account(ctx);
  if (!current || current->certHash.empty()) return true;
  showReplacementBox(r, *current);
  cli.printLine();
  auto confirmed = cli.prompter().ConfirmDangerous("To confirm account replacement:", "REPLACE");
  if (!confirmed) return std::unexpected(confirmed.error());
  if (!*confirmed) {
    r.Info("Account restoration cancelled.");
    return false;
  }
  r.Success("Current account configuration removed");
  cli.printLine();
  return true;
}

// Installs the key in `configDir` and has the daemon check the account it names. When the
// server does not know it, the key that was installed before is put back.
Result<api::AccountResponse> installAndVerifyKey(CLI& cli, const Context& ctx,
                                                 const std::string& configDir,
                                                 const std::string& key) {
  Renderer& r = cli.renderer();
  if (auto made = sys::ensureDirectory(configDir, kPrivateDirMode); !made) {
    return wrap("failed to create config directory", made.error());
  }
  std::string installed = installedKeyPath(configDir);
  auto replaced = installKey(installed, key);
  if (!replaced) return wrap("failed to copy key file", replaced.error());
  if (!sys::setMode(installed, kSecretFileMode)) r.Warning("Failed to set key file permissions");

  // A reply that says no account is registered is as much a failed check as no reply.
  auto account = cli.client().Account(ctx);
  if (!account || account->status == "not_registered") {
    (void)sys::removeFile(installed);
    // The account that was here before must not be lost with the failed one.
    if (!replaced->empty()) (void)sys::restoreFrom(*replaced, installed);
    return fail(
        "account not found on server. The key file may be invalid or the account was deleted");
  }
  if (!replaced->empty()) (void)sys::removeFile(*replaced);
  return std::move(*account);
}

void showRestoredAccount(CLI& cli, const api::AccountResponse& account) {
  Renderer& r = cli.renderer();
  r.Success("Account exists on server");
  cli.printLine();
  r.Section("Account Status");
  r.KeyValue("Certificate Hash", shortHash(account.certHash));
  r.KeyValue("Storage Used", formatBytes(account.storageUsedBytes));
  r.KeyValue("Credits", formatCredits(account.creditsRemaining));
  r.KeyValue("Status", account.status);
  cli.printLine();
  r.Info("Restoring local configuration...");
  r.Success("Account restored successfully!");
  cli.printLine();
  r.Info("You can now run 'stashwick restore' to retrieve your files.");
}

Status runRestoreAccount(RestoreAccountOptions& opts) {
  CLI& cli = opts.cli;
  Renderer& r = cli.renderer();
  Client& client = cli.client();

  r.Heading("Restoring Account from Backup Key");
  cli.printLine();
  auto key = readBackupKey(cli, opts.KeyFile);
  if (!key) return fail(key.error());

  Context ctx = cli.GetContext();
  if (!client.Health(ctx)) return fail(kDaemonDownMessage);
  if (!opts.Force) {
    auto confirmed = confirmAccountReplacement(cli, ctx);
    if (!confirmed) return fail(confirmed.error());
    if (!*confirmed) return {};
  }

  r.Info("Connecting to Tor network...");
  auto tor = client.TorStatus(ctx);
  if (!tor) return wrap("failed to check Tor status", tor.error());
  if (!tor->connected) {
    return fail("Tor is not connected. Check daemon status with: stashwick daemon status");
  }
  r.Success("Connected to Tor network");
  cli.printLine();
  r.Info("Verifying account with server...");

  std::string configDir =
      opts.ConfigDir.empty() ? cli.configManager().GetConfigDir() : opts.ConfigDir;
  auto account = installAndVerifyKey(cli, ctx, configDir, *key);
  if (!account) return fail(account.error());
  showRestoredAccount(cli, *account);
  return {};
}

Status runExportKey(ExportKeyOptions& opts) {
  CLI& cli = opts.cli;
  Renderer& r = cli.renderer();

  if (opts.Format != "pem" && opts.Format != "qr") {
    return fail("invalid format: " + opts.Format + " (expected: pem or qr)");
  }

  std::string source = installedKeyPath(cli.configManager().GetConfigDir());
  if (auto exists = sys::pathExists(source); exists && !*exists) {
    r.Error("No account configured");
    r.Info("Run 'stashwick init' to create an account, or");
    r.Info("Run 'stashwick restore-account --key-file <path>' to restore one.");
    return fail("no account configured (run init first)");
  }
  auto key = sys::readFile(source);
  if (!key) return wrap("failed to read key file", key.error());

  const bool qrCode = opts.Format == "qr";
  std::string content = *key;
  if (qrCode) {
    // "-" shows the code on this terminal; anything else is a PNG image. The terminal
    // drawing keeps a small symbol, the printed image the strongest error correction.
    const bool onTerminal = opts.Output == "-";
    auto symbol = qr::encode(*key, onTerminal ? qr::Level::kLow : qr::Level::kQuartile);
    if (!symbol) return wrap("the backup key file does not fit", symbol.error());
    if (onTerminal) return showKeyQRCode(cli, *symbol);
    auto image = qr::encodePNG(*symbol);
    if (!image) return std::unexpected(image.error());
    content = std::move(*image);
  }

  std::string output = cli.expandPath(opts.Output);
  if (auto made = ensureParentDirectory(output); !made) {
    return wrap("failed to create output directory", made.error());
  }

  Status written;
  if (auto exists = sys::pathExists(output); exists && *exists) {
    auto overwrite =
        cli.prompter().Confirm("File " + output + " already exists. Overwrite?", false);
    if (!overwrite) return std::unexpected(overwrite.error());
    if (!*overwrite) return fail("export cancelled");
    // Readers see the old key or the new one, and the file ends up owner-only.
    written = sys::atomicWriteFile(output, content, kSecretFileMode);
  } else {
    written = sys::writeFileExclusive(output, content, kSecretFileMode);
  }
  if (!written) return wrap("failed to write key file", written.error());

  r.Success((qrCode ? "QR code of the backup key file saved to: " : "Backup key file saved to: ") +
            output);
  cli.printLine();
  r.Warning("Remember: This file is the ONLY way to recover your data.");
  r.Info("Store it somewhere safe, separate from your computer.");
  return {};
}

std::unique_ptr<cmdline::Command> newInitCommand(CLI& cli) {
  auto opts = std::make_shared<InitOptions>(InitOptions{cli});
  auto cmd = std::make_unique<cmdline::Command>(
      "init", "Initialize a new backup account",
      "Initialize a new Quillmoor account.\n"
      "\n"
      "This command:\n"
      "1. Starts the embedded Tor connection\n"
      "2. Generates a cryptographic key pair for authentication AND encryption\n"
      "3. Registers with the server via Tor\n"
      "4. Saves your backup key file\n"
      "\n"
      "IMPORTANT: There is NO password. Your backup key file IS your password.\n"
      "KEEP IT SAFE - it cannot be recovered if lost!");
  cmd->setExample(
      "  # Interactive initialization (recommended)\n"
      "  stashwick init\n"
      "\n"
      "  # Save key file to specific location\n"
      "  stashwick init --key-output /secure/usb/stashwick-key.pem");
  cmd->flags().stringVar(&opts->KeyOutput, "key-output", "", "./stashwick-key.pem",
                         "Where to save backup key file");
  cmd->flags().stringVar(&opts->ConfigDir, "config-dir", "", "",
                         "Config directory (default: ~/.config/stashwick)");
  cmd->flags().boolVar(&opts->Yes, "yes", "y", false,
                       "Skip confirmation prompts (for automated testing)");
  cmd->setAction([opts](cmdline::Command&, const cmdline::Args&) { return runInit(*opts); });
  return cmd;
}

std::unique_ptr<cmdline::Command> newRestoreAccountCommand(CLI& cli) {
  auto opts = std::make_shared<RestoreAccountOptions>(RestoreAccountOptions{cli});
  auto cmd = std::make_unique<cmdline::Command>(
      "restore-account", "Restore account from backup key file",
      "Restore an existing account from a backup key file.\n"
      "\n"
      "Use this command:\n"
      "- After losing your device and setting up a new one\n"
      "- To access your account on a second device\n"
      "- To recover from a corrupted local configuration\n"
      "\n"
      "The backup key file contains your certificate (identity) and the\n"
      "encryption key for your data. Your backups remain on the server.");
  cmd->setExample(
      "  # Restore from USB drive\n"
      "  stashwick restore-account --key-file /media/usb/stashwick-key.pem\n"
      "\n"
      "  # Restore from downloaded backup\n"
      "  stashwick restore-account --key-file ~/Downloads/stashwick-key.pem\n"
      "\n"
      "  # Force replacement of existing account\n"
      "  stashwick restore-account --key-file /path/to/key.pem --force");
  cmd->flags()
      .stringVar(&opts->KeyFile, "key-file", "", "", "Path to backup key file (required)")
      .markRequired();
  cmd->flags().stringVar(&opts->ConfigDir, "config-dir", "", "",
                         "Config directory (default: ~/.config/stashwick)");
  cmd->flags().boolVar(&opts->Force, "force", "", false,
                       "Skip confirmation when replacing existing account");
  cmd->setAction(
      [opts](cmdline::Command&, const cmdline::Args&) { return runRestoreAccount(*opts); });
  return cmd;
}

std::unique_ptr<cmdline::Command> newExportKeyCommand(CLI& cli) {
  auto opts = std::make_shared<ExportKeyOptions>(ExportKeyOptions{cli});
  auto cmd = std::make_unique<cmdline::Command>(
      "export-key", "Export backup key file",
      "Export your backup key file to a new location.\n"
      "\n"
      "Use this to:\n"
      "- Create additional backup copies\n"
      "- Transfer to a USB drive\n"
      "- Generate a QR code for paper backup\n"
      "\n"
      "IMPORTANT: Keep your backup key file safe. Without it, you cannot\n"
      "access your backups or account.");
  cmd->setExample(
      "  # Export to USB drive\n"
      "  stashwick export-key --output /media/usb/stashwick-key.pem\n"
      "\n"
      "  # Generate QR code for paper backup\n"
      "  stashwick export-key --output backup-qr.png --format qr\n"
      "\n"
      "  # Show the QR code on this terminal\n"
      "  stashwick export-key --output - --format qr");
  cmd->flags()
      .stringVar(&opts->Output, "output", "o", "", "Where to save key file (required)")
      .markRequired();
  cmd->flags().stringVar(&opts->Format, "format", "", "pem", "Output format: pem, qr");
  cmd->setAction([opts](cmdline::Command&, const cmdline::Args&) { return runExportKey(*opts); });
  return cmd;
}

}  // namespace

void addInitCommand(CLI& cli, cmdline::Command& root) { root.addCommand(newInitCommand(cli)); }

void addRestoreAccountCommand(CLI& cli, cmdline::Command& root) {
  root.addCommand(newRestoreAccountCommand(cli));
}

void addExportKeyCommand(CLI& cli, cmdline::Command& root) {
  root.addCommand(newExportKeyCommand(cli));
}

}  // namespace stashwick::cli
