#include "dravik/keeper/publication.h"

#include <gtest/gtest.h>

#include "dravik/keeper/snapshot_pointer.h"
#include "scratch.h"

namespace dravik::keeper {
namespace {

using testkit::ScratchDir;

TEST(Publication, MetadataNameAndBytes) {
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

class SnapshotDirTest : public ::testing::Test {
 protected:
  fs::path index_dir() const { return config::index_dir("s", root_); }
  void publish(const std::string& name) {
    testkit::write_file(dir_ / "db", "bytes of " + name);
    copy_snapshot(dir_ / "db", index_dir(), name,
                  SnapshotMetadata{"s", "sha", clock::now(), "g", "h"});
    publish_atomically(index_dir(), name);
  }
  ScratchDir dir_;
  config::Root root_ = dir_.path() / "data";
};

TEST_F(SnapshotDirTest, PublishFlipsThePointerAndRetireKeepsOnlyIt) {
  publish("index-sha-1.db");
  publish("index-sha-2.db");
  EXPECT_EQ(testkit::read_file(index_dir() / "current"), "index-sha-2.db");
  EXPECT_EQ(testkit::read_file(index_dir() / "index-sha-1.db"), "bytes of index-sha-1.db");
  testkit::write_file(index_dir() / "index-old.db", "legacy");
  testkit::write_file(index_dir() / ".current.tmp-1", "stranded");
  testkit::write_file(index_dir() / "orphan.metadata.json", "{}");

  auto retired = retire_superseded_snapshots("s", root_, "index-sha-2.db");
  EXPECT_EQ(retired,
            (std::vector<fs::path>{index_dir() / "index-old.db", index_dir() / "index-sha-1.db"}));
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(index_dir()))
    left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"current", "index-sha-2.db", "index-sha-2.metadata.json",
                                         ".current.tmp-1", "orphan.metadata.json"}));
  EXPECT_TRUE(retire_superseded_snapshots("none", root_, "x").empty());
}

TEST_F(SnapshotDirTest, PreviousSnapshotFollowsOnlyAPlausiblePointer) {
  EXPECT_FALSE(open_previous_snapshot("s", root_));
  fs::create_directories(index_dir());
  {
    auto db = sqlite::Database::open(index_dir() / "index-a-1.db");
    db.exec("CREATE TABLE t(x)");
  }
  const std::vector<std::pair<std::string, bool>> pointers = {
      {"", false},
      {"  \n", false},
      {"index-missing.db", false},
      {"../index-a-1.db", false},
      {"index-a-1.db\n", true},
  };
  for (const auto& [content, usable] : pointers) {
    testkit::write_file(index_dir() / "current", content);
    EXPECT_EQ(open_previous_snapshot("s", root_).has_value(), usable) << content;
  }
  auto conn = open_previous_snapshot("s", root_);
  EXPECT_THROW(conn->exec("INSERT INTO t VALUES (1)"), sqlite::DatabaseError);
}

}  // namespace
}  // namespace dravik::keeper
