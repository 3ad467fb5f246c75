/*
 * Tests the bounded cache of read-only connections to published index snapshots. A hit returns the
 * same connection without checking the database file, but it rereads the metadata file each time.
 * A moved pointer, or a lookup that finds nothing published, retires the cached connection:
 * holders keep using it, and it closes when the last one lets go. close_all and
 * least-recently-used eviction close connections at once, even ones still held. Failed lookups
 * cache nothing, the read-only open works under a root containing URI characters, and a bound
 * below one is refused.
 */
#include "dravik/keeper/connection_cache.h"

#include <gtest/gtest.h>

#include <fstream>

#include "dravik/keeper/snapshot_pointer.h"
#include "expect_error.h"
#include "snapshot_store_fixture.h"

namespace dravik::keeper {
namespace {

using testing::SnapshotStore;
using testing::stored_name;

// Each test uses its own name for its store, so stores do not collide.
std::string test_name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

// A closed connection reports is_closed, and any query on it throws "database is closed".
void expect_closed(SnapshotConnection& connection) {
  EXPECT_TRUE(connection.is_closed());
  EXPECT_EQ(testkit::error_message<sqlite::DatabaseError>([&] { stored_name(connection); }),
            "database is closed");
}

TEST(ConnectionCacheTest, UnchangedPointerReusesTheConnectionAndRereadsMetadata) {
  SnapshotStore store(test_name());
  store.publish("r", "index-a-1.db");
  // The metadata file shares the database's stem, index-a-1.
  std::ofstream(store.dir("r") / "index-a-1.metadata.json") << R"({"generation": "1"})";
  IndexConnectionCache cache(store.root(), 4);

  auto [first, first_meta] = cache.get_connection("p", "r", "b");
  ASSERT_TRUE(first_meta);
  EXPECT_EQ(first_meta->generation, "1");
  std::ofstream(store.dir("r") / "index-a-1.metadata.json") << R"({"generation": "2"})";
  auto [second, second_meta] = cache.get_connection("p", "r", "b");
  // With the pointer unchanged, the very same connection returns, yet the metadata reflects the
  // rewrite.
  EXPECT_EQ(first, second);
  EXPECT_EQ(second_meta->generation, "2");

  std::filesystem::remove(store.dir("r") / "index-a-1.metadata.json");
  std::filesystem::remove(store.dir("r") / "index-a-1.db");  // a hit does not look at the file
  auto [third, third_meta] = cache.get_connection("p", "r", "b");
  EXPECT_EQ(third, first);
  // A missing metadata file gives no metadata rather than an error.
  EXPECT_EQ(third_meta, std::nullopt);
  EXPECT_EQ(stored_name(*third), "index-a-1.db");
}

// How many descriptors of this process have `file` open, also once it is
// deleted.
int descriptors_of(const std::filesystem::path& file) {
  int count = 0;
  // Each entry is a symlink to an open file, and a deleted file's target gains " (deleted)".
  // Errors are ignored, so an unreadable entry gives an empty target and is not counted.
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code gone;
    const std::string target = std::filesystem::read_symlink(fd.path(), gone).string();
    if (target == file.string() || target == file.string() + " (deleted)") ++count;
  }
  return count;
}

// A flip of the pointer retires the connection to the superseded version:
// calls holding it go on using it, and its file is closed once they let go
// (publication deletes it meanwhile). A lookup that finds nothing published
// retires the live one the same way.
TEST(ConnectionCacheTest, PointerFlipRetiresTheOldVersionOnceItsHoldersLetGo) {
  SnapshotStore store(test_name());
  store.publish("r", "index-a-1.db");
  IndexConnectionCache cache(store.root(), 4);
  auto old_connection = cache.get_connection("p", "r", "b").first;
  const std::filesystem::path old_file = store.dir("r") / "index-a-1.db";
  // One descriptor, held by the cache's connection.
  EXPECT_EQ(descriptors_of(old_file), 1);

  store.publish("r", "index-b-2.db");
  auto new_connection = cache.get_connection("p", "r", "b").first;
  EXPECT_NE(new_connection, old_connection);
  EXPECT_EQ(stored_name(*new_connection), "index-b-2.db");
  std::filesystem::remove(old_file);
  // The retired connection still answers from the deleted file through its open descriptor.
  EXPECT_EQ(stored_name(*old_connection), "index-a-1.db");
  EXPECT_EQ(descriptors_of(old_file), 1);
  old_connection.reset();
  // Dropping the last holder closes the file.
  EXPECT_EQ(descriptors_of(old_file), 0);

  // Nothing published any more (the repository forgotten).
  const std::filesystem::path new_file = store.dir("r") / "index-b-2.db";
  new_connection.reset();
  // Only the cache's own entry still keeps the file open.
  EXPECT_EQ(descriptors_of(new_file), 1);  // the cache's own
  std::filesystem::remove_all(store.dir("r"));
  EXPECT_THROW(cache.get_connection("p", "r", "b"), IndexNotFoundError);
  // The failed lookup retired the entry, and with no holder left, its file was closed.
  EXPECT_EQ(descriptors_of(new_file), 0);

  store.publish("r", "index-c-3.db");
  auto live = cache.get_connection("p", "r", "b").first;
  cache.close_all();
  // close_all closes even a connection a caller still holds, unlike retirement.
  expect_closed(*live);
  // After close_all, the next lookup opens a fresh connection.
  EXPECT_EQ(stored_name(*cache.get_connection("p", "r", "b").first), "index-c-3.db");
}

TEST(ConnectionCacheTest, LeastRecentlyUsedEntryIsEvictedAndClosed) {
  SnapshotStore store(test_name());
  for (std::string repo : {"a", "b", "c"}) store.publish(repo, "index-" + repo + ".db");
  IndexConnectionCache cache(store.root(), 2);

  auto a = cache.get_connection("p", "a", "b").first;
  auto b = cache.get_connection("p", "b", "b").first;
  EXPECT_EQ(cache.get_connection("p", "a", "b").first, a);
  // a was just used, so b is the least recently used entry and this third key evicts it.
  auto c = cache.get_connection("p", "c", "b").first;

  // Eviction closes b at once, although the test still holds it.
  expect_closed(*b);
  EXPECT_EQ(stored_name(*a), "index-a.db");
  EXPECT_EQ(stored_name(*c), "index-c.db");
  EXPECT_EQ(cache.get_connection("p", "a", "b").first, a);
  EXPECT_EQ(cache.get_connection("p", "c", "b").first, c);
  // b comes back as a new connection.
  EXPECT_NE(cache.get_connection("p", "b", "b").first, b);
}

TEST(ConnectionCacheTest, FailedLookupsCacheNothing) {
  SnapshotStore store(test_name());
  IndexConnectionCache cache(store.root(), 1);
  EXPECT_THROW(cache.get_connection("p", "r", "b"), IndexNotFoundError);

  // A pointer to a file that does not exist yet fails with a message naming the expected path.
  // Nothing is cached, so the lookup succeeds once the database appears.
  store.point("r", "index-late.db");
  EXPECT_EQ(
      testkit::error_message<IndexNotFoundError>([&] { cache.get_connection("p", "r", "b"); }),
      "pointer for p/r@b references missing file " + (store.dir("r") / "index-late.db").string());
  store.publish_database("r", "index-late.db");
  EXPECT_EQ(stored_name(*cache.get_connection("p", "r", "b").first), "index-late.db");
}

TEST(ConnectionCacheTest, ReadOnlyOpenSurvivesUriCharactersInTheRoot) {
  // The store name holds characters with meaning in an sqlite file URI, including a mode
  // parameter; the open must treat them as part of the path.
  SnapshotStore store(test_name() + "?mode=rw#x%41");
  store.publish("r", "index-a.db");
  IndexConnectionCache cache(store.root(), 2);
  auto connection = cache.get_connection("p", "r", "b").first;
  EXPECT_EQ(stored_name(*connection), "index-a.db");
  // The write is refused, so the connection really is read-only.
  EXPECT_THROW(connection->use([](sqlite::Database& db) { db.exec("INSERT INTO t VALUES ('x')"); }),
               sqlite::DatabaseError);
}

TEST(ConnectionCacheTest, BoundBelowOneIsRefused) {
  // Zero and negative bounds both throw ValueError at construction.
  EXPECT_THROW(IndexConnectionCache("/nowhere", 0), ValueError);
  EXPECT_THROW(IndexConnectionCache("/nowhere", -3), ValueError);
}

}  // namespace
}  // namespace dravik::keeper
