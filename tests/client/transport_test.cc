#include "client/transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/fake_daemon.h"
#include "support/raw_server.h"

namespace stashwick {
namespace {

using namespace std::chrono_literals;
using ::testing::StartsWith;

TransferOptions getOf(const std::string& url) {
  TransferOptions options;
  options.method = "GET";
  options.url = url;
  options.curlURL = url;
  return options;
}

// libcurl is opened on the first request; when that fails, every request
// reports why instead of crashing, and the same transport keeps answering.
TEST(HttpTransportTest, UnloadableLibraryFailsEveryRequest) {
  testkit::FakeDaemon daemon;
  daemon.on("*", "/api/v1/health", {200, "{}"});
  const std::string url = daemon.url() + "/api/v1/health";
  const Context ctx = Context::background();

  struct Case {
    const char* library;
    std::string want;  // the start of the error; the loader's own words follow
  } cases[] = {
      {"libstashwick-absent.so.0",
       "Get \"" + url + "\": cannot load libstashwick-absent.so.0: libstashwick-absent.so.0: "},
      // A real library without libcurl's functions.
      {"libc.so.6", "Get \"" + url + "\": cannot load libc.so.6: "},
  };
  for (const auto& c : cases) {
    HttpTransport transport(120s, c.library);
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto response = transport.perform(ctx, getOf(url));
      ASSERT_FALSE(response) << c.library;
      EXPECT_THAT(response.error().error.message(), StartsWith(c.want)) << c.library;
    }
  }
  EXPECT_TRUE(daemon.requests().empty());

  HttpTransport working(120s);
  auto response = working.perform(ctx, getOf(url));
  ASSERT_TRUE(response) << response.error().error.message();
  EXPECT_EQ(response->statusCode, 200);
}

}  // namespace
}  // namespace stashwick
