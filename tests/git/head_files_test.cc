#include "dravik/git/head_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "dravik/git/git.h"
#include "scoped_env.h"
#include "scratch.h"

namespace dravik::git {
namespace {

namespace fs = std::filesystem;
using testkit::git;

// HEAD read from the files is what git says, in each layout git writes;
// where the files do not tell plainly, nothing is read and git is asked.
TEST(HeadFiles, ReadWhatGitSaysOrNothing) {
  testkit::ScratchDir dir;
  const fs::path repo = dir / "repo";
  testkit::make_git_repo(repo, {{"a.txt", "one\n"}});
  testkit::write_file(repo / "a.txt", "two\n");
  testkit::commit_all(repo);
  const std::string first = git::head(repo);

  struct Case {
    const char* layout;
    std::function<fs::path()> arrange;  // the work tree to read
    bool read;                          // the files tell HEAD
  };
  const std::vector<Case> cases = {
      {"a branch as a loose ref", [&] { return repo; }, true},
      {"a branch in packed-refs",
       [&] {
         git(repo, {"pack-refs", "--all"});
         return repo;
       },
       true},
      {"a loose ref newer than its packed copy",
       [&] {
         testkit::write_file(repo / "a.txt", "three\n");
         testkit::commit_all(repo);
         return repo;
       },
       true},
      {"a detached HEAD",
       [&] {
         git(repo, {"checkout", "-q", "--detach", "HEAD~1"});
         return repo;
       },
       true},
      {"a linked worktree on its own branch",
       [&] {
         git(repo, {"worktree", "add", "-q", "-b", "side", (dir / "linked").string(), "main~1"});
         return dir / "linked";
       },
       true},
      {"a branch not born yet",
       [&] {
         git(repo, {"checkout", "-q", "--orphan", "unborn"});
         return repo;
       },
       false},
      {"no repository", [&] { return dir / "plain"; }, false},
  };
  fs::create_directories(dir / "plain");
  for (const Case& c : cases) {
    const fs::path work_tree = c.arrange();
    const std::optional<std::string> read = head_from_files(work_tree);
    if (c.read) {
      EXPECT_EQ(read, git::head(work_tree)) << c.layout;
    } else {
      EXPECT_EQ(read, std::nullopt) << c.layout;
    }
  }
  // The linked worktree's HEAD is its own.
  EXPECT_EQ(head_from_files(dir / "linked"), first);

  // git would read another directory: only git can tell.
  git(repo, {"checkout", "-q", "-f", "main"});
  const testkit::ScopedEnv other_dir("GIT_DIR", (dir / "elsewhere").string());
  EXPECT_EQ(head_from_files(repo), std::nullopt);
}

}  // namespace
}  // namespace dravik::git
