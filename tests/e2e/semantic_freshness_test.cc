// The semantic side of an indexing run never holds the rest back and never
// loses its work: a run publishes its snapshot before it embeds, so text and
// symbol answers (and the rows of unchanged files) serve the new commit while
// the embedding goes on; a run killed mid-embedding leaves its vectors for
// the next one; and the status tells the semantic side as it is.
#ifdef RUNTIME_PLUGIN
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "dravik/base/process.h"
#include "dravik/base/sqlite.h"
#include "dravik/base/text.h"
#include "dravik/config/config.h"
#include "dravik/jobs/build_lock.h"
#include "dravik/semantic/layer.h"
#include "dravik/server/agent_tools.h"
#include "dravik/server/tool_server.h"
#include "free_port.h"
#include "read_line.h"
#include "runtime_plugin.h"
#include "scoped_env.h"
#include "scratch.h"
#include "test_model.h"

namespace {

namespace fs = std::filesystem;
using dravik::Json;
using dravik::testkit::ScopedEnv;
using dravik::testkit::ScratchDir;

dravik::semantic::SemanticLayer& plugin_layer() {
  return dravik::testkit::runtime_plugin_layer(RUNTIME_PLUGIN);
}

// Files of one function each, one chunk apiece; `version` changes them all.
constexpr int HANDLERS = 70;
std::vector<std::pair<std::string, std::string>> handler_files(int version) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < HANDLERS; ++i) {
    const std::string n = std::to_string(i);
    files.emplace_back("handlers/h" + n + ".py", "def handle_" + n + "_v" +
                                                     std::to_string(version) +
                                                     "(request):\n    return request.scale(" + n +
                                                     ", " + std::to_string(version) + ")\n");
  }
  return files;
}

const std::string TAX =
    "def compute_sales_tax(order_total, rate):\n"
    "    \"\"\"Return the tax owed on an order.\"\"\"\n"
    "    return round(order_total * rate, 2)\n";

// The process state letter /proc shows ('T' when stopped).
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

class SemanticFreshnessTest : public ::testing::Test {
 protected:
  dravik::process::EnvOverlay env() const {
    return {{"DRAVIK_HOME", root_.string()},
            {"DRAVIK_ZOEKT_PORT", zoekt_port_},
            {"HF_HUB_CACHE", dravik::testkit::test_model_hub().string()},
            {"HF_HUB_OFFLINE", "1"},
            {"DRAVIK_EMBEDDING_MODEL", dravik::testkit::TEST_MODEL}};
  }
  dravik::process::ProcessResult dravik(std::vector<std::string> args) {
    args.insert(args.begin(), DRAVIK_BIN);
    dravik::process::RunOptions options;
    options.env = env();
    return dravik::process::run(args, options);
  }
  Json call(const std::string& name, const Json& arguments) {
    const dravik::server::AgentTool* tool = dravik::server::find_agent_tool(name);
    EXPECT_NE(tool, nullptr) << name;
    auto bound = dravik::server::ToolArguments::bind(tool->descriptor, arguments);
    return dravik::server::run_agent_tool(*tools_, *tool, bound);
  }
  Json semantic_side() { return call("getIndexStatus", {{"repo", "shop"}})["semantic"]; }
  std::string head() {
    return dravik::text::strip(dravik::testkit::git(repo_, {"rev-parse", "HEAD"}));
  }
  // How many chunks the run embedded, and how many it took from vectors an
  // earlier run computed, from its report line.
  static std::pair<int, int> embedded(const std::string& err) {
    std::smatch m;
    if (!std::regex_search(err, m,
                           std::regex(R"(semantic: embedded (\d+) new chunks(, took (\d+))?)"))) {
      return {-1, -1};
    }
    return {std::stoi(m[1]), m[3].matched ? std::stoi(m[3]) : 0};
  }

