// `stashwick init`, `restore-account` and `export-key` against a fake daemon: the steps
// and their texts, where the key file goes and with which modes, the confirmations, and
// that a failed restore never costs the account that was installed before.
#include <gmock/gmock.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/daemon/backend_stand_in.h"
#include "harness/cli_test.h"
#include "output/width.h"

namespace stashwick::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kSecret = "c2VjcmV0IGtleSBtYXRlcmlhbA";
const std::string kKey =
    "-----BEGIN CERTIFICATE-----\nMIIBcertificate\n-----END CERTIFICATE-----\n"
    "-----BEGIN PRIVATE KEY-----\n" +
    kSecret + "\n-----END PRIVATE KEY-----\n";
const std::string kOldKey =
    "-----BEGIN CERTIFICATE-----\nMIIBold\n-----END CERTIFICATE-----\n"
    "-----BEGIN PRIVATE KEY-----\nb2xkIGtleQ\n-----END PRIVATE KEY-----\n";

const nlohmann::json kAccount = {{"cert_hash", "0123456789abcdef0123456789"},
                                 {"status", "active"},
                                 {"credits_remaining", 12.5},
                                 {"storage_used_bytes", 1536}};

// Files in a directory, by name.
std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A row of the failure tables: what the daemon or the disk is made to do, and
// what the command prints then.
struct FailureCase {
  std::string name;
  std::function<void()> arrange;
  std::string out;
  std::string err;
};

class AccountInitTest : public CliTest {
 protected:
  AccountInitTest() : backend(home().parent_path() / "bin") {
    baseEnv["PATH"] = backend.dir().string() + ":" + baseEnv["PATH"];
    daemon.on("GET", "/api/v1/health", Reply::json({{"status", "ok"}}));
    daemon.on("GET", "/api/v1/status/tor", Reply::json({{"connected", true}}));
    daemon.on("GET", "/api/v1/status/server", Reply::json({{"connected", true}}));
  }

  fs::path installedKey() const { return configDir() / "stashwick-key.pem"; }

  void installKey(const std::string& content) {
    fs::create_directories(configDir());
    writeWholeFile(installedKey(), content);
    fs::permissions(installedKey(), fs::perms::owner_read | fs::perms::owner_write);
  }

  std::string downUrl() const { return "http://127.0.0.1:" + std::to_string(unusedPort()); }

  // The daemon registers a new account and installs its key, as the real one does.
  void acceptRegistration() {
    daemon.on("GET", "/api/v1/account", Reply::error(404, "account not registered"));
    daemon.onHandler("POST", "/api/v1/account/register", [this](const RecordedRequest&) {
      installKey(kKey);
      return Reply::json(kAccount);
    });
  }

  BackendStandIn backend;
};

// ---- init ----

const std::string kInitUntilSaved =
    "\nStarting Quillmoor...\n"
    "─────────────────────\n"
    "\n"
    "ℹ Checking Tor connection...\n"
    "✓ Connected to Tor network\n"
    "\n"
    "ℹ Registering with backup server...\n"
    "✓ Account registered successfully\n"
    "  Certificate Hash: 0123456789abcdef...\n"
    "\n"
    "ℹ Exporting backup key file...\n";

// The box sized to its widest line in terminal cells ("⚠️", "📁", "❌" and "✅" take two).
const std::string kInitSavedBox =
    "✓ Backup key file saved to: ./stashwick-key.pem\n"
    "\n"
    "\n"
    "┌─ ⚠️  SAVE YOUR BACKUP KEY FILE  ⚠️ "
    "───────────────────────────┐\n"
    "│ Your backup key file has been created:                        │\n"
    "│                                                               │\n"
    "│   📁 ./stashwick-key.pem                                      │\n"
    "│                                                               │\n"
    "│ This file is the ONLY way to access your backups and account. │\n"
    "│                                                               │\n"
    "│ ❌ There is NO password reset                                 │\n"
    "│ ❌ There is NO account recovery                               │\n"
    "│ ❌ There is NO way to retrieve data without this file         │\n"
    "│                                                               │\n"
    "│ ✅ Store copies in multiple secure locations:                 │\n"
    "│    • USB drive in a safe                                      │\n"
    "│    • Encrypted cloud storage (Bitwarden, 1Password)           │\n"
    "│    • Printed QR code in a safety deposit box                  │\n"
    "│    • Trusted family member                                    │\n"
    "└───────────────────────────────────────────────────────────────┘\n"
    "\n";

