#include "bridge.h"

#include <gtest/gtest.h>

namespace stashwick::desktop {
namespace {

TEST(ParseBridgeRequestTest, AcceptsWellFormedCalls) {
  const std::tuple<const char*, const char*, Json> cases[] = {
      {R"({"id":1,"command":"open_external","args":{"url":"https://x"}})", "open_external",
       Json{{"url", "https://x"}}},
      {R"({"id":2,"command":"app:name"})", "app:name", Json::object()},
      {R"({"id":3,"command":"app:name","args":null})", "app:name", Json::object()},
  };
  for (const auto& [text, command, args] : cases) {
    Result<BridgeRequest> request = parseBridgeRequest(text);
    ASSERT_TRUE(request.has_value()) << text;
    EXPECT_EQ(request->command, command);
    EXPECT_EQ(request->args, args);
  }
}

TEST(ParseBridgeRequestTest, RejectsMalformedCalls) {
  const std::pair<const char*, const char*> cases[] = {
      {"not json", "malformed bridge message"},
      {"[1,2]", "malformed bridge message"},
      {R"({"command":"app:name"})", "malformed bridge message: missing call id"},
      {R"({"id":"7","command":"app:name"})", "malformed bridge message: missing call id"},
      {R"({"id":1,"command":42})", "malformed bridge message: the command name must be a string"},
      {R"({"id":1,"command":"open_external","args":["https://x"]})",
       "invalid argument for command \"open_external\": the arguments must be an object"},
  };
  for (const auto& [text, message] : cases) {
    Result<BridgeRequest> request = parseBridgeRequest(text);
    ASSERT_FALSE(request.has_value()) << text;
    EXPECT_EQ(request.error().message(), message) << text;
  }
}

TEST(BridgeReplyTest, CarriesValueOrErrorText) {
  auto reply = [](int id, const Result<Json>& result) {
    return Json::parse(bridgeReply(id, result));
  };
  EXPECT_EQ(reply(4, Json("Quillmoor")), (Json{{"id", 4}, {"ok", true}, {"value", "Quillmoor"}}));
  EXPECT_EQ(reply(5, Json(nullptr)), (Json{{"id", 5}, {"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(reply(6, std::unexpected(Error("refusing to open a non-http(s) URL"))),
            (Json{{"id", 6}, {"ok", false}, {"error", "refusing to open a non-http(s) URL"}}));
  // A file name that is not UTF-8 must not break the reply.
  EXPECT_EQ(reply(7, Json("/tmp/caf\xE9"))["value"], "/tmp/caf\xEF\xBF\xBD");
}

TEST(ArgumentReadersTest, ReportWrongTypesAsInvalidArguments) {
  EXPECT_EQ(stringArg("open_external", Json{{"url", "https://x"}}, "url").value(), "https://x");
  for (const Json& args : {Json::object(), Json{{"url", 42}}, Json{{"url", nullptr}}, Json()}) {
    auto url = stringArg("open_external", args, "url");
    ASSERT_FALSE(url.has_value()) << args;
    EXPECT_EQ(url.error().message(),
              "invalid argument for command \"open_external\": \"url\" must be a string");
  }
  EXPECT_EQ(optionalStringArg("dialog:open", Json::object(), "title", "Open").value(), "Open");
  EXPECT_FALSE(optionalBoolArg("dialog:open", Json{{"multiple", "yes"}}, "multiple").has_value());
  EXPECT_TRUE(optionalBoolArg("dialog:open", Json{{"multiple", true}}, "multiple").value());
}

}  // namespace
}  // namespace stashwick::desktop
