// `stashwick snapshots`, `snapshots show` and `snapshots diff` against a fake daemon.
#include <gmock/gmock.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness/cli_test.h"
#include "support/backend_down.h"

namespace stashwick::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using json = nlohmann::ordered_json;

json snapshot(const std::string& id, const std::string& time, const std::string& host,
              std::vector<std::string> paths, json tags = nullptr, int64_t size = 0) {
  json s = {{"id", id}, {"time", time}, {"hostname", host}, {"paths", paths}};
  if (!tags.is_null()) s["tags"] = tags;
  s["size"] = size;
  return s;
}

class SnapshotsTest : public CliTest {
 protected:
  SnapshotsTest() { daemon.on("GET", "/api/v1/health", Reply::json({{"status", "ok"}})); }

  std::string homePath(const std::string& rest = "") const { return home().string() + rest; }

  // Sorted by instant, shown in each stamp's own offset: 1 March 23:45 at
  // -09:00 is later than 2 March 09:15 at +02:00.
  void threeSnapshots() {
    daemon.on("GET", "/api/v1/snapshots",
              Reply::json(json::array({
                  snapshot("22222222bbbbbbbb", "2024-03-02T09:15:30+02:00", "laptop",
                           {homePath("/docs"), "/srv/data", "/etc"}, {{"work", "true"}}, 1536),
                  snapshot("11111111aaaaaaaa", "2024-03-01T23:45:00-09:00", "desktop",
                           {"/var/lib/some/really/long/directory/name"}, nullptr, 100),
                  snapshot("33333333cccccccc", "2024-03-03T00:05:00Z", "laptop.local", {homePath()},
                           {{"b", "true"}, {"a", "x"}}, 2048),
              })));
  }

  // The IDs of a --json listing, in order; "null" for the literal null.
  std::vector<std::string> listedIDs(std::vector<std::string> args) {
    args.insert(args.begin(), "snapshots");
    args.push_back("--json");
    auto r = run(args);
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    json doc = json::parse(r.out);
    if (doc.is_null()) return {"null"};
    std::vector<std::string> ids;
    for (const auto& s : doc) ids.push_back(s["id"]);
    return ids;
  }
};

TEST_F(SnapshotsTest, TableLayoutFollowsTheTerminalWidth) {
  threeSnapshots();
  const std::string narrow =
      "ID        DATE          TAGS\n"
      "33333333  Mar 03 00:05  a, b\n"
      "11111111  Mar 01 23:45  -\n"
      "22222222  Mar 02 09:15  work\n"
      "\n"
      "3 snapshot(s)\n";
  const std::string wide =
      "ID        DATE                 HOST          TAGS  PATHS\n"
      "33333333  2024-03-03 00:05:00  laptop.local  a, b  ~\n"
      "11111111  2024-03-01 23:45:00  desktop       -     .../really/long/directory/name\n"
      "22222222  2024-03-02 09:15:30  laptop        work  ~/docs (+2)\n"
      "\n"
      "3 snapshot(s)\n";
  struct Case {
    const char* name;
    std::optional<int> width;
    std::string want;
  };
  const Case cases[] = {
      {"redirected counts as 80 columns", std::nullopt, narrow},
      {"99 columns", 99, narrow},
      {"100 columns", 100, wide},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run({"snapshots", "--no-color"}, {.terminalWidth = c.width});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.out, c.want);
    EXPECT_EQ(r.err, "");
  }
  // Only the health check and the list reach the daemon.
  auto requests = daemon.requests();
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[0].target, "/api/v1/health");
  EXPECT_EQ(requests[1].target, "/api/v1/snapshots");
}

