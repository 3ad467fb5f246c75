#include "dravik/search/zoekt_repo_documents.h"

#include <gtest/gtest.h>

#include "dravik/base/json.h"
#include "loopback_server.h"

namespace dravik::search {
namespace {

std::string entry(const std::string& name, const std::string& stats) {
  return R"({"Repository": {"Name": ")" + name + R"(", "URL": ""})" +
         (stats.empty() ? "" : R"(, "Stats": )" + stats) + "}";
}

TEST(ZoektRepoDocuments, FirstExactNameDecides) {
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
  for (const auto& c : cases) EXPECT_EQ(detail::exact_repo_query(c.repo), c.query);
}

TEST(ZoektRepoDocuments, FailureStatusesAreUnavailability) {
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
  EXPECT_THROW(zoekt_repo_documents(server.url(), "api"), ValueError);
}

}  // namespace
}  // namespace dravik::search
