// The per-snapshot listing index: written from restic's whole listing, it answers every folder
// as restic's own listing of that folder does; damaged or foreign files are refused; on a real
// snapshot the daemon answers the same with and without it and drops it with the snapshot.
#include "daemon/snapshot_index.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "daemon_fixture.h"

namespace stashwick::daemon::testing {
namespace {

namespace fs = std::filesystem;

// A 64-character snapshot id used as the default in these tests. The store test pairs it with
// all-'a' and all-'b' ids of the same length.
const std::string kId = "51c425669831620fc098705e7aa8121103b19e3cd3bda89f266686a7990eee19";

// Builds one line of restic's JSON node output. The name is the text after the last slash, so
// "/home/u/docs/b.txt" gives "b.txt".
std::string node(const std::string& path, const std::string& type, int64_t size = 0,
                 uint64_t mode = 420, const std::string& mtime = "2026-12-17T05:08:30.788201871Z") {
  std::string name = path.substr(path.rfind('/') + 1);
  return Json{{"name", name}, {"type", type},   {"path", path},         {"size", size},
              {"mode", mode}, {"mtime", mtime}, {"struct_type", "node"}}
      .dump();
}

// A whole listing in restic's order: each folder's contents right after the folder.
std::vector<std::string> wholeListing() {
  // The first line is the snapshot header. The rest include b.txt before a.txt, a name with a
  // quote, a space and UTF-8 bytes, a symlink and a fifo, a sibling "docs2" that starts with
  // "docs", and an mtime that does not parse.
  return {
      R"({"id":")" + kId + R"(","paths":["/home/u/docs"],"struct_type":"snapshot"})",
      node("/home", "dir", 0, 2147484141),
      node("/home/u", "dir", 0, 2147484141),
      node("/home/u/docs", "dir", 0, 2147484141),
      node("/home/u/docs/b.txt", "file", 12, 420, "2025-03-01T10:00:00.5+01:00"),
      node("/home/u/docs/a.txt", "file", 7, (1ULL << 23) | 0755),
      node("/home/u/docs/empty", "dir", 0, 2147484141),
      node("/home/u/docs/zdir", "dir", 0, 2147484141),
      node("/home/u/docs/zdir/deep.txt", "file", 3),
      node("/home/u/docs/zdir/q\"x \xc3\xa9", "file", 1),
      node("/home/u/docs/link", "symlink", 0, 134218239),
      node("/home/u/docs/fifo", "fifo", 0, 420),
      node("/home/u/docs2", "dir", 0, 2147484141),
      node("/home/u/docs2/only", "file", 0, 420, "not a time"),
  };
}

// Writes the index of the listing to `path`.
Status writeIndex(const std::string& path, const std::vector<std::string>& lines,
                  const std::string& id = kId) {
  // Opened in binary mode so the index bytes are written unchanged.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return fail("cannot write " + path);
  SnapshotIndexWriter writer(file, id);
  for (const std::string& line : lines) {
    // Lines for which parseLsNode yields nothing are skipped rather than failing the write.
    if (auto entry = parseLsNode(line)) writer.add(*entry);
  }
  // The status of finish is kept and returned only after the file is closed, so a refused listing
  // still leaves no handle open.
  Status done = writer.finish();
  std::fclose(file);
  return done;
}

// What the daemon answers without an index: restic's listing of the folder, filtered.
IndexedFolder fromListing(const std::string& dir) {
  // The reference answer: the whole listing fed through DirectoryListing for this one folder.
  DirectoryListing listing(dir);
  for (const std::string& line : wholeListing()) listing.feed(line);
  IndexedFolder out;
  // The kind follows a fixed precedence: not-a-directory first, then found, otherwise missing.
  out.kind = listing.notADirectory() ? IndexedFolder::Kind::kNotAFolder
             : listing.found()       ? IndexedFolder::Kind::kFolder
                                     : IndexedFolder::Kind::kMissing;
  for (SnapshotEntry& e : listing.take()) {
    api::SnapshotEntry item;
    item.name = e.name;
    item.path = e.path;
    item.type = e.type;
    item.size = e.size;
    // An mtime that does not parse leaves the entry's default in place, as the "not a time" entry
    // needs.
    if (auto t = parseRFC3339(e.mtime)) item.mtime = *t;
    item.mode = e.mode;
    out.entries.push_back(std::move(item));
  }
  return out;
}

TEST(SnapshotIndex, AnswersEveryFolderAsTheListingDoes) {
  TempDir dir;
  const std::string path = dir / "index";
  ASSERT_TRUE(writeIndex(path, wholeListing()));
  auto index = SnapshotIndex::open(path, kId);
  ASSERT_TRUE(index) << index.error().message();
  // The count includes "/" although the listing has no node for it.
  EXPECT_EQ((*index)->folderCount(), 7u);  // "/", home, u, docs, empty, zdir, docs2
  // The lookups include files, a symlink, "/home/u/doc" (a prefix of a real name), a path below a
  // file and the odd-character name. The index must therefore match the listing on missing and
  // not-a-folder answers too.
  for (const char* folder :
       {"/", "/home", "/home/u", "/home/u/docs", "/home/u/docs/empty", "/home/u/docs/zdir",
        "/home/u/docs2", "/home/u/docs/a.txt", "/home/u/docs/link", "/home/u/doc", "/nowhere",
        "/home/u/docs/zdir/deep.txt/x", "/home/u/docs/zdir/q\"x \xc3\xa9"}) {
    auto got = (*index)->folder(folder);
    ASSERT_TRUE(got) << folder;
    IndexedFolder want = fromListing(folder);
    EXPECT_EQ(static_cast<int>(got->kind), static_cast<int>(want.kind)) << folder;
    EXPECT_EQ(api::Json(got->entries), api::Json(want.entries)) << folder;
  }
  auto docs = (*index)->folder("/home/u/docs");
  ASSERT_TRUE(docs);
  std::vector<std::string> names;
  for (const auto& e : docs->entries) names.push_back(e.name);
  // Within a folder, directories come first and the rest follow sorted by name, even though b.txt
  // came before a.txt in the listing.
  EXPECT_EQ(names, (std::vector<std::string>{"empty", "zdir", "a.txt", "b.txt", "fifo", "link"}));
  // The mtime keeps its own offset and fraction instead of being converted.
  EXPECT_EQ(api::Json(docs->entries[3])["mtime"], "2025-03-01T10:00:00.5+01:00");
  // a.txt, listed with mode (1 << 23) | 0755, must come back as 04755.
  EXPECT_EQ(api::Json(docs->entries[2])["mode"], 04755);
}

TEST(SnapshotIndex, RefusesWhatItCannotTrust) {
  TempDir dir;
  const std::string path = dir / "index";
  // restic's order is what lets the index keep little in memory; another order is refused.
  std::vector<std::string> shuffled = wholeListing();
  // This swaps "/home/u" with a.txt, which puts a file ahead of the folders that contain it.
  std::swap(shuffled[2], shuffled[5]);
  EXPECT_FALSE(writeIndex(path, shuffled));
  // An id shorter than the full 64 characters is refused by the writer.
  EXPECT_FALSE(writeIndex(path, wholeListing(), "51c42566"));

  ASSERT_TRUE(writeIndex(path, wholeListing()));
  // Opening with an id other than the one written is refused.
  EXPECT_FALSE(SnapshotIndex::open(path, std::string(64, 'a')));  // another snapshot's
  EXPECT_FALSE(SnapshotIndex::open(dir / "missing", kId));
  const auto size = fs::file_size(path);
  // Truncation to nothing, 40 bytes, half, and one byte short must each fail to open, so a partly
  // written file is never used.
  for (uintmax_t cut : {uintmax_t{0}, uintmax_t{40}, size / 2, size - 1}) {
    fs::copy_file(path, dir / "cut", fs::copy_options::overwrite_existing);
    fs::resize_file(dir / "cut", cut);
    EXPECT_FALSE(SnapshotIndex::open(dir / "cut", kId)) << cut;
  }
}

TEST(SnapshotIndexStore, KeepsTheNamedAndTheRecentlyUsed) {
  TempDir dir;
  SnapshotIndexStore store(dir / "browse", 2);
  fs::create_directories(dir / "browse");
  std::vector<std::string> ids = {std::string(64, 'a'), std::string(64, 'b'), kId};
  for (const std::string& id : ids) {
    ASSERT_TRUE(writeIndex(store.dir() + "/" + id + ".idx", wholeListing(), id));
    EXPECT_NE(store.find(id), nullptr);
  }
  // keepOnly keeps the named ids and drops ids[1]; remove then drops a single id.
  store.keepOnly({ids[0], ids[2]});
  EXPECT_NE(store.find(ids[0]), nullptr);
  EXPECT_EQ(store.find(ids[1]), nullptr);
  store.remove(ids[0]);
  EXPECT_EQ(store.find(ids[0]), nullptr);
  // A damaged index is dropped.
  writeFile(store.dir() + "/" + kId + ".idx", "garbage");
  EXPECT_EQ(store.find(kId), nullptr);
  EXPECT_FALSE(fs::exists(store.dir() + "/" + kId + ".idx"));
}

using IndexedBrowseTest = DaemonFixture;

TEST_F(IndexedBrowseTest, ListingsMatchWithAndWithoutTheIndexWhichGoesWithTheSnapshot) {
  SKIP_WITHOUT_RESTIC();
  TempDir work;
  const std::string source = work / "source";
  writeFile(source + "/notes.txt", "hello\n");
  writeFile(source + "/nested/deeper/data.bin", std::string(1000, 'x'));
  writeFile(source + "/nested/b.txt", "");
  fs::create_directories(source + "/empty-dir");
  registerAccount();
  // A real backup through the daemon gives the snapshot whose id names the index file under the
  // cache's browse directory.
  Reply started = post("/api/v1/backup/start", Json{{"paths", {source}}}.dump());
  ASSERT_EQ(started.status, 200) << started.body;
  Json job = waitForJob(started.json()["id"]);
  ASSERT_EQ(job["status"], "completed") << job.dump();
  const std::string id = job["metadata"]["snapshot_id"];
  const std::string indexFile = options.locations.cacheDir + "/browse/" + id + ".idx";
  // Nothing is indexed before anyone browses; the first listing (answered by restic) starts it.
  EXPECT_FALSE(fs::exists(indexFile));
  // restic answers this first listing, and indexing starts after it, so the file is waited for
  // rather than checked at once.
  EXPECT_EQ(get("/api/v1/snapshots/" + id + "/files").status, 200);
  ASSERT_TRUE(eventually([&] { return fs::exists(indexFile); })) << "the snapshot is indexed";

  std::vector<std::string> folders = {"/",
                                      source,
                                      source + "/nested",
                                      source + "/nested/deeper",
                                      source + "/empty-dir",
                                      source + "/notes.txt",
                                      source + "/nope"};
  auto listAll = [&](const std::string& ref) {
    std::vector<std::string> out;
    for (const std::string& folder : folders) {
      Reply r = get("/api/v1/snapshots/" + ref +
                    "/files?path=" + httplib::detail::encode_query_param(folder));
      out.push_back(std::to_string(r.status) + " " + r.body);
    }
    return out;
  };
  // The snapshot is given by its first 8 characters here and by "latest" below, and both must
  // answer alike. The root must be 200, the file path 400 and the missing path 404.
  std::vector<std::string> indexed = listAll(id.substr(0, 8));
  EXPECT_EQ(indexed[0].substr(0, 4), "200 ");
  EXPECT_EQ(indexed[5].substr(0, 4), "400 ");
  EXPECT_EQ(indexed[6].substr(0, 4), "404 ");
  EXPECT_EQ(listAll("latest"), indexed);

  // Once snapshots are browsed here, a new one is indexed ahead.
  writeFile(source + "/new.txt", "new");
  Reply again = post("/api/v1/backup/start", Json{{"paths", {source}}}.dump());
  ASSERT_EQ(again.status, 200) << again.body;
  Json second = waitForJob(again.json()["id"]);
  ASSERT_EQ(second["status"], "completed") << second.dump();
  const std::string secondId = second["metadata"]["snapshot_id"];
  EXPECT_TRUE(eventually([&] {
    return fs::exists(options.locations.cacheDir + "/browse/" + secondId + ".idx");
  })) << "the new snapshot is indexed after its backup";

  // Without the index (and no new one built), restic answers the same.
  backend->snapshots().stop();
  fs::remove(indexFile);
  EXPECT_EQ(listAll(id), indexed);
  // A damaged index is set aside and restic answers.
  writeFile(indexFile, std::string(200, '\0'));
  EXPECT_EQ(listAll(id), indexed);
  EXPECT_FALSE(fs::exists(indexFile));

  // Deleting the snapshot drops its index.
  writeFile(indexFile, "stands for an index");
  // The file is not a valid index, yet deleting the snapshot answers 204 and removes it.
  EXPECT_EQ(send("DELETE", "/api/v1/snapshots/" + id, {}).status, 204);
  EXPECT_FALSE(fs::exists(indexFile));
}

}  // namespace
}  // namespace stashwick::daemon::testing
