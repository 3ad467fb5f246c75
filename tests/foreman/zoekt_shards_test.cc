/*
 * Tests how zoekt shards are named, built and cleaned up per slug: the zoekt-git-index command
 * line and the file count read from its stderr, the shortfall warning, which file names belong to
 * a slug, sweeping temporaries and removing shards, unsetting a pinned zoekt.name, and when a
 * delta build is worth it. Most tests work on names and records alone. The last two run the real
 * zoekt-git-index on scratch git repositories, feeding it the path zoekt_input returns, so they
 * need that program on PATH.
 */
#include <gtest/gtest.h>

#include "dravik/foreman/steps.h"
#include "dravik/foreman/zoekt/delta.h"
#include "dravik/foreman/zoekt/input.h"
#include "dravik/foreman/zoekt/reuse.h"
#include "dravik/foreman/zoekt/shards.h"
#include "scratch.h"

namespace dravik::foreman {
namespace {

using testkit::ScratchDir;

TEST(ZoektShards, IndexCommandAndFileCount) {
  // With no third argument there is no "-delta"; the index directory follows "-index" and the
  // repository path comes last.
  EXPECT_EQ(zoekt_index_cmd("/d/.zoekt", "/r"),
            (Command{"zoekt-git-index", "-index", "/d/.zoekt", "-incremental=false",
                     "-submodules=false", "/r"}));
  // Passing true adds "-delta" just before the repository path.
  EXPECT_EQ(zoekt_index_cmd("/d/.zoekt", "/r", true),
            (Command{"zoekt-git-index", "-index", "/d/.zoekt", "-incremental=false",
                     "-submodules=false", "-delta", "/r"}));
  // Only the first "attempting to index N total files" line counts, so the result is 12 and not
  // the 99 after it; text before the phrase on that line is allowed.
  EXPECT_EQ(parse_indexed_file_count("x\n2024 attempting to index 12 total files\n"
                                     "attempting to index 99 total files"),
            12);
  // No count line gives nullopt, not zero.
  EXPECT_EQ(parse_indexed_file_count("nothing here"), std::nullopt);
}

TEST(ZoektShards, CoverageWarningOnlyBelowExpected) {
  const auto nine = parse_indexed_file_count("attempting to index 9 total files");
  ::testing::internal::CaptureStderr();
  // The warning fires only when the expected count exceeds the indexed one: 9 of 9, and 9 against
  // 8 expected, stay silent.
  warn_on_indexed_shortfall("s", 9, nine);
  warn_on_indexed_shortfall("s", 8, nine);
  // An unknown indexed count never warns, even with 10 expected.
  warn_on_indexed_shortfall("s", 10, parse_indexed_file_count("no count line"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ::testing::internal::CaptureStderr();
  // 9 indexed of 10 expected is the only call here that writes.
  warn_on_indexed_shortfall("s", 10, nine);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "warning: s indexed 9 of 10 git-tracked files — searchCode results will be "
            "incomplete. Large files (>2MB) and binaries are skipped by design; a larger gap "
            "suggests a problem.\n");
}

TEST(ZoektShards, NamesBelongToExactlyOneSlug) {
  // This slug is longer than the 200 characters the indexer keeps, so its shards carry long_prefix
  // rather than the slug itself.
  const std::string long_slug(230, 'x');
  // The indexer's own name for it: 200 characters and 8 hex digits of the
  // SHA-1 of the whole escaped name.
  const std::string long_prefix = std::string(200, 'x') + "2d527c33";
  struct Case {
    std::string name;
    std::string slug;
    bool shard;
    bool tmp;
  };
  // A shard name is the escaped slug, "_v16.", five digits and ".zoekt"; a temporary adds ".N.tmp"
  // or ".tmp". A slug that is only a prefix ("api" in "api-gateway" or "api_v2"), a ".meta" file,
  // or an unescaped name such as "a*" matches nothing.
  const Case cases[] = {
      {"api_v16.00000.zoekt", "api", true, false},
      {"api_v16.00012.zoekt", "api", true, false},
      {"api_v16.00000.zoekt.123.tmp", "api", false, true},
      {"api_v16.00000.zoekt.tmp", "api", false, true},
      {"api-gateway_v16.00000.zoekt", "api", false, false},
      {"api_v2_v16.00000.zoekt", "api", false, false},
      {"api_v2_v16.00000.zoekt.7.tmp", "api", false, false},
      {"api_v2_v16.00000.zoekt", "api_v2", true, false},
      {"api_v16.00000_v16.00000.zoekt", "api", false, false},
      {"api.git_v16.00000.zoekt", "api", false, false},
      {"api_v16.00000.zoekt.meta", "api", false, false},
      {"api_vx.00000.zoekt", "api", false, false},
      {"a%2A_v16.00000.zoekt", "a*", true, false},
      {"a*_v16.00000.zoekt", "a*", false, false},
      {"ab_v16.00000.zoekt", "a*", false, false},
      {"my+repo_v16.00000.zoekt", "my repo", true, false},
      {long_prefix + "_v16.00000.zoekt", long_slug, true, false},
      {long_prefix + "_v16.00000.zoekt.5.tmp", long_slug, false, true},
      {long_slug + "_v16.00000.zoekt", long_slug, false, false},
      {long_prefix + "_v16.00000.zoekt", long_slug + "y", false, false},
  };
  for (const auto& c : cases) {
    // No case is true for both predicates, so a temporary is never also counted as a shard.
    EXPECT_EQ(detail::is_shard_of(c.name, c.slug), c.shard) << c.name << " / " << c.slug;
    EXPECT_EQ(detail::is_tmp_shard_of(c.name, c.slug), c.tmp) << c.name << " / " << c.slug;
  }
}

TEST(ZoektShards, SweepAndRemoveTouchOnlyTheirSlug) {
  ScratchDir dir;
  const config::Root root = dir.path();
  // Before any shard is written, both calls return empty lists.
  EXPECT_TRUE(sweep_zoekt_tmp_orphans("api", root).empty());
  EXPECT_TRUE(remove_zoekt_shards("api", root).empty());
  const fs::path z = config::zoekt_dir(root);
  for (const char* name :
       {"api_v16.00001.zoekt", "api_v16.00000.zoekt", "api_v16.00002.zoekt.9.tmp",
        "api-gateway_v16.00000.zoekt", "api-gateway_v16.00000.zoekt.1.tmp"}) {
    testkit::write_file(z / name, "");
  }
  // Only api's temporary goes; api-gateway's temporary stays, as checked below.
  EXPECT_EQ(sweep_zoekt_tmp_orphans("api", root),
            (std::vector<fs::path>{z / "api_v16.00002.zoekt.9.tmp"}));
  // The paths come back in shard-number order although 00001 was written first, and the temporary
  // is already gone.
  EXPECT_EQ(remove_zoekt_shards("api", root),
            (std::vector<fs::path>{z / "api_v16.00000.zoekt", z / "api_v16.00001.zoekt"}));
  EXPECT_TRUE(fs::exists(z / "api-gateway_v16.00000.zoekt"));
  EXPECT_TRUE(fs::exists(z / "api-gateway_v16.00000.zoekt.1.tmp"));
}

// Only the name an earlier release pinned goes; a name the user set stays,
// and a repository without one is not written at all.
TEST(ZoektShards, UnpinRemovesOnlyTheSlugsOwnPin) {
  ScratchDir dir;
  testkit::make_git_repo(dir / "r", {{"a.py", ""}});
  testkit::git(dir / "r", {"config", "zoekt.name", "users-own-name"});
  // The repository's zoekt.name differs from the slug, so it is left alone.
  unpin_zoekt_repo_name(dir / "r", "my-slug");
  EXPECT_EQ(testkit::git(dir / "r", {"config", "zoekt.name"}), "users-own-name\n");
  testkit::git(dir / "r", {"config", "zoekt.name", "my-slug"});
  // Now the name equals the slug, so it is unset.
  unpin_zoekt_repo_name(dir / "r", "my-slug");
  // git config exits nonzero for an unset key, which testkit::git turns into this throw.
  EXPECT_THROW(testkit::git(dir / "r", {"config", "zoekt.name"}), std::runtime_error);
  const fs::path config = dir / "r/.git/config";
  // The time and bytes are captured so the next call can be shown not to rewrite the file at all.
  const auto written = fs::last_write_time(config);
  const std::string bytes = testkit::read_file(config);
  unpin_zoekt_repo_name(dir / "r", "my-slug");  // nothing left to unset
  EXPECT_EQ(testkit::read_file(config), bytes);
  EXPECT_EQ(fs::last_write_time(config), written);
  // Nor does that call leave a lock file behind.
  EXPECT_FALSE(fs::exists(dir / "r/.git/config.lock"));
  // A path with no repository at all must not throw.
  unpin_zoekt_repo_name(dir / "gone", "my-slug");
}

// A delta pays while the deltas stay fewer than MOST_DELTA_SHARDS and their
// bytes under half of the full build's.
TEST(ZoektShards, DeltasStackWhileFewAndSmall) {
  // The first `base` shards stand for the full build and the rest for stacked deltas, each size in
  // bytes.
  auto record = [](std::size_t base, std::vector<std::uintmax_t> sizes) {
    ShardRecord r;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      r.shards.push_back({"s" + std::to_string(i), sizes[i]});
    }
    r.base_shards = base;
    return r;
  };
  struct Case {
    ShardRecord record;
    bool delta;
  };
  // One 100-byte base shard plus fifteen one-byte deltas; `sixteen` has sixteen deltas.
  std::vector<std::uintmax_t> fifteen(16, 1);
  fifteen[0] = 100;
  std::vector<std::uintmax_t> sixteen(17, 1);
  sixteen[0] = 100;
  // With a 100-byte base, 49 delta bytes is under half and passes, while 50 is exactly half and
  // fails, and {100, 30, 25} gives 55. Fifteen deltas still pass but sixteen fail, although their
  // bytes are tiny.
  const Case cases[] = {
      {record(1, {100}), true},         {record(2, {50, 50, 49}), true},
      {record(2, {50, 50, 50}), false}, {record(1, {100, 30, 25}), false},
      {record(1, fifteen), true},       {record(1, sixteen), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(worth_a_delta(c.record), c.delta)
        << c.record.shards.size() << " shards, " << c.record.base_shards << " of the full build";
  }
}

}  // namespace
}  // namespace dravik::foreman

namespace dravik::foreman {
namespace {

// git prints the hash followed by a newline, which pop_back drops.
std::string head_of(const fs::path& repo) {
  std::string sha = testkit::git(repo, {"rev-parse", "HEAD"});
  sha.pop_back();
  return sha;
}

// The real zoekt-git-index, given the repository through the name link as
// the indexing run does: shards carry the slug whatever the checkout's
// directory is called, and each slug's sweep and removal find exactly its own.
TEST(ZoektShards, RealIndexerWritesShardsThatOnlyTheirSlugMatches) {
  ScratchDir dir;
  testkit::make_git_repo(dir / "Checkout", {{"a.py", "x = 1\n"}, {"b.ts", "let y = 2;\n"}});
  const std::string head = head_of(dir / "Checkout");
  const config::Root root = dir.path();
  const fs::path shards = config::zoekt_dir(root);
  fs::create_directories(shards);
  fs::create_directories(dir / "links");
  // These slugs share prefixes, carry a dot, or exceed the name length the indexer keeps.
  const std::vector<std::string> slugs = {"api", "api_v2", "api-gateway", "tools.git",
                                          std::string(230, 'x')};
  for (const auto& slug : slugs) {
    // The input is a link named after the slug, so the shard name follows the slug and not
    // "Checkout".
    const fs::path named = zoekt_input(dir / "links", dir / "Checkout", slug, head).path;
    EXPECT_TRUE(fs::is_symlink(named));
    auto done = run_step(zoekt_index_cmd(shards, named), dir / "Checkout", "zoekt-git-index");
    EXPECT_EQ(parse_indexed_file_count(done.stderr_text), 2) << done.stderr_text;
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(shards))
    names.push_back(e.path().filename().string());
  // Two small files fit in one shard, so each slug wrote exactly one.
  ASSERT_EQ(names.size(), slugs.size());
  for (const auto& slug : slugs) {
    int owned = 0;
    // Each bool adds 0 or 1; a count of exactly one per slug shows that no slug claims another's
    // shard.
    for (const auto& name : names) owned += detail::is_shard_of(name, slug);
    EXPECT_EQ(owned, 1) << slug;
  }
  // A stranded temporary shard of "api_v2" is not "api"'s to sweep.
  testkit::write_file(shards / "api_v2_v16.00000.zoekt.4711.tmp", "");
  // The api_v2 temporary begins with "api" yet is not swept for api.
  EXPECT_TRUE(sweep_zoekt_tmp_orphans("api", root).empty());
  EXPECT_EQ(remove_zoekt_shards("api", root),
            std::vector<fs::path>{shards / "api_v16.00000.zoekt"});
  EXPECT_EQ(remove_zoekt_shards("tools.git", root),
            std::vector<fs::path>{shards / "tools.git_v16.00000.zoekt"});
  // The long slug still finds its one shard under the hashed name.
  EXPECT_EQ(remove_zoekt_shards(slugs.back(), root).size(), 1u);
  // Its own slug does sweep it, and the removals above left the api_v2 and api-gateway shards in
  // place.
  EXPECT_EQ(sweep_zoekt_tmp_orphans("api_v2", root),
            std::vector<fs::path>{shards / "api_v2_v16.00000.zoekt.4711.tmp"});
  EXPECT_TRUE(fs::exists(shards / "api_v2_v16.00000.zoekt"));
  EXPECT_TRUE(fs::exists(shards / "api-gateway_v16.00000.zoekt"));
}

// A repository whose configuration sets a format extension (a sparse
// checkout sets extensions.worktreeConfig), which zoekt's git library
// refuses, is read through a view of the run's commit: the shards hold that
// commit however HEAD moves meanwhile, and a delta stacks the next commit on
// them.
TEST(ZoektShards, AnExtensionOfTheRepositoryIsReadThroughAViewOfTheCommit) {
  ScratchDir dir;
  const fs::path repo = dir / "sparse";
  testkit::make_git_repo(repo, {{"a.py", "first = 1\n"}, {"b.py", "b = 1\n"}});
  // With this extension set, zoekt_input builds a view instead of a link.
  testkit::git(repo, {"config", "extensions.worktreeConfig", "true"});
  const std::string first = head_of(repo);
  const fs::path shards = dir / "shards";
  fs::create_directories(shards);
  fs::create_directories(dir / "one");
  const fs::path view = zoekt_input(dir / "one", repo, "sparse", first).path;
  // The input is a view of the commit, not a symlink to the checkout.
  EXPECT_FALSE(fs::is_symlink(view));
  // HEAD moves after the view is made, so the check below shows the shards keep the view's commit.
  testkit::write_file(repo / "a.py", "second = 2\n");
  testkit::commit_all(repo);
  const std::string second = head_of(repo);

  auto full = run_step(zoekt_index_cmd(shards, view), repo, "zoekt-git-index");
  EXPECT_EQ(parse_indexed_file_count(full.stderr_text), 2) << full.stderr_text;
  // The shards hold the first commit although HEAD is already at the second.
  EXPECT_EQ(shards_commit(shards, "sparse"), first);

  fs::create_directories(dir / "two");
  // The last argument is the commit the existing shards hold, and true asks for a delta.
  auto delta = run_step(
      zoekt_index_cmd(shards, zoekt_input(dir / "two", repo, "sparse", second, first).path, true),
      repo, "zoekt-git-index");
  // The fallback message must not appear, so the delta stacked on the first build rather than
  // replacing it.
  EXPECT_EQ(delta.stderr_text.find("falling back to normal build"), std::string::npos)
      << delta.stderr_text;
  // After the delta, the shards report the second commit.
  EXPECT_EQ(shards_commit(shards, "sparse"), second);
  // Nothing was written into the repository.
  EXPECT_EQ(testkit::git(repo, {"status", "--porcelain", "--ignored"}), "");
}

}  // namespace
}  // namespace dravik::foreman