const std::string kInitReady =
    "\n"
    "✓ Account ready!\n"
    "\n"
    "ℹ Setting up automatic startup...\n";

const std::string kInitNextSteps =
    "\n"
    "\n"
    "Next Steps\n"
    "ℹ To add storage credits, send Monero (XMR) to your payment address:\n"
    "\n"
    "  stashwick account\n"
    "\n"
    "ℹ Then start backing up:\n"
    "  stashwick backup ~/documents\n"
    "\n";

TEST_F(AccountInitTest, InitRegistersSavesTheKeyAndInstallsTheService) {
  acceptRegistration();
  auto r = run({"init", "--yes"});
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out, kInitUntilSaved + kInitSavedBox + kInitReady +
                       "✓ Backend will start automatically on boot\n" + kInitNextSteps);
  EXPECT_EQ(r.err, "");

  // The daemon picks its own server; the copy is private and exact.
  auto registrations = daemon.requestsTo("POST", "/api/v1/account/register");
  ASSERT_EQ(registrations.size(), 1u);
  EXPECT_EQ(registrations[0].json(), nlohmann::json({{"server_address", ""}}));
  EXPECT_EQ(readWholeFile(workDir() / "stashwick-key.pem"), kKey);
  EXPECT_EQ(fileMode(workDir() / "stashwick-key.pem"), 0600u);
  EXPECT_THAT(backend.calls(), ElementsAre("[service][install]"));
  EXPECT_THAT(r.out + r.err, Not(HasSubstr(kSecret)));
}

TEST_F(AccountInitTest, InitAsksWhetherTheKeyIsStored) {
  struct Case {
    std::string name;
    std::string answer;
    std::string tail;
    bool serviceInstalled;
  };
  const std::string question = "I have securely stored my backup key file [y/N] ";
  const std::vector<Case> cases = {
      {"yes", "y\n",
       question + kInitReady + "✓ Backend will start automatically on boot\n" + kInitNextSteps,
       true},
      {"no", "n\n",
       question + "ℹ Run 'stashwick export-key --output <path>' to create additional copies.\n",
       false},
      {"end of input", "",
       question + "ℹ Run 'stashwick export-key --output <path>' to create additional copies.\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(installedKey());
    fs::remove(workDir() / "stashwick-key.pem");
    fs::remove(backend.dir() / "calls");
    acceptRegistration();
    auto r = run({"init"}, {.stdinText = c.answer});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.out, kInitUntilSaved + kInitSavedBox + c.tail);
    EXPECT_EQ(r.err,
              c.serviceInstalled ? "" : "⚠ Please store your backup key file before continuing.\n");
    EXPECT_EQ(backend.calls().size(), c.serviceInstalled ? 1u : 0u);
  }
}

TEST_F(AccountInitTest, InitGoesOnWhenTheServiceCannotBeInstalled) {
  const std::string manual =
      "ℹ Run 'stashwick service install' manually to enable auto-start on boot.\n";
  const std::vector<FailureCase> cases = {
      {"already installed",
       [&] {
         backend.setExitCode(1);
         backend.setOutput("service is already installed\n");
       },
       "✓ Backend will start automatically on boot\n", ""},
      {"installer fails",
       [&] {
         backend.setExitCode(1);
         backend.setOutput("  systemd is not available\n\n");
       },
       manual, "⚠ Could not auto-install service: exit status 1: systemd is not available\n"},
      {"no daemon executable", [&] { baseEnv["PATH"] = "/usr/bin:/bin"; }, manual,
       "⚠ Could not auto-install service: backend binary not found in PATH\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.name == "no daemon executable" && (fs::exists("/usr/local/bin/stashwick-backend") ||
                                             fs::exists("/usr/bin/stashwick-backend"))) {
      continue;
    }
    fs::remove(installedKey());
    fs::remove(workDir() / "stashwick-key.pem");
    c.arrange();
    acceptRegistration();
    auto r = run({"init", "-y"});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.out, kInitUntilSaved + kInitSavedBox + kInitReady + c.out + kInitNextSteps);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(AccountInitTest, InitWithAnExistingAccountChangesNothing) {
  daemon.on("GET", "/api/v1/account", Reply::json(kAccount));
  auto r = run({"init", "--yes"});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.out,
            "  Certificate Hash: 0123456789abcdef0123456789\n"
            "  Status: active\n"
            "\n"
            "ℹ To use a different account, use 'stashwick restore-account --key-file <path>'\n");
  EXPECT_EQ(r.err,
            "⚠ You already have a Quillmoor account configured.\n"
            "✗ account already initialized\n");
  EXPECT_EQ(daemon.hits("POST", "/api/v1/account/register"), 0u);
  EXPECT_FALSE(fs::exists(workDir() / "stashwick-key.pem"));
  EXPECT_TRUE(backend.calls().empty());
}

