// GET /api/search: the reply's shape, and each engine failing into its own
// member while the others still answer.
#include <future>

#include "api_fixture.h"
#include "dravik/dashboard/dashboard_error.h"
#include "dravik/declbase/schema.h"
#include "dravik/embeddings/extra_missing.h"
#include "dravik/keeper/snapshot_pointer.h"
#include "dravik/semantic/layer.h"
#include "free_port.h"

namespace dravik::dashboard {
namespace {

// Collects member names in iteration order, so the tests can check which members a reply has and
// also their order.
std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> names;
  for (const auto& [name, value] : object.items()) names.push_back(name);
  return names;
}

// Publishes a snapshot of `repo` without SCIP data whose only file, app.py,
// declares `rows` (values of syntax_symbols).
void publish_declarations(const std::string& repo, const std::string& rows) {
  const fs::path dir = config::index_dir(repo);
  const std::string syntax_only = keeper::snapshot_name("abc", "1");
  fs::create_directories(dir);
  {
    // The database lives in its own block, so it is closed before the pointer file names it.
    auto db = sqlite::Database::open(dir / syntax_only);
    db.exec(declbase::SYNTAX_SCHEMA);
    // One parsed, in-scope Python file row is inserted, then the caller's text is appended
    // verbatim. `rows` must therefore be one or more complete SQL value tuples.
    const std::string insert =
        "INSERT INTO syntax_files (file_path, language, in_scope, state) "
        "VALUES ('app.py', 'python', 1, 'parsed');"
        "INSERT INTO syntax_symbols VALUES " +
        rows + ";";
    db.exec(insert.c_str());
  }
  // The pointer is written last, and it is what makes this snapshot the one the searches open.
  testkit::write_file(dir / keeper::POINTER_FILENAME, syntax_only);
}

// A data root whose zoekt-webserver cannot be started.
class SearchTest : public ::testing::Test {
 protected:
  SearchTest()
      : home_("DRAVIK_HOME", (dir_ / "data").string()),
        zoekt_bin_("DRAVIK_ZOEKT_BIN", (dir_ / "no-such-zoekt-webserver").string()),
        zoekt_port_("DRAVIK_ZOEKT_PORT", std::to_string(testkit::free_port())),
        tools_(std::make_shared<server::ToolServer>(dir_ / "data")),
        api_(tools_, gate_) {
    // The repository the searches name is registered: an unknown one is
    // answered 404 before any leg runs.
    registry::Registry(config::registry_db())
        .upsert("api", (dir_ / "api").string(), "python", "abc", registry::RunStatus::indexed);
  }

  // Calls the API directly with an empty JSON body, parsing the query string the same way a
  // request target's query is parsed.
  HandlerResult search(const std::string& query) {
    return api_.dispatch("GET", "/api/search", QueryMap::parse(query), Json::object());
  }

