#include "dravik/watch/head_moves.h"

#include <gtest/gtest.h>

#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using dravik::testkit::ScratchDir;
using dravik::testkit::write_file;
using dravik::watch::HeadRefs;

// A linked worktree: HEAD in its own git directory, refs and packed-refs in
// the shared one; HEAD names a branch whose name holds a slash.
TEST(HeadRefsTest, OnlyHeadItsBranchAndPackedRefsMoveTheCheckout) {
  ScratchDir dir;
  const fs::path common = dir / "repo/.git";
  const fs::path own = common / "worktrees/wt";
  write_file(own / "HEAD", "ref: refs/heads/feature/x\n");
  fs::create_directories(common / "refs/heads/feature");
  const HeadRefs refs(own, common);

  struct Case {
    fs::path path;
    bool moves;
  };
  const Case cases[] = {
      {own / "HEAD", true},
      {common / "packed-refs", true},
      {common / "refs/heads/feature/x", true},
      {common / "refs/heads/main", false},  // another branch
      {common / "HEAD", false},             // the main work tree's HEAD
      {own / "HEAD.lock", false},           // written before it is renamed over HEAD
      {common / "refs/heads/feature/x.lock", false},
      {common / "refs/remotes/origin/feature/x", false},
      {common / "index", false},
      {common / "objects/ab/cdef", false},
      {own / "ORIG_HEAD", false},
  };
  for (const Case& c : cases) EXPECT_EQ(refs.moves_head(c.path), c.moves) << c.path;

  // A checkout of another branch makes that branch the one that counts; a
  // detached HEAD moves only by itself.
  write_file(own / "HEAD", "ref: refs/heads/main\n");
  EXPECT_TRUE(refs.moves_head(common / "refs/heads/main"));
  EXPECT_FALSE(refs.moves_head(common / "refs/heads/feature/x"));
  write_file(own / "HEAD", "0123456789abcdef0123456789abcdef01234567\n");
  EXPECT_FALSE(refs.moves_head(common / "refs/heads/main"));
  EXPECT_TRUE(refs.moves_head(own / "HEAD"));

  const auto watched = refs.directories();
  ASSERT_EQ(watched.size(), 3u);
  EXPECT_EQ(watched[0].directory, own);
  EXPECT_FALSE(watched[0].recursive);
  EXPECT_EQ(watched[1].directory, common);
  EXPECT_EQ(watched[2].directory, common / "refs/heads");
  EXPECT_TRUE(watched[2].recursive);
  // Outside linked worktrees the one git directory is watched once.
  EXPECT_EQ(HeadRefs(common, common).directories().size(), 2u);
}

}  // namespace
