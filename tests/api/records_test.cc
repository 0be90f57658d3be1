/*
 * Checks how the API records handle JSON by decoding sample replies, encoding them again and
 * comparing the text exactly. The roundTrip helper chains decode<T> and dumpJson and turns any
 * decode failure into a prefixed message. This lets one table of record type, input and expected
 * text drive both the success tests and the rejection tests. Further tests inspect decoded members
 * directly: lenient key matching and null handling, JobResponse's typed metadata accessors, the
 * optional members of desktop records, encode on records built in code, and the escaping and
 * indentation of dumpJson.
 */
#include "api/records.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "api/browse_records.h"
#include "api/desktop_records.h"

namespace stashwick::api {
namespace {

// Decodes `input` as T and encodes the result again.
template <typename T>
std::string roundTrip(std::string_view input) {
  // decode<T> returns a result that converts to false on failure and then offers error(), so
  // *record is reached only on success.
  auto record = decode<T>(input);
  // Folding the error into the returned text lets failing rows use the same string comparison as
  // passing ones. In RejectsMalformedReplies, for example, want is "decode error: EOF" for an
  // empty reply.
  if (!record) return "decode error: " + record.error().message();
  // Encoding back through Json and dumpJson checks member order, omission and number form in one
  // comparison rather than field by field. For example, credits_remaining decoded from 12 prints
  // as 12, while 2.5 prints as 2.5.
  return dumpJson(Json(*record));
}

// One table row, pairing a record type (through run) with an input reply and the exact text it
// must re-encode to.
struct RoundTripCase {
  // Streamed after a failed comparison so the row can be found in the test output.
  const char* name;
  // Holds a roundTrip<T> instantiation; std::function erases T so rows for different record types
  // share one array.
  std::function<std::string(std::string_view)> run;
  // Raw JSON handed to decode; key order and unknown members here are chosen to differ from the
  // output.
  const char* input;
  // Compared byte for byte with the output, so spacing, key order and number form must all match
  // exactly.
  const char* want;
};

// Many record types appear twice: a sparse reply shows which members are always written, and a
// fuller one shows which optional members survive.
TEST(RecordsTest, RoundTrips) {
  // Patterns to read the rows by: false flags and empty optional lists are dropped ("restore
  // request flags" loses overwrite and exclude), and unknown keys vanish ("config" drops other).
  // Members whose value can be a string or a number keep what they received ("ltc payment status",
  // and mode in "snapshot entry" versus "snapshot files"). Nested records are written in full even
  // when the input gave one member ("snapshot diff" summary), and "error reply bare" writes error
  // while dropping an empty code.
  const RoundTripCase cases[] = {
      // Unset times are written as the zero time; zero values are kept when not omittable.
      {"empty status", roundTrip<StatusResponse>, "{}",
       R"({"status":"","version":"","uptime":"","timestamp":"0001-01-01T00:00:00Z"})"},
      // The offset a stamp was written with survives.
      {"status with offset", roundTrip<StatusResponse>,
       R"({"status":"running","version":"1.2.0","uptime":"3h","timestamp":"2024-03-09T14:05:00.250+02:00"})",
       R"({"status":"running","version":"1.2.0","uptime":"3h","timestamp":"2024-03-09T14:05:00.25+02:00"})"},
      // Member order follows the record, not the reply.
      {"tor order", roundTrip<TorStatusResponse>,
       R"({"last_activity":"2024-01-01T00:00:00Z","bootstrap_pct":100,"circuit_count":3,"connected":true})",
       R"({"connected":true,"circuit_count":3,"bootstrap_pct":100,"last_activity":"2024-01-01T00:00:00Z"})"},
      // Whole doubles print without a fraction.
      {"server credits", roundTrip<ServerStatusResponse>,
       R"({"connected":true,"credits_remaining":12,"account_status":"active"})",
       R"({"connected":true,"last_contact_at":"0001-01-01T00:00:00Z","account_status":"active","credits_remaining":12})"},
      {"account key file", roundTrip<AccountResponse>, R"({"key_file":"/h/.config/k.pem"})",
       R"({"cert_hash":"","registered_at":"0001-01-01T00:00:00Z","credits_remaining":0,"storage_used_bytes":0,"status":"","key_file":"/h/.config/k.pem"})"},
      {"account fraction", roundTrip<AccountResponse>,
       R"({"cert_hash":"ab","credits_remaining":2.5,"storage_used_bytes":1099511627776})",
       R"({"cert_hash":"ab","registered_at":"0001-01-01T00:00:00Z","credits_remaining":2.5,"storage_used_bytes":1099511627776,"status":""})"},
      // Omitted when empty; an absent list that is always written is null.
      {"backup request empty", roundTrip<BackupRequest>, "{}", R"({"paths":null})"},
      {"backup request full", roundTrip<BackupRequest>,
       R"({"tags":{"b":"true","a":"true"},"exclude":["*.tmp"],"paths":["/home/u/docs"]})",
       R"({"paths":["/home/u/docs"],"exclude":["*.tmp"],"tags":{"a":"true","b":"true"}})"},
      {"backup request empty array", roundTrip<BackupRequest>, R"({"paths":[]})",
       R"({"paths":[]})"},
      {"backup request flags", roundTrip<BackupRequest>,
       R"({"paths":["/a"],"one_file_system":true,"exclude_caches":false})",
       R"({"paths":["/a"],"one_file_system":true})"},
      // started_at is never omitted even though the record marks it so.
      {"backup status", roundTrip<BackupStatusResponse>, R"({"job_id":"j1","status":"running"})",
       R"({"job_id":"j1","status":"running","progress":0,"bytes_processed":0,"files_processed":0,"started_at":"0001-01-01T00:00:00Z"})"},
      {"backup status full", roundTrip<BackupStatusResponse>,
       R"({"job_id":"j1","estimated_time_ms":5000,"error":"disk full"})",
       R"({"job_id":"j1","status":"","progress":0,"bytes_processed":0,"files_processed":0,"started_at":"0001-01-01T00:00:00Z","estimated_time_ms":5000,"error":"disk full"})"},
      {"restore request", roundTrip<RestoreRequest>, R"({"snapshot_id":"latest","target":"."})",
       R"({"snapshot_id":"latest","target":"."})"},
      {"restore request flags", roundTrip<RestoreRequest>,
       R"({"snapshot_id":"ab","target":"/t","no_permissions":true,"verify":true,"include":["*.pdf"],"exclude":[],"overwrite":false,"no_ownership":true})",
       R"({"snapshot_id":"ab","target":"/t","include":["*.pdf"],"verify":true,"no_ownership":true,"no_permissions":true})"},
      {"restore status", roundTrip<RestoreStatusResponse>,
       R"({"job_id":"r1","bytes_restored":10,"files_restored":2})",
       R"({"job_id":"r1","status":"","progress":0,"bytes_restored":10,"files_restored":2,"started_at":"0001-01-01T00:00:00Z"})"},
      {"snapshot", roundTrip<SnapshotResponse>,
       R"({"id":"abcdef123456","time":"2024-03-09T14:05:00-05:00","hostname":"h","paths":["/a"],"size":42})",
       R"({"id":"abcdef123456","time":"2024-03-09T14:05:00-05:00","hostname":"h","paths":["/a"],"size":42})"},
      {"snapshot null paths", roundTrip<SnapshotResponse>, R"({"id":"x","paths":null,"tags":{}})",
       R"({"id":"x","time":"0001-01-01T00:00:00Z","hostname":"","paths":null,"size":0})"},
      // A running job prints the zero completed_at; metadata keys come out sorted.
      {"job", roundTrip<JobResponse>,
       R"({"id":"j","type":"backup","status":"running","progress":40,"created_at":"2024-03-09T14:05:00Z","metadata":{"z":1,"a":{"y":true,"b":null}}})",
       R"({"id":"j","type":"backup","status":"running","progress":40,"created_at":"2024-03-09T14:05:00Z","started_at":"0001-01-01T00:00:00Z","completed_at":"0001-01-01T00:00:00Z","metadata":{"a":{"b":null,"y":true},"z":1}})"},
      {"mode", roundTrip<ModeResponse>, R"({"mode":"simple"})",
       R"({"mode":"simple","description":"","features":null})"},
      {"mode update", roundTrip<ModeUpdateRequest>, R"({"mode":"advanced"})",
       R"({"mode":"advanced","acknowledge":false})"},
      {"paths", roundTrip<PathsResponse>,
       R"({"paths":[{"path":"/a","exists":true,"is_dir":true,"size_bytes":5,"file_count":1},{"path":"/b","access_error":"denied"}],"total_paths":2})",
       R"({"paths":[{"path":"/a","exists":true,"is_dir":true,"size_bytes":5,"file_count":1},{"path":"/b","exists":false,"is_dir":false,"access_error":"denied"}],"total_paths":2})"},
      {"paths empty", roundTrip<PathsResponse>, R"({"paths":[],"total_paths":0})",
       R"({"paths":[],"total_paths":0})"},
      {"credentials", roundTrip<CredentialsResponse>, R"({"has_credentials":true})",
       R"({"access_key_id":"","bucket_name":"","has_credentials":true,"data_backend":""})"},
      {"rotate", roundTrip<CredentialRotateResponse>, R"({"status":"ok","access_key":"AK"})",
       R"({"status":"ok","access_key":"AK","rotated_at":""})"},
      {"update state", roundTrip<UpdateState>, R"({"current_version":"0.9.1"})",
       R"({"current_version":"0.9.1","update_available":false,"auto_update":false,"channel":"","last_checked":"0001-01-01T00:00:00Z"})"},
      {"update state full", roundTrip<UpdateState>,
       R"({"current_version":"1","latest_version":"2","last_error":"e","pending_path":"/p","release_notes_url":"u"})",
       R"({"current_version":"1","latest_version":"2","update_available":false,"auto_update":false,"channel":"","last_checked":"0001-01-01T00:00:00Z","last_error":"e","pending_path":"/p","release_notes_url":"u"})"},
      {"error record", roundTrip<Error>, R"({"code":"RATE_LIMITED","message":"slow down"})",
       R"({"code":"RATE_LIMITED","message":"slow down"})"},
      {"register", roundTrip<RegisterRequest>, "{}", R"({"server_address":""})"},
      {"auto update", roundTrip<AutoUpdateRequest>, "{}", R"({"auto_update":false})"},
      // Desktop records: absent optional members stay absent.
      {"schedules keep order", roundTrip<SchedulesResponse>,
       R"({"nightly":{"type":"backup","interval":"24h","enabled":true,"next_run":"2024-03-10T02:00:00+01:00"},"check":{"type":"check","interval":"168h","enabled":false}})",
       R"({"nightly":{"type":"backup","interval":"24h","enabled":true,"next_run":"2024-03-10T02:00:00+01:00"},"check":{"type":"check","interval":"168h","enabled":false}})"},
      {"schedules empty", roundTrip<SchedulesResponse>, "{}", "{}"},
      {"schedule outcome", roundTrip<SchedulesResponse>,
       R"({"n":{"last_error":"path not found","last_status":"failed","last_job_id":"j1"}})",
       R"({"n":{"type":"","interval":"","enabled":false,"last_status":"failed","last_error":"path not found","last_job_id":"j1"}})"},
      {"schedule create", roundTrip<ScheduleCreateRequest>,
       R"({"name":"n","type":"prune","interval":"1h"})",
       R"({"type":"prune","interval":"1h","enabled":true,"name":"n"})"},
      {"ltc intent without amount", roundTrip<LtcPaymentIntentResponse>,
       R"({"payment_address":"L1","expires_at":"2024-03-09T14:05:00Z","ltc_zar_rate_locked":"1500.25","credit_price_zar":180})",
       R"({"payment_address":"L1","expires_at":"2024-03-09T14:05:00Z","ltc_zar_rate_locked":"1500.25","credit_price_zar":180})"},
      {"xmr intent", roundTrip<PaymentIntentResponse>,
       R"({"payment_address":"4A","amount_xmr":"0.051200000000","credits_requested":1})",
       R"({"payment_address":"4A","amount_xmr":"0.051200000000","credits_requested":1,"expires_at":"0001-01-01T00:00:00Z"})"},
      {"config", roundTrip<ConfigResponse>, R"({"exclude_patterns":[],"other":1})",
       R"({"exclude_patterns":[]})"},
      // Absent patterns mean "leave them", [] means "none": both survive a round trip.
      {"config update leaves patterns", roundTrip<ConfigUpdateRequest>,
       R"({"missing_path_behavior":"warn"})", R"({"missing_path_behavior":"warn"})"},
      {"config update clears patterns", roundTrip<ConfigUpdateRequest>,
       R"({"exclude_patterns":[]})", R"({"exclude_patterns":[]})"},
      {"config update unknown member only", roundTrip<ConfigUpdateRequest>,
       R"({"credits_remaining":"1"})", "{}"},
      {"retention", roundTrip<RetentionResponse>, R"({"keep_within_weekly":"8w"})",
       R"({"keep_within_weekly":"8w"})"},
      {"retention last day", roundTrip<RetentionResponse>, R"({"keep_within":"24 hours"})",
       R"({"keep_within":"24 hours"})"},
      {"daemon status", roundTrip<DaemonStatusResponse>,
       R"({"status":"ok","backend":{"registered":true}})",
       R"({"status":"ok","version":"","uptime":"","timestamp":"0001-01-01T00:00:00Z","backend":{"registered":true}})"},
      {"job detail", roundTrip<JobDetail>, R"({"id":"j","paths":["/a"]})",
       R"({"id":"j","type":"","status":"","progress":0,"created_at":"0001-01-01T00:00:00Z","started_at":"0001-01-01T00:00:00Z","completed_at":"0001-01-01T00:00:00Z","paths":["/a"]})"},
      // The start reply names the job under both keys; a desktop-style reply decodes too.
      {"backup start reply", roundTrip<BackupStartReply>, R"({"id":"j9","progress":0})",
       R"({"id":"j9","job_id":"j9","status":"","progress":0,"bytes_processed":0,"files_processed":0,"started_at":"0001-01-01T00:00:00Z"})"},
      {"rotate reply", roundTrip<CredentialRotateReply>,
       R"({"status":"rotated","access_key_id":"AK2"})",
       R"({"status":"rotated","access_key":"AK2","access_key_id":"AK2","rotated_at":""})"},
      // Every other record: a full reply comes back as it was; empty members it may omit go.
      {"path add", roundTrip<PathAddRequest>, R"({"path":"/a b"})", R"({"path":"/a b"})"},
      {"path remove", roundTrip<PathRemoveRequest>, R"({"path":"/x"})", R"({"path":"/x"})"},
      {"path info", roundTrip<PathInfo>,
       R"({"path":"/d","exists":true,"is_dir":true,"size_bytes":10,"file_count":2,"access_error":"permission denied"})",
       R"({"path":"/d","exists":true,"is_dir":true,"size_bytes":10,"file_count":2,"access_error":"permission denied"})"},
      {"path info empty", roundTrip<PathInfo>, R"({"path":"/gone","size_bytes":0})",
       R"({"path":"/gone","exists":false,"is_dir":false})"},
      {"update config", roundTrip<UpdateConfig>, R"({"channel":"beta","auto_update":true})",
       R"({"auto_update":true,"channel":"beta"})"},
      {"error reply", roundTrip<ErrorReply>,
       R"({"error":"bad","code":"INVALID","message":"no","details":"d"})",
       R"({"error":"bad","code":"INVALID","message":"no","details":"d"})"},
      {"error reply bare", roundTrip<ErrorReply>, R"({"code":""})", R"({"error":""})"},
      {"payment request", roundTrip<PaymentRequest>, R"({"credits_requested":5})",
       R"({"credits_requested":5})"},
      {"ltc payment request", roundTrip<LtcPaymentRequest>, R"({"credits":3})", R"({"credits":3})"},
      {"ltc payment status", roundTrip<LtcPaymentStatusResponse>,
       R"({"status":"underpaid","received_amount_ltc":"0.1","expected_amount_ltc":0.25,"remaining_amount_ltc":"0.15","remaining_amount_usd":null,"credits_requested":2.5})",
       R"({"status":"underpaid","received_amount_ltc":"0.1","expected_amount_ltc":0.25,"remaining_amount_ltc":"0.15","remaining_amount_usd":null,"credits_requested":2.5})"},
      {"schedule info", roundTrip<ScheduleInfo>,
       R"({"type":"prune","interval":"24h","enabled":true,"last_run":"2024-03-09T02:00:00Z","next_run":"2024-03-10T02:00:00Z","last_status":"succeeded","last_error":"","last_job_id":"j4"})", R"({"type":"prune","interval":"24h","enabled":true,"last_run":"2024-03-09T02:00:00Z","next_run":"2024-03-10T02:00:00Z","last_status":"succeeded","last_job_id":"j4"})"},
      {"schedule update", roundTrip<ScheduleUpdateRequest>, R"({"enabled":false})",
       R"({"enabled":false})"},
      {"status backend", roundTrip<StatusBackend>, R"({"registered":true})",
       R"({"registered":true})"},
      {"restore start reply", roundTrip<RestoreStartReply>, R"({"id":"r1","status":"running"})",
       R"({"id":"r1","job_id":"r1","status":"running","progress":0,"bytes_restored":0,"files_restored":0,"started_at":"0001-01-01T00:00:00Z"})"},
      {"snapshot entry", roundTrip<SnapshotEntry>,
       R"({"name":"a","path":"/d/a","type":"file","size":3,"mtime":"2024-03-09T14:05:00+02:00","mode":420})",
       R"({"name":"a","path":"/d/a","type":"file","size":3,"mtime":"2024-03-09T14:05:00+02:00","mode":420})"},
      {"snapshot files", roundTrip<SnapshotFilesResponse>,
       R"({"snapshot_id":"abc","path":"/d","entries":[{"name":"s","path":"/d/s","type":"dir","size":0,"mtime":"2024-01-01T00:00:00Z","mode":"drwxr-xr-x"}]})",
       R"({"snapshot_id":"abc","path":"/d","entries":[{"name":"s","path":"/d/s","type":"dir","size":0,"mtime":"2024-01-01T00:00:00Z","mode":"drwxr-xr-x"}]})"},
      {"snapshot files empty", roundTrip<SnapshotFilesResponse>, "{}",
       R"({"snapshot_id":"","path":"","entries":null})"},
      {"snapshot diff entry", roundTrip<SnapshotDiffEntry>,
       R"({"path":"/d/a","type":"file","size":7})", R"({"path":"/d/a","type":"file","size":7})"},
      {"snapshot diff summary", roundTrip<SnapshotDiffSummary>,
       R"({"added":1,"removed":2,"changed":3,"bytes_added":4,"bytes_removed":5})",
       R"({"added":1,"removed":2,"changed":3,"bytes_added":4,"bytes_removed":5})"},
      {"snapshot diff", roundTrip<SnapshotDiffResponse>,
       R"({"from":"a","to":"b","added":[{"path":"/n","type":"file","size":1}],"removed":[],"changed":null,"summary":{"added":1}})",
       R"({"from":"a","to":"b","added":[{"path":"/n","type":"file","size":1}],"removed":[],"changed":null,"summary":{"added":1,"removed":0,"changed":0,"bytes_added":0,"bytes_removed":0}})"},
  };
  // EXPECT_EQ keeps going after a mismatch, so every failing row is reported and not just the
  // first.
  for (const auto& c : cases) {
    // The start-reply rows show that a reply naming the job only by id re-encodes with id and
    // job_id equal, and a rotate reply giving only access_key_id writes access_key with the same
    // value.
    EXPECT_EQ(c.run(c.input), c.want) << c.name;
  }
}

// Each check decodes directly instead of round-tripping, so individual members can be inspected.
TEST(RecordsTest, DecodesLeniently) {
  // Keys in another letter case match; the last of several matching keys wins;
  // unknown keys and nulls change nothing.
  auto job = decode<JobResponse>(
      R"({"ID":"first","Id":"second","Progress":7,"unknown":[1,2],"status":null,"Type":"backup"})");
  // ASSERT ends the test before job is dereferenced when decoding fails, printing the decoder's
  // message.
  ASSERT_TRUE(job) << job.error().message();
  // "ID" and "Id" both match id; "second" wins because it comes later in the text.
  EXPECT_EQ(job->id, "second");
  // "Progress" fills progress even though the record's key is lower case.
  EXPECT_EQ(job->progress, 7);
  EXPECT_EQ(job->type, "backup");
  // status:null leaves the default empty string instead of raising a type error.
  EXPECT_EQ(job->status, "");

  // Invalid UTF-8 inside a text becomes U+FFFD rather than failing the reply.
  auto snapshot = decode<SnapshotResponse>("{\"paths\":[\"/home/caf\xE9\"]}");
  ASSERT_TRUE(snapshot) << snapshot.error().message();
  // The lone \xE9 byte is replaced by the three bytes of U+FFFD, while the rest of the path is
  // kept as written.
  EXPECT_EQ(snapshot->paths.at(0), "/home/caf\xEF\xBF\xBD");

  // A null list decodes as empty.
  auto none = decode<std::vector<SnapshotResponse>>("null");
  // A top-level null is accepted for a list and gives no elements rather than an error.
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // Trailing white space is fine.
  EXPECT_TRUE(decode<Empty>("{} \n"));
  // A bare null also satisfies Empty, whereas a string or number for it fails in
  // RejectsMalformedReplies.
  EXPECT_TRUE(decode<Empty>("null"));
}

TEST(RecordsTest, RejectsMalformedReplies) {
  // 2000 opening brackets with nothing closing them; the expected depth error shows the nesting
  // limit is hit before the end of input is noticed.
  const std::string deep(2000, '[');
  // Same shape as RoundTripCase; here want is always the prefixed error text that roundTrip
  // builds.
  struct Case {
    const char* name;
    std::function<std::string(std::string_view)> run;
    // deep.c_str() points into the string above, which lives until the end of the test.
    const char* input;
    // Read the rows in pairs. "empty" and "blank" give EOF because no value starts, while
    // "truncated" gives unexpected EOF because the input ends inside one. Type errors name
    // Record.member and the target type. 9223372036854775808 is one past the int64 maximum, so it
    // is rejected rather than wrapped, and 40.5 is rejected rather than cut to 40.
    const char* want;
  } cases[] = {
      {"empty", roundTrip<HealthResponse>, "", "decode error: EOF"},
      {"blank", roundTrip<HealthResponse>, " \n\t", "decode error: EOF"},
      {"truncated", roundTrip<HealthResponse>, R"({"status":"o)", "decode error: unexpected EOF"},
      {"truncated after colon", roundTrip<JobResponse>, R"({"id":)",
       "decode error: unexpected EOF"},
      {"fraction in integer", roundTrip<JobResponse>, R"({"progress":40.5})",
       "decode error: json: cannot unmarshal number 40.5 into JobResponse.progress of type "
       "int64"},
      {"text in integer", roundTrip<SnapshotResponse>, R"({"size":"12"})",
       "decode error: json: cannot unmarshal string into SnapshotResponse.size of type int64"},
      {"integer too large", roundTrip<SnapshotResponse>, R"({"size":9223372036854775808})",
       "decode error: json: cannot unmarshal number 9223372036854775808 into "
       "SnapshotResponse.size of type int64"},
      {"number in text", roundTrip<HealthResponse>, R"({"status":1})",
       "decode error: json: cannot unmarshal number 1 into HealthResponse.status of type "
       "string"},
      {"bad time", roundTrip<HealthResponse>, R"({"timestamp":"yesterday"})",
       "decode error: parsing time \"yesterday\" as \"2006-01-02T15:04:05Z07:00\": cannot parse "
       "\"yesterday\" as \"2006\""},
      {"text for record", roundTrip<Empty>, R"("ok")",
       "decode error: json: cannot unmarshal string into value of type struct {}"},
      {"number for record", roundTrip<Empty>, "1",
       "decode error: json: cannot unmarshal number 1 into value of type struct {}"},
      {"object for list", roundTrip<std::vector<JobResponse>>, "{}",
       "decode error: json: cannot unmarshal object into value of type list"},
      {"too deep", roundTrip<Empty>, deep.c_str(), "decode error: exceeded max depth"},
  };
  // Every row passes through roundTrip, so an input that decoded would print JSON and fail the
  // comparison.
  for (const auto& c : cases) {
    EXPECT_EQ(c.run(c.input), c.want) << c.name;
  }
  // Syntax errors carry the parser's own wording, cleaned of its tags.
  auto garbage = decode<HealthResponse>("<html>");
  ASSERT_FALSE(garbage);
  // Only the prefix is compared, because the wording after it comes from the parser.
  EXPECT_TRUE(garbage.error().message().starts_with("parse error at line 1, column 1"))
      << garbage.error().message();
}

// Metadata values are free-form JSON; the accessors return a value only when the stored JSON type
// matches the one asked for.
TEST(RecordsTest, MetadataMembersOfOtherTypesCountAsAbsent) {
  auto job = decode<JobResponse>(
      R"({"metadata":{"bytes_processed":"12","files_processed":3,"current_file":"/a","bytes_restored":1.5e3}})");
  ASSERT_TRUE(job);
  // "12" is a string, so metadataNumber does not convert it and reports absence.
  EXPECT_EQ(job->metadataNumber("bytes_processed"), std::nullopt);
  EXPECT_EQ(job->metadataNumber("files_processed"), 3.0);
  // Exponent form is read as a number: 1.5e3 gives 1500.0.
  EXPECT_EQ(job->metadataNumber("bytes_restored"), 1500.0);
  EXPECT_EQ(job->metadataText("current_file"), "/a");
  // A number is not turned into text either: files_processed holds 3, so metadataText returns
  // nullopt.
  EXPECT_EQ(job->metadataText("files_processed"), std::nullopt);
  // A missing key also gives nullopt rather than 0.
  EXPECT_EQ(job->metadataNumber("missing"), std::nullopt);
}

TEST(RecordsTest, DesktopOptionalMembers) {
  // exclude_patterns decodes into an optional list; a present ["a"] yields exactly one element.
  auto update = decode<ConfigUpdateRequest>(R"({"exclude_patterns":["a"]})");
  ASSERT_TRUE(update);
  EXPECT_EQ(update->excludePatterns, std::vector<std::string>{"a"});
  // missing_path_behavior was absent, so it stays nullopt instead of becoming an empty string.
  EXPECT_EQ(update->missingPathBehavior, std::nullopt);

  auto intent = decode<LtcPaymentIntentResponse>(R"({"expected_amount_ltc":0.5})");
  ASSERT_TRUE(intent);
  // expectedAmountLtc is optional and holds the JSON value as given, shown by dumping it back to
  // "0.5".
  ASSERT_TRUE(intent->expectedAmountLtc.has_value());
  EXPECT_EQ(dumpJson(*intent->expectedAmountLtc), "0.5");

  // Keys "b" then "a" test order: schedules are kept as name/value pairs in reply order.
  auto schedules = decode<SchedulesResponse>(R"({"b":{"last_run":"2024-01-01T00:00:00Z"},"a":{}})");
  ASSERT_TRUE(schedules);
  ASSERT_EQ(schedules->schedules.size(), 2u);
  // "b" stays first, unlike metadata objects, whose keys come out sorted.
  EXPECT_EQ(schedules->schedules[0].first, "b");
  // last_run was given, so lastRun holds a value.
  EXPECT_TRUE(schedules->schedules[0].second.lastRun.has_value());
  // "a" is an empty object, so its optional nextRun remains unset.
  EXPECT_FALSE(schedules->schedules[1].second.nextRun.has_value());
}

TEST(RecordsTest, BuiltRecordsEncode) {
  // A list built from a std::vector is present even when empty; one built
  // from items is an array; a default one is null.
  BackupRequest fromVector{std::vector<std::string>{}, {}, {}};
  // paths is always written, so an empty vector appears as []; exclude and tags, empty here, are
  // omitted.
  EXPECT_EQ(encode(fromVector).value(), R"({"paths":[]})");
  // Brace lists fill paths, exclude and tags in declaration order; the one-entry map prints as an
  // object.
  BackupRequest withItems{{"/a", "/b"}, {"x"}, {{"k", "true"}}};
  EXPECT_EQ(encode(withItems).value(),
            R"({"paths":["/a","/b"],"exclude":["x"],"tags":{"k":"true"}})");

  // A fractional second and a half-hour offset both pass through encode unchanged.
  auto started = parseRFC3339("2024-03-09T14:05:00.5+05:30");
  ASSERT_TRUE(started);
  // Default-constructed: strings are empty, progress is 0 and times are zero, and all of these are
  // still written out.
  JobResponse job;
  job.id = "j";
  // Only startedAt is set, so created_at and completed_at still print the zero time.
  job.startedAt = *started;
  // operator[] creates the metadata entry; the integer 10 prints without a fraction.
  job.metadata["bytes_processed"] = 10;
  EXPECT_EQ(
      encode(job).value(),
      R"({"id":"j","type":"","status":"","progress":0,"created_at":"0001-01-01T00:00:00Z","started_at":"2024-03-09T14:05:00.5+05:30","completed_at":"0001-01-01T00:00:00Z","metadata":{"bytes_processed":10}})");
}

TEST(RecordsTest, DumpEscapesLikeTheDaemonsPeers) {
  Json j = {{"t", "<a href=\"x\">&</a>\xE2\x80\xA8"}, {"bad", "\xFF"}};
  EXPECT_EQ(dumpJson(j), R"({"t":"\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e\u2028","bad":")"
                         "\xEF\xBF\xBD"
                         R"("})");
  // A second argument indents by that many spaces, putting each member on its own line with ": "
  // after the key.
  EXPECT_EQ(dumpJson(Json{{"a", 1}}, 2), "{\n  \"a\": 1\n}");
}

}  // namespace
}  // namespace stashwick::api
