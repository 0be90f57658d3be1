// The state file: changes that cannot be saved are undone, bad values are not loaded, and the
// log keeps one line per record whatever a caller sent.
#include "daemon/state.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "daemon/log.h"
#include "daemon_fixture.h"

namespace stashwick::daemon::testing {
namespace {

namespace fs = std::filesystem;

TEST(StateStoreTest, AChangeThatCannotBeSavedIsUndone) {
  TempDir dir;
  StateStore store(dir / "state.json");
  ASSERT_TRUE(store.load().has_value());
  ASSERT_TRUE(store.update([](State& s) { s.paths = {"/kept"}; }).has_value());

  // A directory where the file is replaced: every write fails, also for root.
  fs::remove(dir / "state.json");
  fs::create_directories(fs::path(dir / "state.json") / "blocker");
  auto saved = store.update([](State& s) {
    s.paths.push_back("/lost");
    s.mode = "advanced";
  });
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(
      saved.error().message().starts_with("the change was not made: cannot save the state file"))
      << saved.error().message();
  EXPECT_EQ(store.get().paths, std::vector<std::string>{"/kept"});
  EXPECT_EQ(store.get().mode, "simple");
}

TEST(StateStoreTest, PaymentHistoryRoundTripsAndKeepsTheNewest) {
  State state;
  for (int i = 0; i < 60; ++i) {
    state.payments.push_back(Payment{.currency = i % 2 ? "ltc" : "xmr",
                                     .credits = i + 1,
                                     .address = "addr" + std::to_string(i),
                                     .amount = "0.5",
                                     .createdAt = Time::fromUnix(1700000000 + i),
                                     .credited = i % 3 == 0});
  }
  auto loaded = stateFromJson(stateToJson(state));
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  ASSERT_EQ(loaded->payments.size(), kPaymentHistoryLimit);
  EXPECT_EQ(loaded->payments.front(), state.payments[60 - kPaymentHistoryLimit]);
  EXPECT_EQ(loaded->payments.back(), state.payments.back());
}

TEST(StateStoreTest, ValuesNoRequestCouldSetAreMovedAside) {
  const std::pair<std::string, std::string> cases[] = {
      {"huge retention", R"({"retention": {"daily": "99999999999999999999d"}})"},
      {"retention unit", R"({"retention": {"weekly": "4w"}})"},
      {"mode", R"({"mode": "expert"})"},
      {"relative path", R"({"paths": ["docs"]})"},
      {"control character in a path", R"({"paths": ["/a\u001b[2J"]})"},
      {"schedule interval",
       R"({"schedules": [{"name": "n", "type": "backup", "interval": "1s"}]})"},
      {"missing-path behaviour", R"({"missing_path_behavior": "explode"})"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    TempDir dir;
    writeFile(dir / "state.json", text);
    StateStore store(dir / "state.json");
    ASSERT_TRUE(store.load().has_value());
    EXPECT_EQ(store.get(), State());
    EXPECT_FALSE(fs::exists(dir / "state.json"));
    bool movedAside = false;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      movedAside |= entry.path().filename().string().starts_with("state.json.corrupt-");
    }
    EXPECT_TRUE(movedAside);
  }

  // Good values load as written.
  TempDir dir;
  writeFile(dir / "state.json",
            R"({"mode": "advanced", "paths": ["/home/ann"], "retention": {"daily": "1y6m"}})");
  StateStore store(dir / "state.json");
  ASSERT_TRUE(store.load().has_value());
  EXPECT_EQ(store.get().retention.daily, "1y6m");
  EXPECT_EQ(store.get().paths, std::vector<std::string>{"/home/ann"});
}

TEST(LogTest, CallerTextCannotBreakOrDriveTheLog) {
  const std::pair<std::string, std::string> cases[] = {
      {"GET /api/v1/x 404", "GET /api/v1/x 404"},
      {"GET /\x1b]0;t\x07\x1b[2J\n2026-01-01T00:00:00Z job ok",
       "GET /\\x1b]0;t\\x07\\x1b[2J\\n2026-01-01T00:00:00Z job ok"},
      {"tab\tcr\r", "tab\\tcr\\r"},
      {"c1 \xc2\x9b"
       "2J",
       "c1 \\u009b2J"},
      {"bad \xff utf-8, kept é", "bad \xef\xbf\xbd utf-8, kept é"},
  };
  for (const auto& [input, want] : cases) EXPECT_EQ(escapedForLog(input), want) << input;
}

}  // namespace
}  // namespace stashwick::daemon::testing
