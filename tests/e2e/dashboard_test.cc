// `dravik dashboard` end to end: the program serves the read-only views of a
// data root holding two repositories indexed by `dravik index`, refuses
// foreign hosts, origins and sites, and ends with status 0 on SIGINT.
#include <sys/socket.h>

#include <chrono>
#include <thread>
#include <vector>

#include "dashboard_fixture.h"
#include "loopback.h"

namespace dravik::e2e {
namespace {

using namespace std::chrono_literals;

TEST_F(DashboardTest, ServesEveryReadRouteAndStopsCleanlyOnSigint) {
  testkit::make_git_repo(dir_ / "alpha", {{"src/app.py", "def main():\n    return 1\n"},
                                          {"README.md", "# a\n"},
                                          {".gitignore", "prod.env\n"}});
  testkit::git(dir_ / "alpha", {"remote", "add", "origin", "https://user:token@example.com/a.git"});
  testkit::write_file(dir_ / "alpha/prod.env", "PASSWORD=hunter2\n");
  testkit::write_file(dir_ / "alpha/notes.txt", "untracked\n");
  testkit::make_git_repo(dir_ / "beta", {{"lib.py", "X = 2\n"}});
  index(dir_ / "alpha");
  index(dir_ / "beta");

  const int port = start_dashboard();
  ASSERT_NE(port, 0);
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(10, 0);

  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Security-Policy"),
            "default-src 'self'; frame-ancestors 'none'");
  EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY");
  EXPECT_NE(page->body.find("app.js"), std::string::npos);
  EXPECT_EQ(client.Get("/app.js")->status, 200);
  EXPECT_EQ(client.Get("/style.css")->status, 200);

  Json overview = json_of(client.Get("/api/overview"));
  EXPECT_EQ(overview["repos"], 2);
  EXPECT_EQ(overview["zoektRunning"], false);
  EXPECT_GT(overview["diskBytes"].get<std::int64_t>(), 0);

  Json repos = json_of(client.Get("/api/repos"))["repos"];
  ASSERT_EQ(repos.size(), 2u);
  EXPECT_EQ(repos[0]["slug"], "alpha");
  EXPECT_EQ(repos[0]["status"], "indexed");
  EXPECT_EQ(repos[0]["freshness"]["freshness"], "fresh");
  EXPECT_GT(repos[0]["storageBytes"]["zoekt"].get<std::int64_t>(), 0);
  EXPECT_EQ(repos[1]["slug"], "beta");

  Json detail = json_of(client.Get("/api/repos/alpha"));
  ASSERT_EQ(detail["snapshots"].size(), 1u);
  EXPECT_EQ(detail["snapshots"][0]["current"], true);
  EXPECT_EQ(detail["capabilities"]["indexed"], true);
  EXPECT_EQ(detail["capabilities"]["syntaxCounts"]["parsed"], 1);

  Json graph = json_of(client.Get("/api/graph"));
  EXPECT_TRUE(graph["nodes"].is_array());
  // A run from the terminal writes the log the page follows, too, whole:
  // its summary and the line that says it is done.
  Json log = json_of(client.Get("/api/repos/beta/log?offset=0"));
  const std::string whole = log["chunk"];
  EXPECT_TRUE(whole.starts_with("index run of beta (pid ")) << log;
  EXPECT_NE(whole.find("\nsummary: beta: 1 file (1 parsed)"), std::string::npos) << whole;
  EXPECT_TRUE(whole.ends_with("\nindexed beta\n")) << whole;
  EXPECT_EQ(log["nextOffset"], log["size"]);
  EXPECT_EQ(
      json_of(client.Get("/api/repos/beta/log?offset=" + log["size"].dump())),
      (Json{
          {"chunk", ""}, {"nextOffset", log["size"]}, {"size", log["size"]}, {"log", log["log"]}}));
  // A question in words with a parenthesis and quotes: the text column
  // searches its code terms only, as literals, and does not fail.
  Json question =
      json_of(client.Get("/api/search?q=where%20does%20main()%20return%20%22one%22%3F&repo=alpha"));
  EXPECT_FALSE(question.contains("lexicalError")) << question;
  EXPECT_EQ(question["lexical"]["question"], true);
  EXPECT_EQ(question["lexical"]["terms"], (Json{"main", "one"}));
  ASSERT_EQ(question["lexical"]["hits"].size(), 1u) << question;
  EXPECT_EQ(question["lexical"]["hits"][0]["lineText"], "def main():");
  Json slice = json_of(client.Get("/api/repos/alpha/file?p=src%2Fapp.py&start=2"));
  EXPECT_EQ(slice["lines"], Json{"    return 1"});
  EXPECT_EQ(client.Get("/api/repos/alpha/file?p=..%2Fbeta%2Flib.py")->status, 400);
  // Every tracked file shows; git's own files, ignored and untracked ones
  // answer as missing.
  EXPECT_EQ(json_of(client.Get("/api/repos/alpha/file?p=README.md"))["lines"], Json{"# a"});
  for (std::string hidden : {".git/config", ".git/index", "prod.env", "notes.txt"}) {
    auto answer = client.Get("/api/repos/alpha/file?p=" + hidden);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 404) << hidden;
    EXPECT_EQ(json_of(answer)["error"], "no such file: " + hidden);
  }
  EXPECT_EQ(client.Get("/api/repos/gamma")->status, 404);

