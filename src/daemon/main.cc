// stashwick-backend: the reference backup daemon.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "daemon/backend.h"
#include "daemon/http_server.h"
#include "daemon/log.h"
#include "daemon/options.h"
#include "daemon/service.h"

namespace {

using namespace stashwick::daemon;

// Wakes the main thread with the reason for shutting down.
class ShutdownSignal {
 public:
  ShutdownSignal() {
    // If the pipe cannot be made, both ends are -1: raise's write then fails, and wait's read
    // fails with an error other than EINTR, so wait returns at once.
    if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  void raise(const std::string& why) {
    bool expected = false;
    // Only the first caller stores its reason and writes the wake byte. A later signal or a closed
    // input is ignored, so reason_ is written once, before the byte that lets wait read it.
    if (!raised_.compare_exchange_strong(expected, true)) return;
    reason_ = why;
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(fds_[1], &byte, 1);
  }
  std::string wait() {
    char byte;
    // Only a read interrupted by a signal is retried; a byte, end of file or any other error ends
    // the wait.
    while (::read(fds_[0], &byte, 1) < 0 && errno == EINTR) {
    }
    return reason_;
  }

 private:
  int fds_[2];
  std::atomic<bool> raised_{false};
  std::string reason_;
};

int serve(const ServeOptions& options) {
  // Signals are taken by one thread with sigwait; every other thread, and the children they
  // start, must not see them first.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  // The mask is set before any thread is created, so every thread started afterwards inherits it,
  // including the one that calls sigwait.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  BackendOptions backendOptions;
  backendOptions.locations = options.locations;
  backendOptions.resticBinary = options.resticBinary;
  backendOptions.simulationProfile = options.simulationProfile;
  backendOptions.version = STASHWICK_VERSION;
  Backend backend(backendOptions);
  // A backend that cannot open ends the process with status 1 before the HTTP server starts.
  if (auto opened = backend.open(); !opened) {
    logLine("cannot start: " + opened.error().message());
    return 1;
  }
  ServerOptions serverOptions;
  serverOptions.listen = options.listen;
  HttpServer http(backend, serverOptions);
  if (auto started = http.start(); !started) {
    logLine("cannot start: " + started.error().message());
    // The backend is already open at this point, so it is closed before returning.
    backend.close();
    return 1;
  }

  ShutdownSignal shutdown;
  // The thread is detached and captures shutdown by reference. It keeps waiting after the first
  // signal, but raise ignores every signal after the first.
  std::thread([&shutdown, signals] {
    int sig = 0;
    while (sigwait(&signals, &sig) == 0) {
      shutdown.raise(std::string("received SIG") + sigabbrev_np(sig));
    }
  }).detach();
  if (options.managed) {
    // The desktop program holds our standard input; when it goes away, so do we.
    std::thread([&shutdown] {
      char buf[256];
      for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        // Input is read and discarded until end of file or an error other than EINTR.
        if (n == 0 || (n < 0 && errno != EINTR)) break;
      }
      shutdown.raise("standard input closed");
    }).detach();
  }
  logLine("stashwick-backend " STASHWICK_VERSION " ready");

  // Blocks until a signal arrives or, in managed mode, standard input closes.
  std::string reason = shutdown.wait();
  logLine(reason + "; shutting down");
  // The backend is closed first, with this text given for the running jobs, and the HTTP server
  // stops afterwards.
  backend.close("cancelled: the daemon shut down while the job was running");
  http.stop();
  logLine("stopped");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // argv[0], the program name, is skipped.
  std::vector<std::string> args(argv + 1, argv + argc);
  Environment env = environmentMap();
  auto invocation = parseInvocation(args, env);
  if (!invocation) {
    std::cerr << "stashwick-backend: " << invocation.error().message() << "\n"
              << "Run 'stashwick-backend --help' for usage.\n";
    return 1;
  }
  switch (invocation->kind) {
    case Invocation::Kind::kHelp:
      std::cout << invocation->help;
      return 0;
    case Invocation::Kind::kVersion:
      std::cout << "stashwick-backend " STASHWICK_VERSION " (backup engine: restic)\n";
      return 0;
    case Invocation::Kind::kService: {
      auto setup = defaultServiceSetup(env);
      if (!setup) {
        std::cerr << "Error: " << setup.error().message() << "\n";
        return 1;
      }
      return runServiceAction(invocation->service, *setup, std::cout, std::cerr);
    }
    case Invocation::Kind::kServe:
      return serve(invocation->serve);
  }
  return 1;
}
