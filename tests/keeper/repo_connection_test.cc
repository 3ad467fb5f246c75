/*
 * Checks that a connection cache rooted at a data directory throws IndexNotFoundError for an
 * unpublished slug. Once a database, pointer and partial metadata exist, it returns the connection
 * with metadata: project and branch, missing from the file, come from config's PROJECT and BRANCH,
 * and commit_sha comes from the file. close_all also closes connections already handed out.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "dravik/base/sqlite.h"
#include "dravik/config/config.h"
#include "dravik/keeper/connection_cache.h"
#include "dravik/keeper/snapshot_pointer.h"
#include "scratch.h"

namespace dravik::keeper {

namespace fs = std::filesystem;
using config::BRANCH;
using config::index_dir;
using config::PROJECT;
namespace {

TEST(ConfigConnectionCacheTest, FindsTheSlugsLiveSnapshotUnderTheDataRoot) {
  testkit::ScratchDir scratch;
  const fs::path root = scratch / "data";
  auto cache = new_connection_cache(root);
  EXPECT_THROW(get_connection(*cache, "svc"), IndexNotFoundError);

  auto dir = index_dir("svc", root);
  fs::create_directories(dir);
  sqlite::Database::open(dir / "index-abc-1.db").exec("CREATE TABLE t (v)");
  // The trailing newline in the pointer is trimmed when it is read.
  std::ofstream(dir / "current") << "index-abc-1.db\n";
  std::ofstream(dir / "index-abc-1.metadata.json") << R"({"commit_sha": "abc"})";

  auto [connection, metadata] = get_connection(*cache, "svc");
  ASSERT_TRUE(metadata);
  EXPECT_EQ(metadata->project, PROJECT);
  EXPECT_EQ(metadata->branch, BRANCH);
  EXPECT_EQ(metadata->commit_sha, "abc");
  cache->close_all();
  // The connection handed out earlier is closed by the cache, not by the test.
  EXPECT_TRUE(connection->is_closed());
}

}  // namespace
}  // namespace dravik::keeper
