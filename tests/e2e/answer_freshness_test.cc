// Every answer says what it may miss, through the real `dravik` binary: an
// agent's calls over `dravik mcp`, and `list` and `status`, in the states
// that leave an index short of the work tree (HEAD past the snapshot, work
// tree edits with semantic search off, a rebase stopped on a conflict, a
// language no SCIP indexer reads). No note names a tool that then refuses,
// and a refusal names its real reason.
#include <gtest/gtest.h>

#include <sstream>

#include "dravik/base/json.h"
#include "dravik/base/process.h"
#include "dravik/base/text.h"
#include "free_port.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using dravik::Json;

// The text of a reply and whether it is an error.
struct Reply {
  std::string text;
  bool error = false;
};

// A tool call, and what its reply must hold (and must not).
struct Ask {
  std::string tool;
  Json arguments;
  bool error;
  std::vector<std::string> holds;
  std::vector<std::string> lacks = {};
};

class AnswerFreshnessTest : public ::testing::Test {
 protected:
  dravik::process::ProcessResult dravik(std::vector<std::string> args) {
    args.insert(args.begin(), DRAVIK_BIN);
    dravik::process::RunOptions options;
    options.env = {{"DRAVIK_HOME", (dir_ / "data").string()}, {"DRAVIK_ZOEKT_PORT", zoekt_port_}};
    return dravik::process::run(args, options);
  }
  void index(const fs::path& repo) {
    const auto run = dravik({"index", "--no-scip", "--no-semantic", repo.string()});
    ASSERT_EQ(run.exit_code, 0) << run.stderr_data;
  }

  // The replies of `asks`, called in order in one `dravik mcp` session.
  std::vector<Reply> mcp(const std::vector<Ask>& asks) {
    std::string input =
        Json{{"jsonrpc", "2.0"},
             {"id", 0},
             {"method", "initialize"},
             {"params",
              {{"protocolVersion", "2025-06-18"},
               {"capabilities", Json::object()},
               {"clientInfo", {{"name", "test"}, {"version", "1"}}}}}}
            .dump() +
        "\n" + Json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}.dump() + "\n";
    for (std::size_t i = 0; i < asks.size(); ++i) {
      input += Json{{"jsonrpc", "2.0"},
                    {"id", i + 1},
                    {"method", "tools/call"},
                    {"params", {{"name", asks[i].tool}, {"arguments", asks[i].arguments}}}}
                   .dump() +
               "\n";
    }
    dravik::process::RunOptions options;
    options.env = {{"DRAVIK_HOME", (dir_ / "data").string()}, {"DRAVIK_ZOEKT_PORT", zoekt_port_}};
    options.stdin_data = input;
    options.timeout = std::chrono::seconds(120);
    const auto run = dravik::process::run({DRAVIK_BIN, "mcp"}, options);
    std::vector<Reply> replies(asks.size());
    std::istringstream lines(run.stdout_data);
    for (std::string line; std::getline(lines, line);) {
      const Json reply = Json::parse(line);
      const std::size_t id = reply.value("id", std::size_t{0});
      if (id == 0 || id > asks.size() || !reply.contains("result")) continue;
      const Json& result = reply["result"];
      replies[id - 1] = {result["content"][0]["text"].get<std::string>(),
                         result.value("isError", false)};
    }
    return replies;
  }

  // Asks each of `asks` and checks its reply.
  void expect_replies(const std::vector<Ask>& asks) {
    const std::vector<Reply> replies = mcp(asks);
    for (std::size_t i = 0; i < asks.size(); ++i) {
      const Ask& ask = asks[i];
      SCOPED_TRACE(ask.tool + " " + ask.arguments.dump() + " -> " + replies[i].text);
      EXPECT_EQ(replies[i].error, ask.error);
      for (const std::string& part : ask.holds) {
        EXPECT_NE(replies[i].text.find(part), std::string::npos) << part;
      }
      for (const std::string& part : ask.lacks) {
        EXPECT_EQ(replies[i].text.find(part), std::string::npos) << part;
      }
    }
  }

  std::string short_head(const fs::path& repo) {
    return dravik::text::strip(dravik::testkit::git(repo, {"rev-parse", "HEAD"})).substr(0, 12);
  }

  dravik::testkit::ScratchDir dir_;
  fs::path shop_ = dir_ / "shop";
  std::string zoekt_port_ = std::to_string(dravik::testkit::free_port());
};

