// The inotify observer on real directory trees in a scratch directory.
#include "dravik/watch/observer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using dravik::testkit::ScratchDir;
using dravik::testkit::write_file;
using dravik::watch::EventHandler;
using dravik::watch::FileEvent;
using dravik::watch::Observer;
using Kind = FileEvent::Kind;
using namespace std::chrono_literals;

// Records events under a mutex and wakes waiters, so tests wait on the observer's delivering
// thread instead of sleeping for fixed times.
class Recorder : public EventHandler {
 public:
  void on_any_event(const FileEvent& event) override {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    changed_.notify_all();
  }

  // Waits up to 3 s for an event that `match` accepts.
  bool wait_for(const std::function<bool(const FileEvent&)>& match) {
    std::unique_lock lock(mutex_);
    // The predicate scans the whole history on every wakeup, so an event delivered before the wait
    // began still counts. The call gives false after 3 s.
    return changed_.wait_for(lock, 3s, [&] {
      for (const auto& e : events_) {
        if (match(e)) return true;
      }
      return false;
    });
  }
  bool wait_for(Kind kind, const fs::path& path, bool is_directory = false) {
    return wait_for([&](const FileEvent& e) {
      // dest_path is not compared, so moved events need the predicate overload.
      return e.kind == kind && e.src_path == path && e.is_directory == is_directory;
    });
  }
  // Some event so far has a path of that file name.
  bool saw_name(const std::string& name) {
    std::lock_guard lock(mutex_);
    for (const auto& e : events_) {
      // Looks at the destination too, so a move that renames a file to that name is seen.
      if (e.src_path.filename() == name || (e.dest_path && e.dest_path->filename() == name)) {
        return true;
      }
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<FileEvent> events_;
};

class ObserverTest : public ::testing::Test {
 protected:
  // The recursive schedule must come before start().
  void SetUp() override {
    fs::create_directories(root_);
    observer_.schedule(recorder_, root_, true);
    observer_.start();
  }
  // Everything the observer saw before a write to a fresh sentinel file has
  // been delivered once that write is.
  void sync() {
    // A new name for each call means a created event from an earlier sync cannot satisfy this one.
    // This relies on events arriving in order.
    const fs::path sentinel = root_ / ("sentinel" + std::to_string(++sentinels_));
    write_file(sentinel, "");
    ASSERT_TRUE(recorder_->wait_for(Kind::created, sentinel));
  }

  ScratchDir dir_;
  // root_ is a subdirectory so that siblings under dir_ lie outside the watched tree. It is
  // declared after dir_ so that dir_ is built first.
  const fs::path root_ = dir_ / "tree";
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  Observer observer_;
  int sentinels_ = 0;
};

TEST_F(ObserverTest, FileChangesInNewNestedDirectories) {
  fs::create_directories(root_ / "a/b/c");
  write_file(root_ / "a/b/c/f.txt", "one");
  // Each nested directory level gets its own created event, because the observer must watch each
  // new directory before writes inside it are seen.
  EXPECT_TRUE(recorder_->wait_for(Kind::created, root_ / "a", true));
  EXPECT_TRUE(recorder_->wait_for(Kind::created, root_ / "a/b/c", true));
  EXPECT_TRUE(recorder_->wait_for(Kind::created, root_ / "a/b/c/f.txt"));

  write_file(root_ / "a/b/c/f.txt", "two");
  EXPECT_TRUE(recorder_->wait_for(Kind::modified, root_ / "a/b/c/f.txt"));

  // A rename inside the tree arrives as one moved event carrying both paths, not as a delete plus
  // a create.
  fs::rename(root_ / "a/b/c/f.txt", root_ / "a/b/g.txt");
  EXPECT_TRUE(recorder_->wait_for([&](const FileEvent& e) {
    return e.kind == Kind::moved && !e.is_directory && e.src_path == root_ / "a/b/c/f.txt" &&
           e.dest_path == root_ / "a/b/g.txt";
  }));

  fs::remove(root_ / "a/b/g.txt");
  EXPECT_TRUE(recorder_->wait_for(Kind::deleted, root_ / "a/b/g.txt"));

  // Watches below a renamed directory report the new paths.
  fs::rename(root_ / "a/b", root_ / "a/z");
  EXPECT_TRUE(recorder_->wait_for([&](const FileEvent& e) {
    return e.kind == Kind::moved && e.is_directory && e.dest_path == root_ / "a/z";
  }));
  write_file(root_ / "a/z/c/h.txt", "x");
  EXPECT_TRUE(recorder_->wait_for(Kind::created, root_ / "a/z/c/h.txt"));
}

TEST_F(ObserverTest, TreesMovedInAreWalkedAndTreesMovedOutAreDropped) {
  // Filled before it enters the watched tree, so only a walk can see it.
  const fs::path outside = dir_ / "outside";
  write_file(outside / "pkg/deep/m.py", "x = 1\n");
  // Content that already existed when it was moved in is reported as created, down to the deepest
  // file.
  fs::rename(outside, root_ / "in");
  EXPECT_TRUE(recorder_->wait_for(Kind::created, root_ / "in", true));
  EXPECT_TRUE(recorder_->wait_for(Kind::created, root_ / "in/pkg/deep", true));
  EXPECT_TRUE(recorder_->wait_for(Kind::created, root_ / "in/pkg/deep/m.py"));
  write_file(root_ / "in/pkg/deep/n.py", "");
  EXPECT_TRUE(recorder_->wait_for(Kind::created, root_ / "in/pkg/deep/n.py"));

  // Moving a tree out is reported as a deleted directory, and its watches must go. The sync()
  // means any event about later.py would already have been delivered.
  fs::rename(root_ / "in", dir_ / "gone");
  EXPECT_TRUE(recorder_->wait_for(Kind::deleted, root_ / "in", true));
  write_file(dir_ / "gone/pkg/deep/later.py", "");
  sync();
  EXPECT_FALSE(recorder_->saw_name("later.py"));
}

TEST(ObserverLifecycleTest, NonRecursiveScheduleStopAndDescriptors) {
  ScratchDir dir;
  fs::create_directories(dir / "sub");
  auto recorder = std::make_shared<Recorder>();
  Observer observer;
  observer.schedule(recorder, dir.path(), false);
  // Scheduling a missing path throws OsError, and the earlier schedule still works afterwards.
  EXPECT_THROW(observer.schedule(recorder, dir / "missing", true), dravik::OsError);
  observer.start();
  write_file(dir / "sub/deep.txt", "");
  write_file(dir / "top.txt", "");
  EXPECT_TRUE(recorder->wait_for(Kind::created, dir / "top.txt"));
  EXPECT_FALSE(recorder->saw_name("deep.txt"));

  // Finds the observer's inotify and eventfd descriptors among the process's open files and
  // requires close-on-exec on each, so child processes do not inherit them.
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    std::string target = fs::read_symlink(e.path(), ec).string();
    if (target == "anon_inode:inotify" || target == "anon_inode:[eventfd]") {
      int fd = std::stoi(e.path().filename().string());
      EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << target;
    }
  }

  // stop() wakes the thread, which otherwise waits for events forever.
  auto joined = std::async(std::launch::async, [&] {
    observer.stop();
    observer.join();
  });
  EXPECT_EQ(joined.wait_for(2s), std::future_status::ready);
}

}  // namespace