TEST_F(AccountInitTest, InitFailures) {
  const std::string start =
      "\nStarting Quillmoor...\n─────────────────────\n\nℹ Checking Tor connection...\n";
  const std::string torOk = "✓ Connected to Tor network\n\nℹ Registering with backup server...\n";
  const std::vector<FailureCase> cases = {
      {"tor check fails",
       [&] { daemon.on("GET", "/api/v1/status/tor", Reply::error(500, "tor broke")); }, start,
       "✗ failed to check Tor status: API error 500: tor broke\n"},
      {"tor not connected",
       [&] {
         daemon.on("GET", "/api/v1/status/tor", Reply::json({{"connected", false}}));
       },
       start + "ℹ The backend daemon should automatically connect to Tor.\n"
               "ℹ Check daemon logs with: stashwick daemon logs\n",
       "✗ Tor is not connected\n✗ Tor connection failed\n"},
      {"server check fails",
       [&] { daemon.on("GET", "/api/v1/status/server", Reply::error(502, "no route")); },
       start + torOk, "✗ failed to check server status: API error 502: no route\n"},
      {"server unreachable",
       [&] {
         daemon.on("GET", "/api/v1/status/server", Reply::json({{"connected", false}}));
       },
       start + torOk, "✗ cannot connect to backup server\n"},
      {"registration refused",
       [&] { daemon.on("POST", "/api/v1/account/register", Reply::error(409, "name taken")); },
       start + torOk, "✗ failed to register account: API error 409: name taken\n"},
      {"daemon wrote no key",
       [&] { daemon.on("POST", "/api/v1/account/register", Reply::json(kAccount)); },
       kInitUntilSaved,
       "✗ failed to read key file: open " + installedKey().string() +
           ": no such file or directory\n"},
      {"output already exists",
       [&] {
         acceptRegistration();
         writeWholeFile(workDir() / "stashwick-key.pem", kOldKey);
       },
       // Refused before anything is registered.
       "",
       "✗ key output ./stashwick-key.pem already exists; choose another path with --key-output "
       "(nothing was registered)\n"},
      {"output directory blocked by a file",
       [&] {
         acceptRegistration();
         writeWholeFile(workDir() / "blocked", "");
       },
       kInitUntilSaved,
       "✗ failed to create key output directory: mkdir blocked: not a directory\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(installedKey());
    fs::remove(workDir() / "stashwick-key.pem");
    fs::remove(workDir() / "blocked");
    daemon.on("GET", "/api/v1/account", Reply::json({{"status", "not_registered"}}));
    daemon.on("GET", "/api/v1/status/tor", Reply::json({{"connected", true}}));
    daemon.on("GET", "/api/v1/status/server", Reply::json({{"connected", true}}));
    c.arrange();
    std::vector<std::string> args = {"init", "--yes"};
    if (c.name == "output directory blocked by a file") {
      args.insert(args.end(), {"--key-output", "blocked/key.pem"});
    }
    auto r = run(args);
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(backend.calls().empty());
    // A key file that was in the way may be another account's only copy.
    if (c.name == "output already exists") {
      EXPECT_EQ(readWholeFile(workDir() / "stashwick-key.pem"), kOldKey);
    }
  }
}

TEST_F(AccountInitTest, InitCreatesAPrivateOutputDirectory) {
  acceptRegistration();
  fs::path output = home().parent_path() / "usb" / "keys" / "my.pem";
  auto r = run({"init", "--yes", "--key-output", output.string()});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_THAT(r.out, HasSubstr("✓ Backup key file saved to: " + output.string() + "\n"));
  EXPECT_EQ(readWholeFile(output), kKey);
  EXPECT_EQ(fileMode(output), 0600u);
  EXPECT_EQ(fileMode(output.parent_path()), 0700u);
  EXPECT_EQ(fileMode(output.parent_path().parent_path()), 0700u);
}

TEST_F(AccountInitTest, InitWithoutADaemonFailsFirst) {
  auto r = run({"init", "--yes"}, {.backendUrl = downUrl()});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "✗ backend daemon is not running. Start it first with: stashwick daemon start\n");
}

