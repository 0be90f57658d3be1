/*
 * Turns a JSON simulation profile into a SimulationProfile and keeps the profile in force current.
 * parseSimulationProfile hands each nested section to a Members chain that copies present members
 * into the profile and refuses unknown ones, then reads the top-level members the same way and
 * checks ranges. Simulation guards the cached profile, the text it came from and the last refused
 * text with one mutex; profile() rereads the file on every call and parses only text that differs
 * from both.
 */
#include "daemon/simulation.h"

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "daemon/log.h"
#include "sys/files.h"

namespace stashwick::daemon {
namespace {

using Json = nlohmann::json;

// Accepts exactly `type`, with two widenings: a float is also met by any number, so a rate written
// as 150 is read; a signed integer is also met by an unsigned one, which matters because nlohmann
// parses a non-negative literal such as 3 as number_unsigned, so "circuit_count": 3 would
// otherwise be refused.
Status expectType(const Json& value, Json::value_t type, const std::string& where,
                  std::string_view typeName) {
  bool ok = value.type() == type || (type == Json::value_t::number_float && value.is_number()) ||
            (type == Json::value_t::number_integer && value.is_number_integer());
  if (!ok) return fail(where + " must be " + std::string(typeName));
  return {};
}

// Picks the expected JSON type from T at compile time; any T other than bool, int64_t and double
// is read as a string. `out` is written only after the check passes.
template <typename T>
Status readMember(const Json& value, const std::string& where, T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    if (auto s = expectType(value, Json::value_t::boolean, where, "true or false"); !s) return s;
  } else if constexpr (std::is_same_v<T, int64_t>) {
    if (auto s = expectType(value, Json::value_t::number_integer, where, "a whole number"); !s) {
      return s;
    }
  } else if constexpr (std::is_same_v<T, double>) {
    if (auto s = expectType(value, Json::value_t::number_float, where, "a number"); !s) return s;
  } else {
    if (auto s = expectType(value, Json::value_t::string, where, "a text"); !s) return s;
  }
  out = value.get<T>();
  return {};
}

// Reads the members of one object through a table of (name, reader) pairs.
class Members {
 public:
  Members(const Json& object, std::string where) : object_(object), where_(std::move(where)) {}

  // An absent member keeps the value already in `out`. After the first failure later names are
  // still recorded as known but not read, and finish returns that failure.
  template <typename T>
  Members& field(const std::string& name, T& out) {
    known_.push_back(name);
    if (!status_) return *this;
    auto it = object_.find(name);
    if (it != object_.end()) status_ = readMember(*it, where_ + name, out);
    return *this;
  }

  // Each key must be one the chain named; {"tor": {"circuits": 3}} fails with unknown member
  // tor.circuits.
  Status finish() {
    if (!status_) return status_;
    for (const auto& [key, value] : object_.items()) {
      if (std::find(known_.begin(), known_.end(), key) == known_.end()) {
        return fail("unknown member " + quote(where_ + key));
      }
    }
    return {};
  }

 private:
  const Json& object_;
  std::string where_;
  std::vector<std::string> known_;
  Status status_;
};

// A missing section is not an error and leaves its members at their defaults; a present section
// that is not an object is refused before the reader runs.
Status readObject(const Json& root, const std::string& name,
                  const std::function<Status(const Json&)>& reader) {
  auto it = root.find(name);
  if (it == root.end()) return {};
  if (!it->is_object()) return fail(quote(name) + " must be an object");
  return reader(*it);
}

}  // namespace

