// `stashwick account`, `account pay`, `account payments` and `pay` against a fake daemon.
#include <gmock/gmock.h>

#include "harness/cli_test.h"
#include "support/backend_down.h"

namespace stashwick::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using json = nlohmann::ordered_json;

class AccountTest : public CliTest {
 protected:
  // Health answers ok by default. DaemonDownOrFailing later replaces it with a 500 to show that a
  // failing health check ends the command before the account is asked for.
  AccountTest() { daemon.on("GET", "/api/v1/health", Reply::json({{"status", "ok"}})); }

  // Installs the account reply. Only the hash and the balance vary; the registration time with its
  // +02:00 offset and the 1536 used bytes stay fixed. The loop in
  // CertificateHashIsCutAfterSixteenCharacters calls this once per case and expects each call's
  // hash to be the one served.
  void account(const std::string& certHash, double credits) {
    daemon.on("GET", "/api/v1/account",
              Reply::json({{"cert_hash", certHash},
                           {"registered_at", "2024-01-15T09:30:05+02:00"},
                           {"credits_remaining", credits},
                           {"storage_used_bytes", 1536},
                           {"status", "active"}}));
  }

  // Backend URL on a port taken from unusedPort(), so a command run against it has no daemon to
  // connect to.
  std::string down() const { return "http://127.0.0.1:" + std::to_string(unusedPort()); }
};

