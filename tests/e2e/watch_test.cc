// The watch command end to end: a real `dravik watch` child re-indexes a
// repository after a change and ends cleanly on SIGINT and SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "dravik/base/process.h"
#include "dravik/base/text.h"
#include "dravik/jobs/build_lock.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using dravik::testkit::read_file;
using dravik::testkit::ScratchDir;
using dravik::testkit::write_file;
using namespace std::chrono_literals;

size_t count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

class WatchTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (child_ && !child_->poll()) {
      child_->send_signal(SIGKILL);
      child_->wait();
    }
  }
  dravik::process::EnvOverlay env() {
    dravik::process::EnvOverlay overlay = extra_env_;
    overlay.emplace("DRAVIK_HOME", data_.string());
    overlay.emplace("DRAVIK_FALLBACK_SEARCH_ONLY", std::nullopt);
    return overlay;
  }
  // Starts `dravik watch <args>` with its output going to files.
  void start(std::vector<std::string> args) {
    args.insert(args.begin(), {DRAVIK_BIN, "watch"});
    int out = ::open((dir_ / "watch.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int err = ::open((dir_ / "watch.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    dravik::process::SpawnOptions options;
    options.env = env();
    options.stdout_fd = out;
    options.stderr_fd = err;
    child_.emplace(dravik::process::spawn(args, options));
    ::close(out);
    ::close(err);
  }
  // Indexes `repo` as a watch would, before a watch starts.
  void index_first(const fs::path& repo) {
    dravik::process::RunOptions options;
    options.env = env();
    auto indexed = dravik::process::run(
        {DRAVIK_BIN, "index", repo.string(), "--no-scip", "--no-semantic"}, options);
    ASSERT_EQ(indexed.exit_code, 0) << indexed.stderr_data;
  }
  // The commit of the live snapshot of `slug`, from its pointer.
  std::string live_commit(const std::string& slug) {
    const std::string name =
        dravik::text::strip(read_file(data_ / "scip/local" / slug / "main/current"));
    return name.substr(std::string("index-").size(), 40);
  }
  std::string out() { return read_file(dir_ / "watch.out"); }
  std::string err() { return read_file(dir_ / "watch.err"); }
  // Standard error without the runs' "summary: " lines.
  std::string warnings() {
    std::string kept;
    for (const std::string& line : dravik::text::splitlines(err())) {
      if (!line.starts_with("summary: ")) kept += line + "\n";
    }
    return kept;
  }
  // Waits up to `limit` for `done`; its last answer.
  static bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    for (auto end = std::chrono::steady_clock::now() + limit;
         std::chrono::steady_clock::now() < end;) {
      if (done()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return done();
  }
  bool printed(const std::string& line, std::chrono::milliseconds limit = 5s) {
    return wait_until([&] { return out().find(line) != std::string::npos; }, limit);
  }
  // Stops the child with `signal` and returns its exit code.
  std::optional<int> stop(int signal) {
    child_->send_signal(signal);
    return child_->wait(5s);
  }

  ScratchDir dir_;
  fs::path data_ = dir_ / "data";
  dravik::process::EnvOverlay extra_env_;
  std::optional<dravik::process::Child> child_;
};

// Each run is one line: its notes and the rest of its summary are left to
// `dravik status`, and a summary line that warns (a file that parses only
// partly) is said once, not again after each run that still finds it.
TEST_F(WatchTest, AChangeIsIndexedOnceEachRunIsOneLineAndCtrlCEndsTheWatch) {
  const fs::path repo = dir_ / "repo";
  dravik::testkit::make_git_repo(repo, {{"app/main.py", "def main():\n    return 1\n"}});
  index_first(repo);
  start({repo.string(), "--debounce", "0.3", "--no-scip", "--no-semantic"});
  const std::string banner = "[watch] watching " + fs::canonical(repo).string() +
                             " (slug=repo, debounce=0.3s) — Ctrl+C to stop\n";
  ASSERT_TRUE(printed(banner)) << out() << err();

  // An index at HEAD of an unedited tree is not built again until
  // something changes.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(out(), banner);

  write_file(repo / "app/main.py", "def main():\n    return 2\n");
  ASSERT_TRUE(printed(" repo reindexed at ", 10s)) << out() << err();
  EXPECT_TRUE(fs::exists(dir_ / "data/scip/local/repo/main/current"));
  EXPECT_EQ(err(), "");

  // The run's own writes (.git/config), an empty directory and an editor
  // swap file start no further run.
  fs::create_directories(repo / "empty");
  write_file(repo / "app/.main.py.swp", "swap");
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(count(out(), " repo reindexed at "), 1u) << out();
  const std::vector<std::string> lines = dravik::text::splitlines(out());
  ASSERT_EQ(lines.size(), 2u) << out();
  EXPECT_TRUE(lines[1].starts_with("[watch] ")) << lines[1];
  EXPECT_NE(lines[1].find(" repo reindexed at " + live_commit("repo").substr(0, 12) + " in "),
            std::string::npos)
      << lines[1];

  // Nine more runs, two of them committing: each run is its outcome line
  // (two quick runs of one commit may read alike to the second), and a
  // report is said again only when what it says changed.
  for (int run = 2; run <= 10; ++run) {
    write_file(repo / "app/main.py", "def main():\n    return " + std::to_string(run % 2) + "\n");
    if (run == 5) write_file(repo / "app/broken.py", "def broken(:\n    return 1\n");
    if (run % 4 == 0) dravik::testkit::commit_all(repo);
    ASSERT_TRUE(wait_until([&] { return count(out(), " repo reindexed at ") == size_t(run); }, 15s))
        << out() << err();
  }
  EXPECT_EQ(dravik::text::splitlines(out()).size(), 11u) << out();
  const std::vector<std::string> reports = dravik::text::splitlines(err());
  ASSERT_EQ(reports.size(), 1u) << err();
  EXPECT_TRUE(reports[0].starts_with("summary: partial parses: 1 file — app/broken.py")) << err();

  EXPECT_EQ(stop(SIGINT), 0);
  EXPECT_NE(out().find("[watch] stopped — repo stays as last indexed (dravik status repo tells)\n"),
            std::string::npos)
      << out();
  EXPECT_EQ(warnings(), "");
}

// A repository without commits is watched for its first one: each run
// before it fails and the watch goes on.
TEST_F(WatchTest, AFailedRunKeepsWatchingAndSigtermEndsTheWatch) {
  const fs::path fresh = dir_ / "Fresh Repo";
  fs::create_directories(fresh);
  dravik::testkit::git(fresh, {"init", "-q"});
  start({fresh.string(), "--slug", "", "--debounce", "0.2", "--no-scip"});
  ASSERT_TRUE(printed("(slug=fresh-repo, debounce=0.2s)")) << out() << err();

  for (size_t run = 1; run <= 2; ++run) {
    write_file(fresh / ("f" + std::to_string(run) + ".py"), "x = 1\n");
    EXPECT_TRUE(wait_until([&] { return count(err(), " fresh-repo reindex failed: ") == run; }))
        << err();
  }
  EXPECT_NE(err().find("has no commits yet"), std::string::npos) << err();
  EXPECT_EQ(stop(SIGTERM), 0);
}

// The data root inside the watched tree starts no runs; a run refused by a
// held lock is tried again after each quiet period, and says so once; a
// watched directory that goes away ends the watch with 1.
TEST_F(WatchTest, HeldLocksRetryTheDataRootIsIgnoredAndAVanishedTreeEndsTheWatch) {
  const fs::path repo = dir_ / "repo";
  dravik::testkit::make_git_repo(repo, {{"main.py", "def main():\n    return 1\n"}});
  data_ = repo / ".dravik-data";
  index_first(repo);
  start({repo.string(), "--debounce", "0.3", "--no-scip", "--no-semantic"});
  ASSERT_TRUE(printed("(slug=repo, debounce=0.3s)")) << out() << err();
  {
    auto held = dravik::jobs::build_lock("repo", data_);
    write_file(repo / "main.py", "def main():\n    return 2\n");
    ASSERT_TRUE(wait_until([&] {
      return err().find("[watch] reindex waits: ") != std::string::npos;
    })) << out()
        << err();
    std::this_thread::sleep_for(1500ms);  // several quiet periods, several tries
  }
  ASSERT_TRUE(printed(" repo reindexed at ", 10s)) << out() << err();
  EXPECT_EQ(count(err(), "[watch] reindex waits: "), 1u) << err();
  // The run wrote under the data root, inside the tree: no further run.
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(count(out(), " repo reindexed at "), 1u) << out();

  fs::rename(repo, dir_ / "moved");
  ASSERT_TRUE(wait_until([&] { return child_->poll().has_value(); }, 5s)) << out() << err();
  EXPECT_EQ(child_->poll(), 1);
  EXPECT_NE(err().find("was deleted or renamed"), std::string::npos) << err();
}

// Ctrl-C while a run works stops the run (and its children) and ends the
// watch with 0, saying what stays live; the interrupted run is not recorded
// as a failure.
TEST_F(WatchTest, CtrlCDuringARunIsNoFailure) {
  const fs::path repo = dir_ / "repo";
  dravik::testkit::make_git_repo(repo, {{"main.py", "def main():\n    return 1\n"}});
  const fs::path started = dir_ / "zoekt-started";
  dravik::testkit::write_program(dir_ / "slow", "zoekt-git-index",
                                 "touch '" + started.string() + "'; sleep 30\n");
  extra_env_ = {{"PATH", (dir_ / "slow").string() + ":" + std::getenv("PATH")}};
  start({repo.string(), "--debounce", "0.2", "--no-scip", "--no-semantic"});
  ASSERT_TRUE(printed("(slug=repo, debounce=0.2s)")) << out() << err();
  write_file(repo / "main.py", "def main():\n    return 2\n");
  ASSERT_TRUE(wait_until([&] { return fs::exists(started); }, 10s)) << out() << err();
  EXPECT_EQ(stop(SIGINT), 0);
  EXPECT_EQ(err(),
            "note: interrupted — nothing was published; repo has no snapshot yet — dravik index " +
                repo.string() + " runs again\n");
  dravik::process::RunOptions options;
  options.env = env();
  auto status = dravik::process::run({DRAVIK_BIN, "status", "repo"}, options);
  EXPECT_EQ(status.stdout_data.find("status: failed"), std::string::npos) << status.stdout_data;
}

// A commit, a checkout or a reset moves HEAD without touching the work
// tree's files: each is indexed. Writes elsewhere in .git/ (another branch)
// are not. An index that lags behind the work tree when the watch starts,
// never built, at an older commit or older than an edit, is brought up to
// date at once; a watch started in a subdirectory watches the whole tree.
TEST_F(WatchTest, FollowsTheMovesOfHeadAndCatchesUpAtStart) {
  const fs::path repo = dir_ / "repo";
  dravik::testkit::make_git_repo(repo, {{"pkg/main.py", "def main():\n    return 1\n"}});
  auto head = [&] {
    return dravik::text::strip(dravik::testkit::git(repo, {"rev-parse", "HEAD"}));
  };
  auto runs = [&] { return count(out(), " repo reindexed at "); };

  start({(repo / "pkg").string(), "--debounce", "0.3", "--no-scip", "--no-semantic"});
  ASSERT_TRUE(printed(" repo reindexed at ", 15s)) << out() << err();
  EXPECT_NE(out().find("[watch] repo is not indexed yet, indexing it now ...\n"), std::string::npos)
      << out();
  EXPECT_EQ(err(), "");
  EXPECT_NE(out().find(" lies inside the work tree " + fs::canonical(repo).string() +
                       "; watching the whole work tree\n"),
            std::string::npos)
      << out();
  EXPECT_EQ(live_commit("repo"), head());

  const std::vector<std::vector<std::string>> moves = {
      {"commit", "-q", "--allow-empty", "-m", "nothing in the tree changes"},
      {"checkout", "-q", "-b", "topic"},
      {"commit", "-q", "--allow-empty", "-m", "on topic"},
      {"reset", "-q", "--soft", "HEAD~1"},
  };
  for (const auto& move : moves) {
    const size_t before = runs();
    dravik::testkit::git(repo, move);
    ASSERT_TRUE(
        wait_until([&] { return runs() == before + 1 && live_commit("repo") == head(); }, 15s))
        << move[0] << "\n"
        << out() << err();
  }
  const size_t before = runs();
  dravik::testkit::git(repo, {"branch", "elsewhere", "HEAD~1"});
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(runs(), before) << out();
  EXPECT_EQ(stop(SIGINT), 0);

  // Stale at start: HEAD moved while nobody watched.
  dravik::testkit::git(repo, {"commit", "-q", "--allow-empty", "-m", "unwatched"});
  start({repo.string(), "--debounce", "0.3", "--no-scip", "--no-semantic"});
  ASSERT_TRUE(printed(" repo reindexed at ", 15s)) << out() << err();
  EXPECT_NE(out().find("[watch] repo is indexed at "), std::string::npos) << out();
  EXPECT_EQ(live_commit("repo"), head());
  EXPECT_EQ(stop(SIGINT), 0);

  // Edited at start: a tracked file written after the last run.
  std::this_thread::sleep_for(20ms);
  write_file(repo / "pkg/main.py", "def main():\n    return 3\n");
  start({repo.string(), "--debounce", "0.3", "--no-scip", "--no-semantic"});
  ASSERT_TRUE(printed(" repo reindexed at ", 15s)) << out() << err();
  EXPECT_NE(out().find("[watch] repo has 1 tracked file edited since its last run, indexing it "
                       "now ...\n"),
            std::string::npos)
      << out();
  EXPECT_EQ(stop(SIGINT), 0);
  EXPECT_EQ(err(), "");
}

TEST_F(WatchTest, SetUpFailuresLinksAndTheDefaultQuietPeriod) {
  fs::create_directories(dir_ / "dots");
  dravik::testkit::git(dir_ / "dots", {"init", "-q"});
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {DRAVIK_BIN, "watch"});
    dravik::process::RunOptions options;
    options.env = env();
    return dravik::process::run(args, options);
  };
  auto refused = run({(dir_ / "dots").string(), "--slug", ".."});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.stdout_data, "");
  EXPECT_EQ(refused.stderr_data.rfind("error: ", 0), 0u) << refused.stderr_data;

  auto missing = run({(dir_ / "missing").string()});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.stderr_data.rfind("error: cannot watch ", 0), 0u) << missing.stderr_data;

  // A folder outside any git work tree is refused as `index` refuses it.
  fs::create_directories(dir_ / "plain");
  auto plain = run({(dir_ / "plain").string()});
  dravik::process::RunOptions options;
  options.env = env();
  auto plain_index =
      dravik::process::run({DRAVIK_BIN, "index", (dir_ / "plain").string()}, options);
  EXPECT_EQ(plain.exit_code, 1);
  EXPECT_EQ(plain.stdout_data, "");
  EXPECT_EQ(plain_index.exit_code, 1);
  EXPECT_NE(plain.stderr_data.find(" is not a git repository ("), std::string::npos)
      << plain.stderr_data;
  EXPECT_EQ(plain.stderr_data, plain_index.stderr_data);

  // Watched, and shown, as the target of the link it was given through.
  fs::create_directory_symlink(dir_ / "dots", dir_ / "link");
  start({(dir_ / "link").string()});
  EXPECT_TRUE(printed("[watch] watching " + fs::canonical(dir_ / "dots").string() +
                      " (slug=dots, debounce=5.0s) — Ctrl+C to stop\n"))
      << out() << err();
  EXPECT_EQ(stop(SIGINT), 0);
}

}  // namespace