  // dir_ is declared first so the scratch directory exists before the initialisers use its path.
  // The environment members come next, so they are set before the tool server and the API are
  // constructed.
  testkit::ScratchDir dir_;
  testkit::ScopedEnv home_, zoekt_bin_, zoekt_port_;
  server::SemanticGate gate_;
  std::shared_ptr<server::ToolServer> tools_;
  DashboardApi api_;
};

TEST_F(SearchTest, AQueryTextIsRequired) {
  // These are all refused alike with 400: no q at all, an empty q, and a q of only spaces (plus
  // signs and %20 both decode to spaces).
  for (std::string query : {"", "q=", "q=+%20+", "repo=api"}) {
    EXPECT_EQ(search(query), (HandlerResult{400, {{"error", "query parameter 'q' is required"}}}))
        << query;
  }
}

// A repository parameter names a registered repository on every route,
// also one whose answer does not depend on it.
TEST_F(SearchTest, AnUnknownRepositoryIsNotFoundOnEveryRoute) {
  // A 10000-character name shows that the slug is echoed whole into the error, without truncation.
  const std::string unknown(10000, 'x');
  for (const std::string path : {"/api/search", "/api/graph", "/api/overview"}) {
    EXPECT_EQ(api_.dispatch("GET", path, QueryMap::parse("q=x&repo=" + unknown), Json::object()),
              (HandlerResult{404, {{"error", "no such repo: " + unknown}}}))
        << path;
  }
}

TEST_F(SearchTest, WithoutARepositoryOnlyTheLexicalLegRuns) {
  // With two q values the first one is used, trimmed of its surrounding spaces to "find me". An
  // empty repo counts as none, so the reply is unscoped.
  auto [status, reply] = search("q=+find+me+&q=second&repo=");
  ASSERT_EQ(status, 200);
  // An unscoped reply carries lexicalError only. semanticError and symbolsSource appear on scoped
  // searches alone, as the next test shows.
  EXPECT_EQ(keys(reply), (std::vector<std::string>{"query", "repo", "scoped", "lexical", "semantic",
                                                   "symbols", "lexicalError", "elapsedMs"}));
  EXPECT_EQ(reply["query"], "find me");
  EXPECT_EQ(reply["repo"], nullptr);
  EXPECT_EQ(reply["scoped"], false);
  // The search server binary does not exist, so the lexical leg yields null and its error names
  // that path.
  EXPECT_EQ(reply["lexical"], nullptr);
  EXPECT_NE(reply["lexicalError"].get<std::string>().find("no-such-zoekt-webserver"),
            std::string::npos)
      << reply;
  EXPECT_GE(reply["elapsedMs"].get<double>(), 0.0);
}

TEST_F(SearchTest, EachLegOfARepositoryFailsIntoItsOwnMember) {
  // No snapshot: no symbol leg and no error for it.
  auto [status, bare] = search("q=main&repo=api");
  ASSERT_EQ(status, 200);
  EXPECT_EQ(keys(bare), (std::vector<std::string>{"query", "repo", "scoped", "lexical", "semantic",
                                                  "symbols", "lexicalError", "semanticError",
                                                  "symbolsSource", "elapsedMs"}));
  EXPECT_EQ(bare["repo"], "api");
  EXPECT_EQ(bare["scoped"], true);
  // Which semantic error appears depends on whether the semantic runtime is installed. Either way
  // the search still answers 200.
  const std::string semantic_error = semantic::runtime_missing()
                                         ? embeddings::INSTALL_HINT
                                         : "no semantic index for api — run dravik reindex api";
  EXPECT_EQ(bare["semanticError"], semantic_error);
  EXPECT_EQ(bare["symbols"], nullptr);
  EXPECT_EQ(bare["symbolsSource"], nullptr);

  // A snapshot without SCIP data: its declarations answer, each once
  // however many words name it.
  publish_declarations("api",
                       "('syntax:1', 'app.py', 'main', 'Service.main', 'METHOD', NULL, "
                       "10, 60, 2, 4, 4, 0, 14, 18, 2, 8, 2, 12)");
  // Two of the three words match the one declaration, yet the reply holds a single hit, and the
  // unmatched word adds nothing.
  auto [plain_status, plain] = search("q=main+Service.main+nothing&repo=api");
  ASSERT_EQ(plain_status, 200);
  EXPECT_EQ(plain["symbols"], Json::parse(R"([{"path": "app.py", "startLine": 3, "endLine": 5,
                                               "name": "Service.main", "kind": "METHOD"}])"))
      << plain;
  // This snapshot holds only syntax tables, with no SCIP data, so the symbols come from
  // declarations.
  EXPECT_EQ(plain["symbolsSource"], "declarations");
  // A leg that succeeds leaves its error member out entirely rather than setting it to null.
  EXPECT_FALSE(plain.contains("symbolsError")) << plain;