TEST_F(SnapshotsTest, FiltersAndLatest) {
  daemon.on(
      "GET", "/api/v1/snapshots",
      Reply::json(json::array({
          snapshot("a", "2024-03-01T10:00:00Z", "laptop", {"/home/ann/docs"}, {{"work", "false"}}),
          snapshot("c", "2024-03-03T10:00:00Z", "laptop.local", {"/srv/mydocs/x"},
                   {{"Work", "true"}}),
          snapshot("b", "2024-03-02T10:00:00Z", "laptop", {"/tmp", "~/docs/y"}),
      })));
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{}, {"c", "b", "a"}},
      {{"--latest", "2"}, {"c", "b"}},
      {{"--latest", "0"}, {"c", "b", "a"}},
      {{"--latest", "-1"}, {"c", "b", "a"}},
      {{"--latest", "10"}, {"c", "b", "a"}},
      // Tag keys match case-sensitively, whatever the value.
      {{"--tag", "work"}, {"a"}},
      {{"--tag", "Work"}, {"c"}},
      // Paths match by substring of any path, without "~" expansion.
      {{"--path", "docs"}, {"c", "b", "a"}},
      {{"--path", "~/docs"}, {"b"}},
      {{"--path", "Docs"}, {"null"}},
      // Hosts match exactly.
      {{"--host", "laptop"}, {"b", "a"}},
      {{"--host", "lap"}, {"null"}},
      // Every filter that is set must hold; --latest applies after them.
      {{"--host", "laptop", "--path", "docs", "--latest", "1"}, {"b"}},
      {{"--host", "laptop", "--tag", "Work"}, {"null"}},
      {{"--group-by", "host"}, {"c", "b", "a"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listedIDs(c.args), c.want) << ::testing::PrintToString(c.args);
  }
}

