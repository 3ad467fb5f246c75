/*
 * Tests how a repository's index status is read from a published snapshot on disk and set against
 * its git work tree. The fixture writes the files that publish a snapshot: a bogus database file,
 * an optional metadata file, then the pointer naming it. Each test then asks the status service,
 * the dirty-file check or the tool server, and checks freshness, dirty paths and the indexing
 * state that follow.
 */
#include "dravik/server/index_status.h"

#include <gtest/gtest.h>

#include "dravik/base/json.h"
#include "dravik/config/config.h"
#include "dravik/git/git.h"
#include "dravik/keeper/snapshot_pointer.h"
#include "dravik/registry/registered_repo.h"
#include "dravik/server/tool_server.h"
#include "scratch.h"

namespace dravik::server {
namespace {

namespace fs = std::filesystem;

class IndexStatusTest : public ::testing::Test {
 protected:
  fs::path root() const { return dir_ / "data"; }
  // The pointer is written last, after the file it names and its metadata; an empty `metadata`
  // writes no metadata file, giving a snapshot that is pointed at but not described.
  void publish(const std::string& slug, const std::string& name, const std::string& metadata) {
    const fs::path dir = config::index_dir(slug, root());
    testkit::write_file(dir / name, "not a database");
    if (!metadata.empty()) {
      testkit::write_file(dir / keeper::metadata_file_name(name), metadata);
    }
    testkit::write_file(dir / keeper::POINTER_FILENAME, name + "\n");
  }

