// The built stashwick-backend as the front-ends start it: flags, signals, a closed standard
// input, restarts, and the service commands.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "daemon/service.h"
#include "daemon_fixture.h"

namespace stashwick::daemon::testing {
namespace {

namespace fs = std::filesystem;

// One run of the daemon executable with its output in a file.
class DaemonProcess {
 public:
  // Every run gets its own numbered log file under home. The environment is minimal, puts the XDG
  // directories under home, and listens on port 0 so the system picks a free port. extraEnv is
  // appended after these defaults.
  DaemonProcess(const TempDir& home, std::vector<std::string> args,
                std::vector<std::string> extraEnv = {}, bool pipeStdin = false)
      : log_(home / ("daemon-" + std::to_string(++runs_) + ".log")) {
    std::vector<std::string> env = {
        "HOME=" + home.path(),
        "PATH=" + std::string(::getenv("PATH") ? ::getenv("PATH") : "/usr/bin:/bin"),
        "XDG_CONFIG_HOME=" + home / "config",
        "XDG_DATA_HOME=" + home / "data",
        "XDG_CACHE_HOME=" + home / "cache",
        "STASHWICK_LISTEN=127.0.0.1:0",
    };
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    // execve does not search PATH, so argv[0] must be the binary's full path.
    args.insert(args.begin(), DAEMON_BINARY);
    int in[2] = {-1, -1};
    // O_CLOEXEC closes the write end in the child at exec. dup2 onto 0 does not copy that flag, so
    // the read end survives as standard input. Without it, the child would hold a write end itself
    // and never see end of file.
    if (pipeStdin) ::pipe2(in, O_CLOEXEC);
    // Everything the child needs is prepared before fork: it may only make system calls.
    std::vector<char*> argv, envp;
    // data() gives writable pointers into strings that outlive the fork, so argv and envp stay
    // valid until execve.
    for (auto& a : args) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      // The child truncates its log and sends both stdout and stderr to it. Standard input is the
      // pipe or /dev/null. Exit code 127 means execve failed.
      int out = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::dup2(pipeStdin ? in[0] : ::open("/dev/null", O_RDONLY), 0);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    // The parent closes the read end so that stdin_ is the only write end. Closing it then gives
    // the child end of file.
    if (pipeStdin) {
      ::close(in[0]);
      stdin_ = in[1];
    }
  }
  ~DaemonProcess() {
    // Only a process not yet reaped by running() is killed and waited for.
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  std::string log() const { return readFile(log_); }

  // The port from the "listening on" line, once the daemon serves.
  int port() {
    // Polls the log until the listening line appears or the process exits. It returns 0 if the
    // process ended first. The pattern matches only 127.0.0.1.
    int found = 0;
    eventually([&] {
      std::smatch m;
      std::string text = log();
      if (std::regex_search(text, m, std::regex("listening on http://127\\.0\\.0\\.1:(\\d+)/"))) {
        found = std::stoi(m[1]);
      }
      return found != 0 || !running();
    });
    return found;
  }

  bool running() {
    if (exited_) return false;
    int status = 0;
    // WNOHANG reaps the child at most once. exited_ keeps later calls from waiting on an already
    // reaped pid, and status_ keeps its exit status.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      status_ = status;
      return false;
    }
    return true;
  }

