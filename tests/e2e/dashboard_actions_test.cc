// The dashboard's search and operator actions end to end: the real program
// indexes, searches with the real zoekt, and forgets, driven over HTTP.
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "dashboard_fixture.h"
#include "dravik/config/config.h"
#include "test_model.h"

namespace dravik::e2e {
namespace {

using namespace std::chrono_literals;

// The repository row of `slug` in GET /api/repos, or null.
Json repo_row(httplib::Client& client, const std::string& slug) {
  const Json repos = json_of(client.Get("/api/repos"));
  for (const Json& row : repos["repos"]) {
    if (row["slug"] == slug) return row;
  }
  return nullptr;
}

// Children of `parent` that have exited but were not reaped.
int zombie_children(pid_t parent) {
  int zombies = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "<pid> (<comm>) <state> <ppid> ...": the command may hold blanks.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    zombies += ppid == parent && state == 'Z';
  }
  return zombies;
}

TEST_F(DashboardTest, AnIndexStartedFromTheApiRunsToIndexedOnceAtATime) {
  testkit::make_git_repo(dir_ / "alpha", {{"app.py", "def main():\n    return 1\n"}});
  // The run's text stage waits for a release file, so that the second
  // request surely finds it under way.
  const fs::path release = dir_ / "release";
  const std::string path = std::getenv("PATH");
  testkit::write_program(dir_ / "held", "zoekt-git-index",
                         "while [ ! -e '" + release.string() + "' ]; do sleep 0.05; done\nPATH='" +
                             path + "' exec zoekt-git-index \"$@\"\n");
  env_["PATH"] = (dir_ / "held").string() + ":" + path;
  const int port = start_dashboard();
  ASSERT_NE(port, 0);
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(30, 0);

  const std::string body =
      json::dump(Json{{"path", (dir_ / "alpha").string()}, {"semantic", false}, {"scip", false}});
  auto started = client.Post("/api/repos/index", body, "application/json");
  ASSERT_TRUE(started);
  ASSERT_EQ(started->status, 202) << started->body;
  auto repeated = client.Post("/api/repos/index", body, "application/json");
  testkit::write_file(release, "");
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->status, 409) << repeated->body;

  // The run announces itself in its row before its stages, which take far
  // longer than one poll.
  bool saw_run = false;
  Json row;
  for (auto until = std::chrono::steady_clock::now() + 120s;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(5ms)) {
    row = repo_row(client, "alpha");
    if (row.is_null()) continue;
    saw_run = saw_run || row["indexing"].is_object() || row["status"] == "indexing";
    if (row["status"] == "failed" || (row["status"] == "indexed" && row["indexing"].is_null())) {
      break;
    }
  }
  EXPECT_TRUE(saw_run);
  const std::string log = testkit::read_file(json_of(started)["log"].get<std::string>());
  ASSERT_EQ(row["status"], "indexed") << row << log;
  EXPECT_NE(log.find("indexed alpha\n"), std::string::npos) << log;
  // The finished run was reaped by the dashboard that started it.
  for (int i = 0; i < 50 && zombie_children(child_->pid()) > 0; ++i) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(zombie_children(child_->pid()), 0);

  // Reindex of the registered repository starts again.
  auto reindex = client.Post("/api/repos/alpha/reindex", "{}", "application/json");
  ASSERT_TRUE(reindex);
  EXPECT_EQ(reindex->status, 202) << reindex->body;
}

TEST_F(DashboardTest, ASearchScopedToOneRepositoryShowsOnlyItsHits) {
  for (std::string name : {"api", "api_v2", "api-gateway"}) {
    testkit::make_git_repo(
        dir_ / name, {{"routes.py", "def handler():\n    return 'kestrel_port " + name + "'\n"}});
    index(dir_ / name);
  }
  const int port = start_dashboard();
  ASSERT_NE(port, 0);
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(30, 0);

  Json all = json_of(client.Get("/api/search?q=kestrel_port"));
  ASSERT_TRUE(all["lexical"].is_object()) << all;
  EXPECT_EQ(all["lexical"]["hits"].size(), 3u) << all;
  for (std::string repo : {"api", "api_v2", "api-gateway"}) {
    Json scoped = json_of(client.Get("/api/search?q=kestrel_port&repo=" + repo));
    ASSERT_TRUE(scoped["lexical"].is_object()) << scoped;
    ASSERT_EQ(scoped["lexical"]["hits"].size(), 1u) << scoped;
    EXPECT_EQ(scoped["lexical"]["hits"][0]["repo"], repo);
    EXPECT_EQ(scoped["lexical"]["hits"][0]["lineText"], "    return 'kestrel_port " + repo + "'");
    EXPECT_EQ(scoped["scoped"], true);
    EXPECT_EQ(scoped["semanticError"],
              "no semantic index for " + repo + " — run dravik reindex " + repo);
  }
  // A query that reaches past the filter with its own "or" still shows only
  // the repository's hits.
  Json escaping = json_of(client.Get("/api/search?q=handler+or+r:api_v2&repo=api"));
  for (const Json& hit : escaping["lexical"]["hits"]) EXPECT_EQ(hit["repo"], "api") << escaping;
}

