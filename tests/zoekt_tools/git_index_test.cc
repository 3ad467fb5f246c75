/*
 * Runs the zoekt git indexer binary named by ZOEKT_GIT_INDEX on scratch git repositories, then
 * reads its shards back with read_shard. The tests check that only files committed at HEAD are
 * indexed, subject to a size limit and skipping binaries and gitlinks. A rebuild must replace only
 * shards named exactly for that repository, and a repository name with a slash must be escaped
 * into one file name. Usage errors exit with 2 and unusable repositories with 1.
 */
#include "dravik/zoekt/git_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "dravik/base/process.h"
#include "dravik/zoekt/shard_file.h"
#include "scratch.h"

namespace dravik::zoekt {
namespace {

namespace fs = std::filesystem;
using testkit::commit_all;
using testkit::git;
using testkit::make_git_repo;
using testkit::ScratchDir;
using testkit::write_file;

// The flags ask for a full rebuild without submodules, so each run writes the shard from scratch.
process::ProcessResult run_indexer(const fs::path& index_dir, const fs::path& repo) {
  return process::run({ZOEKT_GIT_INDEX, "-index", index_dir.string(), "-incremental=false",
                       "-submodules=false", repo.string()});
}

std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// Maps each document path to its content; a repeated path keeps the last one.
std::map<std::string, std::string> documents(const fs::path& shard) {
  std::map<std::string, std::string> by_path;
  for (auto& document : read_shard(shard).documents) by_path[document.path] = document.content;
  return by_path;
}

TEST(GitIndex, IndexesTheCommittedHeadOnly) {
  ScratchDir scratch;
  const fs::path repo = scratch / "proj", index = scratch / "index";
  // limit.txt is exactly MAX_FILE_BYTES and must be indexed, while big.txt, one byte over, must
  // not.
  const std::string at_limit(MAX_FILE_BYTES, 'a');
  // image.bin holds a NUL byte at index 3, which keeps it out of the index as binary content.
  make_git_repo(repo, {{"a.txt", "committed\n"},
                       {".gitignore", "ignored.txt\n"},
                       {"big.txt", at_limit + "b"},
                       {"limit.txt", at_limit},
                       {"image.bin", std::string("GIF\0x", 5)}});
  // A submodule entry (a gitlink) that must not be descended into.
  make_git_repo(scratch / "sub", {{"inner.txt", "inner\n"}});
  const std::string sub_head = git(scratch / "sub", {"rev-parse", "HEAD"});
  // Mode 160000 records a gitlink. substr(0, 40) drops the newline from the rev-parse output.
  git(repo, {"update-index", "--add", "--cacheinfo", "160000," + sub_head.substr(0, 40) + ",sub"});
  commit_all(repo, "add submodule");
  // The working tree differs from HEAD in every way that must not show.
  write_file(repo / "a.txt", "working\n");
  write_file(repo / "ignored.txt", "secret\n");
  write_file(repo / "untracked.txt", "new\n");

  const auto result = run_indexer(index, repo);
  ASSERT_EQ(result.exit_code, 0) << result.stderr_data;
  // Counts work out this way: five blobs (a.txt, .gitignore, big.txt, limit.txt, image.bin) are
  // considered and the gitlink is not. Of those, big.txt and image.bin are skipped, leaving the
  // three checked below.
  EXPECT_NE(result.stderr_data.find("attempting to index 5 total files\n"), std::string::npos)
      << result.stderr_data;
  EXPECT_EQ(entries(index), std::set<std::string>{"proj_v1.00000.zoekt"});
  const auto shard = read_shard(index / "proj_v1.00000.zoekt");
  EXPECT_EQ(shard.repository, "proj");
  // git prints a trailing newline and the shard's commit has none.
  EXPECT_EQ(shard.commit + "\n", git(repo, {"rev-parse", "HEAD"}));
  const auto indexed = documents(index / "proj_v1.00000.zoekt");
  EXPECT_EQ(indexed.size(), 3u);
  EXPECT_EQ(indexed.at("a.txt"), "committed\n");
  EXPECT_EQ(indexed.at(".gitignore"), "ignored.txt\n");
  EXPECT_EQ(indexed.at("limit.txt").size(), static_cast<size_t>(MAX_FILE_BYTES));
}

TEST(GitIndex, RebuildReplacesOnlyThatRepositorysShards) {
  ScratchDir scratch;
  const fs::path repo = scratch / "checkout", index = scratch / "index";
  make_git_repo(repo, {{"main.go", "package one\n"}});
  git(repo, {"config", "zoekt.name", "api"});
  // An older shard of the same repository, shards of names that merely
  // begin with it, and a temporary file of an interrupted build.
  for (const char* name : {"api_v0.00003.zoekt", "api-gateway_v1.00000.zoekt",
                           "api_v2_v1.00000.zoekt", "api_v1.00000.zoekt.77.tmp"}) {
    write_file(index / name, "old");
  }
  ASSERT_EQ(run_indexer(index, repo).exit_code, 0);
  EXPECT_EQ(entries(index),
            (std::set<std::string>{"api_v1.00000.zoekt", "api-gateway_v1.00000.zoekt",
                                   "api_v2_v1.00000.zoekt", "api_v1.00000.zoekt.77.tmp"}));
  EXPECT_EQ(documents(index / "api_v1.00000.zoekt").at("main.go"), "package one\n");

  write_file(repo / "main.go", "package two\n");
  commit_all(repo);
  ASSERT_EQ(run_indexer(index, repo).exit_code, 0);
  EXPECT_EQ(documents(index / "api_v1.00000.zoekt").at("main.go"), "package two\n");
  // Still four entries: the rebuild overwrote api_v1.00000.zoekt and removed or added nothing
  // else.
  EXPECT_EQ(entries(index).size(), 4u);
}

TEST(GitIndex, ASlashInTheNameStaysInsideTheIndexDirectory) {
  ScratchDir scratch;
  make_git_repo(scratch / "repo", {{"x", "x\n"}});
  git(scratch / "repo", {"config", "zoekt.name", "team/../api"});
  ASSERT_EQ(run_indexer(scratch / "index", scratch / "repo").exit_code, 0);
  // Slashes are escaped as %2F, so ".." cannot climb out of the index directory. The shard still
  // stores the unescaped name.
  EXPECT_EQ(entries(scratch / "index"), std::set<std::string>{"team%2F..%2Fapi_v1.00000.zoekt"});
  EXPECT_EQ(read_shard(scratch / "index" / "team%2F..%2Fapi_v1.00000.zoekt").repository,
            "team/../api");
}

TEST(GitIndex, RefusesBadCommandLinesAndRepositories) {
  ScratchDir scratch;
  make_git_repo(scratch / "empty");
  fs::create_directories(scratch / "plain");
  const std::string index = (scratch / "index").string();
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string message;
  };
  // A directory that is not a git repository is reported the same way as a repository without
  // commits.
  const std::vector<Case> cases = {
      {{"-index", index}, 2, "expected one repository directory"},
      {{"-index", index, "-submodules=true", (scratch / "empty").string()}, 2, "-submodules=true"},
      {{"-index", index, "-frobnicate", (scratch / "empty").string()}, 2, "-frobnicate"},
      {{"-index", index, (scratch / "empty").string()}, 1, "has no commit at HEAD"},
      {{"-index", index, (scratch / "plain").string()}, 1, "has no commit at HEAD"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {ZOEKT_GIT_INDEX};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto result = process::run(argv);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.message;
    EXPECT_NE(result.stderr_data.find(c.message), std::string::npos) << result.stderr_data;
  }
  // A failed run must leave no shard behind for the empty repository.
  EXPECT_FALSE(fs::exists(scratch / "index" / "empty_v1.00000.zoekt"));
}

}  // namespace
}  // namespace dravik::zoekt
