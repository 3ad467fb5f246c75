#include "dravik/server/snapshot_preparer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "scratch.h"

namespace dravik::server {
namespace {

namespace fs = std::filesystem;

// Publishes a pointer as a publication does: written aside, renamed over.
void publish(const fs::path& dir, const std::string& name) {
  testkit::write_file(dir / "current.tmp", name + "\n");
  fs::rename(dir / "current.tmp", dir / "current");
}

// Each repository followed is prepared when its pointer changes, and only
// then: other files of its directory and repositories not followed prepare
// nothing.
TEST(SnapshotPreparer, PreparesTheRepositoryWhosePointerChanged) {
  testkit::ScratchDir scratch;
  for (const char* slug : {"app", "lib", "other"}) fs::create_directories(scratch.path() / slug);
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> prepared;
  SnapshotPreparer preparer([&](const std::string& slug) {
    std::lock_guard lock(mutex);
    prepared.push_back(slug);
    changed.notify_all();
  });
  auto wait_for = [&](std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(60), [&] { return prepared.size() >= count; });
    return prepared;
  };
  preparer.follow("app", scratch.path() / "app");
  preparer.follow("lib", scratch.path() / "lib");
  preparer.follow("app", scratch.path() / "app");  // once is enough

  publish(scratch.path() / "other", "index-1.db");
  testkit::write_file(scratch.path() / "app" / "index-2.metadata.json", "{}");
  publish(scratch.path() / "app", "index-2.db");
  EXPECT_EQ(wait_for(1), std::vector<std::string>{"app"});
  publish(scratch.path() / "lib", "index-3.db");
  EXPECT_EQ(wait_for(2), (std::vector<std::string>{"app", "lib"}));
}

}  // namespace
}  // namespace dravik::server