  // A foreign Host (DNS rebinding) and a page of another local port.
  httplib::Headers foreign_host = {{"Host", "attacker.example:" + std::to_string(port)}};
  auto refused = client.Get("/api/overview", foreign_host);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  httplib::Headers other_port = {{"Origin", "http://localhost:" + std::to_string(port + 1)}};
  auto cross = client.Post("/api/overview", other_port, "{}", "application/json");
  ASSERT_TRUE(cross);
  EXPECT_EQ(cross->status, 403);
  EXPECT_EQ(json_of(cross)["error"],
            "forbidden Origin 'http://localhost:" + std::to_string(port + 1) + "'");
  // A GET of the API from a page of another site.
  httplib::Headers cross_site = {{"Sec-Fetch-Site", "cross-site"}};
  auto search = client.Get("/api/search?q=main", cross_site);
  ASSERT_TRUE(search);
  EXPECT_EQ(search->status, 403);
  EXPECT_EQ(search->get_header_value("X-Frame-Options"), "DENY");
  httplib::Headers same_origin = {{"Origin", "http://localhost:" + std::to_string(port)}};
  EXPECT_EQ(client.Post("/api/overview", same_origin, "{}", "application/json")->status, 405);

  child_->send_signal(SIGINT);
  auto code = child_->wait(std::chrono::milliseconds(10s));
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  child_.reset();
  // Standard output's reader is gone by now: the stop is said on standard
  // error, and only that.
  EXPECT_EQ(testkit::read_file(err_path_),
            "dravik dashboard stopped — index runs it started go on (dravik list shows them)\n");
  EXPECT_FALSE(fs::exists(dir_ / "data/zoekt-webserver.pid"));
  httplib::Client after("127.0.0.1", port);
  EXPECT_FALSE(after.Get("/api/overview"));
}

TEST_F(DashboardTest, SlowAndIdleConnectionsNeitherStarveOthersNorDelayTheEnd) {
  const int port = start_dashboard();
  ASSERT_NE(port, 0);
  // 64 persistent connections, each proven live by one answered request,
  // and 200 that send their header slowly, more than the dashboard runs
  // requests at once.
  const std::string request = "GET /api/repos HTTP/1.1\r\nHost: localhost\r\n\r\n";
  std::vector<int> held;
  for (int i = 0; i < 64; ++i) {
    held.push_back(testkit::connect_loopback(port));
    ASSERT_GE(held.back(), 0);
    ::send(held.back(), request.data(), request.size(), MSG_NOSIGNAL);
    char answer[512] = {};
    ASSERT_GT(::recv(held.back(), answer, sizeof answer - 1, 0), 0);
    ASSERT_TRUE(std::string(answer).starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  }
  const std::string partial = "GET /api/repos HTTP/1.1\r\nHost: local";
  for (int i = 0; i < 200; ++i) {
    held.push_back(testkit::connect_loopback(port));
    ASSERT_GE(held.back(), 0);
    ::send(held.back(), partial.data(), partial.size(), MSG_NOSIGNAL);
  }

  httplib::Client client("127.0.0.1", port);
  auto answer = client.Get("/api/repos");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);

  // The held connections are ended when the dashboard stops.
  const auto stopping = std::chrono::steady_clock::now();
  child_->send_signal(SIGINT);
  EXPECT_EQ(child_->wait(std::chrono::milliseconds(10s)), 0);
  child_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 5s);
  for (int fd : held) ::close(fd);
}

TEST_F(DashboardTest, APortInUseIsAnErrorWithStatusOne) {
  const int port = start_dashboard();
  ASSERT_NE(port, 0);
  process::RunOptions options;
  options.env = env_;
  auto second =
      process::run({DRAVIK_BIN, "dashboard", "--no-open", "--port", std::to_string(port)}, options);
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_EQ(second.stdout_data, "");
  EXPECT_EQ(second.stderr_data,
            "error: cannot listen on 127.0.0.1:" + std::to_string(port) +
                ": Address already in use — another program listens there; `--port 0` "
                "serves on any free port\n");
  child_->send_signal(SIGTERM);
  EXPECT_EQ(child_->wait(std::chrono::milliseconds(10s)), 0);
  child_.reset();
}

}  // namespace
}  // namespace dravik::e2e
