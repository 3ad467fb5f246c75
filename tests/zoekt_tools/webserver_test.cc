// The real zoekt-webserver, started through the search unit's lifecycle
// handle and asked through its client, over shards the real indexer wrote.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dravik/base/process.h"
#include "dravik/search/http_exchange.h"
#include "dravik/search/zoekt_lifecycle.h"
#include "dravik/search/zoekt_repo_documents.h"
#include "dravik/search/zoekt_search.h"
#include "loopback_server.h"
#include "scratch.h"

namespace dravik::search {
// Lets gtest print a failing hit as repo/path:line followed by the line text, instead of raw
// bytes.
void PrintTo(const ZoektHit& hit, std::ostream* out) {
  *out << hit.repo << "/" << hit.path << ":" << hit.line_number << " " << hit.line_text;
}
}  // namespace dravik::search

namespace dravik::zoekt {
namespace {

namespace fs = std::filesystem;
using search::ZoektHit;
using search::ZoektLifecycle;
using search::ZoektUnavailableError;
using testkit::commit_all;
using testkit::git;
using testkit::make_git_repo;
using testkit::ScratchDir;
using testkit::write_file;

// Each test gets fresh repositories, shards and a running webserver, built in the constructor and
// stopped in the destructor.
class Webserver : public testing::Test {
 protected:
  Webserver() {
    make_git_repo(api_, {{"src/config.go",
                          "package config\n\nfunc Load() Config {\n"
                          "\treturn Config{}\n}\n"},
                         {"README.md", "# api\nLoad the config first.\n"}});
    // The indexer names a shard after zoekt.name, else the directory, so this checkout indexes as
    // "api" while the other stays "api-gateway", a name that "api" is a prefix of.
    git(api_, {"config", "zoekt.name", "api"});
    make_git_repo(gateway_, {{"route.go", "package gateway\n// config routes\n"}});
    index(api_);
    index(gateway_);
    // Both repositories are indexed before the server starts, so the first query already sees both
    // shards.
    url_ = server_.ensure_running();
  }
  ~Webserver() override { server_.stop(); }

  // Runs the real indexer as a full, non-incremental build; ASSERT_EQ here only aborts this
  // helper, with the indexer's stderr as the failure message.
  void index(const fs::path& repo) {
    const auto result = process::run({ZOEKT_GIT_INDEX, "-index", shards_.string(),
                                      "-incremental=false", "-submodules=false", repo.string()});
    ASSERT_EQ(result.exit_code, 0) << result.stderr_data;
  }
  // Returns the client's error text for a refused query, or "(accepted)" when search_zoekt does
  // not throw, so tests can compare the message directly.
  std::string rejection(const std::string& query) {
    try {
      search::search_zoekt(url_, query);
    } catch (const ZoektUnavailableError& error) {
      return error.what();
    }
    return "(accepted)";
  }