// ---- restore-account ----

const std::string kRestoreStart =
    "\nRestoring Account from Backup Key\n"
    "─────────────────────────────────\n"
    "\n"
    "ℹ Reading backup key file...\n"
    "✓ Valid backup key file\n"
    "\n";

const std::string kRestoreVerify =
    "ℹ Connecting to Tor network...\n"
    "✓ Connected to Tor network\n"
    "\n"
    "ℹ Verifying account with server...\n";

const std::string kRestoreDone =
    "✓ Account exists on server\n"
    "\n"
    "\n"
    "Account Status\n"
    "  Certificate Hash: 0123456789abcdef...\n"
    "  Storage Used: 1.5 KB\n"
    "  Credits: 12.50\n"
    "  Status: active\n"
    "\n"
    "ℹ Restoring local configuration...\n"
    "✓ Account restored successfully!\n"
    "\n"
    "ℹ You can now run 'stashwick restore' to retrieve your files.\n";

const std::string kReplacementBox =
    "\n"
    "┌─ ⚠️  WARNING: ACCOUNT REPLACEMENT  ⚠️ "
    "─────────────────────┐\n"
    "│ You already have a Quillmoor account on this device.       │\n"
    "│                                                            │\n"
    "│ Current Account:                                           │\n"
    "│   Cert Hash: fedcba9876543210...                           │\n"
    "│   Storage: 2.0 GB                                          │\n"
    "│                                                            │\n"
    "│ If you continue:                                           │\n"
    "│   • Current account will be REMOVED from this device       │\n"
    "│   • Current backup key file stops working here             │\n"
    "│   • You can still access current account with its key file │\n"
    "└────────────────────────────────────────────────────────────┘\n"
    "\n"
    "To confirm account replacement:\n"
    "To confirm, type 'REPLACE' (all caps): ";

const nlohmann::json kCurrentAccount = {{"cert_hash", "fedcba9876543210fedcba"},
                                        {"status", "active"},
                                        {"storage_used_bytes", 2147483648LL}};

class RestoreAccountTest : public AccountInitTest {
 protected:
  RestoreAccountTest() {
    fs::create_directories(keyFile().parent_path());
    writeWholeFile(keyFile(), kKey);
  }
  fs::path keyFile() const { return home() / "Downloads" / "stashwick-key.pem"; }
};

TEST_F(RestoreAccountTest, InstallsTheKeyAndChecksItWithTheServer) {
  daemon.onSequence("GET", "/api/v1/account",
                    {Reply::error(404, "account not registered"), Reply::json(kAccount)});
  // A leading "~/" is the home directory.
  auto r = run({"restore-account", "--key-file", "~/Downloads/stashwick-key.pem"});
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out, kRestoreStart + kRestoreVerify + kRestoreDone);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readWholeFile(installedKey()), kKey);
  EXPECT_EQ(fileMode(installedKey()), 0600u);
  EXPECT_EQ(fileMode(configDir()), 0700u);
  EXPECT_THAT(r.out + r.err, Not(HasSubstr(kSecret)));
}

TEST_F(RestoreAccountTest, ConfigDirNamesWhereTheKeyGoes) {
  daemon.on("GET", "/api/v1/account", Reply::json(kAccount));
  fs::path other = home().parent_path() / "elsewhere" / "conf";
  auto r = run({"restore-account", "--key-file", keyFile().string(), "--config-dir", other.string(),
                "--force"});
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(readWholeFile(other / "stashwick-key.pem"), kKey);
  EXPECT_EQ(fileMode(other / "stashwick-key.pem"), 0600u);
  EXPECT_EQ(fileMode(other), 0700u);
  EXPECT_FALSE(fs::exists(installedKey()));
}

