// The SCIP stage follows publication: with the real scip-python behind a
// wrapper that waits until the test releases it, a commit's declarations are
// live (with the pending note) while SCIP runs; once it has followed, the
// converted tables equal a fresh run's. A kill of the follower leaves the
// snapshot serving and the next run completes it; a newer commit published
// meanwhile is taken up by the run under way. The indexer is said to run
// only when it starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "dravik/base/process.h"
#include "dravik/jobs/build_lock.h"
#include "dravik/server/agent_tools.h"
#include "dravik/server/tool_server.h"
#include "scip_update_steps.h"
#include "scoped_env.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using dravik::Json;

const std::vector<std::pair<std::string, std::string>> kShop = {
    {"pyproject.toml", "[project]\nname = \"shop\"\nversion = \"1.0\"\n"},
    {"shop/__init__.py", ""},
    {"shop/cart.py", "def total(items: list[int]) -> int:\n    return sum(items)\n"},
    {"shop/pay.py",
     "from shop.cart import total\n\n\ndef charge(items: list[int]) -> int:\n"
     "    return total(items)\n"},
};

class ScipFollowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dravik::testkit::make_git_repo(repo_, kShop);
    // Each process but --version notes its pid (and counts itself in
    // starts_) and waits for the release of all (release_) or of the n-th
    // start alone (release_ followed by "-n").
    dravik::testkit::write_program(
        dir_ / "bin", "scip-python",
        "if [ \"$1\" != --version ]; then\n"
        "  echo $$ >> '" +
            starts_.string() + "'\n  n=$(wc -l < '" + starts_.string() + "')\n  echo $$ > '" +
            started_.string() + "'\n  while [ ! -e '" + release_.string() + "' ] && [ ! -e '" +
            release_.string() + "'-$n ]; do sleep 0.05; done\n" + "fi\n" + "exec '" +
            dravik::testkit::program_on_path("scip-python").string() + "' \"$@\"\n");
  }

  // How many times the indexer started.
  std::size_t indexer_starts() const {
    if (!fs::exists(starts_)) return 0;
    const std::string text = dravik::testkit::read_file(starts_);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }

  // Waits until the indexer has started `n` times (or `run` ended).
  void wait_for_starts(dravik::process::Child& run, std::size_t n) {
    for (int i = 0; i < 12000 && indexer_starts() < n; ++i) {
      if (run.poll()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(indexer_starts(), n) << dravik::testkit::read_file(err_);
  }

  dravik::process::EnvOverlay env(const fs::path& home) const {
    return {{"DRAVIK_HOME", home.string()},
            {"PATH", (dir_ / "bin").string() + ":" + std::getenv("PATH")},
            // The wrapper reads the release file outside the run's scratch.
            {dravik::foreman::GUARD_ONLY_VARIABLE, "1"}};
  }

  // `dravik index` in the background, its standard error in `err_`.
  dravik::process::Child start_index() {
    fs::remove(started_);
    dravik::process::SpawnOptions spawn;
    spawn.env = env(root_);
    const int err_fd = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    spawn.stderr_fd = err_fd;
    auto child =
        dravik::process::spawn({DRAVIK_BIN, "index", "--no-semantic", repo_.string()}, spawn);
    ::close(err_fd);
    return child;
  }

  // Waits until the wrapped indexer has started and returns its pid.
  pid_t wait_for_indexer(dravik::process::Child& run) {
    for (int i = 0; i < 12000 && !fs::exists(started_); ++i) {
      if (run.poll()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(fs::exists(started_)) << dravik::testkit::read_file(err_);
    std::string pid = fs::exists(started_) ? dravik::testkit::read_file(started_) : "";
    // The wrapper writes its pid in one short write; wait for the line end.
    for (int i = 0; i < 500 && pid.find('\n') == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      pid = dravik::testkit::read_file(started_);
    }
    return pid.empty() ? 0 : std::stoi(pid);
  }

  dravik::process::ProcessResult run_index(const fs::path& home) {
    dravik::process::RunOptions options;
    options.env = env(home);
    return dravik::process::run({DRAVIK_BIN, "index", "--no-semantic", repo_.string()}, options);
  }

  Json call(const std::string& name, const Json& arguments) {
    const dravik::server::AgentTool* tool = dravik::server::find_agent_tool(name);
    auto bound = dravik::server::ToolArguments::bind(tool->descriptor, arguments);
    try {
      return dravik::server::run_agent_tool(*tools_, *tool, bound);
    } catch (const std::exception& e) {
      return {{"error", e.what()}};
    }
  }

  Json status() { return call("getIndexStatus", {{"repo", "shop"}}); }

  // The converted tables equal those of a run into a fresh data root.
  void expect_rows_of_a_fresh_run(const std::string& what) {
    const fs::path fresh = dir_ / ("fresh-" + what);
    const auto run = run_index(fresh);
    ASSERT_EQ(run.exit_code, 0) << run.stderr_data;
    EXPECT_EQ(dravik::testkit::converted_rows(root_, "shop"),
              dravik::testkit::converted_rows(fresh, "shop"))
        << what;
  }

  dravik::testkit::ScratchDir dir_;
  fs::path root_ = dir_ / "data";
  fs::path repo_ = dir_ / "shop";
  fs::path started_ = dir_ / "indexer.started";
  fs::path starts_ = dir_ / "indexer.starts";
  fs::path release_ = dir_ / "indexer.release";
  fs::path err_ = dir_ / "index.err";
  dravik::testkit::ScopedEnv home_{"DRAVIK_HOME", root_.string()};
  std::shared_ptr<dravik::server::ToolServer> tools_ =
      std::make_shared<dravik::server::ToolServer>(root_, DRAVIK_BIN);
};

// Before SCIP ends, a first run's declarations answer from the syntax layer
// with the pending note, the tools that need SCIP say it follows, and
// status and list tell the run; after, the pending note is gone and the
// tables are a fresh run's.
TEST_F(ScipFollowTest, DeclarationsAreLiveBeforeScipEndsAndScipFollows) {
  auto run = start_index();
  ASSERT_NE(wait_for_indexer(run), 0);

  const Json pending = status();
  EXPECT_EQ(pending["scipState"], "pending") << pending.dump();
  EXPECT_EQ(pending["scipPending"]["files"], 3) << pending.dump();
  EXPECT_EQ(pending["scipPending"]["running"], true) << pending.dump();
  EXPECT_EQ(pending["indexing"]["state"], "scip") << pending.dump();
  const Json definition = call("goToDefinition", {{"repo", "shop"}, {"symbol", "total"}});
  EXPECT_EQ(definition["definitions"][0]["path"], "shop/cart.py") << definition.dump();
  EXPECT_EQ(definition["preciseDataPending"], Json::array({"shop/cart.py"})) << definition.dump();
  EXPECT_NE(definition.value("pendingNote", "").find("follows its publication"), std::string::npos)
      << definition.dump();
  // A name the syntax layer does not know may be one SCIP resolves.
  const Json miss =
      call("goToDefinition", {{"repo", "shop"}, {"symbol", "shop.cart.no_such_total"}});
  EXPECT_NE(miss.value("error", "").find("follows its publication (running for "),
            std::string::npos)
      << miss.dump();
  const Json references = call("findReferences", {{"repo", "shop"}, {"symbol", "total"}});
  EXPECT_NE(references.value("error", "").find("follows its publication (running for "),
            std::string::npos)
      << references.dump();
  dravik::process::RunOptions options;
  options.env = env(root_);
  const auto told = dravik::process::run({DRAVIK_BIN, "status", "shop"}, options);
  EXPECT_NE(told.stdout_data.find("scipPending: 3 files — running for "), std::string::npos)
      << told.stdout_data;
  const std::string listed = dravik::process::run({DRAVIK_BIN, "list"}, options).stdout_data;
  EXPECT_NE(listed.find("shop\t✓ indexed, SCIP pending: 3 files\t"), std::string::npos) << listed;

  dravik::testkit::write_file(release_, "");
  ASSERT_EQ(run.wait(), 0) << dravik::testkit::read_file(err_);
  const std::string err = dravik::testkit::read_file(err_);
  EXPECT_NE(err.find("precise navigation (SCIP) follows"), std::string::npos) << err;
  EXPECT_EQ(err.find("warning"), std::string::npos) << err;
  // The summary read again after the follower keeps what the run told.
  EXPECT_NE(err.find("summary: semantic: off for this repository"), std::string::npos) << err;

  const Json followed = status();
  EXPECT_EQ(followed["scipState"], "available") << followed.dump();
  EXPECT_FALSE(followed.contains("scipPending")) << followed.dump();
  EXPECT_NE(
      dravik::process::run({DRAVIK_BIN, "list"}, options).stdout_data.find("shop\t✓ indexed\t"),
      std::string::npos);
  const Json precise = call("goToDefinition", {{"repo", "shop"}, {"symbol", "total"}});
  EXPECT_FALSE(precise.contains("pendingNote")) << precise.dump();
  const Json uses = call("findReferences", {{"repo", "shop"}, {"symbol", "total"}});
  EXPECT_FALSE(uses.contains("error")) << uses.dump();
  expect_rows_of_a_fresh_run("first");
}

// After a commit that adds a function to pay.py, the precise tools answer
// from the rows carried for the files the commit left as they were, and name
// pay.py where an answer touches it or may miss uses in it; a newer commit
// adds its own files to the pending ones; after SCIP has followed, the
// answers hold the new uses and the tables are a fresh run's.
TEST_F(ScipFollowTest, UnchangedFilesAnswerPreciselyWhileScipFollowsACommit) {
  dravik::testkit::write_file(release_, "");
  ASSERT_EQ(run_index(root_).exit_code, 0);
  fs::remove(release_);
  dravik::testkit::write_file(
      repo_ / "shop/pay.py",
      dravik::testkit::read_file(repo_ / "shop/pay.py") +
          "\n\ndef refund(items: list[int]) -> int:\n    return -total(items)\n");
  dravik::testkit::commit_all(repo_, "refund");
  auto run = start_index();
  ASSERT_NE(wait_for_indexer(run), 0);

  const Json pending = status();
  EXPECT_EQ(pending["scipState"], "pending") << pending.dump();
  EXPECT_EQ(pending["scipPending"]["files"], 1) << pending.dump();
  const Json uses = call("findReferences", {{"repo", "shop"}, {"symbol", "total"}});
  ASSERT_FALSE(uses.contains("error")) << uses.dump();
  ASSERT_EQ(uses["references"].size(), 1) << uses.dump();
  EXPECT_EQ(uses["references"][0]["path"], "shop/cart.py") << uses.dump();
  EXPECT_EQ(uses["references"][0]["isDefinition"], true) << uses.dump();
  EXPECT_EQ(uses["preciseDataPending"], Json::array({"shop/pay.py"})) << uses.dump();
  EXPECT_NE(uses.value("pendingNote", "").find("may miss uses"), std::string::npos) << uses.dump();
  const Json unchanged = call("goToDefinition", {{"repo", "shop"}, {"symbol", "total"}});
  EXPECT_EQ(unchanged["source"], "scip") << unchanged.dump();
  EXPECT_FALSE(unchanged.contains("pendingNote")) << unchanged.dump();
  const Json added = call("goToDefinition", {{"repo", "shop"}, {"symbol", "refund"}});
  EXPECT_EQ(added["source"], "syntax") << added.dump();
  EXPECT_EQ(added["definitions"][0]["path"], "shop/pay.py") << added.dump();
  EXPECT_EQ(added["preciseDataPending"], Json::array({"shop/pay.py"})) << added.dump();
  // Its uses wait for the precise data of its file, and the refusal says so.
  const std::string refused =
      call("findReferences", {{"repo", "shop"}, {"symbol", "refund"}}).value("error", "");
  EXPECT_NE(refused.find("known only from the syntax baseline, which records no uses — precise "
                         "navigation (SCIP) of shop/pay.py in the snapshot of"),
            std::string::npos)
      << refused;
  EXPECT_NE(refused.find("findReferences answers for it once getIndexStatus says scipState"),
            std::string::npos)
      << refused;
  // A use in pay.py of a symbol defined in cart.py: its place has no
  // carried rows, so the syntax layer answers and says so.
  const Json at_use =
      call("goToDefinition",
           {{"repo", "shop"}, {"path", "shop/pay.py"}, {"line", 9}, {"character", 12}});
  EXPECT_EQ(at_use["preciseDataPending"], Json::array({"shop/pay.py"})) << at_use.dump();

  dravik::testkit::write_file(repo_ / "shop/util.py", "def helper(x: int) -> int:\n    return x\n");
  dravik::testkit::commit_all(repo_, "helper");
  ASSERT_EQ(run_index(root_).exit_code, 0);
  const Json newer = call("findReferences", {{"repo", "shop"}, {"symbol", "total"}});
  EXPECT_EQ(newer["preciseDataPending"], Json::array({"shop/pay.py", "shop/util.py"}))
      << newer.dump();

  dravik::testkit::write_file(release_, "");
  ASSERT_EQ(run.wait(), 0) << dravik::testkit::read_file(err_);
  const std::string err = dravik::testkit::read_file(err_);
  EXPECT_NE(err.find("the files that did not change; that of 1 changed file follows"),
            std::string::npos)
      << err;
  const Json followed = call("findReferences", {{"repo", "shop"}, {"symbol", "total"}});
  EXPECT_EQ(followed["references"].size(), 4) << followed.dump();
  EXPECT_FALSE(followed.contains("pendingNote")) << followed.dump();
  expect_rows_of_a_fresh_run("commit");
}

// kill -9 of the run while SCIP follows leaves the new commit's snapshot
// serving with its note; the next run completes it.
TEST_F(ScipFollowTest, AKilledFollowerLeavesTheSnapshotServingAndTheNextRunCompletesIt) {
  dravik::testkit::write_file(release_, "");
  ASSERT_EQ(run_index(root_).exit_code, 0);
  fs::remove(release_);
  dravik::testkit::write_file(
      repo_ / "shop/cart.py",
      dravik::testkit::read_file(repo_ / "shop/cart.py") +
          "\n\ndef refund(items: list[int]) -> int:\n    return -total(items)\n");
  dravik::testkit::commit_all(repo_, "refund");

  auto run = start_index();
  const pid_t indexer = wait_for_indexer(run);
  ASSERT_NE(indexer, 0);
  const Json added = call("goToDefinition", {{"repo", "shop"}, {"symbol", "refund"}});
  EXPECT_EQ(added["definitions"][0]["path"], "shop/cart.py") << added.dump();
  run.send_signal(SIGKILL);
  run.wait();
  ::kill(indexer, SIGKILL);

  const Json left = status();
  EXPECT_EQ(left["scipState"], "pending") << left.dump();
  EXPECT_EQ(left["scipPending"]["running"], false) << left.dump();
  EXPECT_EQ(left["commit"], dravik::testkit::git(repo_, {"rev-parse", "HEAD"}).substr(0, 40));
  const Json still = call("goToDefinition", {{"repo", "shop"}, {"symbol", "refund"}});
  EXPECT_EQ(still["definitions"][0]["path"], "shop/cart.py") << still.dump();
  EXPECT_NE(still.value("pendingNote", "").find("no SCIP run is under way"), std::string::npos)
      << still.dump();
  {
    // An index run that holds the build lock starts the SCIP run once its
    // last stages end: the SCIP data is said to be starting, not left.
    const dravik::jobs::BuildLock run_under_way = dravik::jobs::build_lock("shop", root_);
    EXPECT_EQ(status()["scipPending"]["starting"], true) << status().dump();
    const Json miss = call("goToDefinition", {{"repo", "shop"}, {"symbol", "no_such_refund"}});
    EXPECT_NE(miss.value("error", "")
                  .find("follows its publication (starting — the index run under way starts it"),
              std::string::npos)
        << miss.dump();
  }

  dravik::testkit::write_file(release_, "");
  const auto next = run_index(root_);
  ASSERT_EQ(next.exit_code, 0) << next.stderr_data;
  EXPECT_EQ(status()["scipState"], "available");
  expect_rows_of_a_fresh_run("after-kill");
}

// A run for a newer commit while SCIP follows the older one publishes at
// once and leaves its snapshot to the run under way. That run's attempt
// for the older commit, once done, gives the newest snapshot the precise
// rows of every file the newer commit left as it was, and the run then
// follows the newest.
TEST_F(ScipFollowTest, ANewerCommitIsTakenUpByTheRunUnderWay) {
  auto first = start_index();
  ASSERT_NE(wait_for_indexer(first), 0);
  dravik::testkit::write_file(repo_ / "shop/util.py", "def helper(x: int) -> int:\n    return x\n");
  dravik::testkit::commit_all(repo_, "helper");

  const auto second = run_index(root_);
  ASSERT_EQ(second.exit_code, 0) << second.stderr_data;
  EXPECT_NE(second.stderr_data.find("a SCIP run already under way"), std::string::npos)
      << second.stderr_data;
  const Json helper = call("goToDefinition", {{"repo", "shop"}, {"symbol", "helper"}});
  EXPECT_EQ(helper["definitions"][0]["path"], "shop/util.py") << helper.dump();
  const Json waiting = call("findReferences", {{"repo", "shop"}, {"symbol", "total"}});
  EXPECT_NE(waiting.value("error", "").find("needs SCIP data"), std::string::npos)
      << waiting.dump();

  dravik::testkit::write_file(fs::path(release_.string() + "-1"), "");
  wait_for_starts(first, 2);
  const Json carried = status();
  EXPECT_EQ(carried["scipState"], "pending") << carried.dump();
  EXPECT_EQ(carried["commit"], dravik::testkit::git(repo_, {"rev-parse", "HEAD"}).substr(0, 40));
  EXPECT_EQ(carried["scipPending"]["files"], 1) << carried.dump();
  const Json uses = call("findReferences", {{"repo", "shop"}, {"symbol", "total"}});
  ASSERT_FALSE(uses.contains("error")) << uses.dump();
  EXPECT_EQ(uses["references"].size(), 3) << uses.dump();
  EXPECT_EQ(uses["preciseDataPending"], Json::array({"shop/util.py"})) << uses.dump();

  dravik::testkit::write_file(release_, "");
  ASSERT_EQ(first.wait(), 0) << dravik::testkit::read_file(err_);
  const std::string err = dravik::testkit::read_file(err_);
  EXPECT_NE(err.find("a newer snapshot went live meanwhile — it takes precise navigation (SCIP)"),
            std::string::npos)
      << err;
  EXPECT_EQ(indexer_starts(), 2);
  const Json followed = status();
  EXPECT_EQ(followed["scipState"], "available") << followed.dump();
  EXPECT_EQ(followed["commit"], dravik::testkit::git(repo_, {"rev-parse", "HEAD"}).substr(0, 40));
  expect_rows_of_a_fresh_run("newer");
}

// A second run of the same commit while SCIP follows it publishes a new
// generation at once; the run under way publishes its tables onto it
// without starting the indexer again.
TEST_F(ScipFollowTest, ARunOfTheSameCommitAddsNoScipWork) {
  auto first = start_index();
  ASSERT_NE(wait_for_indexer(first), 0);
  const auto again = run_index(root_);
  ASSERT_EQ(again.exit_code, 0) << again.stderr_data;
  EXPECT_NE(again.stderr_data.find("a SCIP run already under way"), std::string::npos)
      << again.stderr_data;

  dravik::testkit::write_file(release_, "");
  ASSERT_EQ(first.wait(), 0) << dravik::testkit::read_file(err_);
  const std::string err = dravik::testkit::read_file(err_);
  EXPECT_EQ(err.find("newer snapshot"), std::string::npos) << err;
  EXPECT_EQ(indexer_starts(), 1);
  EXPECT_EQ(status()["scipState"], "available");
  expect_rows_of_a_fresh_run("same-commit");
}

// kill -9 of the indexer (the out-of-memory killer's case) fails the
// attempt but keeps the rows the pending snapshot carried, with the failure
// said where they leave files out; the next run tries again.
TEST_F(ScipFollowTest, AKilledIndexerKeepsTheCarriedRows) {
  dravik::testkit::write_file(release_, "");
  ASSERT_EQ(run_index(root_).exit_code, 0);
  fs::remove(release_);
  dravik::testkit::write_file(
      repo_ / "shop/pay.py",
      dravik::testkit::read_file(repo_ / "shop/pay.py") +
          "\n\ndef refund(items: list[int]) -> int:\n    return -total(items)\n");
  dravik::testkit::commit_all(repo_, "refund");

  auto run = start_index();
  const pid_t indexer = wait_for_indexer(run);
  ASSERT_NE(indexer, 0);
  ::kill(indexer, SIGKILL);
  ASSERT_EQ(run.wait(), 0) << dravik::testkit::read_file(err_);
  const std::string err = dravik::testkit::read_file(err_);
  EXPECT_NE(err.find("SCIP enrichment failed"), std::string::npos) << err;

  const Json left = status();
  EXPECT_EQ(left["scipState"], "failed") << left.dump();
  EXPECT_EQ(left["scipPending"]["files"], 1) << left.dump();
  const Json uses = call("findReferences", {{"repo", "shop"}, {"symbol", "total"}});
  ASSERT_FALSE(uses.contains("error")) << uses.dump();
  ASSERT_EQ(uses["references"].size(), 1) << uses.dump();
  EXPECT_EQ(uses["references"][0]["path"], "shop/cart.py") << uses.dump();
  EXPECT_EQ(uses["preciseDataPending"], Json::array({"shop/pay.py"})) << uses.dump();
  EXPECT_NE(uses.value("pendingNote", "").find("the SCIP run for it failed"), std::string::npos)
      << uses.dump();
  const Json hierarchy = call("callHierarchy", {{"repo", "shop"}, {"symbol", "total"}});
  EXPECT_FALSE(hierarchy.contains("error")) << hierarchy.dump();

  dravik::testkit::write_file(release_, "");
  const auto next = run_index(root_);
  ASSERT_EQ(next.exit_code, 0) << next.stderr_data;
  EXPECT_EQ(status()["scipState"], "available");
  expect_rows_of_a_fresh_run("after-indexer-kill");
}

// A commit that changes only documentation takes the previous commit's
// SCIP tables: no SCIP program starts, and the run says nothing of one.
TEST_F(ScipFollowTest, ADocumentationCommitRunsNoScipProgram) {
  dravik::testkit::write_file(release_, "");
  ASSERT_EQ(run_index(root_).exit_code, 0);
  ASSERT_EQ(indexer_starts(), 1);
  dravik::testkit::write_file(repo_ / "README.md", "# shop\n\nTotals and payments.\n");
  dravik::testkit::commit_all(repo_, "readme");

  const auto run = run_index(root_);
  ASSERT_EQ(run.exit_code, 0) << run.stderr_data;
  EXPECT_EQ(indexer_starts(), 1);
  EXPECT_EQ(run.stderr_data.find("scip"), std::string::npos) << run.stderr_data;
  const Json now = status();
  EXPECT_EQ(now["scipState"], "available") << now.dump();
  EXPECT_EQ(now["commit"], dravik::testkit::git(repo_, {"rev-parse", "HEAD"}).substr(0, 40));
  expect_rows_of_a_fresh_run("readme");
}

// The indexer is said to run only when it starts: a commit of a file the
// indexer may read but that changes no Python input takes the kept index,
// and the run says so once.
TEST_F(ScipFollowTest, TheIndexerIsSaidToRunOnlyWhenItStarts) {
  dravik::testkit::write_file(release_, "");
  const auto first = run_index(root_);
  ASSERT_EQ(first.exit_code, 0) << first.stderr_data;
  ASSERT_EQ(indexer_starts(), 1);
  EXPECT_NE(first.stderr_data.find("note: scip: running scip-python …"), std::string::npos)
      << first.stderr_data;
  // The summary of the snapshot SCIP completed keeps the run's other facts.
  EXPECT_NE(first.stderr_data.find("summary: semantic: off for this repository"), std::string::npos)
      << first.stderr_data;
  dravik::testkit::write_file(repo_ / "shop/prices.json", "{\"unit\": 1}\n");
  dravik::testkit::commit_all(repo_, "prices");

  const auto run = run_index(root_);
  ASSERT_EQ(run.exit_code, 0) << run.stderr_data;
  EXPECT_EQ(indexer_starts(), 1);
  EXPECT_EQ(run.stderr_data.find("running scip-python"), std::string::npos) << run.stderr_data;
  const std::string reused = "from scip-python's last run, as none of its inputs changed";
  const std::size_t at = run.stderr_data.find(reused);
  EXPECT_NE(at, std::string::npos) << run.stderr_data;
  EXPECT_EQ(run.stderr_data.find(reused, at + 1), std::string::npos) << run.stderr_data;
  EXPECT_EQ(status()["scipState"], "available");
  expect_rows_of_a_fresh_run("prices");
}

}  // namespace
