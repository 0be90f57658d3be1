// What the client's tests share: the servers they talk to (the fake daemon, raw sockets for
// replies no HTTP server sends) and the per-request limit of a client that should never meet it.
#pragma once

#include <chrono>

#include "support/fake_daemon.h"
#include "support/raw_server.h"

namespace stashwick::clienttest {

using namespace std::chrono_literals;
using testkit::FakeDaemon;
using testkit::RawServer;
using testkit::unusedPort;

// Long enough that only a test's own limits and contexts end its requests.
inline constexpr auto kLimit = 120s;

}  // namespace stashwick::clienttest
