/*
 * Tests the keeper's helpers for publishing snapshots against a scratch data root. The first test
 * covers name derivation and the metadata JSON. The fixture then copies a database into the slug's
 * index directory and points "current" at it. Retirement keeps the live snapshot and its metadata
 * but leaves pointer temporaries and orphan metadata. Opening the previous snapshot tells "nothing
 * published" (an empty optional) apart from an unusable pointer or database
 * (SnapshotUnreadableError). Moves and copies are whole or absent, and the sweep removes
 * temporaries of other processes but not this one's.
 */
#include "dravik/keeper/publication.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "dravik/keeper/snapshot_pointer.h"
#include "scratch.h"

namespace dravik::keeper {
namespace {

using testkit::ScratchDir;

TEST(Publication, MetadataNameAndBytes) {
  // A single trailing ".db" is replaced by ".metadata.json", and a name without one just gets the
  // suffix. For "a.db.db" only the last ".db" is replaced.
  EXPECT_EQ(metadata_file_name("index-abc-0f.db"), "index-abc-0f.metadata.json");
  EXPECT_EQ(metadata_file_name("snapshot"), "snapshot.metadata.json");
  EXPECT_EQ(metadata_file_name("a.db.db"), "a.db.metadata.json");
  EXPECT_EQ(snapshot_name("abc", "0f"), "index-abc-0f.db");
  EXPECT_TRUE(is_snapshot_name(snapshot_name("abc", "0f")));

  SnapshotMetadata meta{"café", "abc", Timestamp(std::chrono::seconds(1772356527)), "0f", "h"};
  EXPECT_EQ(
      metadata_json(meta),
      R"({"project": "local", "repo": "caf\u00e9", "branch": "main", "commit_sha": "abc", )"
      R"("published_at": "2026-03-01T09:15:27+00:00", "generation": "0f", "source_hash": "h"})");
}

// Each test gets its own scratch directory whose data root is "<scratch>/data". index_dir("s",
// root_) is the directory holding slug "s"'s snapshots and pointer.
class SnapshotDirTest : public ::testing::Test {
 protected:
  fs::path index_dir() const { return config::index_dir("s", root_); }
  // Each name gets distinct bytes so tests can tell snapshots apart by content. The copy comes
  // before the pointer flip, so "current" is written only once the database is in place.
  void publish(const std::string& name) {
    testkit::write_file(dir_ / "db", "bytes of " + name);
    copy_snapshot(dir_ / "db", index_dir(), name,
                  SnapshotMetadata{"s", "sha", clock::now(), "g", "h"});
    publish_atomically(index_dir(), name);
  }
  ScratchDir dir_;
  // root_ is built from dir_.path(), so it must stay declared after dir_: members are initialized
  // in declaration order.
  config::Root root_ = dir_.path() / "data";
};

TEST_F(SnapshotDirTest, PublishFlipsThePointerAndRetireKeepsOnlyIt) {
  publish("index-sha-1.db");
  publish("index-sha-2.db");
  // The pointer holds exactly the last published name, without a newline. The superseded database
  // stays untouched until retirement.
  EXPECT_EQ(testkit::read_file(index_dir() / "current"), "index-sha-2.db");
  EXPECT_EQ(testkit::read_file(index_dir() / "index-sha-1.db"), "bytes of index-sha-1.db");
  // The next three files are a database with a legacy-shaped name, a pointer temporary and
  // metadata without a database. The expectation below shows which of them retirement removes.
  testkit::write_file(index_dir() / "index-old.db", "legacy");
  testkit::write_file(index_dir() / ".current.tmp-1", "stranded");
  testkit::write_file(index_dir() / "orphan.metadata.json", "{}");
  // Left by runs killed before their database was complete, or with it.
  for (const char* left :
       {"index-gone-1.metadata.json", "index-gone-1.db-journal", "index-gone-2.db-wal",
        "index-gone-2.db-shm", "index-sha-1.db-journal"}) {
    // The journal, WAL and SHM files and the metadata of snapshots that never completed are all
    // gone afterwards. So is the journal of the retired index-sha-1.db.
    testkit::write_file(index_dir() / left, "left");
  }

  // Only removed databases are returned, in the order the expectation lists, and their sidecar
  // files go without being reported. index-old.db counts even though its name lacks the
  // commit-generation shape.
  auto retired = retire_superseded_snapshots("s", root_, "index-sha-2.db");
  EXPECT_EQ(retired,
            (std::vector<fs::path>{index_dir() / "index-old.db", index_dir() / "index-sha-1.db"}));
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(index_dir()))
    left.insert(e.path().filename().string());
  // Survivors: the pointer, the live database and its metadata, the pointer temporary (that one is
  // sweep_stale_temporaries' work) and orphan.metadata.json.
  EXPECT_EQ(left, (std::set<std::string>{"current", "index-sha-2.db", "index-sha-2.metadata.json",
                                         ".current.tmp-1", "orphan.metadata.json"}));
  // A slug with no index directory gives an empty list rather than an error.
  EXPECT_TRUE(retire_superseded_snapshots("none", root_, "x").empty());
}

// Nothing published is no snapshot; a pointer or database that cannot be
// used is an unreadable one, which the caller can replace.
TEST_F(SnapshotDirTest, PreviousSnapshotFollowsOnlyAReadablePointerAndDatabase) {
  // Before the index directory exists, the result is an empty optional, not an exception.
  EXPECT_FALSE(open_previous_snapshot("s", root_));
  fs::create_directories(index_dir());
  {
    auto db = sqlite::Database::open(index_dir() / "index-a-1.db");
    // Four tables give the file several pages, so cutting it in half leaves a damaged database
    // rather than an empty file.
    db.exec("CREATE TABLE t(x); CREATE TABLE t1(x); CREATE TABLE t2(x); CREATE TABLE t3(x)");
  }
  const std::string whole = testkit::read_file(index_dir() / "index-a-1.db");
  testkit::write_file(index_dir() / "index-cut-1.db", whole.substr(0, whole.size() / 2));
  // 4096 bytes of one repeated byte, which carry no SQLite header.
  testkit::write_file(index_dir() / "index-junk-1.db", std::string(4096, '\x17'));
  // Only the last entry is usable: a plain name whose trailing newline is trimmed. An empty or
  // blank pointer, a name with a directory part, a missing file, a truncated database and junk all
  // throw.
  const std::vector<std::pair<std::string, bool>> pointers = {
      {"", false},
      {"  \n", false},
      {"\xff\xfe\x01garbage", false},
      {"index-missing.db", false},
      {"../index-a-1.db", false},
      {"index-cut-1.db", false},
      {"index-junk-1.db", false},
      {"index-a-1.db\n", true},
  };
  for (const auto& [content, usable] : pointers) {
    testkit::write_file(index_dir() / "current", content);
    if (usable) {
      EXPECT_TRUE(open_previous_snapshot("s", root_).has_value()) << content;
    } else {
      EXPECT_THROW(open_previous_snapshot("s", root_), SnapshotUnreadableError) << content;
    }
  }
  // This reopens through the pointer left by the loop's last, usable case.
  auto conn = open_previous_snapshot("s", root_);
  EXPECT_EQ(conn->path, index_dir() / "index-a-1.db");
  // The previous snapshot is opened read-only, so a write throws.
  EXPECT_THROW(conn->db.exec("INSERT INTO t VALUES (1)"), sqlite::DatabaseError);
  // The commit is the text between "index-" and the next "-", or ".db" when no generation follows.
  EXPECT_EQ(snapshot_commit("index-0a1b-ffee.db"), "0a1b");
  EXPECT_EQ(snapshot_commit("index-0a1b.db"), "0a1b");
}

// A moved snapshot leaves its scratch place, whole, with its metadata.
TEST_F(SnapshotDirTest, AMovedSnapshotIsTakenAway) {
  const fs::path source = dir_.path() / "scratch.db";
  testkit::write_file(source, "the bytes");
  // An empty Timestamp is accepted for the publication time.
  move_snapshot(source, index_dir(), "index-a-1.db", SnapshotMetadata{"s", "a", {}, "1", "h"});
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(testkit::read_file(index_dir() / "index-a-1.db"), "the bytes");
  EXPECT_TRUE(fs::exists(index_dir() / "index-a-1.metadata.json"));
  // The source is already gone, so a second move fails and writes no database under the new name.
  EXPECT_ANY_THROW(
      move_snapshot(source, index_dir(), "index-a-2.db", SnapshotMetadata{"s", "a", {}, "2", "h"}));
  EXPECT_FALSE(fs::exists(index_dir() / "index-a-2.db"));
}

// A copy that cannot be completed leaves nothing behind; what killed runs
// left is swept, what this process writes is not.
TEST_F(SnapshotDirTest, CopiesAreWholeOrAbsentAndLeftoversAreSwept) {
  const fs::path source = dir_.path() / "missing.db";
  // Copying from a missing source throws.
  EXPECT_ANY_THROW(
      copy_snapshot(source, index_dir(), "index-a-1.db", SnapshotMetadata{"s", "a", {}, "1", "h"}));
  // directory_iterator throws on a missing directory. So this also expects the failed copy to
  // leave the index directory present but empty.
  for (const auto& e : fs::directory_iterator(index_dir())) ADD_FAILURE() << e.path();

  // The pointer temporary carrying this process's pid must survive the sweep.
  const std::string own = ".current.tmp-" + std::to_string(::getpid());
  for (const std::string& name :
       std::vector<std::string>{".index-a-2.db.tmp-99999999", ".current.tmp-1", own}) {
    // The sweep treats as stale the temporaries whose pid suffix is not this process's, whether
    // they are database copies or pointer temporaries.
    testkit::write_file(index_dir() / name, "x");
  }
  auto swept = sweep_stale_temporaries("s", root_);
  // Sorted so the check does not depend on the sweep's order.
  std::sort(swept.begin(), swept.end());
  EXPECT_EQ(swept, (std::vector<fs::path>{index_dir() / ".current.tmp-1",
                                          index_dir() / ".index-a-2.db.tmp-99999999"}));
  EXPECT_TRUE(fs::exists(index_dir() / own));
}

}  // namespace
}  // namespace dravik::keeper