// HEAD past the snapshot: every tool that reads it says how far, and a
// miss says the name may be in the newer commits rather than sending the
// agent to a tool that reads the same snapshot.
TEST_F(AnswerFreshnessTest, AnswersOfASnapshotBehindHeadSayHowFar) {
  dravik::testkit::make_git_repo(shop_,
                                 {{"cart.py", "def total(items):\n    return sum(items)\n"}});
  index(shop_);
  // Another repository, whose snapshot is HEAD's.
  const fs::path till = dir_ / "till";
  dravik::testkit::make_git_repo(till, {{"till.py", "def ring():\n    return 0\n"}});
  index(till);
  const std::string snapshot = short_head(shop_);
  dravik::testkit::write_file(shop_ / "probe.py", "def probe_fn():\n    return 1\n");
  dravik::testkit::commit_all(shop_, "probe");
  dravik::testkit::write_file(shop_ / "more.py", "X = 1\n");
  dravik::testkit::commit_all(shop_, "more");
  const std::string lag =
      "snapshot of " + snapshot + ", HEAD is " + short_head(shop_) + ", 2 commits newer";
  const std::string newer = "may be in the newer commits";
  expect_replies({
      {"searchCode", {{"query", "probe_fn"}, {"repo", "shop"}}, false, {lag, "\"total\":0"}},
      {"searchCode", {{"query", "return sum"}, {"repo", "shop"}}, false, {lag, "cart.py"}},
      // A search of every repository names those behind, and only those.
      {"searchCode",
       {{"query", "return"}},
       false,
       {"\"freshnessNote\":\"'shop': " + lag +
            " — this answer may miss what the newer commits changed",
        "till.py"},
       {"'till'"}},
      {"goToDefinition",
       {{"repo", "shop"}, {"symbol", "probe_fn"}},
       true,
       {lag + ": what was asked " + newer}},
      {"goToDefinition", {{"repo", "shop"}, {"symbol", "total"}}, false, {lag, "cart.py"}},
      {"documentSymbols", {{"repo", "shop"}, {"path", "cart.py"}}, false, {lag, "total"}},
      {"documentSymbols", {{"repo", "shop"}, {"path", "probe.py"}}, true, {lag, newer}},
      // A refusal for want of SCIP data is no miss: it keeps its own advice.
      {"findReferences", {{"repo", "shop"}, {"symbol", "total"}}, true, {"needs SCIP data"}, {lag}},
      {"getIndexStatus", {{"repo", "shop"}}, false, {"\"freshness\":\"stale\""}},
  });
  const auto list = dravik({"list"});
  EXPECT_NE(list.stdout_data.find("stale: HEAD at " + short_head(shop_)), std::string::npos)
      << list.stdout_data;
  const auto status = dravik({"status", "shop"});
  EXPECT_NE(status.stdout_data.find("\nfreshness: stale — HEAD has moved on"), std::string::npos)
      << status.stdout_data;
}