TEST_F(RestoreAccountTest, ReplacingAnAccountTakesTheWordReplace) {
  struct Case {
    std::string name;
    std::vector<std::string> flags;
    std::string answer;
    bool replaced;
    std::string out;
  };
  const std::string confirmed = "✓ Current account configuration removed\n\n";
  const std::vector<Case> cases = {
      {"typed",
       {},
       "REPLACE\n",
       true,
       kRestoreStart + kReplacementBox + confirmed + kRestoreVerify + kRestoreDone},
      {"typed with spaces",
       {},
       "  REPLACE  \n",
       true,
       kRestoreStart + kReplacementBox + confirmed + kRestoreVerify + kRestoreDone},
      {"lower case",
       {},
       "replace\n",
       false,
       kRestoreStart + kReplacementBox + "ℹ Account restoration cancelled.\n"},
      {"end of input",
       {},
       "",
       false,
       kRestoreStart + kReplacementBox + "ℹ Account restoration cancelled.\n"},
      {"forced", {"--force"}, "", true, kRestoreStart + kRestoreVerify + kRestoreDone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    installKey(kOldKey);
    daemon.onSequence("GET", "/api/v1/account",
                      c.flags.empty()
                          ? std::vector<Reply>{Reply::json(kCurrentAccount), Reply::json(kAccount)}
                          : std::vector<Reply>{Reply::json(kAccount)});
    std::vector<std::string> args = {"restore-account", "--key-file", keyFile().string()};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = run(args, {.stdinText = c.answer});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readWholeFile(installedKey()), c.replaced ? kKey : kOldKey);
    // Nothing of the old key is left lying around.
    EXPECT_THAT(filesIn(configDir()), ElementsAre("stashwick-key.pem"));
  }
}