Result<SimulationProfile> parseSimulationProfile(std::string_view text) {
  Json root = Json::parse(text, nullptr, false);
  if (root.is_discarded()) return fail("the simulation profile is not valid JSON");
  if (!root.is_object()) return fail("the simulation profile must be a JSON object");

  SimulationProfile p;
  bool s3 = p.s3Credentials;
  // Each reader writes straight into p; sections are read in this order and the first failure
  // stops the loop.
  const std::pair<const char*, std::function<Status(const Json&)>> sections[] = {
      {"tor",
       [&](const Json& tor) {
         return Members(tor, "tor.")
             .field("connected", p.torConnected)
             .field("bootstrap_pct", p.torBootstrapPct)
             .field("circuit_count", p.torCircuits)
             .finish();
       }},
      {"server",
       [&](const Json& server) {
         return Members(server, "server.")
             .field("connected", p.serverConnected)
             .field("account_status", p.accountStatus)
             .finish();
       }},
      {"payments",
       [&](const Json& payments) {
         return Members(payments, "payments.")
             .field("step_seconds", p.paymentStepSeconds)
             .field("xmr_usd_rate", p.xmrUsdRate)
             .field("usd_zar_rate", p.usdZarRate)
             .field("ltc_zar_rate", p.ltcZarRate)
             .finish();
       }},
      {"update",
       [&](const Json& update) {
         return Members(update, "update.")
             .field("latest_version", p.latestVersion)
             .field("release_notes_url", p.releaseNotesUrl)
             .field("channel", p.channel)
             .field("binary", p.releaseBinary)
             .field("sha256", p.releaseSha256)
             .finish();
       }},
  };
  Status status;
  for (const auto& [name, reader] : sections) {
    status = readObject(root, name, reader);
    if (!status) break;
  }
  if (!status) return std::unexpected(status.error());

  // The nested sections were already checked, so they are erased from a copy; otherwise the
  // top-level finish would report them as unknown members.
  Json top = root;
  for (const char* nested : {"tor", "server", "payments", "update"}) top.erase(nested);
  if (auto s = Members(top, "")
                   .field("credits", p.credits)
                   .field("backup_rate_limit", p.backupRateLimit)
                   .field("s3_credentials", s3)
                   .finish();
      !s) {
    return std::unexpected(s.error());
  }
  p.s3Credentials = s3;
  // These checks run after every member is read, so they cover defaults too; rates must be
  // strictly positive.
  if (p.torBootstrapPct < 0 || p.torBootstrapPct > 100) {
    return fail("tor.bootstrap_pct must lie between 0 and 100");
  }
  if (p.torCircuits < 0) return fail("tor.circuit_count must not be negative");
  if (p.paymentStepSeconds < 0) return fail("payments.step_seconds must not be negative");
  if (p.xmrUsdRate <= 0 || p.usdZarRate <= 0 || p.ltcZarRate <= 0) {
    return fail("payment rates must be greater than 0");
  }
  // The digest is lowercased, and its length is checked only when a release binary is named.
  p.releaseSha256 = toLower(p.releaseSha256);
  if (!p.releaseBinary.empty() && p.releaseSha256.size() != 64) {
    return fail("update.sha256 must be the 64 hex digits of the release binary's SHA-256");
  }
  return p;
}

Simulation::Simulation(std::string path) : path_(std::move(path)) {}

Status Simulation::load() {
  if (path_.empty()) return {};
  std::lock_guard lock(mutex_);
  auto text = sys::readFile(path_);
  if (!text) return wrap("cannot read the simulation profile", text.error());
  auto parsed = parseSimulationProfile(*text);
  if (!parsed) return wrap("simulation profile " + path_, parsed.error());
  profile_ = *parsed;
  loadedText_ = *text;
  return {};
}

SimulationProfile Simulation::profile() {
  std::lock_guard lock(mutex_);
  if (path_.empty()) return profile_;
  // The file is small; reading it each time notices every change, however quick.
  auto text = sys::readFile(path_);
  // A failed read counts as empty text; while nothing has been loaded loadedText_ is empty too, so
  // a missing file then keeps the defaults without a log line.
  std::string current = text ? *text : std::string();
  // Text equal to the loaded or the last refused text is neither parsed nor logged again.
  if (current == loadedText_ || (!refusedText_.empty() && current == refusedText_)) {
    return profile_;
  }
  auto parsed = text ? parseSimulationProfile(current)
                     : Result<SimulationProfile>(std::unexpected(text.error()));
  if (parsed) {
    profile_ = *parsed;
    loadedText_ = current;
    refusedText_.clear();
    logLine("simulation profile " + path_ + " reloaded");
  } else {
    // An empty read is recorded under a non-empty marker starting with a NUL byte, since an empty
    // refusedText_ means nothing was refused.
    refusedText_ = current.empty() ? std::string("\0unreadable", 11) : current;
    logLine("simulation profile " + path_ +
            " not reloaded, keeping the previous one: " + parsed.error().message());
  }
  return profile_;
}

}  // namespace stashwick::daemon