// Semantic search off, a declaration edited into the work tree: text search
// names the tool that finds it, and only one that answers; the one left out
// says what builds its index.
TEST_F(AnswerFreshnessTest, NotesNameOnlyToolsThatAnswer) {
  dravik::testkit::make_git_repo(shop_,
                                 {{"cart.py", "def total(items):\n    return sum(items)\n"}});
  index(shop_);
  dravik::testkit::write_file(shop_ / "cart.py",
                              "def total(items):\n    return sum(items)\n\n\n"
                              "def refund_all(items):\n    return 0\n");
  index(shop_);  // the declarations read the work tree, text search HEAD
  expect_replies({
      {"searchCode",
       {{"query", "refund_all"}, {"repo", "shop"}},
       false,
       {"cart.py (refund_all) — goToDefinition finds it there"},
       {"semanticSearch"}},
      {"goToDefinition", {{"repo", "shop"}, {"symbol", "refund_all"}}, false, {"cart.py"}},
      {"semanticSearch",
       {{"query", "refund"}, {"repo", "shop"}},
       true,
       {"no semantic index for 'shop' — indexRepo", "semantic true builds one"}},
      {"getIndexStatus",
       {{"repo", "shop"}},
       false,
       {"\"state\":\"absent\"", "no semantic index — indexRepo with semantic true builds one"}},
  });
  // Indexed without the semantic stage, status tells it as the run did.
  EXPECT_NE(dravik({"status", "shop"})
                .stdout_data.find("\nsemanticState: off for this repository (dravik reindex shop "
                                  "--semantic turns it on)\n"),
            std::string::npos);
}

// What a refusal says is its real reason, and a query zoekt cannot parse is
// searched for as the text it spells.
TEST_F(AnswerFreshnessTest, RefusalsNameTheirRealReason) {
  const std::string definition = "func (c *Context) JSON(code int) {}\n";
  dravik::testkit::make_git_repo(
      shop_, {{"ctx.go", "package ctx\n\ntype Context struct{}\n\n" + definition}});
  index(shop_);
  // One line longer than all a position could be read from.
  dravik::testkit::write_file(shop_ / "ctx.go", std::string((9 << 20), 'x') + "\n" + definition);
  expect_replies({
      {"searchCode",
       {{"query", "func (c *Context) JSON("}, {"repo", "shop"}},
       false,
       {"zoekt cannot parse the query", "searched for as literal text", "\"line\":5"}},
      {"searchCode", {{"query", "\"Context"}, {"repo", "shop"}}, false, {"literal text"}},
      {"searchCode",
       {{"query", "x"}, {"limit", 1e20}},
       true,
       {"parameter 'limit' must be at most 200, not 1e+20"}},
      // A position is read from the snapshot's file, whatever the work tree holds now.
      {"goToDefinition",
       {{"repo", "shop"}, {"path", "ctx.go"}, {"line", 5}, {"character", 18}},
       false,
       {"ctx.go changed since the snapshot was taken: line 5 is read as the snapshot holds it",
        "JSON"}},
  });
}

// Work-tree edits since the snapshot: a miss of a position in an edited file
// says the file changed and its line is the snapshot's; a miss of a name
// names the files changed since, deleted ones included, and a file the
// snapshot read with its edit is no change.
TEST_F(AnswerFreshnessTest, MissesSayWhatTheWorkTreeChangedSinceTheSnapshot) {
  dravik::testkit::make_git_repo(
      shop_, {{"cart.py", "def total(items):\n    return sum(items)\n\n\nLIMIT = 1\n"},
              {"gone.py", "def gone():\n    return 0\n"},
              {"till.py", "def ring():\n    return 0\n"}});
  dravik::testkit::write_file(shop_ / "till.py", "def ring():\n    return 1\n");
  index(shop_);
  dravik::testkit::write_file(shop_ / "cart.py",
                              "import math\n\n\ndef dirty_new_fn(items):\n    return 0\n\n\n"
                              "def total(items):\n    return sum(items)\n\n\nLIMIT = 1\n");
  fs::remove(shop_ / "gone.py");
  const std::string changed =
      "2 files of the work tree changed since the snapshot was taken (cart.py, gone.py): what "
      "was asked may be in them as they are now";
  expect_replies({
      {"goToDefinition",
       {{"repo", "shop"}, {"symbol", "dirty_new_fn"}},
       true,
       {changed + ", which no tool sees until indexRepo", "; no symbol named 'dirty_new_fn'"}},
      {"goToDefinition",
       {{"repo", "shop"}, {"path", "cart.py"}, {"line", 4}},
       true,
       {"cart.py changed since the snapshot was taken: line 4 is read as the snapshot holds it",
        "; no symbol at cart.py:4"},
       {"of the work tree changed"}},
      {"goToDefinition", {{"repo", "shop"}, {"symbol", "total"}}, false, {"cart.py"}, {changed}},
  });
  // With the work tree as the snapshot read it, a miss names no change.
  dravik::testkit::git(shop_, {"checkout", "--", "cart.py", "gone.py"});
  expect_replies({{"goToDefinition",
                   {{"repo", "shop"}, {"symbol", "dirty_new_fn"}},
                   true,
                   {"no symbol named 'dirty_new_fn'"},
                   {"changed since the snapshot"}}});
}