  // Members initialize in declaration order: scratch_ must come before the paths built from it,
  // and port_ before server_, which listens on it.
  ScratchDir scratch_;
  const fs::path api_ = scratch_ / "api-checkout";
  const fs::path gateway_ = scratch_ / "api-gateway";
  const fs::path shards_ = scratch_ / "data" / ".zoekt";
  const int port_ = search::free_port();
  ZoektLifecycle server_{shards_, scratch_ / "data", {.port = port_, .binary = {ZOEKT_WEBSERVER}}};
  std::string url_;
};

TEST_F(Webserver, AnswersTheClientsQueries) {
  const auto scoped = search::search_zoekt(url_, "r:api config");
  EXPECT_EQ(scoped.hits, (std::vector<ZoektHit>{
                             // The file named after the term first, then by repository and path.
                             {"api", "src/config.go", 1, "package config"},
                             {"api", "src/config.go", 3, "func Load() Config {"},
                             {"api", "src/config.go", 4, "\treturn Config{}"},
                             {"api", "README.md", 2, "Load the config first."},
                             {"api-gateway", "route.go", 2, "// config routes"},
                         }));
  // Five matching lines across three files: config.go, README.md and route.go.
  EXPECT_EQ(scoped.total_matches, 5);
  EXPECT_EQ(scoped.file_count, 3);

  // How the dashboard and the hybrid search scope and group their queries.
  const auto hybrid = search::search_zoekt(url_, "r:^api$ (routes or Load)");
  // The repository regex ^api$ excludes api-gateway, so "routes" finds nothing and only Load's two
  // lines remain.
  ASSERT_EQ(hybrid.hits.size(), 2u);
  EXPECT_EQ(hybrid.hits[0].path, "README.md");
  EXPECT_EQ(hybrid.hits[1].path, "src/config.go");
  EXPECT_EQ(hybrid.hits[1].line_number, 3);
  EXPECT_EQ(search::search_zoekt(url_, "r:^api$ \"config first\" -f:\\.go$").hits,
            (std::vector<ZoektHit>{{"api", "README.md", 2, "Load the config first."}}));
  // A path term shows the file by name; repository terms alone show no lines.
  EXPECT_EQ(search::search_zoekt(url_, "r:^api$ f:\\.md$").hits,
            (std::vector<ZoektHit>{{"api", "README.md", 0, "README.md"}}));
  // A query with only a repository term still counts the matching file but returns no line hits.
  const auto files_only = search::search_zoekt(url_, "r:api-gateway ");
  EXPECT_TRUE(files_only.hits.empty());
  EXPECT_EQ(files_only.file_count, 1);
  // An unknown repository yields no hits rather than an error.
  EXPECT_TRUE(search::search_zoekt(url_, "r:nowhere config").hits.empty());

  // Parse errors from zoekt reach the caller as ZoektUnavailableError carrying zoekt's own
  // message.
  EXPECT_EQ(rejection("r:api (config"), "zoekt rejected the query: missing closing )");
  EXPECT_EQ(rejection("lang:go config"),
            "zoekt rejected the query: unsupported query field \"lang:\"");
}

// Counting matches the repository name exactly: the prefix "ap" and the differently cased "API"
// both count as absent.
TEST_F(Webserver, CountsDocumentsOfExactlyOneRepository) {
  EXPECT_EQ(search::zoekt_repo_documents(url_, "api"), 2);
  EXPECT_EQ(search::zoekt_repo_documents(url_, "api-gateway"), 1);
  EXPECT_EQ(search::zoekt_repo_documents(url_, "ap"), std::nullopt);
  EXPECT_EQ(search::zoekt_repo_documents(url_, "API"), std::nullopt);
}

// The server keeps running throughout, so the new file and the removed shard must be noticed from
// the directory alone.
TEST_F(Webserver, SeesReindexingAndRemovalWithoutRestart) {
  ASSERT_EQ(search::search_zoekt(url_, "r:^api$ Store").hits.size(), 0u);
  write_file(api_ / "src/store.go", "package config\n\ntype Store struct{}\n");
  commit_all(api_);
  index(api_);
  EXPECT_EQ(search::search_zoekt(url_, "r:^api$ Store").hits,
            (std::vector<ZoektHit>{{"api", "src/store.go", 3, "type Store struct{}"}}));
  EXPECT_EQ(search::zoekt_repo_documents(url_, "api"), 3);

  // Deleting api's only shard file removes the repository: its count becomes nullopt and its hits
  // disappear.
  fs::remove(shards_ / "api_v1.00000.zoekt");
  EXPECT_EQ(search::zoekt_repo_documents(url_, "api"), std::nullopt);
  EXPECT_TRUE(search::search_zoekt(url_, "r:^api$ Store").hits.empty());
}

// Every one of the 8 threads × 25 requests, 200 in all, must return exactly the single-threaded
// answer.
TEST_F(Webserver, ServesConcurrentRequests) {
  const auto expected = search::search_zoekt(url_, "config");
  std::atomic<int> same{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 8; ++t) {
    clients.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        if (search::search_zoekt(url_, "config") == expected) ++same;
      }
    });
  }
  for (auto& client : clients) client.join();
  EXPECT_EQ(same.load(), 200);
}

// The fixture's server already holds port_ when this test runs.
TEST_F(Webserver, HoldsItsAddressAlone) {
  // Bound to 127.0.0.1 only: another loopback address finds nothing.
  EXPECT_THROW(search::http_get("http://127.0.0.2:" + std::to_string(port_) + "/healthz", 1.0),
               search::HttpError);
  // A second server for the same port exits and says why; the handle reports it.
  ZoektLifecycle second(shards_, scratch_ / "other-data",
                        {.port = port_, .binary = {ZOEKT_WEBSERVER}});
  // ensure_running must throw here; reaching ADD_FAILURE means the second process bound the port
  // too.
  try {
    second.ensure_running();
    ADD_FAILURE() << "a second server started";
  } catch (const ZoektUnavailableError& error) {
    EXPECT_NE(std::string(error.what()).find("exited immediately with code 1"), std::string::npos)
        << error.what();
    EXPECT_NE(std::string(error.what())
                  .find("cannot listen on 127.0.0.1:" + std::to_string(port_) +
                        ": Address already in use"),
              std::string::npos)
        << error.what();
  }
}

}  // namespace
}  // namespace dravik::zoekt