  // A published file that is no database: the symbol lookup fails.
  const fs::path dir = config::index_dir("api");
  // A newer snapshot name is written as plain text and the pointer is moved to it, so the next
  // search opens a file that is not a database.
  const std::string name = keeper::snapshot_name("abc", "2");
  testkit::write_file(dir / name, "not a database");
  testkit::write_file(dir / keeper::POINTER_FILENAME, name);
  auto [broken_status, broken] = search("q=main&repo=api");
  ASSERT_EQ(broken_status, 200);
  EXPECT_EQ(broken["symbols"], nullptr);
  // Only the symbol leg reports this failure. The semantic and lexical legs keep their own errors,
  // and the reply is still 200.
  EXPECT_EQ(broken["symbolsError"], "file is not a database");
  EXPECT_EQ(broken["semanticError"], semantic_error);
  EXPECT_TRUE(broken["lexicalError"].is_string());
}

TEST_F(SearchTest, ASearchWaitsForTheSemanticCallInFlight) {
  // The test needs a loadable semantic layer and is skipped without one.
  if (semantic::load_semantic_layer() == nullptr) GTEST_SKIP() << "no semantic component";
  std::promise<void> started, release;
  // Holds the gate on another thread until release is set. started signals that the gate is taken
  // before the search begins.
  auto held = std::async(std::launch::async, [&] {
    return gate_.run([&] {
      started.set_value();
      release.get_future().wait();
      return Json();
    });
  });
  started.get_future().wait();
  auto searching = std::async(std::launch::async, [&] { return search("q=main&repo=api"); });
  // No answer after 100 ms is taken as proof that the search is queued behind the held gate.
  EXPECT_EQ(searching.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  release.set_value();
  held.get();
  auto [status, reply] = searching.get();
  EXPECT_EQ(status, 200);
  // Once through the gate, the search finds no semantic index for api, because none was ever
  // built.
  EXPECT_EQ(reply["semanticError"], "no semantic index for api — run dravik reindex api");
}

TEST_F(SearchTest, ASymbolIsAFunctionUnlessATypeHoldsOrQualifiesIt) {
  // A function, a method in its class, a method qualified by its receiver
  // type (as Go writes one), and a function nested in a function.
  publish_declarations(
      "api",
      "('syntax:1', 'app.py', 'run', 'run', 'METHOD', NULL, 0, 40, 0, 0, 3, 0, 4, 7, 0, 4, 0, 7),"
      "('syntax:2', 'app.py', 'inner', 'run.inner', 'METHOD', 'syntax:1', "
      "20, 38, 1, 4, 2, 0, 24, 29, 1, 8, 1, 13),"
      "('syntax:3', 'app.py', 'Service', 'Service', 'TYPE', NULL, "
      "41, 80, 4, 0, 6, 0, 47, 54, 4, 6, 4, 13),"
      "('syntax:4', 'app.py', 'start', 'Service.start', 'METHOD', 'syntax:3', "
      "60, 80, 5, 4, 6, 0, 64, 69, 5, 8, 5, 13),"
      "('syntax:5', 'app.py', 'serve', 'Handler.serve', 'METHOD', NULL, "
      "81, 99, 7, 0, 8, 0, 85, 90, 7, 4, 7, 9)");
  // Every row is stored as METHOD, so the reply's kinds come from these rules alone. run has no
  // parent and becomes FUNCTION, while Service.start's parent is the TYPE Service and stays
  // METHOD. Handler.serve has no parent but a qualified name, so it stays METHOD. run.inner is
  // qualified too, but its parent is the run row rather than a type, so it becomes FUNCTION.
  // Service matches no query word.
  auto [status, reply] = search("q=run+start+serve+inner&repo=api");
  ASSERT_EQ(status, 200);
  std::vector<std::pair<std::string, std::string>> kinds;
  for (const Json& hit : reply["symbols"]) kinds.emplace_back(hit["name"], hit["kind"]);
  // The hits come in the order of the query's words (run, start, serve, inner), not in the order
  // of the rows.
  EXPECT_EQ(kinds, (std::vector<std::pair<std::string, std::string>>{{"run", "FUNCTION"},
                                                                     {"Service.start", "METHOD"},
                                                                     {"Handler.serve", "METHOD"},
                                                                     {"run.inner", "FUNCTION"}}))
      << reply;
}

}  // namespace
}  // namespace dravik::dashboard