// The registered time 09:30:05+02:00 is expected as "09:30:05": the daemon's offset is kept rather
// than converted to the local zone. The 20-character hash shows its first 16 characters plus
// "...". The value line is 3 × $9.99 = $29.97.
TEST_F(AccountTest, ShowsAccountInTheDaemonsOffset) {
  account("0123456789abcdef0123", 3);
  auto r = run({"account"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out,
            "\nAccount Information\n"
            "  Certificate Hash: 0123456789abcdef...\n"
            "  Status: active\n"
            "  Registered: 2024-01-15 09:30:05\n"
            "\n"
            "\nCredits\n"
            "  Balance: 3.00 credits\n"
            "  Value: $29.97 (at $9.99/credit)\n"
            "\n"
            "\nStorage Rates\n"
            "  Storage: 1 credit/TB/month ($9.99)\n"
            "  Retrieval: Free (up to 2× storage/month)\n"
            "\n"
            "ℹ Use 'stashwick pay --credits <n>' to create a payment address.\n");
  // A successful run writes nothing to standard error.
  EXPECT_EQ(r.err, "");
}

// Boundary cases: a 16-character hash is shown whole, and one more character ("X") cuts it to 16
// plus "...". An empty hash leaves the field empty.
TEST_F(AccountTest, CertificateHashIsCutAfterSixteenCharacters) {
  struct Case {
    std::string hash;
    std::string shown;
  };
  for (const Case& c : std::vector<Case>{
           {"0123456789abcdef", "0123456789abcdef"},
           {"0123456789abcdefX", "0123456789abcdef..."},
           {"", ""},
       }) {
    // Credits stay 0 because only the hash line is checked.
    account(c.hash, 0);
    auto r = run({"account"});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    // Streaming the raw hash names the failing case in the assertion message.
    EXPECT_THAT(r.out, HasSubstr("  Certificate Hash: " + c.shown + "\n")) << c.hash;
  }
}

// --json prints the daemon's record and nothing else. The member order matches account(), which
// ordered_json keeps; indentation is two spaces, and 1.5 stays a number.
TEST_F(AccountTest, JsonPrintsOnlyTheRecord) {
  account("abc", 1.5);
  auto r = run({"account", "--json"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out,
            "{\n"
            "  \"cert_hash\": \"abc\",\n"
            "  \"registered_at\": \"2024-01-15T09:30:05+02:00\",\n"
            "  \"credits_remaining\": 1.5,\n"
            "  \"storage_used_bytes\": 1536,\n"
            "  \"status\": \"active\"\n"
            "}\n");
  EXPECT_EQ(r.err, "");
}

// A 404 from the account endpoint exits 1. Stdout gets the two init/restore hints; stderr gets a
// summary line followed by the daemon's status and message.
TEST_F(AccountTest, NoAccount) {
  daemon.on("GET", "/api/v1/account", Reply::error(404, "account not registered"));
  auto r = run({"account"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out,
            "ℹ Run 'stashwick init' to create an account, or\n"
            "ℹ Run 'stashwick restore-account --key-file <path>' to restore one.\n");
  EXPECT_EQ(r.err,
            "✗ No account configured\n"
            "✗ API error 404: account not registered\n");
}

TEST_F(AccountTest, DaemonDownOrFailing) {
  // account, pay and account pay give the short hint; payments passes the error on.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"account"}, {"pay", "--credits", "1"}, {"account", "pay", "--credits", "1"}}) {
    // The constants from backend_down.h hold the expected text, so all three commands must print
    // exactly the same short hint and errors.
    auto r = run(args, {.backendUrl = down()});
    EXPECT_EQ(r.exitCode, 1) << args[0];
    EXPECT_EQ(r.out, testkit::kBackendDownShortHint) << args[0];
    EXPECT_EQ(r.err, testkit::kBackendDownErrors) << args[0];
  }
  // A one-element list kept in loop form; args[1] ("payments") labels the failures.
  for (const auto& args : std::vector<std::vector<std::string>>{{"account", "payments"}}) {
    auto r = run(args, {.backendUrl = down()});
    EXPECT_EQ(r.exitCode, 1) << args[1];
    EXPECT_EQ(r.out, "") << args[1];
    // Here only the bare connection error is printed, with nothing on stdout.
    EXPECT_EQ(r.err, "✗ cannot connect to backend daemon\n") << args[1];
  }

  // A reachable daemon whose health check fails: the 500 and its message are wrapped as "backend
  // error:". The hit count of zero below proves the account was never requested.
  daemon.on("GET", "/api/v1/health", Reply::error(500, "tor not ready"));
  auto r = run({"account"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "✗ backend error: API error 500: tor not ready\n");
  EXPECT_EQ(daemon.hits("GET", "/api/v1/account"), 0u);
}

// The backend URL points at nothing, so a connection error would show if the command tried the
// daemon first. Getting the credits message instead, for 0, -1 and NaN alike, proves the check
// runs before any connection.
TEST_F(AccountTest, CreditsMustBePositiveEvenWithoutDaemon) {
  for (const std::string command : {"pay", "account pay"}) {
    for (const std::string credits : {"0", "-1", "NaN"}) {
      std::vector<std::string> args = command == "pay" ? std::vector<std::string>{"pay"}
                                                       : std::vector<std::string>{"account", "pay"};
      // The "=" form binds "-1" to the flag as its value instead of leaving it as a separate
      // argument.
      args.push_back("--credits=" + credits);
      auto r = run(args, {.backendUrl = down()});
      EXPECT_EQ(r.exitCode, 1) << command << " " << credits;
      EXPECT_EQ(r.out, "") << command << " " << credits;
      EXPECT_EQ(r.err, "✗ credits must be greater than 0\n") << command << " " << credits;
    }
  }
}

// Three input mistakes, none of which may reach the daemon. The first omits --credits, and the
// message names the flag. The second omits it under --json and must exit 1 with both streams
// empty. The third gives a value that is not a number.
TEST_F(AccountTest, CreditsFlagIsRequired) {
  auto r = run({"pay"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "✗ required flag(s) \"credits\" not set\n");
  auto quiet = run({"account", "pay", "--json"});
  EXPECT_EQ(quiet.exitCode, 1);
  EXPECT_EQ(quiet.out + quiet.err, "");
  auto bad = run({"pay", "--credits", "five"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_THAT(bad.err, HasSubstr("invalid argument \"five\" for \"--credits\" flag: "));
  // The count covers all three runs, since they share the fixture's daemon.
  EXPECT_EQ(daemon.requests().size(), 0u);
}

// An empty payments list with simulated true prints the heading, the empty notice and the hint,
// and no simulated marker.
TEST_F(AccountTest, PaymentsShowWhatTheDaemonKeeps) {
  daemon.on("GET", "/api/v1/account/payments",
            Reply::json({{"payments", json::array()}, {"simulated", true}}));
  auto empty = run({"account", "payments"});
  EXPECT_EQ(empty.exitCode, 0) << describe(empty);
  EXPECT_EQ(empty.out,
            "\nPayment History\n"
            "\n"
            "ℹ No payments found\n"
            "\n"
            "ℹ Use 'stashwick account pay --credits <n>' to make a payment.\n");

  // Two entries. The first has a currency, an expiry and its own simulated flag; the second has
  // neither currency, expiry nor flag.
  const json history = {{"payments",
                         {{{"method", "xmr"},
                           {"currency", "XMR"},
                           {"credits", 2},
                           {"amount", "0.133155614795"},
                           {"payment_address", "4AbCdEfGhJkLmNpQrStUvWxYz123"},
                           {"created_at", "2024-03-01T10:00:00Z"},
                           {"expires_at", "2024-03-01T10:30:00Z"},
                           {"status", "pending"},
                           {"simulated", true}},
                          {{"method", "ltc"},
                           {"credits", 3},
                           {"amount", "0.5"},
                           {"payment_address", "ltc1qshort"},
                           {"created_at", "2024-02-01T09:00:00Z"},
                           {"status", "credited"}}}},
                        {"simulated", true}};
  daemon.on("GET", "/api/v1/account/payments", Reply::json(history));
  auto r = run({"account", "payments"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  // Times lose the T and Z. The METHOD column and the amount's unit come from currency when
  // present (XMR) and otherwise from method (ltc). Only the entry marked simulated gets "
  // (simulated)". The 28-character address is cut to 20 plus "...", the 10-character one is shown
  // whole, and the footer counts 2 entries.
  EXPECT_EQ(r.out,
            "\nPayment History\n"
            "\n"
            "CREATED              METHOD  CREDITS  AMOUNT              STATUS               "
            "ADDRESS\n"
            "2024-03-01 10:00:00  XMR     2        0.133155614795 XMR  pending (simulated)  "
            "4AbCdEfGhJkLmNpQrStU...\n"
            "2024-02-01 09:00:00  ltc     3        0.5 ltc             credited             "
            "ltc1qshort\n"
            "\n"
            "ℹ 2 payment intents; see the balance with 'stashwick account'.\n");
  EXPECT_THAT(r.out, Not(HasSubstr("No payments found")));

  auto asJson = run({"account", "payments", "--json"});
  EXPECT_EQ(asJson.exitCode, 0) << describe(asJson);
  // Compared as unordered nlohmann::json, so only the content counts, not member order or spacing.
  EXPECT_EQ(nlohmann::json::parse(asJson.out), nlohmann::json(history));
}

TEST_F(AccountTest, PaymentsOnADaemonWithoutHistoryIsNotAnEmptyList) {
  // The fake daemon answers 404 to the unknown endpoint, as an older daemon would.
  auto r = run({"account", "payments"});
  // A missing endpoint is not treated as an empty list: it is a failure with a message saying why,
  // and nothing goes to stdout.
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "✗ this daemon keeps no payment history (GET /api/v1/account/payments is not "
            "supported): nothing can be listed\n");
  // --json fails the same way and prints no document, not even an empty one.
  auto asJson = run({"account", "payments", "--json"});
  EXPECT_EQ(asJson.exitCode, 1) << describe(asJson);
  EXPECT_EQ(asJson.out, "");
  // Any other status is reported as a list failure carrying the daemon's message, not as an
  // unsupported endpoint.
  daemon.on("GET", "/api/v1/account/payments", Reply::error(500, "state unreadable"));
  auto failing = run({"account", "payments"});
  EXPECT_EQ(failing.exitCode, 1);
  EXPECT_EQ(failing.err, "✗ failed to list payments: API error 500: state unreadable\n");
}

TEST_F(AccountTest, HelpTexts) {
  auto r = run({"pay", "--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_THAT(r.out, HasSubstr("  • Retrieval: free (up to 2× storage/month)\n\nUsage:\n"
                               "  stashwick pay [flags]\n\nExamples:\n"
                               "  # Add 5 credits ($49.95)\n"));
  // MatchesRegex must match the whole output, hence the ".*" at both ends. The flag line needs the
  // type float and the "(required)" note.
  EXPECT_THAT(r.out,
              MatchesRegex(".*--credits float +Number of credits to purchase \\(required\\)\n.*"));
  EXPECT_THAT(r.out, HasSubstr("--method string"));
  EXPECT_THAT(r.out, HasSubstr("--wait"));
  // The account group's help lists both subcommands with their one-line descriptions.
  auto account = run({"account", "--help"});
  EXPECT_THAT(account.out, HasSubstr("Available Commands:\n"
                                     "  pay         Create payment to add credits\n"
                                     "  payments    Show payment history\n"));
}

}  // namespace
}  // namespace stashwick::e2e