TEST_F(DashboardTest, ForgetNeedsTheSlugAsConfirmation) {
  testkit::make_git_repo(dir_ / "beta", {{"lib.py", "X = 2\n"}});
  index(dir_ / "beta");
  const int port = start_dashboard();
  ASSERT_NE(port, 0);
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(30, 0);

  auto wrong = client.Post("/api/repos/beta/forget", R"({"confirm": "Beta"})", "application/json");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 400);
  EXPECT_EQ(json_of(wrong)["error"], "confirm must be the exact slug 'beta'");
  EXPECT_NE(dravik({"list"}).stdout_data.find("beta"), std::string::npos);

  auto forgot = client.Post("/api/repos/beta/forget", R"({"confirm": "beta"})", "application/json");
  ASSERT_TRUE(forgot);
  EXPECT_EQ(forgot->status, 200);
  EXPECT_EQ(json_of(forgot), (Json{{"ok", true}, {"message", "forgot beta"}}));
  EXPECT_EQ(dravik({"list"}).stdout_data.find("beta"), std::string::npos);
  EXPECT_FALSE(fs::exists(config::index_dir("beta", dir_ / "data")));
}

TEST_F(DashboardTest, CtrlCOnTheDashboardLetsARunningIndexFinish) {
  testkit::make_git_repo(dir_ / "gamma", {{"main.py", "def main():\n    pass\n"}});
  const int port = start_dashboard(/*own_session=*/true);
  ASSERT_NE(port, 0);
  httplib::Client client("127.0.0.1", port);
  auto started = client.Post("/api/repos/index",
                             json::dump(Json{{"path", (dir_ / "gamma").string()}, {"scip", false}}),
                             "application/json");
  ASSERT_TRUE(started);
  ASSERT_EQ(started->status, 202) << started->body;
  const pid_t run = json_of(started)["pid"].get<pid_t>();

  // Ctrl-C reaches the whole foreground process group of a terminal; the
  // run is in a session of its own, so only the dashboard gets it.
  ASSERT_EQ(::kill(-child_->pid(), SIGINT), 0);
  EXPECT_EQ(child_->wait(10s), 0);
  child_.reset();

  std::string listed;
  for (auto until = std::chrono::steady_clock::now() + 120s;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(100ms)) {
    listed = dravik({"list"}).stdout_data;
    if (listed.find("gamma") != std::string::npos && ::kill(run, 0) != 0) break;
  }
  EXPECT_NE(listed.find("gamma"), std::string::npos);
  EXPECT_NE(testkit::read_file(config::index_log("gamma", dir_ / "data")).find("indexed gamma\n"),
            std::string::npos);
}

#ifdef RUNTIME_PLUGIN
TEST_F(DashboardTest, ASearchOfOneRepositoryAnswersFromAllThreeEngines) {
  env_["HF_HUB_CACHE"] = testkit::test_model_hub().string();
  env_["HF_HUB_OFFLINE"] = "1";
  env_["DRAVIK_EMBEDDING_MODEL"] = testkit::TEST_MODEL;
  testkit::make_git_repo(dir_ / "shop", {{"tax.py",
                                          "import functools\n"
                                          "\n"
                                          "\n"
                                          "@functools.cache\n"
                                          "def compute_sales_tax(order_total, rate):\n"
                                          "    \"\"\"Return the tax owed on an order.\"\"\"\n"
                                          "    return round(order_total * rate, 2)\n"
                                          "\n"
                                          "\n"
                                          "class Ledger:\n"
                                          "    def post_entry(self, amount):\n"
                                          "        return amount\n"},
                                         {".gitignore", "scratch.py\n"}});
  // Untracked sources: the semantic stage takes in the one git does not
  // ignore.
  testkit::write_file(dir_ / "shop/draft.py", "def refund(order):\n    return -order\n");
  testkit::write_file(dir_ / "shop/scratch.py", "def scratch():\n    return 0\n");
  auto indexed = dravik({"index", (dir_ / "shop").string(), "--scip", "--semantic"});
  ASSERT_EQ(indexed.exit_code, 0) << indexed.stderr_data;
  const int port = start_dashboard();
  ASSERT_NE(port, 0);
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(60, 0);

  Json reply = json_of(client.Get("/api/search?q=compute_sales_tax&repo=shop"));
  EXPECT_FALSE(reply.contains("lexicalError")) << reply;
  EXPECT_FALSE(reply.contains("semanticError")) << reply;
  EXPECT_FALSE(reply.contains("symbolsError")) << reply;
  ASSERT_EQ(reply["lexical"]["hits"].size(), 1u) << reply;
  EXPECT_EQ(reply["lexical"]["hits"][0]["path"], "tax.py");
  ASSERT_FALSE(reply["semantic"]["results"].empty()) << reply;
  EXPECT_EQ(reply["semantic"]["query"], "compute_sales_tax");
  ASSERT_FALSE(reply["symbols"].empty()) << reply;
  EXPECT_EQ(reply["symbols"][0]["path"], "tax.py");
  EXPECT_EQ(reply["symbols"][0]["kind"], "FUNCTION");
  // A decorated function is defined on the line of its name.
  EXPECT_EQ(reply["symbols"][0]["startLine"], 5);
  EXPECT_EQ(reply["symbols"][0]["endLine"], 7);
  // A function of a class is its METHOD.
  const Json member = json_of(client.Get("/api/search?q=post_entry&repo=shop"));
  ASSERT_FALSE(member["symbols"].empty()) << member;
  EXPECT_TRUE(member["symbols"][0]["name"].get<std::string>().ends_with("Ledger.post_entry"))
      << member;
  EXPECT_EQ(member["symbols"][0]["kind"], "METHOD");

  // The file view shows what the index holds: tracked files and the
  // untracked file with vector rows, not the ignored one.
  EXPECT_EQ(client.Get("/api/repos/shop/file?p=tax.py")->status, 200);
  EXPECT_EQ(json_of(client.Get("/api/repos/shop/file?p=draft.py"))["lines"][0],
            "def refund(order):");
  EXPECT_EQ(client.Get("/api/repos/shop/file?p=scratch.py")->status, 404);
}
#endif  // RUNTIME_PLUGIN

}  // namespace
}  // namespace dravik::e2e
