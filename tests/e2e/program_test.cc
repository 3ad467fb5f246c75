// The dravik program's entry: statuses and streams of the front door.
#include <gtest/gtest.h>

#include <filesystem>

#include "dravik/base/process.h"
#include "scratch.h"

namespace {

// Runs the built binary with the given arguments and an environment overlay, returning its exit
// code and both captured streams; both parameters are taken by value so they can be extended here.
dravik::process::ProcessResult dravik_run(std::vector<std::string> args,
                                          dravik::process::EnvOverlay env = {}) {
  args.insert(args.begin(), DRAVIK_BIN);
  // emplace leaves an existing key alone, so a test that sets this variable keeps its value;
  // otherwise the key is added with no value.
  env.emplace("DRAVIK_FALLBACK_SEARCH_ONLY", std::nullopt);
  dravik::process::RunOptions options;
  options.env = std::move(env);
  return dravik::process::run(args, options);
}

TEST(Program, HelpAndUsageStatuses) {
  auto top = dravik_run({"--help"});
  EXPECT_EQ(top.exit_code, 0);
  EXPECT_NE(top.stdout_data.find("usage: dravik"), std::string::npos);
  EXPECT_EQ(top.stderr_data, "");

  auto index = dravik_run({"index", "--help"});
  EXPECT_EQ(index.exit_code, 0);
  EXPECT_NE(index.stdout_data.find("path to the repo to index"), std::string::npos);

  // With no arguments the run is a usage error: status 2, usage on stderr and nothing on stdout,
  // unlike --help, which exits 0 and prints to stdout.
  auto bare = dravik_run({});
  EXPECT_EQ(bare.exit_code, 2);
  EXPECT_EQ(bare.stdout_data, "");
  EXPECT_NE(bare.stderr_data.find("usage: dravik"), std::string::npos);
}

TEST(Program, RemovedOptionIsRefusedWithItsReplacement) {
  auto r = dravik_run({"index", ".", "--search-only"}, {{"DRAVIK_FALLBACK_SEARCH_ONLY", ""}});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.stdout_data, "");
  EXPECT_EQ(r.stderr_data,
            "error: --search-only was removed — use --no-scip (the syntax baseline is always "
            "indexed; SCIP is optional enrichment)\n");
}

TEST(Program, RemovedEnvironmentVariableIsNoted) {
  const std::string note =
      "note: DRAVIK_FALLBACK_SEARCH_ONLY is no longer read — use --scip/--no-scip (persisted per "
      "repo) instead\n";
  // An empty value still counts as set: the note appears with "".
  auto noted = dravik_run({"--help"}, {{"DRAVIK_FALLBACK_SEARCH_ONLY", ""}});
  EXPECT_EQ(noted.exit_code, 0);
  EXPECT_EQ(noted.stderr_data, note);
  auto usage = dravik_run({}, {{"DRAVIK_FALLBACK_SEARCH_ONLY", "1"}});
  EXPECT_EQ(usage.exit_code, 2);
  // rfind(note, 0) == 0 checks that stderr starts with the note, so the usage text follows it.
  EXPECT_EQ(usage.stderr_data.rfind(note, 0), 0u);
}

// A copy of the program without its supervisor beside it reads git but
// cannot start the programs that need supervision, and says what is missing.
TEST(Program, AMissingSupervisorIsNamed) {
  dravik::testkit::ScratchDir dir;
  // The copy sits alone in the scratch directory, so no dravik-supervise is beside it; the
  // expected message names that neighbouring path.
  std::filesystem::copy_file(DRAVIK_BIN, dir / "dravik");
  dravik::testkit::make_git_repo(dir / "repo", {{"a.py", "X = 1\n"}});
  dravik::process::RunOptions options;
  // DRAVIK_HOME inside the scratch directory keeps this run's data there.
  options.env = {{"DRAVIK_HOME", (dir / "data").string()}};
  auto r = dravik::process::run(
      {(dir / "dravik").string(), "index", "--no-scip", "--no-semantic", (dir / "repo").string()},
      options);
  // Status 1, not the usage status 2: the command line is valid and the failure comes when the run
  // starts.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.stderr_data, "error: [Errno 2] No such file or directory: '" +
                               (dir / "dravik-supervise").string() +
                               "' (the supervisor of the programs dravik runs; install it beside "
                               "dravik with setup.sh)\n");
}

}  // namespace
