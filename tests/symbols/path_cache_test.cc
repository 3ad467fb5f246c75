#include "dravik/symbols/path_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace dravik::symbols {
namespace {

TEST(PathCache, KeepsTheMostRecentlyUsedEntries) {
  PathCache<int> cache(3);
  int builds = 0;
  auto get = [&](const std::string& path) {
    return *cache.get_or_build(path, [&] { return ++builds; });
  };
  EXPECT_EQ(get("a"), 1);
  EXPECT_EQ(get("b"), 2);
  EXPECT_EQ(get("c"), 3);
  EXPECT_EQ(get("a"), 1);  // hit: a becomes the most recent
  EXPECT_EQ(get("d"), 4);  // evicts b, the least recent now
  EXPECT_TRUE(cache.contains("a"));
  EXPECT_FALSE(cache.contains("b"));
  EXPECT_EQ(get("b"), 5);  // rebuilt after eviction
  EXPECT_EQ(cache.size(), 3u);
}

TEST(PathCache, NeverCachesTheEmptyPathOrAFailedBuild) {
  PathCache<int> cache(2);
  int builds = 0;
  auto first = cache.get_or_build("", [&] { return ++builds; });
  auto second = cache.get_or_build("", [&] { return ++builds; });
  EXPECT_NE(first, second);
  EXPECT_EQ(cache.size(), 0u);

  EXPECT_THROW(cache.get_or_build("x", []() -> int { throw std::runtime_error("no table"); }),
               std::runtime_error);
  EXPECT_FALSE(cache.contains("x"));
  EXPECT_EQ(*cache.get_or_build("x", [] { return 7; }), 7);
}

TEST(PathCache, EvictedValueStaysValidForItsHolder) {
  PathCache<std::vector<int>> cache(1);
  std::shared_ptr<const std::vector<int>> held =
      cache.get_or_build("a", [] { return std::vector<int>(1000, 42); });
  cache.get_or_build("b", [] { return std::vector<int>{}; });
  EXPECT_FALSE(cache.contains("a"));
  EXPECT_EQ(held->at(999), 42);
}

TEST(PathCache, ConcurrentCallersAlwaysGetCompleteValues) {
  PathCache<std::vector<int>> cache(4);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        int key = (i * 7 + t) % 9;
        auto value =
            cache.get_or_build(std::to_string(key), [&] { return std::vector<int>(50, key); });
        if (value->size() != 50 || value->front() != key || value->back() != key) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(cache.size(), 4u);
}

}  // namespace
}  // namespace dravik::symbols
