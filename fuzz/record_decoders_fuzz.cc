// The daemon's records: any reply body either fails to decode with an error
// or decodes to a record that encodes and decodes back to itself.
#include <cstdint>
#include <string>
#include <string_view>

#include "api/desktop_records.h"
#include "api/json.h"
#include "api/records.h"
#include "fuzz_check.h"

namespace {

using namespace stashwick::api;

// Checks one record type T. Input that fails to decode is simply ignored. Otherwise the record
// must encode, the text must decode again, re-encoding that second record must give exactly the
// same text, and the two records must compare equal. A mismatch in either the text or the values
// fails the run.
template <typename T>
void roundTrip(std::string_view body) {
  T first{};
  if (!decode(body, first)) return;
  auto text = encode(first);
  FUZZ_CHECK(text.has_value(), body);
  T second{};
  auto again = decode(*text, second);
  FUZZ_CHECK(again.has_value(), *text);
  auto text2 = encode(second);
  FUZZ_CHECK(text2.has_value() && *text2 == *text, *text);
  FUZZ_CHECK(first == second, *text);
}

using Decoder = void (*)(std::string_view);
// The first input byte picks an entry, so reordering or inserting entries changes which type each
// saved corpus input reaches.
const Decoder kDecoders[] = {
    roundTrip<HealthResponse>,
    roundTrip<StatusResponse>,
    roundTrip<TorStatusResponse>,
    roundTrip<ServerStatusResponse>,
    roundTrip<AccountResponse>,
    roundTrip<RegisterRequest>,
    roundTrip<BackupRequest>,
    roundTrip<BackupStatusResponse>,
    roundTrip<RestoreRequest>,
    roundTrip<RestoreStatusResponse>,
    roundTrip<SnapshotResponse>,
    roundTrip<JobResponse>,
    roundTrip<ModeResponse>,
    roundTrip<ModeUpdateRequest>,
    roundTrip<PathsResponse>,
    roundTrip<PathAddRequest>,
    roundTrip<PathRemoveRequest>,
    roundTrip<CredentialsResponse>,
    roundTrip<CredentialRotateResponse>,
    roundTrip<AutoUpdateRequest>,
    roundTrip<UpdateState>,
    roundTrip<ErrorReply>,
    roundTrip<ScheduleInfo>,
    roundTrip<SchedulesResponse>,
    roundTrip<ScheduleCreateRequest>,
    roundTrip<ScheduleUpdateRequest>,
    roundTrip<ConfigResponse>,
    roundTrip<ConfigUpdateRequest>,
    roundTrip<RetentionResponse>,
    roundTrip<DaemonStatusResponse>,
    roundTrip<JobDetail>,
    roundTrip<BackupStartReply>,
    roundTrip<RestoreStartReply>,
    roundTrip<CredentialRotateReply>,
    roundTrip<LtcPaymentStatusResponse>,
    roundTrip<PaymentIntentResponse>,
};

}  // namespace

// Splits the input into a selector byte and a body. The body is passed to one roundTrip instance;
// it may be empty when size is 1.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  // An empty input has no selector byte, so it returns before bytes[0] is read.
  if (size < 1) return 0;
  constexpr size_t kCount = sizeof kDecoders / sizeof kDecoders[0];
  std::string_view body(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  // The table has 36 entries, so the choice is the selector modulo 36. For example, byte 40 gives
  // 40 % 36 = 4, which is roundTrip<AccountResponse>.
  kDecoders[bytes[0] % kCount](body);
  return 0;
}
