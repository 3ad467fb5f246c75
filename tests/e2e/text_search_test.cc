// Text search end to end: `dravik index` builds zoekt shards with the real
// zoekt-git-index, the real zoekt-webserver serves them, the search client
// finds the repository's lines under its slug, and `dravik forget` takes
// exactly that repository's shards away.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>
#include <tuple>

#include "dravik/base/process.h"
#include "dravik/base/text.h"
#include "dravik/search/zoekt_lifecycle.h"
#include "dravik/search/zoekt_repo_documents.h"
#include "dravik/search/zoekt_search.h"
#include "free_port.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using dravik::search::ZoektHit;
using dravik::testkit::ScratchDir;

class TextSearchTest : public ::testing::Test {
 protected:
  dravik::process::ProcessResult dravik(std::vector<std::string> args) {
    args.insert(args.begin(), DRAVIK_BIN);
    dravik::process::RunOptions options;
    options.env = {{"DRAVIK_HOME", (dir_ / "data").string()}};
    return dravik::process::run(args, options);
  }
  // The shard files (not dravik's hidden records of them).
  std::vector<std::string> shard_names() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / "data/.zoekt")) {
      const std::string name = e.path().filename().string();
      if (!name.starts_with(".")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Searches until the server's answer has `count` hits (it picks up new and
  // removed shards on its own, moments later). The commit of each hit is
  // left empty.
  std::vector<ZoektHit> hits(const std::string& url, const std::string& query, size_t count) {
    auto result = dravik::search::search_zoekt(url, query);
    for (int i = 0; i < 100 && result.hits.size() != count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      result = dravik::search::search_zoekt(url, query);
    }
    for (ZoektHit& hit : result.hits) hit.commit.clear();
    return result.hits;
  }

  ScratchDir dir_;
};

TEST_F(TextSearchTest, IndexedLinesAreFoundUnderTheSlugAndForgottenWithIt) {
  // Directory names that are not the slugs, so only the pin can name them.
  dravik::testkit::make_git_repo(
      dir_ / "checkout-one",
      {{"src/server.py", "def serve():\n    return 'kestrel_port'\n"}, {"README.md", "# one\n"}});
  dravik::testkit::make_git_repo(dir_ / "checkout-two",
                                 {{"gateway.py", "ROUTE = 'kestrel_port'\n"}});
  auto api = dravik({"index", (dir_ / "checkout-one").string(), "--slug", "api", "--no-scip"});
  ASSERT_EQ(api.exit_code, 0) << api.stderr_data;
  auto gateway =
      dravik({"index", (dir_ / "checkout-two").string(), "--slug", "api-gateway", "--no-scip"});
  ASSERT_EQ(gateway.exit_code, 0) << gateway.stderr_data;
  EXPECT_EQ(api.stderr_data.find("git-tracked files"), std::string::npos) << api.stderr_data;
  EXPECT_EQ(shard_names(),
            (std::vector<std::string>{"api-gateway_v16.00000.zoekt", "api_v16.00000.zoekt"}));
  EXPECT_EQ(dravik::testkit::read_file(dir_ / "data/.zoekt/api_v16.00000.zoekt").rfind("SQLite", 0),
            std::string::npos);

  dravik::search::ZoektLifecycle server(dir_ / "data/.zoekt", dir_ / "data",
                                        {.port = dravik::testkit::free_port()});
  const std::string url = server.ensure_running();
  EXPECT_EQ(hits(url, "r:^api$ kestrel_port", 1),
            (std::vector<ZoektHit>{{"api", "src/server.py", 2, "    return 'kestrel_port'", ""}}));
  EXPECT_THAT(hits(url, "kestrel_port", 2),
              testing::UnorderedElementsAre(
                  ZoektHit{"api", "src/server.py", 2, "    return 'kestrel_port'", ""},
                  ZoektHit{"api-gateway", "gateway.py", 1, "ROUTE = 'kestrel_port'", ""}));
  EXPECT_EQ(dravik::search::zoekt_repo_documents(url, "api"), 2);

  // Uncommitted edits wait for the next commit; a new commit shows after the
  // next run.
  dravik::testkit::write_file(dir_ / "checkout-one/src/server.py",
                              "def serve():\n    return 'osprey_port'\n");
  ASSERT_EQ(dravik({"reindex", "api", "--no-scip"}).exit_code, 0);
  EXPECT_TRUE(hits(url, "r:^api$ osprey_port", 0).empty());
  dravik::testkit::commit_all(dir_ / "checkout-one");
  ASSERT_EQ(dravik({"reindex", "api", "--no-scip"}).exit_code, 0);
  EXPECT_EQ(hits(url, "r:^api$ osprey_port", 1).size(), 1u);

  auto forget = dravik({"forget", "api"});
  ASSERT_EQ(forget.exit_code, 0) << forget.stderr_data;
  EXPECT_EQ(shard_names(), std::vector<std::string>{"api-gateway_v16.00000.zoekt"});
  EXPECT_TRUE(hits(url, "r:^api$ osprey_port", 0).empty());
  EXPECT_EQ(hits(url, "kestrel_port", 1).size(), 1u);
  EXPECT_EQ(dravik::search::zoekt_repo_documents(url, "api"), std::nullopt);
  server.stop();
}

// An unchanged re-run keeps the live shards untouched (same file, same
// modification time); a removed shard, a forget and a new commit each bring
// fresh shards, and search finds the committed line.
TEST_F(TextSearchTest, UnchangedReRunsKeepTheShardsAndEveryChangeRebuildsThem) {
  dravik::testkit::make_git_repo(
      dir_ / "checkout",
      {{"src/server.py", "def serve():\n    return 'kestrel_port'\n"}, {"README.md", "# one\n"}});
  const fs::path shard = dir_ / "data/.zoekt/api_v16.00000.zoekt";
  auto identity = [&] {
    struct stat info {};
    EXPECT_EQ(::stat(shard.c_str(), &info), 0) << shard;
    return std::make_tuple(info.st_ino, info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
  };
  auto index = [&] {
    auto run = dravik({"index", (dir_ / "checkout").string(), "--slug", "api", "--no-scip"});
    EXPECT_EQ(run.exit_code, 0) << run.stderr_data;
    EXPECT_EQ(run.stderr_data.find("git-tracked files"), std::string::npos) << run.stderr_data;
  };
  index();
  const auto built = identity();
  index();
  EXPECT_EQ(identity(), built);

  fs::remove(shard);
  index();
  const auto rebuilt = identity();
  EXPECT_NE(rebuilt, built);
  ASSERT_EQ(dravik({"forget", "api"}).exit_code, 0);
  EXPECT_FALSE(fs::exists(shard));
  EXPECT_FALSE(fs::exists(dir_ / "data/.zoekt/.api.shards.json"));
  index();
  EXPECT_NE(identity(), rebuilt);
}

// A one-file commit is stacked on the live shards as a delta: the full
// build's shard stays as it is, a small shard holds the changed file, and
// search finds its new line and never the line it lost, nor a deleted file.
// The record still describes the set: an unchanged re-run keeps it, and
// forget takes every file of it.
TEST_F(TextSearchTest, AOneFileCommitIsADeltaThatShowsTheNewLineAndHidesTheOldOne) {
  dravik::testkit::make_git_repo(dir_ / "checkout",
                                 {{"src/server.py", "def serve():\n    return 'kestrel_port'\n"},
                                  {"gone.py", "HERON = 'heron_gone'\n"},
                                  {"README.md", "# kestrel_port docs\n"}});
  auto index = [&] {
    auto run = dravik({"index", (dir_ / "checkout").string(), "--slug", "api", "--no-scip"});
    EXPECT_EQ(run.exit_code, 0) << run.stderr_data;
  };
  index();
  const fs::path base = dir_ / "data/.zoekt/api_v16.00000.zoekt";
  struct stat built {};
  ASSERT_EQ(::stat(base.c_str(), &built), 0);
  dravik::search::ZoektLifecycle server(dir_ / "data/.zoekt", dir_ / "data",
                                        {.port = dravik::testkit::free_port()});
  const std::string url = server.ensure_running();
  ASSERT_EQ(hits(url, "r:^api$ kestrel_port", 2).size(), 2u);

  dravik::testkit::write_file(dir_ / "checkout/src/server.py",
                              "def serve():\n    return 'osprey_port'\n");
  fs::remove(dir_ / "checkout/gone.py");
  dravik::testkit::commit_all(dir_ / "checkout");
  index();
  struct stat after {};
  ASSERT_EQ(::stat(base.c_str(), &after), 0);
  EXPECT_EQ(std::make_tuple(after.st_ino, after.st_mtim.tv_sec, after.st_mtim.tv_nsec),
            std::make_tuple(built.st_ino, built.st_mtim.tv_sec, built.st_mtim.tv_nsec))
      << "the full build's shard was rebuilt";
  EXPECT_EQ(shard_names(),
            (std::vector<std::string>{"api_v16.00000.zoekt", "api_v16.00000.zoekt.meta",
                                      "api_v16.00001.zoekt"}));
  EXPECT_EQ(hits(url, "r:^api$ osprey_port", 1),
            (std::vector<ZoektHit>{{"api", "src/server.py", 2, "    return 'osprey_port'", ""}}));
  EXPECT_EQ(hits(url, "r:^api$ kestrel_port", 1),
            (std::vector<ZoektHit>{{"api", "README.md", 1, "# kestrel_port docs", ""}}));
  EXPECT_TRUE(hits(url, "r:^api$ heron_gone", 0).empty());
  const std::string head =
      dravik::text::strip(dravik::testkit::git(dir_ / "checkout", {"rev-parse", "HEAD"}));
  for (const ZoektHit& hit : dravik::search::search_zoekt(url, "r:^api$ port").hits) {
    EXPECT_EQ(hit.commit, head) << hit.path;
  }

  const std::string set_before = dravik::testkit::read_file(dir_ / "data/.zoekt/.api.shards.json");
  index();
  EXPECT_EQ(dravik::testkit::read_file(dir_ / "data/.zoekt/.api.shards.json"), set_before);
  ASSERT_EQ(::stat(base.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, built.st_ino);

  ASSERT_EQ(dravik({"forget", "api"}).exit_code, 0);
  EXPECT_EQ(shard_names(), std::vector<std::string>{});
  server.stop();
}

// A delta that zoekt fails is built whole, after a warning, instead of
// failing this run and every later one.
TEST_F(TextSearchTest, ADeltaZoektFailsIsBuiltWhole) {
  const fs::path refuse = dir_ / "refuse-deltas";
  dravik::testkit::write_program(
      dir_ / "wrapped", "zoekt-git-index",
      "for a in \"$@\"; do [ \"$a\" = -delta ] && [ -e '" + refuse.string() +
          "' ] && exit 3; done\nexec '" +
          dravik::text::strip(
              dravik::process::run({"sh", "-c", "command -v zoekt-git-index"}).stdout_data) +
          "' \"$@\"\n");
  auto index = [&] {
    dravik::process::RunOptions options;
    options.env = {{"DRAVIK_HOME", (dir_ / "data").string()},
                   {"PATH", (dir_ / "wrapped").string() + ":" + std::getenv("PATH")}};
    return dravik::process::run(
        {DRAVIK_BIN, "index", (dir_ / "checkout").string(), "--slug", "api", "--no-scip"}, options);
  };
  dravik::testkit::make_git_repo(dir_ / "checkout", {{"a.py", "A = 'egret_one'\n"}});
  ASSERT_EQ(index().exit_code, 0);
  dravik::testkit::write_file(dir_ / "checkout/a.py", "A = 'egret_two'\n");
  dravik::testkit::commit_all(dir_ / "checkout");
  dravik::testkit::write_file(refuse, "");
  auto whole = index();
  ASSERT_EQ(whole.exit_code, 0) << whole.stderr_data;
  EXPECT_NE(whole.stderr_data.find("zoekt could not stack the commit on the live shards"),
            std::string::npos)
      << whole.stderr_data;
  EXPECT_EQ(shard_names(), std::vector<std::string>{"api_v16.00000.zoekt"});
  dravik::search::ZoektLifecycle server(dir_ / "data/.zoekt", dir_ / "data",
                                        {.port = dravik::testkit::free_port()});
  const std::string url = server.ensure_running();
  EXPECT_EQ(hits(url, "r:^api$ egret_two", 1).size(), 1u);
  EXPECT_TRUE(hits(url, "r:^api$ egret_one", 0).empty());
  server.stop();
}

// A sparse checkout sets extensions.worktreeConfig, which zoekt's own git
// library refuses: the run gives it a view of the commit instead, so text
// search covers the whole commit while the declarations cover the files
// the checkout holds; the files it leaves out are no missing files.
TEST_F(TextSearchTest, ASparseCheckoutIsIndexedAndItsWholeCommitSearched) {
  const fs::path repo = dir_ / "checkout";
  dravik::testkit::make_git_repo(
      repo, {{"src/a.py", "A = 'plover_word'\n"}, {"docs/b.py", "B = 'plover_word'\n"}});
  dravik::testkit::git(repo, {"sparse-checkout", "set", "src"});
  ASSERT_FALSE(fs::exists(repo / "docs/b.py"));
  ASSERT_NE(dravik::testkit::git(repo, {"config", "--local", "--list"}).find("worktreeconfig=true"),
            std::string::npos);
  auto run = dravik({"index", repo.string(), "--slug", "api", "--no-scip", "--no-semantic"});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_data;
  EXPECT_EQ(run.stderr_data.find("warning"), std::string::npos) << run.stderr_data;
  EXPECT_EQ(run.stderr_data.find("missing"), std::string::npos) << run.stderr_data;
  // The file outside the cone is indexed from git's objects.
  EXPECT_NE(run.stderr_data.find("summary: api: 2 files (2 parsed)"), std::string::npos)
      << run.stderr_data;
  EXPECT_NE(dravik({"status", "api"}).stdout_data.find("status: indexed\n"), std::string::npos);

  dravik::search::ZoektLifecycle server(dir_ / "data/.zoekt", dir_ / "data",
                                        {.port = dravik::testkit::free_port()});
  EXPECT_THAT(
      hits(server.ensure_running(), "r:^api$ plover_word", 2),
      testing::UnorderedElementsAre(ZoektHit{"api", "src/a.py", 1, "A = 'plover_word'", ""},
                                    ZoektHit{"api", "docs/b.py", 1, "B = 'plover_word'", ""}));
  server.stop();
}

// A partial clone whose sparse checkout leaves out a file it never fetched
// the blob of: text search and declarations take what the clone holds, the
// run names the file left out, and nothing is fetched.
TEST_F(TextSearchTest, APartialCloneIndexesWhatItHoldsAndNamesTheBlobItLacks) {
  dravik::testkit::make_git_repo(dir_ / "origin",
                                 {{"src/a.py", "A = 'plover_word'\n"},
                                  {"big/data.py", "def big_one():\n    return 'plover_word'\n"},
                                  {"big/c.json", "{\"x\": \"plover_word\"}\n"}});
  dravik::testkit::git(dir_.path(), {"clone", "-q", "--bare", "origin", "bare.git"});
  dravik::testkit::git(dir_ / "bare.git", {"config", "uploadpack.allowFilter", "true"});
  dravik::testkit::git(dir_.path(), {"clone", "-q", "--filter=blob:none", "--sparse",
                                     "file://" + (dir_ / "bare.git").string(), "clone"});
  const fs::path clone = dir_ / "clone";
  dravik::testkit::git(clone, {"sparse-checkout", "set", "--no-cone", "/*", "!big/data.py"});
  auto missing_blobs = [&] {
    std::string missing;
    for (const std::string& line : dravik::text::splitlines(
             dravik::testkit::git(clone, {"rev-list", "--objects", "--missing=print", "HEAD"}))) {
      if (line.starts_with("?")) missing += line + "\n";
    }
    return missing;
  };
  const std::string lacking = missing_blobs();
  ASSERT_EQ(dravik::text::splitlines(lacking).size(), 1u) << lacking;

  auto run = dravik({"index", clone.string(), "--slug", "api", "--no-scip", "--no-semantic"});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_data;
  EXPECT_EQ(run.stderr_data.find("warning"), std::string::npos) << run.stderr_data;
  EXPECT_NE(run.stderr_data.find("note: api: text search leaves out 1 tracked file whose blob this "
                                 "partial clone lacks (big/data.py)"),
            std::string::npos)
      << run.stderr_data;
  EXPECT_NE(run.stderr_data.find("note: api: 1 tracked file outside the sparse checkout has no "
                                 "blob in this partial clone (big/data.py)"),
            std::string::npos)
      << run.stderr_data;
  EXPECT_NE(run.stderr_data.find("summary: api: 2 files (1 parsed, 1 without a grammar)"),
            std::string::npos)
      << run.stderr_data;
  EXPECT_EQ(missing_blobs(), lacking);  // nothing was fetched

  dravik::search::ZoektLifecycle server(dir_ / "data/.zoekt", dir_ / "data",
                                        {.port = dravik::testkit::free_port()});
  EXPECT_THAT(hits(server.ensure_running(), "r:^api$ plover_word", 2),
              testing::UnorderedElementsAre(
                  ZoektHit{"api", "src/a.py", 1, "A = 'plover_word'", ""},
                  ZoektHit{"api", "big/c.json", 1, "{\"x\": \"plover_word\"}", ""}));
  server.stop();
}

}  // namespace
