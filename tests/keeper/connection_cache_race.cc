// Built with ThreadSanitizer (keeper_tsan_tests): threads miss on the same
// keys at once, evict each other's entries and keep using what they got.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "dravik/keeper/connection_cache.h"
#include "snapshot_store_fixture.h"

namespace dravik::keeper {
namespace {

TEST(ConnectionCacheRaceTest, ConcurrentMissesAndEvictionsStaySafe) {
  testing::SnapshotStore store("race");
  const std::vector<std::string> repos = {"a", "b", "c"};
  for (const auto& repo : repos) store.publish(repo, "index-" + repo + ".db");
  // A capacity of 2 with three repositories forces evictions while threads still use the
  // connections they got.
  IndexConnectionCache cache(store.root(), 2);

  std::atomic<int> queries = 0;
  std::atomic<int> closed = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        // (t + i) % 3 spreads the threads over the repositories, so several threads miss on the
        // same key at once.
        const auto& repo = repos[(t + i) % repos.size()];
        auto connection = cache.get_connection("p", repo, "b").first;
        // A connection closed by another thread's eviction or close_all throws "database is
        // closed". Either outcome counts.
        try {
          EXPECT_EQ(testing::stored_name(*connection), "index-" + repo + ".db");
          ++queries;
        } catch (const sqlite::DatabaseError& e) {
          EXPECT_STREQ(e.what(), "database is closed");
          ++closed;
        }
        // Every 16th iteration, each thread closes all entries under the other threads.
        if (i % 16 == 15) cache.close_all();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Each of the 320 lookups must end in exactly one of the two outcomes.
  EXPECT_EQ(queries + closed, 8 * 40);
  EXPECT_GT(queries, 0);
}

}  // namespace
}  // namespace dravik::keeper