  // The repository of the handlers (version 1) and tax.py.
  void make_shop() {
    auto files = handler_files(1);
    files.emplace_back("tax.py", TAX);
    dravik::testkit::make_git_repo(repo_, files);
  }
  // `dravik index` started to stop itself once `chunks` chunks are embedded
  // (its standard error goes to `err_file`, `extra` added to its
  // environment); returns once it has stopped.
  dravik::process::Child index_stopped_at(int chunks, const fs::path& err_file,
                                          const dravik::process::EnvOverlay& extra = {}) {
    const int err_fd = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    dravik::process::SpawnOptions spawn;
    spawn.env = env();
    for (const auto& [name, value] : extra) spawn.env[name] = value;
    spawn.env["DRAVIK_TEST_STOP_AT_CHUNKS"] = std::to_string(chunks);
    spawn.stderr_fd = err_fd;
    auto child = dravik::process::spawn({DRAVIK_BIN, "index", "--no-scip", repo_.string()}, spawn);
    ::close(err_fd);
    for (int i = 0; i < 6000 && process_state(child.pid()) != 'T'; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(process_state(child.pid()), 'T') << dravik::testkit::read_file(err_file);
    return child;
  }
  // The text of one tool call through `dravik mcp`, as an agent gets it,
  // and whether it is an error.
  std::pair<std::string, bool> mcp_call(const std::string& name, const Json& arguments) {
    const Json requests[] = {{{"jsonrpc", "2.0"},
                              {"id", 1},
                              {"method", "initialize"},
                              {"params",
                               {{"protocolVersion", "2025-06-18"},
                                {"capabilities", Json::object()},
                                {"clientInfo", {{"name", "test"}, {"version", "1"}}}}}},
                             {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}},
                             {{"jsonrpc", "2.0"},
                              {"id", 2},
                              {"method", "tools/call"},
                              {"params", {{"name", name}, {"arguments", arguments}}}}};
    std::string input;
    for (const Json& request : requests) input += request.dump() + "\n";
    dravik::process::RunOptions options;
    options.env = env();
    options.stdin_data = input;
    options.timeout = std::chrono::seconds(120);
    const auto run = dravik::process::run({DRAVIK_BIN, "mcp"}, options);
    std::istringstream lines(run.stdout_data);
    for (std::string line; std::getline(lines, line);) {
      const Json reply = Json::parse(line);
      if (reply.value("id", 0) != 2) continue;
      const Json& result = reply["result"];
      return {result["content"][0]["text"].get<std::string>(), result.value("isError", false)};
    }
    ADD_FAILURE() << run.stdout_data << run.stderr_data;
    return {"", true};
  }

  // The repository page's data of `dravik dashboard`, as its page and
  // banner read it; the dashboard is stopped again.
  Json dashboard_repo(const std::string& slug) {
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    dravik::process::SpawnOptions spawn;
    spawn.env = env();
    spawn.env["DRAVIK_DASHBOARD_ASSETS"] = DASHBOARD_ASSETS;
    spawn.stdout_fd = out[1];
    auto dashboard =
        dravik::process::spawn({DRAVIK_BIN, "dashboard", "--no-open", "--port", "0"}, spawn);
    ::close(out[1]);
    const std::string banner = dravik::testkit::read_line(out[0]);
    ::close(out[0]);
    std::smatch port;
    EXPECT_TRUE(std::regex_search(banner, port, std::regex(R"(127\.0\.0\.1:(\d+))"))) << banner;
    Json detail;
    if (!port.empty()) {
      httplib::Client client("127.0.0.1", std::stoi(port[1]));
      client.set_read_timeout(std::chrono::seconds(60));
      const auto got = client.Get("/api/repos/" + slug);
      EXPECT_TRUE(got && got->status == 200) << (got ? got->body : "no reply");
      if (got) detail = Json::parse(got->body);
    }
    dashboard.send_signal(SIGINT);
    dashboard.wait();
    return detail;
  }

