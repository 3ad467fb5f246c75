#include "dravik/git/git.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "dravik/base/fd.h"
#include "dravik/base/text.h"
#include "dravik/git/blob_id.h"
#include "scratch.h"

namespace dravik::git {
namespace {

TEST(StageListing, SplitsRecordsAtTheFirstTabOnly) {
  using namespace std::string_literals;
  std::string output =
      "100644 abc 0\ta\tb.py\0"
      "no tab here\0"
      "100644 abc\ttwo-field header\0"
      "100644  abc 0\tdouble blank\0"
      "100644 abc 2\tstage two\0"
      "\0"
      "120000 def 0\tl\ni nk\0"s;
  std::vector<TrackedEntry> expected = {{"100644", "a\tb.py", "abc"}, {"120000", "l\ni nk", "def"}};
  EXPECT_EQ(parse_stage_listing(output), expected);
}

TEST(StageListing, APathInConflictIsOneEntryWithOursElseTheirs) {
  using namespace std::string_literals;
  std::string output =
      "100644 aaa 0\ta.py\0"
      "100644 b1 1\tb.py\0"
      "100644 b2 2\tb.py\0"
      "100755 b3 3\tb.py\0"
      "100644 c1 1\tc.py\0"
      "100755 c3 3\tc.py\0"
      "100644 d1 1\td.py\0"
      "100644 eee 0\te.py\0"s;
  const std::vector<TrackedEntry> expected = {{"100644", "a.py", "aaa"},
                                              {"100644", "b.py", "b2", true},
                                              {"100755", "c.py", "c3", true},
                                              {"100644", "d.py", "d1", true},
                                              {"100644", "e.py", "eee"}};
  EXPECT_EQ(parse_work_tree_entries(output), expected);
  EXPECT_EQ(parse_stage_listing(output),
            (std::vector<TrackedEntry>{{"100644", "a.py", "aaa"}, {"100644", "e.py", "eee"}}));
}

TEST(StageListing, CountsEveryPathButGitlinksOnce) {
  using namespace std::string_literals;
  EXPECT_EQ(count_non_gitlinks("100644 a 0\tx\0"
                               "160000 b 0\tsub\0"
                               "1600001 c 0\todd\0"
                               "100644 a 1\tconflict\0"s),
            3u);
  // A rebase stopped on a conflict: base, ours and theirs of one file.
  EXPECT_EQ(count_non_gitlinks("100644 a 1\tconflict\0"
                               "100644 b 2\tconflict\0"
                               "100644 c 3\tconflict\0"
                               "100644 d 0\tconflict2\0"
                               "100644 e 2\tz\0"
                               "100644 f 3\tz\0"s),
            3u);
}

// What differs from HEAD is what text search (which reads HEAD) cannot see:
// edits staged or not, deletions and added files; contents are compared, so
// a file only touched is not listed, and untracked files are not tracked.
TEST(WorkTree, PathsDifferingFromHeadAndTheTopLevelOfASubdirectory) {
  namespace fs = std::filesystem;
  testkit::ScratchDir dir;
  const fs::path repo = dir / "repo";
  testkit::make_git_repo(repo, {{"a.py", "a = 1\n"},
                                {"b.py", "b = 1\n"},
                                {"c.py", "c = 1\n"},
                                {"d.py", "d = 1\n"},
                                {"pkg/e.py", "e = 1\n"}});
  EXPECT_EQ(paths_differing_from_head(repo), std::vector<std::string>{});

  testkit::write_file(repo / "a.py", "a = 2\n");  // edited, not staged
  testkit::write_file(repo / "b.py", "b = 2\n");  // edited and staged
  testkit::git(repo, {"add", "b.py"});
  fs::remove(repo / "c.py");
  testkit::write_file(repo / "d.py", "d = 1\n");  // rewritten with the same bytes
  testkit::write_file(repo / "new.py", "n = 1\n");
  testkit::git(repo, {"add", "new.py"});
  testkit::write_file(repo / "untracked.py", "u = 1\n");
  EXPECT_EQ(paths_differing_from_head(repo),
            (std::vector<std::string>{"a.py", "b.py", "c.py", "new.py"}));

  EXPECT_EQ(toplevel(repo / "pkg"), fs::canonical(repo));
  EXPECT_EQ(common_dir(repo / "pkg"), fs::canonical(repo) / ".git");
  EXPECT_THROW(toplevel(dir.path()), GitError);
}

// The work tree and its commit asked at once are what each query answers
// apart; where git cannot answer both, nothing is.
TEST(WorkTree, TopLevelAndHeadAtOnceOrNothing) {
  namespace fs = std::filesystem;
  testkit::ScratchDir dir;
  const fs::path repo = dir / "repo";
  testkit::make_git_repo(repo, {{"pkg/a.py", "a = 1\n"}});
  const std::optional<WorkTreeHead> found = work_tree_head(repo / "pkg");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->toplevel, toplevel(repo / "pkg"));
  EXPECT_EQ(found->head, head(repo));
  testkit::make_git_repo(dir / "no-commit");
  for (const fs::path& path : {dir / "no-commit", repo / ".git", dir.path()}) {
    EXPECT_FALSE(work_tree_head(path)) << path;
  }
}

// One reading of the tracked files answers what the separate queries
// would: the listing byte for byte, the flagged paths and the tracked paths
// ("ls-files -z" lists a path in conflict once per stage), with the
// modified files among them.
TEST(WorkTree, OneReadingAnswersWhatEachQueryWould) {
  namespace fs = std::filesystem;
  testkit::ScratchDir dir;
  const fs::path repo = dir / "repo";
  testkit::make_git_repo(repo, {{"conf.py", "c = 0\n"},
                                {"kept.py", "k = 1\n"},
                                {"skipped.py", "s = 1\n"},
                                {"tab\tname.py", "t = 1\n"},
                                {"edited.py", "e = 1\n"}});
  testkit::git(repo, {"checkout", "-q", "-b", "other"});
  testkit::write_file(repo / "conf.py", "c = 1\n");
  testkit::commit_all(repo, "theirs");
  testkit::git(repo, {"checkout", "-q", "-"});
  testkit::write_file(repo / "conf.py", "c = 2\n");
  testkit::commit_all(repo, "ours");
  EXPECT_ANY_THROW(testkit::git(repo, {"merge", "-q", "other"}));
  testkit::git(repo, {"update-index", "--assume-unchanged", "kept.py"});
  testkit::git(repo, {"update-index", "--skip-worktree", "skipped.py"});
  testkit::write_file(repo / "edited.py", "e = 2\n");

  const TrackedState state = tracked_state(repo);
  EXPECT_EQ(state.stage_listing, stage_listing(repo));
  EXPECT_EQ(state.unchecked, unchecked_paths(repo));
  EXPECT_EQ(state.modified, modified_paths(repo));
  EXPECT_EQ(listed_paths(state.stage_listing), tracked_paths(repo));
  ASSERT_EQ(state.unchecked.assumed_unchanged.size(), 1u);
  EXPECT_EQ(state.unchecked.assumed_unchanged[0].path, "kept.py");
  ASSERT_EQ(state.unchecked.skip_worktree.size(), 1u);
  EXPECT_EQ(state.unchecked.skip_worktree[0].path, "skipped.py");
  EXPECT_EQ(std::count(state.modified.begin(), state.modified.end(), "edited.py"), 1);
  EXPECT_EQ(listed_paths(state.stage_listing).size(), 7u);  // conf.py three times
}

// A commit's blob is read only when the repository holds it and it is
// small enough; a blob's id is the same whether its bytes are hashed at
// once or streamed from a file, and a file of another size has none.
TEST(Blobs, ReadWithinBoundsAndNamedByStreaming) {
  namespace fs = std::filesystem;
  testkit::ScratchDir dir;
  const fs::path repo = dir / "repo";
  testkit::make_git_repo(repo, {{"a.py", "a = 1\n"}, {"pkg/b.py", std::string(100, 'b')}});
  const std::string commit = head(repo);
  struct Case {
    std::string path;
    std::size_t max_bytes;
    std::optional<std::string> bytes;
  };
  for (const Case& c : std::vector<Case>{{"a.py", 6, "a = 1\n"},
                                         {"pkg/b.py", 100, std::string(100, 'b')},
                                         {"pkg/b.py", 99, std::nullopt},
                                         {"pkg", 1000, std::nullopt},  // a tree
                                         {"gone.py", 1000, std::nullopt},
                                         {"a.py\nHEAD:pkg/b.py", 1000, std::nullopt}}) {
    EXPECT_EQ(blob_at(repo, commit, c.path, c.max_bytes), c.bytes) << c.path << " " << c.max_bytes;
  }
  const std::string id = text::strip(testkit::git(repo, {"rev-parse", "HEAD:pkg/b.py"}));
  EXPECT_EQ(blob_sizes(repo, {id, std::string(40, '0')}),
            (std::unordered_map<std::string, std::uint64_t>{{id, 100}}));

  const Fd file(::open((repo / "pkg/b.py").c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(file_blob_id(file.get(), 100, id), id);
  EXPECT_EQ(file_blob_id(file.get(), 100, id), std::nullopt) << "read on from its end";
  ::lseek(file.get(), 0, SEEK_SET);
  EXPECT_EQ(file_blob_id(file.get(), 99, id), std::nullopt);
}

}  // namespace
}  // namespace dravik::git
