#include "dravik/symbols/path_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "scratch.h"

namespace dravik::symbols {
namespace {

namespace fs = std::filesystem;

TEST(PathCache, KeepsTheMostRecentlyUsedEntries) {
  testkit::ScratchDir dir;
  PathCache<int> cache(3);
  int builds = 0;
  auto get = [&](const std::string& name) {
    testkit::write_file(dir / name, "");
    return *cache.get_or_build((dir / name).string(), [&] { return ++builds; });
  };
  EXPECT_EQ(get("a"), 1);
  EXPECT_EQ(get("b"), 2);
  EXPECT_EQ(get("c"), 3);
  EXPECT_EQ(get("a"), 1);  // hit: a becomes the most recent
  EXPECT_EQ(get("d"), 4);  // evicts b, the least recent now
  EXPECT_TRUE(cache.contains((dir / "a").string()));
  EXPECT_FALSE(cache.contains((dir / "b").string()));
  EXPECT_EQ(get("b"), 5);  // rebuilt after eviction
  EXPECT_EQ(cache.size(), 3u);
}

// A snapshot superseded by a newer one is deleted: what was built of it
// goes when the next value is stored, not when the cache is full.
TEST(PathCache, ValuesOfFilesThatAreGoneGoWhenAnotherIsStored) {
  testkit::ScratchDir dir;
  PathCache<int> cache(64);
  for (int generation = 0; generation < 10; ++generation) {
    const fs::path snapshot = dir / ("index-" + std::to_string(generation) + ".db");
    testkit::write_file(snapshot, "");
    fs::remove(dir / ("index-" + std::to_string(generation - 1) + ".db"));
    EXPECT_EQ(*cache.get_or_build(snapshot.string(), [&] { return generation; }), generation);
  }
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_TRUE(cache.contains((dir / "index-9.db").string()));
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

// A value built ahead of its first caller (a snapshot prepared as it goes
// live) is built once: a caller that misses meanwhile waits for that build,
// or, when it fails, builds its own.
TEST(PathCache, ACallerThatMissesDuringABuildWaitsForIt) {
  for (const bool build_fails : {false, true}) {
    SCOPED_TRACE(build_fails ? "the build fails" : "the build succeeds");
    PathCache<int> cache(2);
    std::atomic<int> builds{0};
    std::promise<void> started, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> released_once{false};
    auto let_go = [&] {
      if (!released_once.exchange(true)) release.set_value();
    };
    std::thread ahead([&] {
      try {
        cache.get_or_build("db", [&]() -> int {
          ++builds;
          started.set_value();
          released.wait();
          if (build_fails) throw std::runtime_error("no table");
          return 1;
        });
      } catch (const std::runtime_error&) {
      }
    });
    started.get_future().wait();
    std::shared_ptr<const int> got;
    std::thread caller([&] {
      got = cache.get_or_build("db", [&] {
        ++builds;
        let_go();  // a second build running beside the first one
        return 2;
      });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // lets the caller miss first
    let_go();
    ahead.join();
    caller.join();
    EXPECT_EQ(*got, build_fails ? 2 : 1);
    EXPECT_EQ(builds, build_fails ? 2 : 1);
  }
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
