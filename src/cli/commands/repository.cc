// `stashwick repository`: where the daemon keeps the backups (a local folder, a REST
// repository server, an SFTP server) and the credentials it uses there. Secrets come from a
// file, the environment or a hidden prompt, never from the command line, and are never shown.
// A daemon without GET/PUT /api/v1/repository (404) is reported as not supporting it.

#include <termios.h>
#include <unistd.h>

#include <functional>
#include <istream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "api/json.h"
#include "cli/cli.h"
#include "cli/commands/commands.h"
#include "client/client.h"
#include "cmdline/command.h"
#include "output/renderer.h"
#include "sys/files.h"

namespace stashwick::cli {

namespace {

// The environment variable `repository set` reads the server password from.
constexpr std::string_view kRepositoryPasswordEnv = "STASHWICK_REPOSITORY_PASSWORD";

// Filled by the flags of `repository set`; the action fills location from the single positional
// argument.
struct RepositorySetOptions {
  CLI& cli;
  std::string location;
  std::string user;
  std::string passwordFile;  // "-" is standard input
  std::string cacert;        // a PEM file to trust for an HTTPS server
  bool noCacert = false;     // forget the trusted certificate
  bool noCreate = false;     // store the location without opening or creating it
};

constexpr std::string_view kRepositoryLong =
    "Show or set where the daemon keeps your backups.\n"
    "\n"
    "A repository can be a folder on this machine (or a mounted disk), a REST repository\n"
    "server (for example `rclone serve restic` on another machine), or an SFTP server.\n"
    "Passwords in the location are shown as ***.";
constexpr std::string_view kRepositorySetLong =
    "Set where the daemon keeps your backups.\n"
    "\n"
    "LOCATION is one of:\n"
    "  /path/to/folder                   a folder on this machine or a mounted disk\n"
    "  rest:http://HOST:PORT/NAME/       a REST repository server\n"
    "  rest:https://HOST:PORT/NAME/      the same over HTTPS\n"
    "  sftp:USER@HOST:/PATH              an SFTP server (the daemon's user needs an SSH key\n"
    "                                    for it and the host in its known_hosts)\n"
    "\n"
    "A REST server's user is given with --user (or as USER@ in the location). Its password\n"
    "is read from --password-file, else from the STASHWICK_REPOSITORY_PASSWORD environment\n"
    "variable, else asked for without echo; it is never taken from the command line, where\n"
    "other users of this machine could see it. A server with a self-signed certificate is\n"
    "trusted only with --cacert.\n"
    "\n"
    "The daemon opens the repository with your backup key and creates it when it does not\n"
    "exist yet; a server it cannot reach, a wrong password or an untrusted certificate leave\n"
    "the location unchanged. Snapshots in the previous repository stay where they are.";
constexpr std::string_view kRepositorySetExample =
    "  # A folder on an external disk\n"
    "  stashwick repository set /media/backup/stashwick\n"
    "\n"
    "  # A REST server with its own certificate; the password is asked for\n"
    "  stashwick repository set rest:https://nas.home:8000/alice/ --user alice \\\n"
    "      --cacert ~/nas-cert.pem\n"
    "\n"
    "  # The same, unattended\n"
    "  stashwick repository set rest:https://nas.home:8000/alice/ --user alice \\\n"
    "      --password-file ~/.config/stashwick/nas-password --cacert ~/nas-cert.pem\n"
    "\n"
    "  # An SFTP server\n"
    "  stashwick repository set sftp:alice@nas.home:/srv/backups/alice";

// Used when GET /api/v1/repository answers not found; kSetUnsupported is the PUT counterpart.
constexpr std::string_view kShowUnsupported =
    "showing the repository location is not supported by the backend daemon (update "
    "stashwick-backend)";
constexpr std::string_view kSetUnsupported =
    "setting the repository location is not supported by the backend daemon (update "
    "stashwick-backend); nothing was changed";

// Decides both whether a user is split out of the location and whether --user is allowed at all.
constexpr std::string_view kRestPrefix = "rest:";

// An unknown kind, and a missing one (text gives ""), both read as "Other".
std::string kindName(std::string_view kind) {
  if (kind == "local") return "Local folder";
  if (kind == "rest") return "REST server";
  if (kind == "sftp") return "SFTP server";
  if (kind == "s3") return "S3 storage";
  return "Other";
}

// A missing or non-string field yields an empty string, so printing a partial reply never fails.
std::string text(const api::Json& j, const char* name) {
  auto it = j.find(name);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a JSON true counts; missing, null, a number or a string all read as false.
bool flag(const api::Json& j, const char* name) {
  auto it = j.find(name);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

// The user, password and certificate rows appear only for the rest kind, and the password and
// certificate only as saved or none.
void printRepository(CLI& cli, const api::Json& repository) {
  Renderer& r = cli.renderer();
  const std::string kind = text(repository, "kind");
  r.Heading("Backup Repository");
  cli.printLine();
  r.KeyValue("Kind", kindName(kind));
  std::string location = text(repository, "location");
  if (flag(repository, "default")) location += " (default)";
  r.KeyValue("Location", location);
  if (kind == "rest") {
    const std::string user = text(repository, "username");
    r.KeyValue("User", user.empty() ? "none" : user);
    r.KeyValue("Password", flag(repository, "has_password") ? "saved" : "none");
    r.KeyValue("Trusted certificate", flag(repository, "cacert") ? "saved" : "none");
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "a%40b" gives "a@b"; a '%' not followed by two hex digits, such as "%zz" or a trailing "%4", is
// copied unchanged.
std::string percentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A location the user means as a folder: no restic scheme in front of it.
bool isFolder(std::string_view location) {
  return location.starts_with('/') || location.starts_with('~') || location.starts_with('.') ||
         location.find(':') == std::string_view::npos;
}

// The location to send and the user name it carried ("rest:https://alice@host/x/" ->
// "rest:https://host/x/", "alice"). Refuses a password written into it.
Result<std::pair<std::string, std::string>> splitUser(const std::string& location) {
  // Only rest: locations with "://" are examined; an sftp location comes back unchanged with its
  // user still in it.
  size_t scheme = location.find("://");
  if (!location.starts_with(kRestPrefix) || scheme == std::string::npos) {
    return std::pair{location, std::string()};
  }
  size_t start = scheme + 3;
  // The authority ends at the first '/', '?' or '#', or at the end of the string.
  size_t end = location.find_first_of("/?#", start);
  std::string authority =
      location.substr(start, end == std::string::npos ? std::string::npos : end - start);
  size_t at = authority.rfind('@');
  if (at == std::string::npos) return std::pair{location, std::string()};
  std::string info = authority.substr(0, at);
  // Any ':' in the user part means a password was written in, and the whole location is refused.
  if (info.find(':') != std::string::npos) {
    return fail(
        "the location holds a password; leave it out and give it with --password-file, the " +
        std::string(kRepositoryPasswordEnv) +
        " environment variable or at the prompt (a command line is visible to every user "
        "of this machine)");
  }
  return std::pair{location.substr(0, start) + location.substr(start + at + 1),
                   percentDecode(info)};
}

// Drops one line end from a password read from a file or standard input.
std::string withoutLineEnd(std::string text) {
  // One line end at most: "pw\r\n" gives "pw", "pw\n\n" gives "pw\n".
  if (text.ends_with('\n')) text.pop_back();
  if (text.ends_with('\r')) text.pop_back();
  return text;
}

// Echo off on standard input for as long as it lives.
class HiddenInput {
 public:
  HiddenInput() {
    // When standard input is not a terminal tcgetattr fails, nothing is changed and the destructor
    // restores nothing.
    if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also discards input typed but not yet read when echo goes off and when it comes
    // back.
    active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~HiddenInput() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }
  HiddenInput(const HiddenInput&) = delete;
  HiddenInput& operator=(const HiddenInput&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

// Sources in order: --password-file (with "-" reading standard input to its end), the environment
// variable, then a prompt on a terminal. Without any of them and no terminal it fails.
Result<std::string> readPassword(RepositorySetOptions& opts, const std::string& user) {
  CLI& cli = opts.cli;
  if (!opts.passwordFile.empty()) {
    if (opts.passwordFile == "-") {
      std::string all{std::istreambuf_iterator<char>(cli.in()), std::istreambuf_iterator<char>()};
      return withoutLineEnd(std::move(all));
    }
    auto read = sys::readFile(cli.expandPath(opts.passwordFile));
    if (!read) return wrap("cannot read the password file", read.error());
    return withoutLineEnd(std::move(*read));
  }
  // The environment value is used as it is, with no line end dropped.
  if (auto fromEnv = cli.env()(kRepositoryPasswordEnv)) return *fromEnv;
  if (!cli.inIsTerminal()) {
    return fail("the password for " + user + " is needed: give --password-file FILE (\"-\" " +
                "for standard input) or set " + std::string(kRepositoryPasswordEnv));
  }
  // The prompt goes to the error stream, keeping it off standard output.
  cli.err() << "Password for " << user << ": " << std::flush;
  std::string line;
  {
    HiddenInput hidden;
    std::getline(cli.in(), line);
  }
  cli.err() << "\n" << std::flush;
  return withoutLineEnd(std::move(line));
}

// Needs the backend first; a 404 means the daemon predates this endpoint rather than that no
// repository exists.
Status runRepositoryShow(CLI& cli) {
  if (auto ok = cli.requireBackend(BackendHint::kShort); !ok) return ok;
  Context ctx = cli.GetContext();
  api::Json repository;
  if (auto got = cli.client().GetJSON(ctx, "/api/v1/repository", repository); !got) {
    if (IsNotFound(got.error())) return fail(std::string(kShowUnsupported));
    return wrap("failed to get the repository location", got.error());
  }
  cli.renderer().Output(repository, [&] { printRepository(cli, repository); });
  return {};
}

// Where the repository is and who logs in there, as the options give them.
struct RepositoryTarget {
  std::string location;  // a folder made absolute, or the location without its user
  std::string user;      // from --user or the location; empty for none
};

// Checks the options against each other and the location, before the daemon is asked.
Result<RepositoryTarget> repositoryTarget(CLI& cli, const RepositorySetOptions& opts) {
  // Checks run before any daemon contact or password question, in order: empty location,
  // conflicting certificate flags, user splitting, then which flags fit the location.
  if (opts.location.empty()) return fail("the repository location is empty");
  if (!opts.cacert.empty() && opts.noCacert) {
    return fail("--cacert and --no-cacert cannot be used together");
  }
  RepositoryTarget target{opts.location, opts.user};
  // Folders are made absolute here, before they are sent to the daemon.
  if (isFolder(target.location)) {
    auto absolute = cli.absolutePath(target.location);
    if (!absolute) return fail(absolute.error());
    target.location = *absolute;
  } else {
    auto split = splitUser(target.location);
    if (!split) return fail(split.error());
    if (!split->second.empty()) {
      if (!target.user.empty() && target.user != split->second) {
        return fail("the location names the user " + split->second + " and --user names " +
                    target.user + "; give one of them");
      }
      target.user = split->second;
      target.location = split->first;
    }
  }
  // Checked on the stripped location; an sftp user never reaches target.user because splitUser
  // leaves it in the location.
  if (!target.user.empty() && !target.location.starts_with(kRestPrefix)) {
    return fail(
        "--user is for a REST server (rest:http://... or rest:https://...); an SFTP user goes "
        "into the location (sftp:USER@HOST:/PATH)");
  }
  // A password is read only when there is a user (see repositoryRequest), so a password file
  // without one would be ignored.
  if (target.user.empty() && !opts.passwordFile.empty()) {
    return fail("--password-file needs the user name (--user)");
  }
  if (!opts.cacert.empty() && !target.location.starts_with("rest:https://")) {
    return fail("--cacert is for a REST server over HTTPS (rest:https://...)");
  }
  return target;
}

// The PUT /api/v1/repository body: the target, the password (asked for when there is a
// user), the certificate to trust or forget, and whether to create the repository.
Result<api::Json> repositoryRequest(RepositorySetOptions& opts, const RepositoryTarget& target) {
  // Keys the options do not ask for are left out of the body altogether.
  api::Json request = api::Json::object();
  request["location"] = target.location;
  if (!target.user.empty()) {
    auto password = readPassword(opts, target.user);
    if (!password) return fail(password.error());
    request["username"] = target.user;
    // An empty password, say an empty file or a bare Enter, sends no password key.
    if (!password->empty()) request["password"] = std::move(*password);
  }
  if (!opts.cacert.empty()) {
    auto pem = sys::readFile(opts.cli.expandPath(opts.cacert));
    if (!pem) return wrap("cannot read the certificate", pem.error());
    // Only the presence of the BEGIN marker is checked; the daemon sees the whole file.
    if (pem->find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
      return fail(opts.cacert + " is not a PEM certificate (-----BEGIN CERTIFICATE-----)");
    }
    request["cacert_pem"] = std::move(*pem);
  } else if (opts.noCacert) {
    // An empty cacert_pem is how --no-cacert asks the daemon to forget the trusted certificate.
    request["cacert_pem"] = "";
  }
  request["create"] = !opts.noCreate;
  return request;
}

// Order matters: options are checked without the daemon, the daemon's presence before a password
// is asked for, and the password is read before anything is sent.
Status runRepositorySet(RepositorySetOptions& opts) {
  CLI& cli = opts.cli;
  Renderer& r = cli.renderer();
  auto target = repositoryTarget(cli, opts);
  if (!target) return fail(target.error());
  // No question about a password for a daemon that is not there.
  if (auto ok = cli.requireBackend(BackendHint::kShort); !ok) return ok;
  auto request = repositoryRequest(opts, *target);
  if (!request) return fail(request.error());

  if (!opts.noCreate) r.Info("Opening the repository...");
  Context ctx = cli.GetContext();
  api::Json reply;
  auto sent = cli.client().PutJSON(ctx, "/api/v1/repository", *request, reply);
  // The password in the request is overwritten with NULs once the PUT returns, whether or not it
  // succeeded.
  if (request->contains("password")) {
    std::string& secret = (*request)["password"].get_ref<std::string&>();
    std::fill(secret.begin(), secret.end(), '\0');
  }
  if (!sent) {
    if (IsNotFound(sent.error())) return fail(std::string(kSetUnsupported));
    return wrap("the repository location was not changed", sent.error());
  }
  // The success text and table come from the daemon's reply, so they show the location as the
  // daemon stored it.
  r.Output(reply, [&] {
    if (flag(reply, "created")) {
      r.Success("Created a new repository at " + text(reply, "location"));
    } else {
      r.Success("Repository set to " + text(reply, "location"));
    }
    printRepository(cli, reply);
    cli.printLine();
    r.Info("New backups go there; snapshots in the previous repository stay where they are.");
  });
  return {};
}

std::unique_ptr<cmdline::Command> newRepositorySetCommand(CLI& cli) {
  // The flags hold raw pointers into these options; the action lambda's copy of the shared_ptr
  // keeps them alive as long as the command.
  auto opts = std::make_shared<RepositorySetOptions>(RepositorySetOptions{cli});
  auto set = std::make_unique<cmdline::Command>("set <location>", "Set where backups are kept",
                                                std::string(kRepositorySetLong));
  set->setExample(std::string(kRepositorySetExample));
  set->setArgs(cmdline::ArgRule::exactly(1));
  set->flags().stringVar(&opts->user, "user", "u", "", "User name on a REST server");
  set->flags().stringVar(&opts->passwordFile, "password-file", "", "",
                         "Read the REST server password from this file (\"-\": standard input)");
  set->flags().stringVar(&opts->cacert, "cacert", "", "",
                         "Trust this PEM certificate for an HTTPS server");
  set->flags().boolVar(&opts->noCacert, "no-cacert", "", false,
                       "Forget the certificate trusted before");
  set->flags().boolVar(&opts->noCreate, "no-create", "", false,
                       "Only store the location; do not open or create the repository");
  set->setValidArgsFunction([](cmdline::Command&, const cmdline::Args& given,
                               std::string_view word) -> std::vector<std::string> {
    // Remote kinds by their prefix; anything else completes as a folder.
    if (!given.empty() || word.empty() || word.starts_with('/') || word.starts_with('~') ||
        word.starts_with('.')) {
      return {};
    }
    std::vector<std::string> out;
    for (const auto& [prefix, what] :
         std::initializer_list<std::pair<std::string_view, std::string_view>>{
             {"rest:https://", "REST server over HTTPS"},
             {"rest:http://", "REST server"},
             {"sftp:", "SFTP server"}}) {
      // Each candidate is "prefix<TAB>description"; "rest" matches both rest prefixes, "s" only
      // "sftp:".
      if (prefix.starts_with(word)) out.push_back(std::string(prefix) + "\t" + std::string(what));
    }
    return out;
  });
  set->setAction([opts](cmdline::Command&, const cmdline::Args& args) {
    // front() always exists because the command takes exactly one argument.
    opts->location = args.front();
    return runRepositorySet(*opts);
  });
  return set;
}

std::unique_ptr<cmdline::Command> newRepositoryCommand(CLI& cli) {
  // Captures cli by reference, so the CLI must outlive the command tree; bare `repository` and
  // `repository show` both run it.
  auto show = [&cli](cmdline::Command&, const cmdline::Args&) { return runRepositoryShow(cli); };
  auto group = std::make_unique<cmdline::Command>(
      "repository", "Show or set where backups are kept", std::string(kRepositoryLong));
  group->setAction(show);
  group->setArgs(cmdline::ArgRule::none());
  auto showCommand = std::make_unique<cmdline::Command>(
      "show", "Show the repository location", "Show where the daemon keeps your backups.");
  showCommand->setAction(show);
  showCommand->setArgs(cmdline::ArgRule::none());
  group->addCommand(std::move(showCommand));
  group->addCommand(newRepositorySetCommand(cli));
  return group;
}

}  // namespace

// The group holds `show` and `set` beneath it.
void addRepositoryCommand(CLI& cli, cmdline::Command& root) {
  root.addCommand(newRepositoryCommand(cli));
}

}  // namespace stashwick::cli