TEST_F(SnapshotsTest, NothingToShow) {
  struct Case {
    const char* name;
    Reply reply;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"null list", Reply::text(200, "null", "application/json"), {}},
      {"empty list", Reply::json(json::array()), {}},
      {"all filtered out",
       Reply::json(json::array({snapshot("a", "2024-03-01T10:00:00Z", "h", {})})),
       {"--host", "other"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    daemon.on("GET", "/api/v1/snapshots", c.reply);
    std::vector<std::string> args = {"snapshots"};
    args.insert(args.end(), c.args.begin(), c.args.end());

    auto text = run(args);
    EXPECT_EQ(text.exitCode, 0) << describe(text);
    EXPECT_EQ(text.out,
              "ℹ No snapshots found\n"
              "\n"
              "ℹ Create your first backup with: stashwick backup <path>\n");

    args.push_back("--json");
    auto doc = run(args);
    EXPECT_EQ(doc.exitCode, 0) << describe(doc);
    EXPECT_EQ(doc.out, "null\n");
    EXPECT_EQ(doc.err, "");
  }
}

TEST_F(SnapshotsTest, JSONListKeepsRecordsAsSent) {
  threeSnapshots();
  auto r = run({"snapshots", "--json", "--latest", "1"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out, R"([
  {
    "id": "33333333cccccccc",
    "time": "2024-03-03T00:05:00Z",
    "hostname": "laptop.local",
    "paths": [
      ")" + homePath() +
                       R"("
    ],
    "tags": {
      "a": "x",
      "b": "true"
    },
    "size": 2048
  }
]
)");
}

std::string readFixture(const std::string& name) {
  std::ifstream in(std::string(STASHWICK_SNAPSHOT_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The list and its outputs as the command line printed them before records
// were written straight from the decoded fields: escapes, invalid UTF-8,
// surrogate pairs, null and empty lists, members in other letter cases,
// repeated and unknown members, equal instants in different offsets, the
// largest size. Every byte must stay as it was.
TEST_F(SnapshotsTest, OutputsStayByteIdentical) {
  daemon.on("GET", "/api/v1/snapshots",
            Reply::text(200, readFixture("list.json"), "application/json"));
  struct Case {
    std::vector<std::string> args;
    std::optional<int> width;
    const char* expected;
  };
  const Case cases[] = {
      {{"snapshots", "--json"}, std::nullopt, "list.out"},
      {{"snapshots", "--no-color"}, std::nullopt, "table.out"},
      {{"snapshots", "--no-color"}, 120, "table-wide.out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    auto r = run(c.args, {.terminalWidth = c.width});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.out, readFixture(c.expected));
    EXPECT_EQ(r.err, "");
  }
}

// A record the fast reading cannot take is judged as any reply is, with the
// same words.
TEST_F(SnapshotsTest, BadRecordsFailAsBefore) {
  const std::string prefix = "✗ failed to list snapshots: failed to decode response: ";
  struct Case {
    std::string body;
    std::string wantErr;
  };
  const Case cases[] = {
      {R"([{"id":"a","size":"x"}])",
       "json: cannot unmarshal string into SnapshotResponse.size of type int64"},
      {R"([{"id":"a","time":"garbage"}])",
       R"(parsing time "garbage" as "2006-01-02T15:04:05Z07:00": cannot parse "garbage" as "2006")"},
      {R"([{"id":"a","paths":"x"}])",
       "json: cannot unmarshal string into SnapshotResponse.paths of type list"},
      {"[1]", "json: cannot unmarshal number 1 into value of type SnapshotResponse"},
      {R"([{"id":"a","tags":{"k":1}}])",
       "json: cannot unmarshal number 1 into SnapshotResponse.tags of type string"},
      {R"([{"id":"a","size":1.5}])",
       "json: cannot unmarshal number 1.5 into SnapshotResponse.size of type int64"},
      {R"([{"id":"a","size":18446744073709551615}])",
       "json: cannot unmarshal number 18446744073709551615 into SnapshotResponse.size of type "
       "int64"},
      {R"([{"id":"a","paths":["/a",2]}])",
       "json: cannot unmarshal number 2 into SnapshotResponse.paths of type string"},
      {R"([{"id":"a","hostname":"x" "y"}])",
       "parse error at line 1, column 28: syntax error while parsing object - unexpected string "
       "literal; expected '}'"},
      {R"([{"id":"a","size":1})", "unexpected EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    daemon.on("GET", "/api/v1/snapshots", Reply::text(200, c.body, "application/json"));
    auto r = run({"snapshots", "--no-color"});
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, prefix + c.wantErr + "\n");
  }
}

TEST_F(SnapshotsTest, ShowDetails) {
  daemon.on("GET", "/api/v1/snapshots/abc123",
            Reply::json(snapshot("abc123", "2024-03-09T14:05:00+05:30", "laptop",
                                 {homePath("/docs"), "/srv"}, {{"b", "1"}, {"a", "1"}}, 1572864)));
  auto r = run({"snapshots", "show", "abc123"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out,
            "\nSnapshot abc123\n"
            "───────────────\n"
            "\n"
            "  Date: 2024-03-09 14:05:00\n"
            "  Host: laptop\n"
            "  Tags: a, b\n"
            "  Paths: ~/docs (+1)\n"
            "  Size: 1.5 MB\n"
            "  Storage: Hot (instant restore)\n"
            "\n"
            "\nStatistics\n"
            "  Total size: 1.5 MB\n");
  EXPECT_EQ(r.err, "");

  // Quiet keeps the key/value lines and the blank ones.
  auto quiet = run({"snapshots", "show", "abc123", "-q"});
  EXPECT_EQ(quiet.out,
            "\n  Date: 2024-03-09 14:05:00\n  Host: laptop\n  Tags: a, b\n"
            "  Paths: ~/docs (+1)\n  Size: 1.5 MB\n  Storage: Hot (instant restore)\n\n"
            "  Total size: 1.5 MB\n");

  auto doc = run({"snapshots", "show", "abc123", "--json"});
  EXPECT_EQ(doc.exitCode, 0) << describe(doc);
  EXPECT_EQ(json::parse(doc.out)["time"], "2024-03-09T14:05:00+05:30");
  EXPECT_EQ(json::parse(doc.out)["size"], 1572864);
}

TEST_F(SnapshotsTest, ShowHeadingUsesTheFirstEightCharacters) {
  const std::string longID(64, 'f');
  daemon.on("GET", "/api/v1/snapshots/" + longID,
            Reply::json(snapshot(longID, "2024-03-09T14:05:00Z", "h", {})));
  auto r = run({"snapshots", "show", longID});
  EXPECT_THAT(r.out, StartsWith("\nSnapshot ffffffff\n─────────────────\n")) << describe(r);
  EXPECT_THAT(r.out, HasSubstr("  Tags: -\n  Paths: -\n  Size: 0 B\n"));
}

// How a snapshot's paths read, through `show`.
TEST_F(SnapshotsTest, PathShortening) {
  const std::string h = homePath();
  auto longerThan30 = [](const std::string& path) {
    return path.size() <= 30 ? path : "..." + path.substr(path.size() - 27);
  };
  struct Case {
    std::vector<std::string> paths;
    std::string want;
  };
  const Case cases[] = {
      {{h + "/docs"}, "~/docs"},
      {{h}, "~"},
      {{h + "/a/very/long/path/below/home/that/stays/whole"},
       "~/a/very/long/path/below/home/that/stays/whole"},
      {{"/srv/data"}, "/srv/data"},
      {{"/var/lib/some/really/long/directory/name"}, ".../really/long/directory/name"},
      {{"/0123456789/0123456789/0123456"}, "/0123456789/0123456789/0123456"},   // 30 bytes
      {{"/0123456789/0123456789/01234567"}, "...3456789/0123456789/01234567"},  // 31 bytes
      // A sibling whose name merely starts like the home directory is not below it.
      {{h + "x/docs"}, longerThan30(h + "x/docs")},
      // The cut never splits a character: "é" is two bytes.
      {{"/srv/" + std::string(20, 'a') + "/éé" + std::string(2, 'b') + std::string(24, 'c')},
       "...bb" + std::string(24, 'c')},
      {{"/srv/x", h + "/y", "/z"}, "/srv/x (+2)"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string id = "s" + std::to_string(i);
    daemon.on("GET", "/api/v1/snapshots/" + id,
              Reply::json(snapshot(id, "2024-03-09T14:05:00Z", "h", cases[i].paths)));
    auto r = run({"snapshots", "show", id, "-q"});
    EXPECT_THAT(r.out, HasSubstr("  Paths: " + cases[i].want + "\n")) << cases[i].paths[0];
  }
}

TEST_F(SnapshotsTest, Diff) {
  daemon.on("GET", "/api/v1/snapshots/abc",
            Reply::json(snapshot("abc123de", "2024-03-01T10:00:00+01:00", "h", {})));
  daemon.on("GET", "/api/v1/snapshots/def",
            Reply::json(snapshot("def456gh", "2024-03-02T11:30:00-08:00", "h", {})));
  const json diff = {
      {"from", "abc123de"},
      {"to", "def456gh"},
      {"added",
       {{{"path", "/home/ann/new.txt"}, {"type", "file"}, {"size", 1536}},
        {{"path", "/home/ann/pics"}, {"type", "dir"}, {"size", 0}}}},
      {"removed", {{{"path", "/home/ann/old.txt"}, {"type", "file"}, {"size", 12}}}},
      {"changed", {{{"path", "/home/ann/notes.md"}, {"type", "file"}, {"size", 2048}}}},
      {"summary",
       {{"added", 2},
        {"removed", 1},
        {"changed", 1},
        {"bytes_added", 1536},
        {"bytes_removed", 12}}},
  };
  daemon.on("GET", "/api/v1/snapshots/abc123de/diff/def456gh", Reply::json(diff));
  const std::string head =
      "\nDiff: abc → def\n"
      "─────────────────\n"
      "\n"
      "  Snapshot 1: abc123de (2024-03-01 10:00:00)\n"
      "  Snapshot 2: def456gh (2024-03-02 11:30:00)\n"
      "\n"
      "  Added: 2 (1.5 KB)\n"
      "  Removed: 1 (12 B)\n"
      "  Changed: 1\n"
      "\n";
  auto r = run({"snapshots", "diff", "abc", "def"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out, head + "ℹ Use --verbose to list every path\n");

  auto verbose = run({"snapshots", "diff", "abc", "def", "--verbose"});
  EXPECT_EQ(verbose.exitCode, 0) << describe(verbose);
  EXPECT_EQ(verbose.out, head +
                             "  + /home/ann/new.txt  (1.5 KB)\n"
                             "  + /home/ann/pics/\n"
                             "  - /home/ann/old.txt  (12 B)\n"
                             "  M /home/ann/notes.md  (2.0 KB)\n");

  auto doc = run({"snapshots", "diff", "abc", "def", "--json"});
  EXPECT_EQ(doc.exitCode, 0) << describe(doc);
  EXPECT_EQ(json::parse(doc.out), diff);
}

TEST_F(SnapshotsTest, DiffAgainstADaemonWithoutComparison) {
  daemon.on("GET", "/api/v1/snapshots/abc",
            Reply::json(snapshot("abc123de", "2024-03-01T10:00:00Z", "h", {})));
  daemon.on("GET", "/api/v1/snapshots/def",
            Reply::json(snapshot("def456gh", "2024-03-02T10:00:00Z", "h", {})));
  auto r = run({"snapshots", "diff", "abc", "def"});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("comparing snapshots is not supported by this daemon"));
}

TEST_F(SnapshotsTest, DiffNamesTheSnapshotThatFailed) {
  daemon.on("GET", "/api/v1/snapshots/a",
            Reply::json(snapshot("a", "2024-03-01T10:00:00Z", "h", {})));
  daemon.on("GET", "/api/v1/snapshots/b", Reply::error(404, "snapshot not found"));

  auto second = run({"snapshots", "diff", "a", "b"});
  EXPECT_EQ(second.exitCode, 1) << describe(second);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, "✗ failed to get snapshot b: API error 404: snapshot not found\n");
  EXPECT_EQ(daemon.hits("GET", "/api/v1/snapshots/a"), 1u);

  auto first = run({"snapshots", "diff", "b", "a"});
  EXPECT_EQ(first.exitCode, 1) << describe(first);
  EXPECT_EQ(first.err, "✗ failed to get snapshot b: API error 404: snapshot not found\n");
  // The second snapshot is not asked for once the first has failed.
  EXPECT_EQ(daemon.hits("GET", "/api/v1/snapshots/a"), 1u);
}

TEST_F(SnapshotsTest, Failures) {
  daemon.on("GET", "/api/v1/snapshots", Reply::error(500, "repository busy"));
  daemon.on("GET", "/api/v1/snapshots/x", Reply::error(404, "snapshot not found"));
  struct Case {
    std::vector<std::string> args;
    std::string wantErr;
  };
  const Case cases[] = {
      {{"snapshots"}, "✗ failed to list snapshots: API error 500: repository busy\n"},
      {{"snapshots", "show", "x"}, "✗ failed to get snapshot: API error 404: snapshot not found\n"},
      // Argument counts are checked before anything else.
      {{"snapshots", "show"}, "Error: accepts 1 arg(s), received 0\n"},
      {{"snapshots", "show", "a", "b"}, "Error: accepts 1 arg(s), received 2\n"},
      {{"snapshots", "diff", "a"}, "Error: accepts 2 arg(s), received 1\n"},
      {{"snapshots", "--latest", "x"},
       "Error: invalid argument \"x\" for \"--latest\" flag: strconv.ParseInt: parsing \"x\": "
       "invalid syntax\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_EQ(r.out, "") << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.wantErr) << ::testing::PrintToString(c.args);
  }
}

TEST_F(SnapshotsTest, UnhealthyDaemon) {
  daemon.on("GET", "/api/v1/health", Reply::error(503, "starting up"));
  auto list = run({"snapshots"});
  EXPECT_EQ(list.exitCode, 1) << describe(list);
  EXPECT_EQ(list.out, "");
  EXPECT_EQ(list.err, "✗ backend error: API error 503: starting up\n");

  auto show = run({"snapshots", "show", "a"});
  EXPECT_EQ(show.exitCode, 1) << describe(show);
  EXPECT_EQ(show.err, "✗ API error 503: starting up\n");
  EXPECT_EQ(daemon.hits("GET", "/api/v1/snapshots/a"), 0u);
}

TEST_F(SnapshotsTest, DaemonDown) {
  const std::string down = "http://127.0.0.1:" + std::to_string(unusedPort());
  struct Case {
    std::vector<std::string> args;
    std::string wantOut;
    std::string wantErr;
  };
  const Case cases[] = {
      // The list gives the short hint; show and diff only the final error.
      {{"snapshots"}, testkit::kBackendDownShortHint, testkit::kBackendDownErrors},
      {{"snapshots", "-q"}, "", testkit::kBackendDownErrors},
      {{"snapshots", "--json"}, "", ""},
      {{"snapshots", "show", "a"}, "", "✗ cannot connect to backend daemon\n"},
      {{"snapshots", "diff", "a", "b"}, "", "✗ cannot connect to backend daemon\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args, {.backendUrl = down});
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_EQ(r.out, c.wantOut) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.wantErr) << ::testing::PrintToString(c.args);
  }
}

// A reply far above any size a whole-reply buffer would accept lists: the
// records are decoded as they arrive. One record in 100,000 is on host "rare".
TEST_F(SnapshotsTest, AMillionSnapshotsList) {
  constexpr int kCount = 1'000'000;
  std::string body = "[";
  body.reserve(size_t{kCount} * 100);
  char record[160];
  for (int i = 0; i < kCount; ++i) {
    // One second apart from 2024-01-01T00:00:00Z.
    const int day = i / 86400 + 1, hour = i / 3600 % 24, minute = i / 60 % 60, second = i % 60;
    std::snprintf(record, sizeof record,
                  "%s{\"id\":\"s%07d\",\"time\":\"2024-01-%02dT%02d:%02d:%02dZ\",\"hostname\":"
                  "\"%s\",\"paths\":[\"/d\"],\"size\":%d}",
                  i == 0 ? "" : ",", i, day, hour, minute, second, i % 100'000 == 7 ? "rare" : "h",
                  i);
    body += record;
  }
  body += "]";
  ASSERT_GT(body.size(), size_t{64} << 20);
  daemon.on("GET", "/api/v1/snapshots", Reply::text(200, std::move(body), "application/json"));

  auto newest = run({"snapshots", "--json", "--latest", "2"});
  EXPECT_EQ(newest.exitCode, 0) << describe(newest);
  EXPECT_EQ(newest.out, R"([
  {
    "id": "s0999999",
    "time": "2024-01-12T13:46:39Z",
    "hostname": "h",
    "paths": [
      "/d"
    ],
    "size": 999999
  },
  {
    "id": "s0999998",
    "time": "2024-01-12T13:46:38Z",
    "hostname": "h",
    "paths": [
      "/d"
    ],
    "size": 999998
  }
]
)");

  auto rare = run({"snapshots", "--no-color", "--host", "rare"});
  EXPECT_EQ(rare.exitCode, 0) << describe(rare);
  EXPECT_THAT(rare.out, StartsWith("ID        DATE          TAGS\n"
                                   "s0900007  Jan 11 10:00  -\n"));
  EXPECT_THAT(rare.out, HasSubstr("\n10 snapshot(s)\n"));
}

}  // namespace
}  // namespace stashwick::e2e
