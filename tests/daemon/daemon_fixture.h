// A daemon served in-process on an ephemeral port over a throw-away XDG tree.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "daemon/backend.h"
#include "daemon/http_server.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace stashwick::daemon::testing {

using Json = nlohmann::json;

using testkit::TempDir;

void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);

using testkit::eventually;

// The restic executable, or empty when it is not installed.
std::string resticPath();

#define SKIP_WITHOUT_RESTIC()                                                     \
  do {                                                                            \
    if (::stashwick::daemon::testing::resticPath().empty()) {                     \
      GTEST_SKIP() << "restic is not installed; the backup engine tests need it"; \
    }                                                                             \
  } while (0)

// Sends the bytes on a new connection and returns everything read until the server closes
// it (the request should say "Connection: close").
std::string rawExchange(int port, const std::string& request);

struct Reply {
  int status = 0;
  std::string body;
  httplib::Headers headers;
  Json json() const;
  std::string header(const std::string& name) const;
};

class DaemonFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // (Re)starts the daemon on the same directories.
  void start();
  void stop();

  Reply get(const std::string& path, const httplib::Headers& headers = {});
  Reply post(const std::string& path, const std::string& body = "{}",
             const httplib::Headers& headers = {});
  Reply put(const std::string& path, const std::string& body);
  Reply del(const std::string& path, const std::string& body = "");
  // A request exactly as given (method, headers, body), for the guards.
  Reply send(const std::string& method, const std::string& path, const httplib::Headers& headers,
             const std::string& body = "", const std::string& contentType = "");

  // Registers an account (the key file and the repository).
  Json registerAccount();
  // Waits for the job to end and returns it.
  Json waitForJob(const std::string& id);

  BackendOptions options;
  TempDir home;
  std::unique_ptr<Backend> backend;
  std::unique_ptr<HttpServer> server;
  int port = 0;
};

}  // namespace stashwick::daemon::testing