  ScratchDir dir_;
  fs::path root_ = dir_ / "data";
  fs::path repo_ = dir_ / "shop";
  std::string zoekt_port_ = std::to_string(dravik::testkit::free_port());
  ScopedEnv home_{"DRAVIK_HOME", root_.string()};
  ScopedEnv port_{"DRAVIK_ZOEKT_PORT", zoekt_port_};
  ScopedEnv cache_{"HF_HUB_CACHE", dravik::testkit::test_model_hub().string()};
  ScopedEnv offline_{"HF_HUB_OFFLINE", "1"};
  ScopedEnv model_{"DRAVIK_EMBEDDING_MODEL", dravik::testkit::TEST_MODEL};
  std::shared_ptr<dravik::server::ToolServer> tools_ =
      std::make_shared<dravik::server::ToolServer>(root_, DRAVIK_BIN);
};

TEST_F(SemanticFreshnessTest, TheSnapshotServesWhileEmbeddingAndAKilledRunLeavesItsVectors) {
  make_shop();
  auto run = dravik({"index", "--no-scip", repo_.string()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_data;
  EXPECT_EQ(embedded(run.stderr_data), std::make_pair(HANDLERS + 1, 0)) << run.stderr_data;
  const std::string first = head();
  EXPECT_EQ(semantic_side()["state"], "current");

  for (const auto& [path, text] : handler_files(2)) dravik::testkit::write_file(repo_ / path, text);
  dravik::testkit::commit_all(repo_);
  const std::string second = head();

  // The run stops itself once 32 of the 70 new chunks are embedded.
  const fs::path err_file = dir_ / "run.err";
  auto stopped = index_stopped_at(32, err_file);
  ASSERT_EQ(process_state(stopped.pid()), 'T');
  const std::string err = dravik::testkit::read_file(err_file);
  EXPECT_NE(err.find("shop: the snapshot of " + second.substr(0, 12) +
                     " is live — text and symbol answers are available now"),
            std::string::npos)
      << err;
  // The run's log is the dashboard's too, though it was not started there.
  EXPECT_NE(dravik::testkit::read_file(dravik::config::index_log("shop", root_))
                .find("text and symbol answers are available now"),
            std::string::npos);

  // Text and symbols answer for the new commit while it embeds.
  Json status = call("getIndexStatus", {{"repo", "shop"}});
  EXPECT_EQ(status["commit"], second);
  Json symbols = call("documentSymbols", {{"repo", "shop"}, {"path", "handlers/h7.py"}});
  EXPECT_EQ(symbols["symbols"][0]["name"], "handle_7_v2") << symbols.dump();
  Json text = call("searchCode", {{"query", "handle_7_v2"}, {"repo", "shop"}});
  ASSERT_EQ(text["hits"].size(), 1u) << text.dump();
  EXPECT_EQ(text["hits"][0]["path"], "handlers/h7.py");

  const Json side = status["semantic"];
  EXPECT_EQ(side["state"], "in progress") << side.dump();
  // The new table's rows: tax.py's carried, and the 32 of the handlers'.
  EXPECT_EQ(side["progress"]["chunksDone"], 33) << side.dump();
  EXPECT_EQ(side["progress"]["chunksTotal"], HANDLERS + 1);
  EXPECT_TRUE(side["progress"]["secondsLeft"].is_number()) << side.dump();
  EXPECT_EQ(side["tableCommit"], first);
  EXPECT_NE(dravik({"status", "shop"}).stdout_data.find("semanticState: in progress (33/71 chunks"),
            std::string::npos);

  // Meanwhile the table of the first commit answers with its unchanged file
  // only, and says it is catching up.
  const fs::path snapshot_dir = dravik::config::index_dir("shop", root_);
  auto live = dravik::sqlite::Database::open_readonly(
      snapshot_dir / dravik::testkit::read_file(snapshot_dir / "current"), false);
  dravik::semantic::SemanticSearchOptions options;
  options.root = root_;
  options.snapshot_commit = second;
  options.scip_conn = &live;
  options.embedding_under_way = true;
  Json answer = plugin_layer().semantic_search("shop", "tax owed on an order", 10, options);
  ASSERT_FALSE(answer["results"].empty()) << answer.dump();
  for (const Json& hit : answer["results"]) EXPECT_EQ(hit["filePath"], "tax.py") << answer.dump();
  EXPECT_NE(answer.value("warning", "").find("the semantic side is catching up"), std::string::npos)
      << answer.dump();

  // Killed outright: the side is behind, and the next run embeds the rest
  // only, and sweeps what the killed run was writing.
  stopped.send_signal(SIGKILL);
  EXPECT_EQ(stopped.wait(), -SIGKILL);
  const fs::path half_written = dravik::config::jobs_dir(root_) / "shop.semantic.json.Xy12ab.tmp";
  dravik::testkit::write_file(half_written, "{\"commit\": ");
  EXPECT_EQ(semantic_side()["state"], "behind");
  EXPECT_NE(
      dravik({"status", "shop"})
          .stdout_data.find("semanticState: behind (vectors of commit " + first.substr(0, 12) +
                            " while the snapshot is at " + second.substr(0, 12) + ")"),
      std::string::npos);
  run = dravik({"index", "--no-scip", repo_.string()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_data;
  EXPECT_EQ(embedded(run.stderr_data), std::make_pair(HANDLERS - 32, 32)) << run.stderr_data;
  EXPECT_FALSE(fs::exists(half_written));
  EXPECT_EQ(semantic_side()["state"], "current");
  EXPECT_EQ(semantic_side()["tableCommit"], second);

  // A run without semantic indexing leaves the table behind, and says so.
  dravik::testkit::write_file(repo_ / "tax.py", TAX + "\nVAT = 0.2\n");
  dravik::testkit::commit_all(repo_);
  run = dravik({"index", "--no-scip", "--no-semantic", repo_.string()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_data;
  const Json behind = semantic_side();
  EXPECT_EQ(behind["state"], "behind") << behind.dump();
  EXPECT_EQ(behind["tableCommit"], second);
  EXPECT_EQ(behind["snapshotCommit"], head());
  // Nothing is catching up: the answer says so, and how to mend it.
  const auto [text_answer, failed] =
      mcp_call("semanticSearch", {{"query", "tax owed on an order"}, {"repo", "shop"}});
  EXPECT_FALSE(failed) << text_answer;
  EXPECT_NE(text_answer.find("the semantic side is behind and no embedding is running: rows of "
                             "files changed since are left out of this answer; indexRepo with "
                             "semantic true brings it up to date"),
            std::string::npos)
      << text_answer;

  // A commit no run has taken: the answer says how far HEAD is past it.
  const std::string indexed = head();
  dravik::testkit::write_file(repo_ / "refund.py", "def refund(order):\n    return 0\n");
  dravik::testkit::commit_all(repo_);
  const auto [lagging, refused] =
      mcp_call("semanticSearch", {{"query", "tax owed on an order"}, {"repo", "shop"}});
  EXPECT_FALSE(refused) << lagging;
  EXPECT_NE(lagging.find("\"freshnessNote\":\"snapshot of " + indexed.substr(0, 12) + ", HEAD is " +
                         head().substr(0, 12) + ", 1 commit newer"),
            std::string::npos)
      << lagging;
}

// A commit made while an earlier run embeds is published by the next run at
// once, and the embedding under way takes it up, keeping what it computed.
TEST_F(SemanticFreshnessTest, ACommitPublishesWhileAnEmbeddingGoesOnWhichFollowsIt) {
  make_shop();
  const fs::path err_file = dir_ / "first.err";
  auto first = index_stopped_at(32, err_file);
  EXPECT_EQ(semantic_side()["state"], "in progress");
  // Asked meanwhile, semantic search answers from its text and symbol legs
  // and says how far the embedding has come.
  const auto [during, failed] =
      mcp_call("semanticSearch", {{"query", "compute_sales_tax"}, {"repo", "shop"}});
  EXPECT_FALSE(failed) << during;
  for (const std::string part :
       {"semantic index in progress: 32/71 chunks embedded, about", "\"chunksEmbedded\":0",
        "the first embedding is under way and its table holds no chunk yet", "tax.py"}) {
    EXPECT_NE(during.find(part), std::string::npos) << part << "\n" << during;
  }

  dravik::testkit::write_file(repo_ / "orders.py",
                              "def ship_order_now(order):\n    return order.ship()\n");
  dravik::testkit::commit_all(repo_);
  const std::string second = head();
  dravik::process::RunOptions options;
  options.env = env();
  options.timeout = std::chrono::seconds(120);
  auto run = dravik::process::run({DRAVIK_BIN, "index", "--no-scip", repo_.string()}, options);
  ASSERT_EQ(run.exit_code, 0) << run.stderr_data;
  EXPECT_NE(run.stderr_data.find("shop: an embedding already under way (pid " +
                                 std::to_string(first.pid()) + ") takes up the snapshot of " +
                                 second.substr(0, 12)),
            std::string::npos)
      << run.stderr_data;
  EXPECT_NE(run.stdout_data.find("indexed shop"), std::string::npos);
  // The new commit answers while the first run's embedding is still held up.
  Json text = call("searchCode", {{"query", "ship_order_now"}, {"repo", "shop"}});
  ASSERT_EQ(text["hits"].size(), 1u) << text.dump();
  Json definition = call("goToDefinition", {{"repo", "shop"}, {"symbol", "ship_order_now"}});
  EXPECT_EQ(definition["definitions"][0]["path"], "orders.py") << definition.dump();
  Json status = call("getIndexStatus", {{"repo", "shop"}});
  EXPECT_EQ(status["commit"], second);
  EXPECT_EQ(status["indexing"]["state"], "embedding") << status.dump();
  EXPECT_EQ(status["semantic"]["state"], "in progress") << status.dump();

  first.send_signal(SIGCONT);
  EXPECT_EQ(first.wait(), 0);
  const std::string err = dravik::testkit::read_file(err_file);
  EXPECT_NE(err.find("semantic: the snapshot of " + second.substr(0, 12) +
                     " went live meanwhile — the embedding follows it, keeping the 32 chunks "
                     "embedded so far"),
            std::string::npos)
      << err;
  // Only the new file is chunked again; the others keep their chunks.
  EXPECT_NE(err.find("semantic: 1 of the " + std::to_string(HANDLERS + 2) +
                     " files it embeds are new or changed — only those are chunked again"),
            std::string::npos)
      << err;
  // Nothing is embedded twice, and the vectors of the first pass come along
  // with it, not back from the vector cache.
  EXPECT_EQ(embedded(err), std::make_pair(HANDLERS + 2 - 32, 0)) << err;
  const Json side = semantic_side();
  EXPECT_EQ(side["state"], "current") << side.dump();
  EXPECT_EQ(side["tableCommit"], second);
}

// A first embedding installs what it has embedded now and then, so that
// semantic search answers long before it is done, saying what it covers;
// every face counts its progress and its table's rows of one total.
TEST_F(SemanticFreshnessTest, AFirstEmbeddingAnswersFromWhatItHasEmbeddedSoFar) {
  make_shop();
  auto first =
      index_stopped_at(32, dir_ / "first.err", {{"DRAVIK_TEST_PARTIAL_TABLE_SECONDS", "0"}});
  const Json during = semantic_side();
  EXPECT_EQ(during["state"], "in progress") << during.dump();
  EXPECT_EQ(during["progress"]["chunksDone"], 32) << during.dump();
  EXPECT_EQ(during["progress"]["chunksTotal"], HANDLERS + 1) << during.dump();
  EXPECT_EQ(during["coverage"]["chunksEmbedded"], 32) << during.dump();
  EXPECT_EQ(during["coverage"]["chunksTotal"], HANDLERS + 1) << during.dump();
  const std::string held = "its table holds 32 of 71 chunks";
  const auto [answer, failed] =
      mcp_call("semanticSearch", {{"query", "handler for orders"}, {"repo", "shop"}});
  EXPECT_FALSE(failed) << answer;
  EXPECT_NE(answer.find("the semantic index is still being built — " + held + " so far"),
            std::string::npos)
      << answer;
  EXPECT_NE(answer.find("\"coverage\":{\"chunksEmbedded\":32,\"chunksTotal\":71}"),
            std::string::npos)
      << answer;
  const std::string status = dravik({"status", "shop"}).stdout_data;
  EXPECT_NE(status.find("semanticState: in progress (32/71 chunks; " + held + ", about"),
            std::string::npos)
      << status;
  const std::string list = dravik({"list"}).stdout_data;
  EXPECT_NE(list.find("shop\t◐ indexed, semantic in progress: 32/71 chunks embedded\t"),
            std::string::npos)
      << list;
  // The dashboard's page and run banner read the same counts.
  const Json page = dashboard_repo("shop")["capabilities"]["semantic"];
  EXPECT_EQ(page["progress"]["chunksDone"], 32) << page.dump();
  EXPECT_EQ(page["progress"]["chunksTotal"], HANDLERS + 1) << page.dump();
  EXPECT_EQ(page["coverage"], during["coverage"]) << page.dump();
  EXPECT_EQ(page["rows"], 32) << page.dump();

  first.send_signal(SIGCONT);
  EXPECT_EQ(first.wait(), 0);
  const Json done = semantic_side();
  EXPECT_EQ(done["state"], "current") << done.dump();
  EXPECT_FALSE(done.contains("coverage")) << done.dump();
  EXPECT_NE(dravik({"list"}).stdout_data.find("shop\t✓ indexed\t"), std::string::npos);
}

// A first embedding killed after it installed part of its table: status,
// list, getIndexStatus, the dashboard and semanticSearch tell one count of
// one total, and none calls the table one of another commit; the table's
// precision shows.
TEST_F(SemanticFreshnessTest, AnInterruptedFirstEmbeddingTellsOneCountEverywhere) {
  make_shop();
  auto first =
      index_stopped_at(32, dir_ / "first.err", {{"DRAVIK_TEST_PARTIAL_TABLE_SECONDS", "0"}});
  first.send_signal(SIGKILL);
  EXPECT_EQ(first.wait(), -SIGKILL);
  const Json side = semantic_side();
  ASSERT_TRUE(side.contains("coverage")) << side.dump();
  const std::string count = std::to_string(side["coverage"]["chunksEmbedded"].get<int>()) + " of " +
                            std::to_string(HANDLERS + 1);
  const std::string status = dravik({"status", "shop"}).stdout_data;
  EXPECT_NE(status.find("semanticState: behind (its table holds " + count +
                        " chunks; the embedding stopped before it was done"),
            std::string::npos)
      << status;
  const std::string list = dravik({"list"}).stdout_data;
  EXPECT_NE(list.find("shop\t◐ indexed, semantic behind: its table holds " + count + " chunks\t"),
            std::string::npos)
      << list;
  const Json page = dashboard_repo("shop")["capabilities"]["semantic"];
  EXPECT_EQ(page["state"], "behind") << page.dump();
  EXPECT_EQ(page["coverage"], side["coverage"]) << page.dump();
  EXPECT_NE(status.find("semanticPrecision: " + side["precision"].get<std::string>() + "\n"),
            std::string::npos)
      << status << side.dump();
  const auto [told, refused] = mcp_call("getIndexStatus", {{"repo", "shop"}});
  EXPECT_FALSE(refused) << told;
  EXPECT_NE(told.find("the embedding stopped before it was done; semanticSearch answers from the " +
                      count + " chunks its table holds so far"),
            std::string::npos)
      << told;
  const auto [answer, failed] =
      mcp_call("semanticSearch", {{"query", "handler for orders"}, {"repo", "shop"}});
  EXPECT_FALSE(failed) << answer;
  EXPECT_NE(answer.find("its table holds " + count + " chunks so far"), std::string::npos)
      << answer;
}

// A run that found an embedding under way prepares nothing for it, but
// embeds itself when that embedding has ended by the time it published.
TEST_F(SemanticFreshnessTest, ARunEmbedsItselfWhenTheEmbeddingItFoundHasEnded) {
  dravik::testkit::make_git_repo(repo_, {{"tax.py", TAX}});
  std::optional<dravik::jobs::BuildLock> embedding = dravik::jobs::embed_lock("shop", root_);
  dravik::process::SpawnOptions spawn;
  spawn.env = env();
  spawn.env["DRAVIK_TEST_STOP_AFTER_FLIP"] = "1";
  auto run = dravik::process::spawn({DRAVIK_BIN, "index", "--no-scip", repo_.string()}, spawn);
  for (int i = 0; i < 6000 && process_state(run.pid()) != 'T'; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(process_state(run.pid()), 'T');
  embedding.reset();
  run.send_signal(SIGCONT);
  EXPECT_EQ(run.wait(), 0);
  const Json side = semantic_side();
  EXPECT_EQ(side["state"], "current") << side.dump();
  EXPECT_EQ(side["tableCommit"], head());
}

// A Ctrl-C during the embedding says what stays live and how many chunks
// the next run takes up.
TEST_F(SemanticFreshnessTest, ACtrlCWhileEmbeddingSaysWhatIsLiveAndKept) {
  make_shop();
  const fs::path err_file = dir_ / "run.err";
  auto stopped = index_stopped_at(32, err_file);
  stopped.send_signal(SIGINT);
  stopped.send_signal(SIGCONT);
  EXPECT_EQ(stopped.wait(), -SIGINT);
  const std::string err = dravik::testkit::read_file(err_file);
  // The run stops once at least 32 chunks are kept; on a loaded machine a
  // batch or two more may have landed by then, and the message counts them.
  const std::string before = "interrupted — the snapshot of " + head().substr(0, 12) +
                             " stays live (text and symbol answers serve it); the ";
  const size_t at = err.find(before);
  ASSERT_NE(at, std::string::npos) << err;
  const int kept = std::atoi(err.c_str() + at + before.size());
  EXPECT_GE(kept, 32) << err;
  EXPECT_NE(err.find(before + std::to_string(kept) +
                     " chunks embedded so far are kept for the next run — dravik index " +
                     repo_.string() + " embeds the rest\n"),
            std::string::npos)
      << err;
  auto run = dravik({"index", "--no-scip", repo_.string()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_data;
  EXPECT_EQ(embedded(run.stderr_data), std::make_pair(HANDLERS + 1 - kept, kept))
      << run.stderr_data;
}

// A semantic run that fails (here: a model that cannot be had offline) is
// part of the semantic state, with its remedy, until a run succeeds or
// turns semantic search off.
TEST_F(SemanticFreshnessTest, AFailedModelLoadIsToldUntilARunSucceedsOrTurnsItOff) {
  dravik::testkit::make_git_repo(repo_, {{"tax.py", TAX}});
  dravik::process::RunOptions options;
  options.env = env();
  options.env["DRAVIK_EMBEDDING_MODEL"] = "nobody/no-such-model";
  auto run = dravik::process::run({DRAVIK_BIN, "index", "--no-scip", repo_.string()}, options);
  ASSERT_EQ(run.exit_code, 0) << run.stderr_data;
  EXPECT_NE(run.stderr_data.find("warning: semantic indexing failed"), std::string::npos)
      << run.stderr_data;
  const Json side = semantic_side();
  EXPECT_EQ(side["state"], "absent");
  ASSERT_TRUE(side.contains("lastFailure")) << side.dump();
  const std::string reason = side["lastFailure"]["reason"];
  EXPECT_NE(reason.find("nobody/no-such-model"), std::string::npos) << reason;
  EXPECT_NE(dravik({"status", "shop"})
                .stdout_data.find("semanticState: absent (the last semantic run failed: " + reason +
                                  " — make the model reachable, name another with "
                                  "DRAVIK_EMBEDDING_MODEL, or index with --no-semantic)"),
            std::string::npos);
  const auto [answer, failed] = mcp_call("semanticSearch", {{"query", "tax"}, {"repo", "shop"}});
  EXPECT_TRUE(failed);
  EXPECT_NE(answer.find("no semantic index for 'shop' — the last semantic run failed: "),
            std::string::npos)
      << answer;

  run = dravik::process::run({DRAVIK_BIN, "index", "--no-scip", "--no-semantic", repo_.string()},
                             options);
  ASSERT_EQ(run.exit_code, 0) << run.stderr_data;
  const std::string off = "off for this repository (dravik reindex shop --semantic turns it on)";
  EXPECT_NE(run.stderr_data.find("summary: semantic: " + off + "\n"), std::string::npos)
      << run.stderr_data;
  EXPECT_NE(dravik({"status", "shop"}).stdout_data.find("\nsemanticState: " + off + "\n"),
            std::string::npos);
  EXPECT_FALSE(semantic_side().contains("lastFailure")) << semantic_side().dump();

  run = dravik({"index", "--no-scip", "--semantic", repo_.string()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_data;
  EXPECT_EQ(semantic_side()["state"], "current");
  EXPECT_FALSE(semantic_side().contains("lastFailure"));
}

// An empty text search never reads as "not there" when it cannot see: no
// snapshot yet (a first run under way, or none finished), or work-tree
// code that the other layers know and text search, built from HEAD, does not.
TEST_F(SemanticFreshnessTest, TextSearchSaysWhatItCannotSee) {
  dravik::testkit::make_git_repo(repo_, {{"tax.py", TAX}});
  const fs::path started = dir_ / "zoekt-started";
  dravik::testkit::write_program(dir_ / "slow", "zoekt-git-index",
                                 "touch '" + started.string() + "'; sleep 60\n");
  dravik::process::SpawnOptions spawn;
  spawn.env = env();
  spawn.env["PATH"] = (dir_ / "slow").string() + ":" + std::getenv("PATH");
  auto first = dravik::process::spawn(
      {DRAVIK_BIN, "index", "--no-scip", "--no-semantic", repo_.string()}, spawn);
  for (int i = 0; i < 3000 && !fs::exists(started); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(started));
  Json text = call("searchCode", {{"query", "compute_sales_tax"}, {"repo", "shop"}});
  EXPECT_TRUE(text["hits"].empty());
  EXPECT_EQ(text["freshnessNote"],
            "'shop' has no snapshot yet — its first index run is under way; searchCode answers "
            "once it publishes (getIndexStatus tells how far it is)")
      << text.dump();
  first.send_signal(SIGTERM);
  first.wait();
  text = call("searchCode", {{"query", "compute_sales_tax"}});
  EXPECT_EQ(text["freshnessNote"],
            "'shop' has no snapshot yet — no index run has finished; indexRepo builds one")
      << text.dump();

  // Written, not committed: declared in the snapshot, unseen by text search;
  // the note names only the tool that finds it (no semantic table here).
  dravik::testkit::write_file(repo_ / "tax.py", TAX + "\ndef refund_tax(order):\n    return 0\n");
  auto run = dravik({"index", "--no-scip", "--no-semantic", repo_.string()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_data;
  text = call("searchCode", {{"query", "def refund_tax"}, {"repo", "shop"}});
  EXPECT_TRUE(text["hits"].empty()) << text.dump();
  EXPECT_EQ(text["freshnessNote"],
            "'shop': 1 tracked file differs from HEAD — text search shows it as committed; the "
            "work tree declares what the query names in tax.py (refund_tax) — goToDefinition "
            "finds it there")
      << text.dump();
  Json definition = call("goToDefinition", {{"repo", "shop"}, {"symbol", "refund_tax"}});
  EXPECT_EQ(definition["definitions"][0]["path"], "tax.py") << definition.dump();
  EXPECT_NE(dravik({"list"}).stdout_data.find(
                "shop\t✓ indexed, dirty: 1 tracked file differs from HEAD\t"),
            std::string::npos);
}

}  // namespace
#endif  // RUNTIME_PLUGIN