// The server does not know the new key: the key it replaced is back, whole and private.
TEST_F(RestoreAccountTest, FailedCheckPutsTheReplacedKeyBack) {
  struct Case {
    std::string name;
    Reply verdict;
    bool hadKey;
  };
  const std::vector<Case> cases = {
      {"error reply, key replaced", Reply::error(404, "account not found"), true},
      {"not registered, key replaced", Reply::json({{"status", "not_registered"}}), true},
      {"error reply, no key before", Reply::error(404, "account not found"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(configDir());
    if (c.hadKey) installKey(kOldKey);
    daemon.onSequence("GET", "/api/v1/account", {Reply::json(kCurrentAccount), c.verdict});
    auto r = run({"restore-account", "--key-file", keyFile().string()}, {.stdinText = "REPLACE\n"});
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_THAT(r.out, HasSubstr(kRestoreVerify));
    EXPECT_EQ(r.err,
              "✗ account not found on server. The key file may be invalid or the account was "
              "deleted\n");
    if (c.hadKey) {
      EXPECT_EQ(readWholeFile(installedKey()), kOldKey);
      EXPECT_EQ(fileMode(installedKey()), 0600u);
      EXPECT_THAT(filesIn(configDir()), ElementsAre("stashwick-key.pem"));
    } else {
      EXPECT_TRUE(filesIn(configDir()).empty());
    }
  }
}

TEST_F(RestoreAccountTest, RefusesBadKeyFilesBeforeAskingTheDaemon) {
  struct Case {
    std::string name;
    std::string content;  // empty: no file at all
    std::string out;
    std::string err;
  };
  const std::string heading =
      "\nRestoring Account from Backup Key\n─────────────────────────────────\n\n";
  const fs::path path = home() / "key.pem";
  const std::vector<Case> cases = {
      {"missing", "", heading, "✗ key file not found: " + path.string() + "\n"},
      {"not PEM", "hello\n", heading + "ℹ Reading backup key file...\n",
       "✗ invalid key file format (expected PEM)\n"},
      {"marker alone", "-----BEGIN", heading + "ℹ Reading backup key file...\n",
       "✗ invalid key file format (expected PEM)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path);
    if (!c.content.empty()) writeWholeFile(path, c.content);
    auto r = run({"restore-account", "--key-file", "~/key.pem"});
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_TRUE(daemon.requests().empty());
  EXPECT_FALSE(fs::exists(installedKey()));
}

TEST_F(RestoreAccountTest, FailuresBeforeTheKeyIsInstalled) {
  const std::vector<FailureCase> cases = {
      {"tor check fails",
       [&] { daemon.on("GET", "/api/v1/status/tor", Reply::error(500, "tor broke")); },
       kRestoreStart + "ℹ Connecting to Tor network...\n",
       "✗ failed to check Tor status: API error 500: tor broke\n"},
      {"tor not connected",
       [&] {
         daemon.on("GET", "/api/v1/status/tor", Reply::json({{"connected", false}}));
       },
       kRestoreStart + "ℹ Connecting to Tor network...\n",
       "✗ Tor is not connected. Check daemon status with: stashwick daemon status\n"},
      {"config directory blocked by a file",
       [&] { writeWholeFile(home() / ".config" / "stashwick", ""); },
       kRestoreStart + kRestoreVerify,
       "✗ failed to create config directory: mkdir " + configDir().string() +
           ": not a directory\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    daemon.on("GET", "/api/v1/account", Reply::error(404, "account not registered"));
    c.arrange();
    auto r = run({"restore-account", "--key-file", keyFile().string()});
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(fs::is_regular_file(installedKey()));
    daemon.on("GET", "/api/v1/status/tor", Reply::json({{"connected", true}}));
  }
}

TEST_F(RestoreAccountTest, DaemonDownAndMissingFlag) {
  auto down = run({"restore-account", "--key-file", keyFile().string()}, {.backendUrl = downUrl()});
  EXPECT_EQ(down.exitCode, 1) << describe(down);
  EXPECT_EQ(down.out, kRestoreStart);
  EXPECT_EQ(down.err,
            "✗ backend daemon is not running. Start it first with: stashwick daemon start\n");

  auto missing = run({"restore-account"});
  EXPECT_EQ(missing.exitCode, 1) << describe(missing);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "✗ required flag(s) \"key-file\" not set\n");
}

// ---- export-key ----

class ExportKeyTest : public AccountInitTest {};

const std::string kExportTail =
    "\n"
    "ℹ Store it somewhere safe, separate from your computer.\n";
const std::string kExportWarning = "⚠ Remember: This file is the ONLY way to recover your data.\n";

TEST_F(ExportKeyTest, WritesAPrivateCopy) {
  installKey(kKey);
  auto r = run({"export-key", "--output", "~/usb/backup/key.pem"});
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  fs::path output = home() / "usb" / "backup" / "key.pem";
  EXPECT_EQ(r.out, "✓ Backup key file saved to: " + output.string() + "\n" + kExportTail);
  EXPECT_EQ(r.err, kExportWarning);
  EXPECT_EQ(readWholeFile(output), kKey);
  EXPECT_EQ(fileMode(output), 0600u);
  EXPECT_EQ(fileMode(output.parent_path()), 0700u);
  EXPECT_THAT(r.out + r.err, Not(HasSubstr(kSecret)));
  // The command needs no daemon.
  EXPECT_TRUE(daemon.requests().empty());
}

TEST_F(ExportKeyTest, AnExistingFileIsOverwrittenOnlyWhenConfirmed) {
  installKey(kKey);
  const fs::path output = workDir() / "copy.pem";
  const std::string question = "File copy.pem already exists. Overwrite? [y/N] ";
  struct Case {
    std::string answer;
    int exitCode;
    std::string out;
    std::string err;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"n\n", 1, question, "✗ export cancelled\n", "old content\n"},
      {"", 1, question, "✗ export cancelled\n", "old content\n"},
      {"yes\n", 0, question + "✓ Backup key file saved to: copy.pem\n" + kExportTail,
       kExportWarning, kKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    writeWholeFile(output, "old content\n");
    fs::permissions(output, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
    auto r = run({"export-key", "-o", "copy.pem"}, {.stdinText = c.answer});
    EXPECT_EQ(r.exitCode, c.exitCode) << describe(r);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(readWholeFile(output), c.content);
    EXPECT_EQ(fileMode(output), c.exitCode == 0 ? 0600u : 0644u);
  }
}

TEST_F(ExportKeyTest, Refusals) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    bool installed;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"unknown format",
       {"--output", "key.txt", "--format", "txt"},
       true,
       "",
       "✗ invalid format: txt (expected: pem or qr)\n"},
      {"no output", {}, true, "", "✗ required flag(s) \"output\" not set\n"},
      {"no account",
       {"--output", "key.pem"},
       false,
       "ℹ Run 'stashwick init' to create an account, or\n"
       "ℹ Run 'stashwick restore-account --key-file <path>' to restore one.\n",
       "✗ No account configured\n✗ no account configured (run init first)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(installedKey());
    if (c.installed) installKey(kKey);
    std::vector<std::string> args = {"export-key"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run(args);
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(fs::is_empty(workDir()));
  }
}

// ---- export-key --format qr ----

// zbarimg, the QR decoder the codes are read back with; empty when not installed.
std::string findZbarimg() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    fs::path candidate = fs::path(dirs.substr(start, end - start)) / "zbarimg";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return "";
}

class ExportKeyQrTest : public AccountInitTest {
 protected:
  void SetUp() override {
    zbarimg = findZbarimg();
    if (zbarimg.empty()) GTEST_SKIP() << "zbarimg (Debian zbar-tools) is not installed";
  }

  // The text in the QR code of an image, as zbarimg reads it.
  std::string decode(const fs::path& image) {
    auto r = runProcess(zbarimg, {.args = {"--raw", "-q", image.string()},
                                  .env = {{"PATH", "/usr/bin:/bin"}, {"HOME", home().string()}}});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    // zbarimg ends each symbol it found with a newline of its own.
    if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
  }

  // Turns a half-block drawing back into an image: a drawn cell is light, a blank one dark,
  // as on a terminal with light text on a dark background.
  static void drawingToImage(const std::string& drawing, const fs::path& image) {
    std::vector<std::vector<bool>> light;
    std::istringstream lines(drawing);
    for (std::string line; std::getline(lines, line);) {
      std::vector<bool> top, bottom;
      for (size_t i = 0; i < line.size();) {
        std::string_view cell(line.data() + i, line[i] == ' ' ? 1 : 3);
        i += cell.size();
        top.push_back(cell == "█" || cell == "▀");
        bottom.push_back(cell == "█" || cell == "▄");
      }
      light.push_back(top);
      light.push_back(bottom);
    }
    constexpr int kScale = 4;
    const size_t width = light.front().size();
    std::string pgm = "P5\n" + std::to_string(width * kScale) + " " +
                      std::to_string(light.size() * kScale) + "\n255\n";
    for (const auto& row : light) {
      for (int repeat = 0; repeat < kScale; ++repeat) {
        for (size_t x = 0; x < width; ++x) {
          pgm.append(kScale, x < row.size() && row[x] ? '\xff' : '\0');
        }
      }
    }
    writeWholeFile(image, pgm);
  }

  std::string zbarimg;
};

// A key file the size the daemon writes (a certificate and an Ed25519 key).
std::string realisticKey() {
  std::string body;
  for (int i = 0; body.size() < 560; ++i)
    body += "MIIBcertificateLine" + std::to_string(i) + "/+=\n";
  return "-----BEGIN CERTIFICATE-----\n" + body + "-----END CERTIFICATE-----\n" +
         "-----BEGIN PRIVATE KEY-----\n" + kSecret + "\n-----END PRIVATE KEY-----\n";
}

TEST_F(ExportKeyQrTest, PngImageReadsBackAsTheKeyFile) {
  const std::string key = realisticKey();
  installKey(key);
  auto r = run({"export-key", "--format", "qr", "--output", "~/paper/key.png"});
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  const fs::path image = home() / "paper" / "key.png";
  EXPECT_EQ(r.out,
            "✓ QR code of the backup key file saved to: " + image.string() + "\n" + kExportTail);
  EXPECT_EQ(r.err, kExportWarning);
  EXPECT_EQ(readWholeFile(image).substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(fileMode(image), 0600u);
  EXPECT_EQ(decode(image), key);
}

TEST_F(ExportKeyQrTest, TerminalDrawingReadsBackAsTheKeyFile) {
  const std::string key = realisticKey();
  installKey(key);
  auto r = run({"export-key", "--format", "qr", "--output", "-"});
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  const std::string tail = "\nℹ Print it and store it somewhere safe, then clear this screen.\n";
  ASSERT_TRUE(r.out.ends_with(tail)) << r.out;
  EXPECT_EQ(r.err, "⚠ Remember: This code is the ONLY way to recover your data.\n");
  EXPECT_TRUE(fs::is_empty(workDir()));
  const std::string drawing = r.out.substr(0, r.out.size() - tail.size());
  const fs::path image = home().parent_path() / "drawing.pgm";
  drawingToImage(drawing, image);
  EXPECT_EQ(decode(image), key);

  // With colours each line is white on black, so a light terminal shows the same code.
  auto coloured = run({"export-key", "--format", "qr", "--output", "-"}, {.terminalWidth = 120});
  ASSERT_EQ(coloured.exitCode, 0) << describe(coloured);
  std::istringstream lines(coloured.out);
  std::string plain;
  for (std::string line; std::getline(lines, line) && line.starts_with("\x1b[97;40m");) {
    ASSERT_TRUE(line.ends_with("\x1b[0m")) << line;
    plain += line.substr(8, line.size() - 8 - 4) + "\n";
  }
  EXPECT_EQ(plain, drawing);
}

TEST_F(ExportKeyQrTest, Refusals) {
  struct Case {
    std::string name;
    std::string key;
    std::vector<std::string> args;
    std::optional<int> terminalWidth;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"too large for one code",
       std::string(3000, 'k'),
       {"--output", "key.png"},
       std::nullopt,
       "✗ the backup key file does not fit: too large for a QR code: 3000 bytes (one QR code "
       "holds at most 2953)\n"},
      {"too large at every level",
       std::string(2954, 'k'),
       {"--output", "-"},
       std::nullopt,
       "✗ the backup key file does not fit: too large for a QR code: 2954 bytes (one QR code "
       "holds at most 2953)\n"},
      {"terminal too narrow",
       realisticKey(),
       {"--output", "-"},
       60,
       "✗ the QR code needs 93 columns but the terminal has 60; widen the terminal or save it "
       "as an image with --output <file>.png\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    installKey(c.key);
    std::vector<std::string> args = {"export-key", "--format", "qr"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run(args, {.env = {{"NO_COLOR", "1"}}, .terminalWidth = c.terminalWidth});
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(fs::is_empty(workDir()));
  }
}

// On a narrow terminal the key box wraps its lines and keeps its right edge straight.
TEST_F(AccountInitTest, InitBoxFitsANarrowTerminal) {
  acceptRegistration();
  auto r = run({"init", "--yes"}, {.terminalWidth = 40});
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  std::istringstream lines(r.out);
  std::vector<std::string> box;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("┌") || line.starts_with("│") || line.starts_with("└")) {
      box.push_back(line);
    }
  }
  ASSERT_GT(box.size(), 17u);  // the 15 lines and the frame, some of them wrapped
  for (const auto& line : box) {
    EXPECT_EQ(displayWidth(line), displayWidth(box.front())) << line;
    EXPECT_LE(displayWidth(line), 40) << line;
    EXPECT_TRUE(line.ends_with("│") || line.ends_with("┐") || line.ends_with("┘")) << line;
  }
  EXPECT_THAT(r.out, HasSubstr("│ ❌ There is NO way to retrieve data │\n"
                               "│    without this file                │\n"));
}

TEST_F(AccountInitTest, HelpTexts) {
  auto init = run({"init", "--help"});
  EXPECT_THAT(init.out, HasSubstr("Examples:\n"
                                  "  # Interactive initialization (recommended)\n"
                                  "  stashwick init\n\n"
                                  "  # Save key file to specific location\n"
                                  "  stashwick init --key-output /secure/usb/stashwick-key.pem\n"));
  EXPECT_THAT(init.out,
              HasSubstr("      --config-dir string   Config directory (default: "
                        "~/.config/stashwick)\n"
                        "  -h, --help                help for init\n"
                        "      --key-output string   Where to save backup key file (default "
                        "\"./stashwick-key.pem\")\n"
                        "  -y, --yes                 Skip confirmation prompts (for automated "
                        "testing)\n"));
  auto restore = run({"restore-account", "--help"});
  EXPECT_THAT(restore.out, HasSubstr("      --force               Skip confirmation when "
                                     "replacing existing account\n"));
  EXPECT_THAT(restore.out, HasSubstr("      --key-file string     Path to backup key file "
                                     "(required)\n"));
  auto exportKey = run({"export-key", "--help"});
  EXPECT_THAT(exportKey.out, HasSubstr("      --format string   Output format: pem, qr (default "
                                       "\"pem\")\n"));
  EXPECT_THAT(exportKey.out, HasSubstr("  -o, --output string   Where to save key file "
                                       "(required)\n"));
}

}  // namespace
}  // namespace stashwick::e2e
