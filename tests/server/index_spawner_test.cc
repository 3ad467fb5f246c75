// The spawner of detached index runs, with a stand-in for the dravik
// program that reports how it was started into the index log and waits to
// be released.
#include "dravik/server/index_spawner.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <future>
#include <thread>
#include <vector>

#include "dravik/config/config.h"
#include "dravik/jobs/build_lock.h"
#include "dravik/jobs/run_logs.h"
#include "dravik/registry/registry.h"
#include "scoped_env.h"
#include "scratch.h"

namespace dravik::server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Prints its arguments (one per line), its session and process ids, whether
// a launch record existed when it started and how many bytes its standard
// input held; then waits for $FAKE_DIR/release (or for the test's folder to
// go) and exits with the code in $FAKE_DIR/exit (0 without one).
constexpr const char* kFakeDravik = R"sh(for a in "$@"; do echo "arg=$a"; done
echo "sid=$(cut -d' ' -f6 /proc/$$/stat) pid=$$"
ls "$DRAVIK_HOME"/jobs/*.launch.json >/dev/null 2>&1 && echo "record=yes"
echo "stdin=$(wc -c)"
while [ ! -e "$FAKE_DIR/release" ] && [ -d "$FAKE_DIR" ]; do sleep 0.02; done
exit "$(cat "$FAKE_DIR/exit" 2>/dev/null || echo 0)"
)sh";

class IndexSpawnerTest : public ::testing::Test {
 protected:
  IndexSpawnerTest() : fake_dir_("FAKE_DIR", (dir_ / "fake").string()) {
    testkit::write_program(dir_ / "fake", "dravik", kFakeDravik);
    testkit::make_git_repo(dir_ / "-tree", {{"a.py", "x = 1\n"}});
  }
  ~IndexSpawnerTest() override { release(); }

  fs::path root() const { return dir_ / "data"; }
  void release() { testkit::write_file(dir_ / "fake/release", ""); }

  // Waits until `pid` is gone: exited and reaped (a zombie still exists).
  static bool reaped(pid_t pid) {
    for (auto until = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(10ms)) {
      if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    }
    return false;
  }

  testkit::ScratchDir dir_;
  testkit::ScopedEnv fake_dir_;
  IndexSpawner spawner_{root(), dir_ / "fake/dravik"};
};

TEST_F(IndexSpawnerTest, RefusesAnEmptyPathNoWorkTreeAndAConflictingSlug) {
  fs::create_directories(dir_ / "plain");
  testkit::make_git_repo(dir_ / "elsewhere/-tree");
  registry::Registry(config::registry_db(root()))
      .upsert("tree", (dir_ / "-tree").string(), "python", "abc", registry::RunStatus::indexed);
  struct Case {
    std::string path;
    std::string error_start;
  } cases[] = {
      {"", "path must not be empty"},
      {(dir_ / "plain").string(), (dir_ / "plain").string() + " is not a git repository ("},
      {(dir_ / "missing").string(), (dir_ / "missing").string() + " does not exist"},
      {(dir_ / "elsewhere/-tree").string(), "slug 'tree' is already bound to "},
  };
  for (const Case& c : cases) {
    Json payload = spawner_.spawn_index(c.path, false, std::nullopt);
    ASSERT_EQ(payload.size(), 1u) << payload;
    EXPECT_TRUE(payload["error"].get<std::string>().starts_with(c.error_start)) << payload;
  }
  EXPECT_FALSE(fs::exists(config::jobs_dir(root())));
}

TEST_F(IndexSpawnerTest, StartsOneDetachedRunAndReapsIt) {
  const fs::path tree = fs::canonical(dir_ / "-tree");
  const fs::path log = config::index_log("tree", root());
  testkit::write_file(log, "earlier\n");

  Json started = spawner_.spawn_index((dir_ / "x/../-tree").string(), true, false);
  ASSERT_FALSE(started.contains("error")) << started;
  EXPECT_EQ(started["slug"], "tree");
  EXPECT_EQ(started["path"], tree.string());
  EXPECT_EQ(started["alreadyRunning"], false);
  EXPECT_EQ(started["log"], log.string());
  const pid_t pid = started["pid"].get<pid_t>();

  Json again = spawner_.spawn_index(tree.string(), false, std::nullopt);
  EXPECT_EQ(again, (Json{{"slug", "tree"},
                         {"path", tree.string()},
                         {"alreadyRunning", true},
                         {"state", "starting"},
                         {"pid", pid},
                         {"log", log.string()}}));

  release();
  ASSERT_TRUE(reaped(pid));
  // Each run writes a log of its own; the one before is kept.
  EXPECT_EQ(testkit::read_file(jobs::run_log("tree", 1, root())), "earlier\n");
  const std::string expected_start =
      "arg=index\narg=--slug=tree\narg=--semantic\n"
      "arg=--no-scip\narg=--\narg=" +
      tree.string() + "\nsid=" + std::to_string(pid) + " pid=" + std::to_string(pid) +
      "\nrecord=yes\nstdin=0\n";
  EXPECT_EQ(testkit::read_file(log), expected_start);

  // The first child is gone without taking the lock: a new run may start.
  // Left to a repository not registered yet, it starts without the semantic
  // stage.
  Json next = spawner_.spawn_index(tree.string(), std::nullopt, std::nullopt);
  ASSERT_EQ(next["alreadyRunning"], false) << next;
  ASSERT_TRUE(reaped(next["pid"].get<pid_t>()));
  EXPECT_EQ(testkit::read_file(jobs::run_log("tree", 1, root())), expected_start);
  EXPECT_EQ(testkit::read_file(jobs::run_log("tree", 2, root())), "earlier\n");
  const std::string second = testkit::read_file(log);
  EXPECT_TRUE(second.starts_with(
      "arg=index\narg=--slug=tree\narg=--no-semantic\narg=--\narg=" + tree.string() + "\n"))
      << second;

  // A registered repository keeps its own choice.
  registry::Registry(config::registry_db(root()))
      .upsert("tree", tree.string(), "python", std::nullopt, registry::RunStatus::indexed);
  Json third = spawner_.spawn_index(tree.string(), std::nullopt, std::nullopt);
  ASSERT_TRUE(reaped(third["pid"].get<pid_t>()));
  EXPECT_TRUE(testkit::read_file(log).starts_with(
      "arg=index\narg=--slug=tree\narg=--\narg=" + tree.string() + "\n"))
      << testkit::read_file(log);
}

TEST_F(IndexSpawnerTest, ARunHoldingTheBuildLockIsAlreadyRunning) {
  jobs::BuildLock lock = jobs::build_lock("tree", root());
  Json payload = spawner_.spawn_index((dir_ / "-tree").string(), false, std::nullopt);
  EXPECT_EQ(payload["alreadyRunning"], true);
  EXPECT_EQ(payload["state"], "running");
  EXPECT_EQ(payload["pid"], ::getpid());
  EXPECT_FALSE(fs::exists(config::index_launchfile("tree", root())));
}

TEST_F(IndexSpawnerTest, OfConcurrentRequestsOneStartsARun) {
  std::vector<std::future<Json>> requests;
  for (int i = 0; i < 8; ++i) {
    requests.push_back(std::async(std::launch::async, [&] {
      return spawner_.spawn_index((dir_ / "-tree").string(), false, std::nullopt);
    }));
  }
  int started = 0;
  for (auto& request : requests) {
    Json payload = request.get();
    ASSERT_TRUE(payload.contains("alreadyRunning")) << payload;
    started += payload["alreadyRunning"] == false;
  }
  EXPECT_EQ(started, 1);
}

TEST_F(IndexSpawnerTest, AChildThatEndsBeforeTakingTheLockFailedAtStartup) {
  testkit::write_file(dir_ / "fake/exit", "3\n");
  release();
  Json started = spawner_.spawn_index((dir_ / "-tree").string(), false, std::nullopt);
  const pid_t pid = started["pid"].get<pid_t>();
  ASSERT_TRUE(reaped(pid));
  registry::RegisteredRepo row{.slug = "tree"};
  row.last_indexed = *clock::parse_iso("2020-01-01T00:00:00+00:00");
  EXPECT_EQ(
      spawner_.job_state(row, false),
      (jobs::JobState{"failed-at-startup", pid, 3, config::index_log("tree", root()).string()}));
}

}  // namespace
}  // namespace dravik::server