  // The exit code once the process has ended (-1: still running after the limit, or killed).
  int wait(std::chrono::seconds limit = std::chrono::seconds(30)) {
    if (!eventually([&] { return !running(); }, limit)) return -1;
    // A death by signal, such as SIGKILL, also gives -1.
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

  void signal(int sig) { ::kill(pid_, sig); }
  void closeStdin() {
    ::close(stdin_);
    stdin_ = -1;
  }

 private:
  // Shared by every instance, so several runs in the same home each write their own log.
  static inline int runs_ = 0;
  std::string log_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  bool exited_ = false;
  int status_ = 0;
};

// A method other than GET or POST is sent as PUT. A transport failure gives an empty Json. A body
// that does not parse gives a non-object, so "_status" is added only to JSON objects.
Json request(int port, const std::string& method, const std::string& path,
             const std::string& body = "") {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(60, 0);
  httplib::Result r = method == "GET"    ? client.Get(path.c_str())
                      : method == "POST" ? client.Post(path.c_str(), body, "application/json")
                                         : client.Put(path.c_str(), body, "application/json");
  if (!r) return Json();
  Json j = Json::parse(r->body, nullptr, false);
  if (j.is_object()) j["_status"] = r->status;
  return j;
}

// A restic that hangs in every backup, so that a job is surely running.
std::string hangingRestic(const TempDir& dir) {
  // Any run containing `backup` becomes `sleep 300`, so the job stays running. Other commands go
  // to the real restic.
  std::string script = dir / "hanging-restic";
  writeFile(script,
            "#!/bin/sh\n"
            "for a in \"$@\"; do [ \"$a\" = backup ] && exec sleep 300; done\n"
            "exec " +
                resticPath() + " \"$@\"\n");
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

TEST(DaemonProcess, HelpVersionAndBadArguments) {
  TempDir home;
  DaemonProcess help(home, {"--help"});
  // --help exits 0 and names every flag.
  EXPECT_EQ(help.wait(), 0);
  for (const char* word : {"--listen", "--data-dir", "--config-dir", "--simulation", "--restic",
                           "STASHWICK_MANAGED", "service install"}) {
    EXPECT_NE(help.log().find(word), std::string::npos) << word;
  }
  // A listen address that is not loopback is refused at startup with exit code 1.
  DaemonProcess bad(home, {"serve", "--listen", "0.0.0.0:80"});
  EXPECT_EQ(bad.wait(), 1);
  EXPECT_NE(bad.log().find("loopback"), std::string::npos) << bad.log();
}

TEST(DaemonProcess, ServiceInstallExplainsAMissingSystemd) {
  // Skipped where systemd runs. Otherwise install fails, explains why, and writes no unit file.
  if (fs::exists("/run/systemd/system")) GTEST_SKIP() << "systemd runs on this machine";
  TempDir home;
  DaemonProcess install(home, {"service", "install"});
  EXPECT_EQ(install.wait(), 1);
  EXPECT_NE(install.log().find("systemd is not running"), std::string::npos) << install.log();
  EXPECT_FALSE(fs::exists(home / "config/systemd/user/stashwick-backend.service"));
}

TEST(DaemonProcess, ManagedDaemonEndsWhenItsStandardInputCloses) {
  TempDir home;
  // Managed mode with a piped standard input: closing the pipe must end the daemon with exit code
  // 0.
  DaemonProcess daemon(home, {}, {"STASHWICK_MANAGED=1"}, true);
  int port = daemon.port();
  ASSERT_NE(port, 0) << daemon.log();
  EXPECT_EQ(request(port, "GET", "/api/v1/health")["status"], "ok");
  daemon.closeStdin();
  EXPECT_EQ(daemon.wait(), 0) << daemon.log();
  EXPECT_NE(daemon.log().find("standard input closed"), std::string::npos);
}

TEST(DaemonProcess, OneDaemonPerDataDirectoryAndPort) {
  TempDir home;
  DaemonProcess first(home, {"serve"});
  int port = first.port();
  ASSERT_NE(port, 0) << first.log();
  // A second daemon on the same home is refused with exit code 1. One with its own data directory
  // still fails, because the port is taken.
  DaemonProcess sameData(home, {"serve"});
  EXPECT_EQ(sameData.wait(), 1);
  EXPECT_NE(sameData.log().find("already using the data directory"), std::string::npos)
      << sameData.log();
  TempDir elsewhere;
  DaemonProcess samePort(home, {"serve", "--data-dir", elsewhere / "data", "--listen",
                                "127.0.0.1:" + std::to_string(port)});
  EXPECT_EQ(samePort.wait(), 1);
  EXPECT_NE(samePort.log().find("cannot listen on 127.0.0.1:" + std::to_string(port)),
            std::string::npos)
      << samePort.log();
  first.signal(SIGINT);
  EXPECT_EQ(first.wait(), 0);
}

TEST(DaemonProcess, SigtermCancelsTheRunningJobAndAKillIsNoticedOnRestart) {
  if (resticPath().empty())
    GTEST_SKIP() << "restic is not installed; the backup engine tests need it";
  TempDir home;
  TempDir tools;
  std::vector<std::string> env = {"STASHWICK_RESTIC=" + hangingRestic(tools)};
  std::string cancelledId, killedId;
  {
    DaemonProcess daemon(home, {}, env);
    int port = daemon.port();
    ASSERT_NE(port, 0) << daemon.log();
    ASSERT_EQ(request(port, "POST", "/api/v1/account/register", "{}")["_status"], 200);
    cancelledId =
        request(port, "POST", "/api/v1/backup/start", Json{{"paths", {tools.path()}}}.dump())["id"];
    // The signal is sent only once the job runs, so the shutdown has a job to cancel.
    ASSERT_TRUE(eventually([&] {
      return request(port, "GET", "/api/v1/jobs/" + cancelledId)["status"] == "running";
    }));
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait(), 0) << daemon.log();
    // SIGTERM makes the daemon cancel the running job, log the signal and exit with 0. The next
    // start shows the job as cancelled, with "shut down" in its error.
    EXPECT_NE(daemon.log().find("received SIGTERM; shutting down"), std::string::npos);
  }
  {
    DaemonProcess daemon(home, {}, env);
    int port = daemon.port();
    ASSERT_NE(port, 0) << daemon.log();
    Json cancelled = request(port, "GET", "/api/v1/jobs/" + cancelledId);
    EXPECT_EQ(cancelled["status"], "cancelled");
    EXPECT_NE(cancelled["error"].get<std::string>().find("shut down"), std::string::npos);

    killedId =
        request(port, "POST", "/api/v1/backup/start", Json{{"paths", {tools.path()}}}.dump())["id"];
    ASSERT_TRUE(eventually(
        [&] { return request(port, "GET", "/api/v1/jobs/" + killedId)["status"] == "running"; }));
    daemon.signal(SIGKILL);
    // After SIGKILL, wait() only reaps the process. The daemon gets no chance to record the job's
    // end, so the next start must mark it failed.
    daemon.wait();
  }
  DaemonProcess daemon(home, {}, env);
  int port = daemon.port();
  ASSERT_NE(port, 0) << daemon.log();
  Json killed = request(port, "GET", "/api/v1/jobs/" + killedId);
  EXPECT_EQ(killed["status"], "failed");
  EXPECT_EQ(killed["error"], "the daemon stopped before this job finished");
  EXPECT_NE(daemon.log().find("cut short"), std::string::npos);
  daemon.signal(SIGTERM);
  EXPECT_EQ(daemon.wait(), 0);
}

// A stand-in systemctl that records its arguments.
struct FakeSystemd {
  // Every path points into the temporary directory. The executable path contains a space so the
  // test can check that ExecStart quotes it. Both tool scripts log their name and arguments to one
  // file and print "active".
  explicit FakeSystemd(const TempDir& dir) {
    setup.systemdRunDir = dir / "run-systemd";
    fs::create_directories(setup.systemdRunDir);
    setup.userUnitDir = dir / "config/systemd/user";
    setup.systemUnitDir = dir / "etc/systemd/system";
    setup.executable = "/opt/stash wick/stashwick-backend";
    setup.systemctl = dir / "systemctl";
    setup.loginctl = dir / "loginctl";
    setup.user = "ann";
    log = dir / "calls.log";
    for (const std::string& tool : {setup.systemctl, setup.loginctl}) {
      // basename $0 tells systemctl and loginctl apart in the shared log.
      writeFile(tool, "#!/bin/sh\necho \"$(basename $0) $*\" >> " + log + "\necho active\n");
      fs::permissions(tool, fs::perms::owner_all);
    }
  }
  int run(const std::string& action, bool system = false) {
    std::ostringstream out, err;
    // Standard output and standard error are kept together in `output`, so checks can search
    // either.
    int code = runServiceAction({action, system}, setup, out, err);
    output = out.str() + err.str();
    return code;
  }
  ServiceSetup setup;
  std::string log;
  std::string output;
};

TEST(Service, InstallStatusAndUninstallThroughSystemctl) {
  TempDir dir;
  FakeSystemd systemd(dir);
  const std::string unit = systemd.setup.userUnitDir + "/stashwick-backend.service";

  // start fails with exit code 1 and says the service is not installed before any install.
  EXPECT_EQ(systemd.run("start"), 1);
  EXPECT_NE(systemd.output.find("not installed"), std::string::npos);

  ASSERT_EQ(systemd.run("install"), 0) << systemd.output;
  // The user unit runs the quoted executable with serve and is wanted by default.target.
  std::string text = readFile(unit);
  EXPECT_NE(text.find("ExecStart=\"/opt/stash wick/stashwick-backend\" serve\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("WantedBy=default.target"), std::string::npos);
  // Stopping the service signals the daemon alone, which stops its restic with SIGINT (restic
  // keeps its lock on SIGTERM) within the stop timeout.
  EXPECT_NE(text.find("KillMode=mixed\nKillSignal=SIGTERM\nTimeoutStopSec=30\n"), std::string::npos)
      << text;
  std::string calls = readFile(systemd.log);
  EXPECT_NE(calls.find("systemctl --user daemon-reload"), std::string::npos) << calls;
  EXPECT_NE(calls.find("systemctl --user enable --now stashwick-backend.service"),
            std::string::npos);
  // A user install enables lingering for the setup's user.
  EXPECT_NE(calls.find("loginctl enable-linger ann"), std::string::npos);

  // A second install is refused. After uninstall removes the unit, status returns 1.
  EXPECT_EQ(systemd.run("install"), 1);
  EXPECT_NE(systemd.output.find("already installed"), std::string::npos);
  EXPECT_EQ(systemd.run("status"), 0);
  EXPECT_NE(systemd.output.find("Active:   active"), std::string::npos) << systemd.output;
  EXPECT_EQ(systemd.run("restart"), 0);
  EXPECT_NE(readFile(systemd.log).find("systemctl --user restart stashwick-backend.service"),
            std::string::npos);
  EXPECT_EQ(systemd.run("uninstall"), 0) << systemd.output;
  EXPECT_FALSE(fs::exists(unit));
  EXPECT_EQ(systemd.run("status"), 1);

  // A system-wide install needs root.
  systemd.setup.root = false;
  // A system-wide install fails with a message naming root unless setup.root is set. Once it is,
  // the unit goes to the system directory, is wanted by multi-user.target, and systemctl runs
  // without --user.
  EXPECT_EQ(systemd.run("install", true), 1);
  EXPECT_NE(systemd.output.find("root"), std::string::npos);
  systemd.setup.root = true;
  EXPECT_EQ(systemd.run("install", true), 0) << systemd.output;
  EXPECT_NE(readFile(systemd.setup.systemUnitDir + "/stashwick-backend.service")
                .find("WantedBy=multi-user.target"),
            std::string::npos);
  EXPECT_NE(readFile(systemd.log).find("systemctl enable --now"), std::string::npos);
}

}  // namespace
}  // namespace stashwick::daemon::testing