  testkit::ScratchDir dir_;
};

TEST_F(IndexStatusTest, PublishedCommitAgainstTheWorkingTreeHead) {
  testkit::make_git_repo(dir_ / "tree", {{"a.py", "x\n"}});
  const std::string head = git::head(dir_ / "tree");
  IndexStatusService service(root());

  // Nothing published yet, or a slug of "../x", both give the empty default status.
  EXPECT_EQ(service.get_index_status("api", dir_ / "tree"), IndexStatus{});
  EXPECT_EQ(service.get_index_status("../x", dir_ / "tree"), IndexStatus{});

  const std::string published = "2000-01-01T00:00:00+00:00";
  // Generation "7" and the commit in the metadata come back in the expected status, with a
  // published time far in the past.
  publish("api", keeper::snapshot_name(head, "7"),
          json::dump(Json{{"commit_sha", head}, {"generation", "7"}, {"published_at", published}}));
  EXPECT_EQ(service.get_index_status("api", dir_ / "tree"),
            (IndexStatus{true, SnapshotStatus{head, Freshness::fresh, false, "7", published, head,
                                              foreman::DirtyFiles{}}}));

  // Edited since: still fresh at HEAD, but dirty, and newer than the
  // snapshot.
  testkit::write_file(dir_ / "tree/a.py", "y\n");
  auto dirty = service.get_index_status("api", dir_ / "tree");
  EXPECT_EQ(dirty.snapshot->freshness, Freshness::fresh);
  EXPECT_EQ(dirty.snapshot->dirty, foreman::DirtyFiles{{"a.py"}});
  // The edit is newer than the year-2000 published time, so it counts as dirty since publishing.
  EXPECT_EQ(dirty.snapshot->dirty_since_published, 1u);
  EXPECT_EQ(dirty_fields(*dirty.snapshot)["dirtyPaths"], Json::array({"a.py"}));

  // Committing moves HEAD off the snapshot's commit, so the snapshot turns stale and the tree is
  // clean again.
  testkit::commit_all(dir_ / "tree");
  auto moved = service.get_index_status("api", dir_ / "tree");
  EXPECT_EQ(moved.snapshot->freshness, Freshness::stale);
  EXPECT_TRUE(moved.snapshot->stale);
  EXPECT_EQ(freshness_value(moved.snapshot->freshness), "stale");
  EXPECT_EQ(moved.snapshot->dirty, foreman::DirtyFiles{});

  // With no work tree, head, freshness and dirty files cannot be known, and `dirty_fields` reports
  // dirtyFiles as null rather than an empty list.
  auto gone = service.get_index_status("api", dir_ / "no-such-tree");
  EXPECT_EQ(gone.snapshot->freshness, Freshness::unknown);
  EXPECT_FALSE(gone.snapshot->stale);
  EXPECT_EQ(gone.snapshot->head, std::nullopt);
  EXPECT_EQ(gone.snapshot->dirty, std::nullopt);
  EXPECT_EQ(dirty_fields(*gone.snapshot), (Json{{"dirtyFiles", nullptr}}));

  // The pointer names a snapshot with no metadata, so the repository still counts as indexed but
  // offers no snapshot status.
  publish("api", keeper::snapshot_name("x", "8"), "");
  EXPECT_EQ(service.get_index_status("api", dir_ / "tree"), (IndexStatus{true, std::nullopt}));
}

// Files git was told not to compare are dirty once their bytes differ from
// their blob; a skip-worktree file missing from the work tree (a sparse
// checkout left it out) is not.
TEST_F(IndexStatusTest, EditsGitWasToldNotToCompareAreDirty) {
  const fs::path tree = dir_ / "tree";
  testkit::make_git_repo(tree,
                         {{"a.py", "a\n"}, {"b.py", "b\n"}, {"c.py", "c\n"}, {"d.py", "d\n"}});
  // Both flags hide these files from `git status`, which the porcelain check below shows is empty
  // even after edits.
  testkit::git(tree, {"update-index", "--assume-unchanged", "a.py", "c.py"});
  testkit::git(tree, {"update-index", "--skip-worktree", "b.py", "d.py"});
  EXPECT_EQ(foreman::dirty_files(tree), foreman::DirtyFiles{});

  testkit::write_file(tree / "a.py", "edited\n");
  testkit::write_file(tree / "b.py", "edited\n");
  fs::remove(tree / "c.py");
  fs::remove(tree / "d.py");
  EXPECT_EQ(testkit::git(tree, {"status", "--porcelain"}), "");
  // Deleted d.py is skip-worktree, so its absence is not an edit; deleted c.py is
  // assume-unchanged, so it is.
  EXPECT_EQ(foreman::dirty_files(tree), (foreman::DirtyFiles{{"a.py", "c.py", "b.py"}}));

  // Told by its size, or hashed block by block when the size is the
  // blob's: never read whole (a sparse 2 GB file costs no disk).
  testkit::write_file(tree / "a.py", "a\n");
  testkit::write_file(tree / "b.py", "B\n");
  // 2 << 30 is 2 GiB, far from the blob's two bytes, so the size alone marks b.py dirty.
  fs::resize_file(tree / "b.py", std::uintmax_t{2} << 30);
  // "x\n" has the blob's two-byte size, so only hashing tells it apart from "c\n"; a.py and d.py
  // are back to their blob bytes and drop out.
  testkit::write_file(tree / "c.py", "x\n");
  testkit::write_file(tree / "d.py", "d\n");
  EXPECT_EQ(foreman::dirty_files(tree), (foreman::DirtyFiles{{"c.py", "b.py"}}));
}

TEST_F(IndexStatusTest, IndexingFieldsFollowTheJobState) {
  registry::RegisteredRepo row{.slug = "api",
                               .status = std::string(text(registry::RunStatus::indexed))};
  row.last_indexed = clock::now();
  ToolServer tools(root());
  EXPECT_EQ(tools.indexing_fields(row, true), (Json{{"indexing", nullptr}}));

  // A run still marked indexing whose last run is years old, with no run started by this server,
  // is reported as abandoned.
  row.status = text(registry::RunStatus::indexing);
  row.last_indexed = *clock::parse_iso("2020-01-01T00:00:00+00:00");
  Json abandoned = tools.indexing_fields(row, false);
  EXPECT_EQ(abandoned["indexing"]["state"], "abandoned");
  EXPECT_EQ(abandoned["indexing"]["log"], config::index_log("api", root()).string());
  EXPECT_EQ(abandoned["indexing"]["startedAt"], nullptr);
}

TEST_F(IndexStatusTest, IndexStatusToolReportsWhatTheSnapshotOffers) {
  ToolServer tools(root());
  // No snapshot: only the repository and indexed false, and neither a SCIP connection nor a zoekt
  // URL.
  EXPECT_EQ(tools.get_index_status("api", dir_ / "tree"),
            (Json{{"repo", "api"}, {"indexed", false}}));
  EXPECT_EQ(tools.scip_conn_or_none("api"), nullptr);
  EXPECT_EQ(tools.zoekt_base_url_or_none(), std::nullopt);

  publish("api", keeper::snapshot_name("abc", "1"), json::dump(Json{{"commit_sha", "abc"}}));
  Json status = tools.get_index_status("api", dir_ / "tree");
  EXPECT_EQ(status["indexed"], true);
  EXPECT_EQ(status["commit"], "abc");
  // This test never creates the work tree, so freshness stays unknown.
  EXPECT_EQ(status["freshness"], "unknown");
  // The published file is no database: the answer says so instead of failing.
  EXPECT_TRUE(status.contains("error"));
  EXPECT_NE(tools.scip_conn_or_none("api"), nullptr);
  // None of these calls creates the zoekt shard directory.
  EXPECT_FALSE(fs::exists(root() / ".zoekt"));
}

}  // namespace
}  // namespace dravik::server
