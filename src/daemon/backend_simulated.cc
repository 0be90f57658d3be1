// What the hosted service would answer, simulated: Tor, the backup server, credits and
// payments, and storage credentials.
#include <openssl/rand.h>

#include <cmath>
#include <cstdio>
#include <functional>

#include "base/text.h"
#include "daemon/backend_areas.h"
#include "daemon/log.h"
#include "sys/files.h"
#include "sys/sha256.h"

namespace stashwick::daemon {
namespace {

// The price of one credit in US dollars, converted with the profile's exchange rates.
constexpr double kCreditPriceUsd = 9.99;
// Responses and the history show intents expiring 30 minutes after creation; settlePayments does
// not look at expiry.
constexpr auto kIntentLifetime = std::chrono::minutes(30);

std::string fixed(double value, int decimals) {
  char buf[64];
  // Example: fixed(0.5, 3) gives "0.500".
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

std::string randomText(std::string_view alphabet, size_t length) {
  std::string out;
  std::vector<unsigned char> raw(length);
  RAND_bytes(raw.data(), static_cast<int>(raw.size()));
  // Each random byte picks a character by its remainder modulo the alphabet's size.
  for (unsigned char b : raw) out.push_back(alphabet[b % alphabet.size()]);
  return out;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Stages of a simulated Litecoin payment, one every step: waiting for funds, part received,
// all received, credited.
int ltcStage(const Payment& payment, const SimulationProfile& profile) {
  if (payment.credited) return 3;
  if (profile.paymentStepSeconds <= 0) return 3;
  auto elapsed =
      std::chrono::duration_cast<std::chrono::seconds>(currentTime().sub(payment.createdAt));
  // The stage is the whole number of steps elapsed, capped at 3. Example: with a 60 second step,
  // 150 seconds gives stage 2. A step of zero or less credits at once.
  return static_cast<int>(std::min<int64_t>(3, elapsed.count() / profile.paymentStepSeconds));
}

double expectedLtc(const Payment& payment, const SimulationProfile& profile) {
  double priceZar = kCreditPriceUsd * profile.usdZarRate;
  // Example: 2 credits, usdZarRate 18 and ltcZarRate 1500 give a price of 179.82 ZAR per credit,
  // and 2 × 179.82 / 1500 = 0.23976 LTC.
  return static_cast<double>(payment.credits) * priceZar / profile.ltcZarRate;
}

// Makes `payment` the current intent of its currency and adds it to the history.
void recordIntent(State& s, const Payment& payment) {
  (payment.currency == "xmr" ? s.xmrPayment : s.ltcPayment) = payment;
  s.payments.push_back(payment);
  // The history keeps at most kPaymentHistoryLimit entries and drops the oldest first.
  if (s.payments.size() > kPaymentHistoryLimit) s.payments.erase(s.payments.begin());
}

// What sets one currency's payment intents apart.
struct Coin {
  std::string_view currency;      // "xmr" or "ltc"
  std::string_view name;          // as the log names it
  std::string_view creditsField;  // the request's member for the credits, in a refusal
};
constexpr Coin kMonero{"xmr", "Monero", "credits_requested"};
constexpr Coin kLitecoin{"ltc", "Litecoin", "credits"};

struct Intent {
  Payment payment;
  // The response reports the rates from this same profile, so it matches the amount that was
  // priced.
  SimulationProfile profile;  // the one the intent was priced with
};

// A payment intent for `credits` (1 to 10000, with an account), saved as the current one of
// its currency; `price` gives it its address and amount.
Result<Intent> makeIntent(BackendCore& core, const Coin& coin, int64_t credits,
                          const std::function<void(Payment&, const SimulationProfile&)>& price) {
  // The account is required before the credit range is checked, so an unregistered caller gets the
  // account error even when the count is also out of range.
  if (auto account = core.requireAccount(Context::withTimeout(std::chrono::seconds(30)));
      !account) {
    return std::unexpected(account.error());
  }
  if (credits < 1 || credits > 10000) {
    return std::unexpected(
        apiError(400, "BAD_REQUEST",
                 std::string(coin.creditsField) + " must be a whole number from 1 to 10000"));
  }
  // The profile is read once, and the price callback and the response both use it.
  Intent intent{Payment{}, core.profile()};
  Payment& payment = intent.payment;
  payment.currency = coin.currency;
  payment.credits = credits;
  payment.createdAt = currentTime();
  price(payment, intent.profile);
  auto saved = core.save([&](State& s) { recordIntent(s, payment); });
  if (!saved) return std::unexpected(saved.error());
  logLine("simulated " + std::string(coin.name) + " payment intent for " +
          std::to_string(payment.credits) + " credit(s)");
  return intent;
}

}  // namespace

api::TorStatusResponse ServiceArea::torStatus() {
  SimulationProfile profile = core_.profile();
  api::TorStatusResponse r;
  r.connected = profile.torConnected;
  r.bootstrapPct = profile.torConnected ? profile.torBootstrapPct
                                        : std::min<int64_t>(profile.torBootstrapPct, 99);
  r.circuitCount = profile.torConnected ? profile.torCircuits : 0;
  if (profile.torConnected) r.lastActivity = currentTime();
  return r;
}

api::ServerStatusResponse ServiceArea::serverStatus() {
  SimulationProfile profile = core_.profile();
  api::ServerStatusResponse r;
  // The server counts as connected only when Tor is connected too. Otherwise, the reply carries
  // only connected=false.
  r.connected = profile.torConnected && profile.serverConnected;
  if (!r.connected) return r;
  r.lastContactAt = currentTime();
  // Credits and account status are reported only when registeredCached is true; everyone else gets
  // "not_registered".
  if (core_.registeredCached()) {
    core_.settlePayments(profile);
    r.accountStatus = profile.accountStatus;
    r.creditsRemaining = core_.credits(core_.state().get(), profile);
  } else {
    r.accountStatus = "not_registered";
  }
  return r;
}

double BackendCore::credits(const State& state, const SimulationProfile& profile) const {
  // The balance is the profile's base credits plus everything credited by settled payments.
  return profile.credits + state.creditsAdded;
}

void BackendCore::settlePayments(const SimulationProfile& profile) {
  State state = state_.get();
  // A Monero intent is due after two steps and a Litecoin one after three. Example: with a 60
  // second step, Monero is credited at 120 seconds and Litecoin at 180.
  bool xmrDue =
      state.xmrPayment && !state.xmrPayment->credited &&
      (profile.paymentStepSeconds <= 0 || currentTime().sub(state.xmrPayment->createdAt) >=
                                              std::chrono::seconds(2 * profile.paymentStepSeconds));
  bool ltcDue =
      state.ltcPayment && !state.ltcPayment->credited && ltcStage(*state.ltcPayment, profile) >= 3;
  // The check on a copy comes first, so the common case writes nothing.
  if (!xmrDue && !ltcDue) return;
  (void)save([&](State& s) {
    for (std::optional<Payment>* p : {&s.xmrPayment, &s.ltcPayment}) {
      // credited is checked again inside the save, so an intent already credited by another call
      // is not counted twice.
      if (!*p || (*p)->credited) continue;
      bool due = p == &s.xmrPayment ? xmrDue : ltcDue;
      if (!due) continue;
      (*p)->credited = true;
      for (Payment& entry : s.payments) {
        // History entries are matched by address, so the copy in the history is marked credited
        // too.
        if (entry.address == (*p)->address) entry.credited = true;
      }
      s.creditsAdded += static_cast<double>((*p)->credits);
      logLine("simulated payment credited: " + std::to_string((*p)->credits) + " credit(s) in " +
              (*p)->currency);
    }
  });
}

Result<api::PaymentIntentResponse> ServiceArea::createXmrPayment(
    const api::PaymentRequest& request) {
  auto intent = makeIntent(
      core_, kMonero, request.creditsRequested,
      [](Payment& payment, const SimulationProfile& profile) {
        payment.address =
            "4" + randomText("123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz", 94);
        // Example: 3 credits at an xmrUsdRate of 150 give 29.97 / 150 = 0.1998, written with 12
        // decimals.
        payment.amount =
            fixed(static_cast<double>(payment.credits) * kCreditPriceUsd / profile.xmrUsdRate, 12);
      });
  if (!intent) return std::unexpected(intent.error());
  const Payment& payment = intent->payment;

  api::PaymentIntentResponse r;
  r.paymentAddress = payment.address;
  r.amountXmr = payment.amount;
  r.creditsRequested = static_cast<double>(payment.credits);
  r.expiresAt = payment.createdAt.add(kIntentLifetime);
  return r;
}

Result<api::LtcPaymentIntentResponse> ServiceArea::createLtcPayment(
    const api::LtcPaymentRequest& request) {
  auto intent = makeIntent(
      core_, kLitecoin, request.credits, [](Payment& payment, const SimulationProfile& profile) {
        payment.address = "ltc1q" + randomText("023456789acdefghjklmnpqrstuvwxyz", 38);
        // The amount has 8 decimals.
        payment.amount = fixed(expectedLtc(payment, profile), 8);
      });
  if (!intent) return std::unexpected(intent.error());
  const Payment& payment = intent->payment;
  const SimulationProfile& profile = intent->profile;

  api::LtcPaymentIntentResponse r;
  r.paymentAddress = payment.address;
  r.expiresAt = payment.createdAt.add(kIntentLifetime);
  r.ltcZarRateLocked = fixed(profile.ltcZarRate, 2);
  r.creditPriceZar = fixed(kCreditPriceUsd * profile.usdZarRate, 2);
  r.expectedAmountLtc = api::Json(payment.amount);
  return r;
}

Result<api::LtcPaymentStatusResponse> ServiceArea::ltcPaymentStatus() {
  SimulationProfile profile = core_.profile();
  core_.settlePayments(profile);
  State state = core_.state().get();
  // Payments are settled first, so a due intent reports "credited".
  if (!state.ltcPayment) {
    return std::unexpected(apiError(404, "NOT_FOUND", "no Litecoin payment in progress"));
  }
  const Payment& payment = *state.ltcPayment;
  int stage = ltcStage(payment, profile);
  double expected = expectedLtc(payment, profile);
  // Stage 1 shows 40 percent received. Example: with 0.23976 expected, "underpaid" shows 0.095904
  // received and 0.143856 remaining. The expected amount here is computed with the current
  // profile.
  double received = stage == 0 ? 0 : stage == 1 ? expected * 0.4 : expected;
  double remaining = expected - received;
  static const char* const kStages[] = {"pending", "underpaid", "sufficient", "credited"};

  api::LtcPaymentStatusResponse r;
  // stage is always between 0 and 3, so it indexes kStages directly.
  r.status = kStages[stage];
  r.receivedAmountLtc = fixed(received, 8);
  r.expectedAmountLtc = fixed(expected, 8);
  r.remainingAmountLtc = fixed(remaining, 8);
  // The remaining LTC is converted to rand and then to dollars.
  r.remainingAmountUsd = fixed(remaining * profile.ltcZarRate / profile.usdZarRate, 2);
  r.creditsRequested = static_cast<double>(payment.credits);
  return r;
}

api::Json ServiceArea::paymentHistory() {
  core_.settlePayments(core_.profile());
  State state = core_.state().get();
  const Time now = currentTime();
  auto isCurrent = [&](const Payment& p) {
    const std::optional<Payment>& current =
        p.currency == "xmr" ? state.xmrPayment : state.ltcPayment;
    // An entry is current when it has the same address as the current intent of its currency.
    return current && current->address == p.address;
  };
  api::Json list = api::Json::array();
  // Walked from the back, so the newest payment comes first.
  for (auto it = state.payments.rbegin(); it != state.payments.rend(); ++it) {
    const Payment& p = *it;
    const Time expiresAt = p.createdAt.add(kIntentLifetime);
    // A newer intent of the same currency replaces the address: nothing paid to the old one
    // is credited.
    std::string status = p.credited               ? "credited"
                         : !isCurrent(p)          ? "replaced"
                         : !now.before(expiresAt) ? "expired"
                                                  : "pending";
    list.push_back({{"method", p.currency},
                    {"currency", upper(p.currency)},
                    {"credits", p.credits},
                    {"amount", p.amount},
                    {"payment_address", p.address},
                    {"created_at", p.createdAt.utc().formatRFC3339()},
                    {"expires_at", expiresAt.utc().formatRFC3339()},
                    {"status", status},
                    {"simulated", true}});
  }
  return {{"payments", list}, {"simulated", true}};
}

Result<api::CredentialsResponse> ServiceArea::credentials() {
  SimulationProfile profile = core_.profile();
  api::CredentialsResponse r;
  r.dataBackend = "rest";
  // Without S3 credentials in the profile, the reply stays REST with hasCredentials false.
  if (!profile.s3Credentials) return r;
  auto account = core_.requireAccount(Context::withTimeout(std::chrono::seconds(30)));
  // An account failure also yields the plain REST reply rather than an error.
  if (!account) return r;
  std::string hash = (*account)->key->certHash();
  r.hasCredentials = true;
  r.dataBackend = "s3";
  // Both values are derived from the certificate hash alone, so one account always gets the same
  // access key id and bucket.
  r.accessKeyId = "SWK" + upper(sys::sha256Hex("access key\n" + hash).substr(0, 17));
  r.bucketName = "stashwick-" + hash.substr(0, 16);
  return r;
}

Result<api::CredentialRotateReply> ServiceArea::rotateCredentials() {
  auto current = credentials();
  if (!current) return std::unexpected(current.error());
  // When there are no credentials, an account failure takes priority over the 409.
  if (!current->hasCredentials) {
    if (auto account = core_.requireAccount(Context::withTimeout(std::chrono::seconds(30)));
        !account) {
      return std::unexpected(account.error());
    }
    return std::unexpected(apiError(409, "NO_CREDENTIALS",
                                    "no S3 credentials to rotate: this account uses REST "
                                    "authentication"));
  }
  Time rotatedAt = currentTime();
  // Only the rotation time is saved. The access key id is derived from the certificate hash, so it
  // stays the same.
  auto saved = core_.save([&](State& s) { s.credentialsRotatedAt = rotatedAt; });
  if (!saved) return std::unexpected(saved.error());
  logLine("simulated rotation of the storage secret key");
  api::CredentialRotateReply r;
  r.rotated.status = "rotated";
  r.rotated.accessKey = current->accessKeyId;
  r.rotated.rotatedAt = rotatedAt.utc().formatRFC3339();
  r.rotated.warning =
      "simulated: no storage provider was contacted and the key file was left unchanged";
  return r;
}

}  // namespace stashwick::daemon