// A Go repository with one file that parses only partly: `list` names that
// file as parsed partly rather than leaving "partial" to read as the index,
// and the tools that need SCIP data say why instead of offering a run that
// cannot bring it.
TEST_F(AnswerFreshnessTest, AGoRepositorySaysWhatItLacks) {
  dravik::testkit::make_git_repo(shop_,
                                 {{"go.mod", "module example.com/shop\n\ngo 1.21\n"},
                                  {"main.go", "package main\n\nfunc Total() int { return 1 }\n"},
                                  {"broken.go", "package main\n\nfunc broken( {\n}\n"}});
  const auto run = dravik({"index", "--no-semantic", shop_.string()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_data;
  const auto list = dravik({"list"});
  EXPECT_NE(list.stdout_data.find("✓ partial\tgo\t"), std::string::npos) << list.stdout_data;
  EXPECT_NE(list.stdout_data.find("\t1 of 3 files parsed partly (broken.go)\n"), std::string::npos)
      << list.stdout_data;
  expect_replies({
      {"findReferences",
       {{"repo", "shop"}, {"symbol", "Total"}},
       true,
       {"needs SCIP data"},
       {"--scip", "indexRepo"}},
      {"getIndexStatus", {{"repo", "shop"}}, false, {"no SCIP indexer reads go"}},
  });
}

// A rebase stopped on a conflict leaves one file in three index stages:
// the run counts it once and warns of no missing file, and list and
// searchCode count it once among the files that differ from HEAD.
TEST_F(AnswerFreshnessTest, AConflictedFileCountsOnce) {
  dravik::testkit::make_git_repo(shop_, {{"cart.py", "A = 1\n"}, {"tax.py", "T = 1\n"}});
  const std::string base =
      dravik::text::strip(dravik::testkit::git(shop_, {"rev-parse", "--abbrev-ref", "HEAD"}));
  dravik::testkit::git(shop_, {"checkout", "-q", "-b", "topic"});
  dravik::testkit::write_file(shop_ / "cart.py", "A = 2\n");
  dravik::testkit::commit_all(shop_, "two");
  dravik::testkit::git(shop_, {"checkout", "-q", base});
  dravik::testkit::write_file(shop_ / "cart.py", "A = 3\n");
  dravik::testkit::commit_all(shop_, "three");
  dravik::testkit::git(shop_, {"checkout", "-q", "topic"});
  EXPECT_ANY_THROW(dravik::testkit::git(shop_, {"rebase", base}));
  const auto run = dravik({"index", "--no-scip", "--no-semantic", shop_.string()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_data;
  EXPECT_EQ(run.stderr_data.find("git-tracked files"), std::string::npos) << run.stderr_data;
  // The conflict markers are what parses partly; the file is one file.
  const auto list = dravik({"list"});
  EXPECT_NE(list.stdout_data.find("shop\t✓ partial, dirty: 1 tracked file differs from HEAD\t"),
            std::string::npos)
      << list.stdout_data;
  EXPECT_NE(list.stdout_data.find("\t1 of 2 files parsed partly (cart.py)\n"), std::string::npos)
      << list.stdout_data;
  expect_replies({{"searchCode",
                   {{"query", "A = "}, {"repo", "shop"}},
                   false,
                   {"'shop': 1 tracked file differs from HEAD"}}});
  dravik::testkit::git(shop_, {"rebase", "--abort"});
}

}  // namespace
