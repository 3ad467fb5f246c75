/*
 * Tests zoekt_repo_documents, which posts a repository query to zoekt-webserver's /api/list and
 * returns the document count of the repository with exactly the given name, or nullopt when none
 * is listed. One test drives the real zoekt-git-index and zoekt-webserver through ZoektLifecycle.
 * The others use a loopback server with canned listings to pin down the request body, the choice
 * among listed entries, how counts are read, and which failures raise ZoektUnavailableError rather
 * than ValueError.
 */
#include "dravik/search/zoekt_repo_documents.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "dravik/base/json.h"
#include "dravik/search/zoekt_lifecycle.h"
#include "loopback_server.h"
#include "real_zoekt.h"
#include "scratch.h"

namespace dravik::search {
namespace {

namespace fs = std::filesystem;
using testkit::ScratchDir;

// Repositories whose names begin alike, indexed by the real zoekt-git-index
// and counted through the real zoekt-webserver.
TEST(ZoektRepoDocuments, CountsExactlyOneRepositoryOfTheRealServer) {
  ScratchDir scratch;
  testkit::make_git_repo(scratch / "a", {{"x.go", "package x\n"}, {"y.go", "package y\n"}});
  testkit::make_git_repo(scratch / "b", {{"z.go", "package z\n"}});
  const fs::path shards = scratch / "data" / ".zoekt";
  const fs::path links = scratch / "links";
  // Listed before "api" and matched by an unanchored "r:api".
  testing_zoekt::index_as(scratch / "b", "api-gateway", shards, links);
  testing_zoekt::index_as(scratch / "a", "api", shards, links);
  testing_zoekt::index_as(scratch / "b", "my.repo", shards, links);
  testing_zoekt::index_as(scratch / "b", "myxrepo", shards, links);
  ZoektLifecycle server(shards, scratch / "data", {.port = free_port()});
  // ensure_running returns the base URL that every count below is asked from.
  const std::string url = server.ensure_running();

  // Repository a holds two files, so "api" counts 2 even though "api-gateway" is listed before it.
  // The doubled slash on the next URL must not change the address.
  EXPECT_EQ(zoekt_repo_documents(url, "api"), 2);
  EXPECT_EQ(zoekt_repo_documents(url + "//", "api-gateway"), 1);
  EXPECT_EQ(zoekt_repo_documents(url, "my.repo"), 1);
  // A prefix, another letter case, and a name full of regex characters all miss, because the name
  // is matched literally and whole.
  EXPECT_EQ(zoekt_repo_documents(url, "ap"), std::nullopt);
  EXPECT_EQ(zoekt_repo_documents(url, "API"), std::nullopt);
  EXPECT_EQ(zoekt_repo_documents(url, "a+b (old)|c"), std::nullopt);

  // The count is what the server holds now: re-indexed and removed shards
  // show without a restart.
  testkit::write_file(scratch / "a" / "w.go", "package w\n");
  testkit::commit_all(scratch / "a");
  testing_zoekt::index_as(scratch / "a", "api", shards, links);
  // Re-reads until the count equals expected or 100 tries at 50 ms have passed, then returns the
  // last reading. A count that never settles therefore fails with its actual value shown.
  const auto settled = [&](std::optional<std::int64_t> expected) {
    for (int i = 0; i < 100 && zoekt_repo_documents(url, "api") != expected; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return zoekt_repo_documents(url, "api");
  };
  EXPECT_EQ(settled(3), 3);
  // Removing the api shard drops that repository from the listing without a restart, while
  // api-gateway's shard keeps its count.
  fs::remove(shards / "api_v16.00000.zoekt");
  EXPECT_EQ(settled(std::nullopt), std::nullopt);
  EXPECT_EQ(zoekt_repo_documents(url, "api-gateway"), 1);
  server.stop();
}

// Builds one listing entry. An empty stats argument leaves the Stats member out entirely rather
// than writing an empty value.
std::string entry(const std::string& name, const std::string& stats) {
  return R"({"Repository": {"Name": ")" + name + R"(", "URL": ""})" +
         (stats.empty() ? "" : R"(, "Stats": )" + stats) + "}";
}

// Listing shapes the real server does not give.
TEST(ZoektRepoDocuments, FirstExactNameDecides) {
  // The first entry whose name matches exactly decides. One without stats gives nullopt even when
  // a later exact entry has a count. A fractional count is truncated (7.9 reads as 7), and zero is
  // a real count, distinct from nullopt.
  const struct {
    const char* name;
    std::string body;
    std::optional<std::int64_t> documents;
  } cases[] = {
      {"exact match after a longer name",
       R"({"List": {"Repos": [)" + entry("api-v2", R"({"Documents": 99})") + ", " +
           entry("api", R"({"Documents": 12, "Shards": 1})") + "]}}",
       12},
      {"zero documents", R"({"List": {"Repos": [)" + entry("api", R"({"Documents": 0})") + "]}}",
       0},
      {"fraction dropped",
       R"({"List": {"Repos": [)" + entry("api", R"({"Documents": 7.9})") + "]}}", 7},
      {"other letter case", R"({"List": {"Repos": [)" + entry("API", R"({"Documents": 3})") + "]}}",
       std::nullopt},
      {"matching entry without stats",
       R"({"List": {"Repos": [)" + entry("api", "") + ", " + entry("api", R"({"Documents": 5})") +
           "]}}",
       std::nullopt},
      {"null documents", R"({"List": {"Repos": [)" + entry("api", R"({"Documents": null})") + "]}}",
       std::nullopt},
      {"repos null", R"({"List": {"Repos": null}})", std::nullopt},
      {"no list", "{}", std::nullopt},
      {"not listed", R"({"List": {"Repos": [)" + entry("web", R"({"Documents": 5})") + "]}}",
       std::nullopt},
  };
  for (const auto& c : cases) {
    LoopbackServer server;
    std::string asked;
    server.server().Post("/api/list",
                         [&](const httplib::Request& request, httplib::Response& response) {
                           asked = request.body;
                           response.set_content(c.body, "application/json");
                         });
    server.start();
    // The trailing slash on the base URL is absorbed. Whatever the listing holds, the body must
    // ask for the name anchored at both ends.
    EXPECT_EQ(zoekt_repo_documents(server.url() + "/", "api"), c.documents) << c.name;
    EXPECT_EQ(asked, R"({"Q": "r:^api$"})");
  }
}

TEST(ZoektRepoDocuments, NameIsMatchedAsAnExactLiteral) {
  const struct {
    std::string repo;
    std::string query;
  } cases[] = {
      {"api", "r:^api$"},
      {"my_repo-2", "r:^my_repo-2$"},
      {"my.repo", R"(r:^my\x{2e}repo$)"},
      {"a+b (old)|c", R"(r:^a\x{2b}b\x{20}\x{28}old\x{29}\x{7c}c$)"},
      {"caf\u00e9\u2603", R"(r:^caf\x{e9}\x{2603}$)"},
      {"", "r:^$"},
  };
  // Letters, digits, '_' and '-' pass through. The other characters shown are written as \x{...}
  // with their code point in hex (é as e9, the snowman as 2603, not their UTF-8 bytes), so no name
  // can act as regex syntax. An empty name still yields an anchored query.
  for (const auto& c : cases) EXPECT_EQ(detail::exact_repo_query(c.repo), c.query);
}

TEST(ZoektRepoDocuments, FailureStatusesAreUnavailability) {
  // A client error and a server error alike are reported as unavailability, with the status and
  // the full /api/list address in the message.
  for (const int status : {400, 500}) {
    LoopbackServer server;
    server.server().Post("/api/list", [=](const httplib::Request&, httplib::Response& response) {
      response.status = status;
      response.set_content(R"({"Error": "bad"})", "application/json");
    });
    server.start();
    try {
      zoekt_repo_documents(server.url(), "api");
      FAIL();
    } catch (const ZoektUnavailableError& e) {
      EXPECT_EQ(std::string(e.what()), "zoekt-webserver /api/list failed: status " +
                                           std::to_string(status) + " from " + server.url() +
                                           "/api/list");
    }
  }
  // Nothing listens on a fresh free port, so the connection itself fails and is reported the same
  // way.
  EXPECT_THROW(zoekt_repo_documents("http://127.0.0.1:" + std::to_string(free_port()), "api"),
               ZoektUnavailableError);
}

TEST(ZoektRepoDocuments, CountThatIsNotANumberIsTheReadersFailure) {
  LoopbackServer server;
  server.server().Post("/api/list", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(
        R"({"List": {"Repos": [{"Repository": {"Name": "api"}, "Stats": {"Documents": "7"}}]}})",
        "application/json");
  });
  server.start();
  // A count sent as a string is a malformed answer, so it raises ValueError rather than
  // ZoektUnavailableError.
  EXPECT_THROW(zoekt_repo_documents(server.url(), "api"), ValueError);
}

}  // namespace
}  // namespace dravik::search
