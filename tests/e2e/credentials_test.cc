// `stashwick credentials`, `credentials show` and `credentials rotate` against a fake daemon.
#include <gmock/gmock.h>

#include "harness/cli_test.h"
#include "support/backend_down.h"

namespace stashwick::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Stands for the secret half of the key pair; it must never be printed.
const std::string kSecret = "wJowjDNsmJXBY-P4ZQWVH-oHqBloIGDLJDQP";

// The stdout part of the rotation prompt. Its "⚠" headings go to stderr (see RotateAfterYes). The
// text ends without a newline, so the next output continues on the prompt's line.
const std::string kWarningBlock =
    "\n"
    "  • Invalidate the old secret key immediately\n"
    "  • Update your local backup key file\n"
    "  • Your backup key copies will be OUT OF DATE\n"
    "\n"
    "  stashwick export-key --output /secure/location/stashwick.pem\n"
    "\n"
    "Continue? [y/N] ";

class CredentialsTest : public CliTest {
 protected:
  // The default daemon is healthy, in advanced mode, holds credentials, and answers a rotation
  // with a reply that includes the secret. Tests change a route by registering it again, as
  // mode("simple") and credentials(false) do.
  CredentialsTest() {
    daemon.on("GET", "/api/v1/health", Reply::json({{"status", "ok"}}));
    mode("advanced");
    credentials(true);
    daemon.on("POST", "/api/v1/credentials/rotate",
              Reply::json({{"status", "rotated"},
                           {"access_key", "AKIAEXAMPLE"},
                           {"rotated_at", "2024-03-05 14:07"},
                           {"secret_access_key", kSecret}}));
  }

  void mode(const std::string& name) {
    daemon.on("GET", "/api/v1/mode", Reply::json({{"mode", name}, {"description", "x"}}));
  }
  // Without credentials the reply holds only the flag and the "rest" backend. With them it also
  // carries kSecret, which no view may print.
  void credentials(bool present) {
    nlohmann::json reply = {{"has_credentials", present}, {"data_backend", "rest"}};
    if (present) {
      reply = {{"access_key_id", "AKIAEXAMPLE"},
               {"bucket_name", "stash-7f3a"},
               {"has_credentials", true},
               {"data_backend", "s3"},
               {"secret_access_key", kSecret}};
    }
    daemon.on("GET", "/api/v1/credentials", Reply::json(reply));
  }
  size_t rotations() const { return daemon.hits("POST", "/api/v1/credentials/rotate"); }
};

// The group command alone, `show`, and `show` with an extra argument give identical output.
// secret_access_key is not among the listed fields, and "s3" is shown by its longer label.
TEST_F(CredentialsTest, ShowAndTheGroupCommandAgree) {
  const std::string expected =
      "\nS3 Credentials\n"
      "──────────────\n"
      "\n"
      "  Access Key ID: AKIAEXAMPLE\n"
      "  Bucket Name: stash-7f3a\n"
      "  Data Backend: S3 (AWS Sig V4)\n"
      "\n"
      "ℹ 💡 Access Key ID and Bucket Name are permanent.\n"
      "ℹ    Secret Key can be rotated with: stashwick credentials rotate\n";
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"credentials"}, {"credentials", "show"}, {"credentials", "show", "extra"}}) {
    auto r = run(args);
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.out, expected) << args.size();
    EXPECT_EQ(r.err, "");
  }
}

// has_credentials false switches to the legacy layout, with no key or bucket lines.
TEST_F(CredentialsTest, ShowLegacyAccount) {
  credentials(false);
  auto r = run({"credentials", "show"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out,
            "\nS3 Credentials\n"
            "──────────────\n"
            "\n"
            "  Data Backend: REST (legacy)\n"
            "\n"
            "ℹ This account uses legacy REST authentication.\n"
            "ℹ S3 credentials are not available.\n");
}

// The JSON is the daemon's record with secret_access_key left out.
TEST_F(CredentialsTest, ShowJsonIsTheRecordOnly) {
  auto r = run({"credentials", "--json"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out,
            "{\n"
            "  \"access_key_id\": \"AKIAEXAMPLE\",\n"
            "  \"bucket_name\": \"stash-7f3a\",\n"
            "  \"has_credentials\": true,\n"
            "  \"data_backend\": \"s3\"\n"
            "}\n");
}

// The mode check comes first. In simple mode neither command fetches credentials or rotates, even
// with --yes; both print the switch hint on stdout and two error lines on stderr.
TEST_F(CredentialsTest, SimpleModeIsRefused) {
  mode("simple");
  struct Case {
    std::vector<std::string> args;
    std::string refusal;
  };
  for (const Case& c : std::vector<Case>{
           {{"credentials"}, "Credentials management requires advanced mode"},
           {{"credentials", "rotate", "--yes"}, "Credential rotation requires advanced mode"},
       }) {
    auto r = run(c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "ℹ Switch with: stashwick mode advanced\n");
    EXPECT_EQ(r.err, "✗ " + c.refusal + "\n✗ advanced mode required\n");
  }
  EXPECT_EQ(daemon.hits("GET", "/api/v1/credentials"), 0u);
  EXPECT_EQ(rotations(), 0u);
}

// Three failures, each with exit 1: the mode request fails, the credentials request fails, and
// nothing listens at all. The last case's messages are the shared texts from backend_down.h.
TEST_F(CredentialsTest, RequestFailures) {
  daemon.on("GET", "/api/v1/mode", Reply::error(500, "mode store broken"));
  auto r = run({"credentials", "rotate"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "✗ failed to get mode: API error 500: mode store broken\n");

  mode("advanced");
  daemon.on("GET", "/api/v1/credentials", Reply::error(502, "server unreachable"));
  r = run({"credentials"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "✗ failed to get credentials: API error 502: server unreachable\n");

  // An unused port gives a backend address where nothing answers.
  auto down = run({"credentials", "rotate", "-y"},
                  {.backendUrl = "http://127.0.0.1:" + std::to_string(unusedPort())});
  EXPECT_EQ(down.exitCode, 1);
  EXPECT_EQ(down.out, testkit::kBackendDownShortHint);
  EXPECT_EQ(down.err, testkit::kBackendDownErrors);
}

// Answering "y" goes on with the rotation. The three "⚠" lines go to stderr and are checked apart
// from the stdout block.
TEST_F(CredentialsTest, RotateAfterYes) {
  auto r = run({"credentials", "rotate"}, {.stdinText = "y\n"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out, kWarningBlock +
                       "ℹ Rotating S3 credentials...\n"
                       "\n"
                       "✓ S3 secret key rotated\n"
                       "✓ Local backup key file updated\n"
                       "\n"
                       "ℹ   stashwick export-key --output /secure/location/stashwick.pem\n");
  EXPECT_EQ(r.err,
            "⚠ Rotating your S3 secret key will:\n"
            "⚠ After rotation, re-export your backup key file:\n"
            "⚠ Remember to re-export your backup key file to secure locations!\n");
  ASSERT_EQ(rotations(), 1u);
  auto post = daemon.requestsTo("POST", "/api/v1/credentials/rotate")[0];
  // The rotation POST carries neither a body nor a Content-Type header.
  EXPECT_EQ(post.body, "");
  EXPECT_EQ(post.header("Content-Type"), std::nullopt);
}

// Anything but a yes declines: "n", an empty line, end of input with nothing typed, or an
// unrelated word. Declining still exits 0 and sends no POST.
TEST_F(CredentialsTest, DecliningSendsNothing) {
  for (const std::string answer : {"n\n", "\n", "", "maybe\n"}) {
    auto r = run({"credentials", "rotate"}, {.stdinText = answer});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.out, kWarningBlock + "ℹ Rotation cancelled.\n") << answer;
  }
  EXPECT_EQ(rotations(), 0u);
}

// With --yes or -y, neither the prompt block nor its stderr headings appear. A "warning" field in
// the daemon's reply is printed as a "⚠" line. Each flag rotates once, so two POSTs in all.
TEST_F(CredentialsTest, YesFlagSkipsTheQuestionAndDaemonWarningIsShown) {
  daemon.on("POST", "/api/v1/credentials/rotate",
            Reply::json({{"status", "rotated"}, {"warning", "2 devices still use the old key"}}));
  for (const std::string flag : {"--yes", "-y"}) {
    auto r = run({"credentials", "rotate", flag});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.out,
              "ℹ Rotating S3 credentials...\n"
              "\n"
              "✓ S3 secret key rotated\n"
              "✓ Local backup key file updated\n"
              "\n"
              "\n"
              "ℹ   stashwick export-key --output /secure/location/stashwick.pem\n");
    EXPECT_EQ(r.err,
              "⚠ 2 devices still use the old key\n"
              "⚠ Remember to re-export your backup key file to secure locations!\n");
  }
  EXPECT_EQ(rotations(), 2u);
}

// The secret returned by both daemon routes must not reach stdout or stderr in the text, rotation
// or JSON views.
TEST_F(CredentialsTest, NoSecretInTextOutput) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"credentials"}, {"credentials", "rotate", "-y"}, {"credentials", "--json"}}) {
    auto r = run(args);
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_THAT(r.out + r.err, Not(HasSubstr(kSecret)));
  }
}

// has_credentials false stops rotation before any POST, even with --yes.
TEST_F(CredentialsTest, LegacyAccountCannotRotate) {
  credentials(false);
  auto r = run({"credentials", "rotate", "--yes"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "ℹ This account uses legacy REST authentication.\n");
  EXPECT_EQ(r.err, "✗ No S3 credentials to rotate\n✗ no S3 credentials\n");
  EXPECT_EQ(rotations(), 0u);
}

// The progress line is already on stdout when the POST fails, so it is the only stdout expected.
TEST_F(CredentialsTest, RotationFailure) {
  daemon.on("POST", "/api/v1/credentials/rotate", Reply::error(503, "server busy"));
  auto r = run({"credentials", "rotate", "-y"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "ℹ Rotating S3 credentials...\n");
  EXPECT_EQ(r.err, "✗ Credential rotation failed\n✗ rotation failed: API error 503: server busy\n");
}

// --json does not imply consent: the prompt still appears, "yes" is accepted, and the JSON omits
// the secret. stderr stays empty, so the "⚠" lines are dropped in this mode.
TEST_F(CredentialsTest, RotateJsonStillAsks) {
  auto r = run({"credentials", "rotate", "--json"}, {.stdinText = "yes\n"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out, kWarningBlock +
                       "{\n"
                       "  \"status\": \"rotated\",\n"
                       "  \"access_key\": \"AKIAEXAMPLE\",\n"
                       "  \"rotated_at\": \"2024-03-05 14:07\"\n"
                       "}\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace stashwick::e2e
