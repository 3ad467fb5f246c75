// Hybrid search over a table built with the real test model.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dravik/chunker/limits.h"
#include "dravik/embeddings/embedding_model.h"
#include "dravik/semantic/runtime/finishing.h"
#include "dravik/semantic/runtime/hybrid_search.h"
#include "dravik/semantic/runtime/store.h"
#include "free_port.h"
#include "scoped_env.h"
#include "scratch.h"
#include "test_model.h"

namespace dravik::semantic {
namespace {

namespace fs = std::filesystem;
using chunker::CONTENT_FORMAT;
using testkit::ScopedEnv;
using testkit::ScratchDir;

// Gathers the member names in the order the Json type iterates them, so comparing the result with
// a fixed vector checks the order in which the answer's keys were written.
std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> names;
  for (const auto& [name, value] : object.items()) names.push_back(name);
  return names;
}

// The filePath of each result in answer order, so front() is the top-ranked file.
std::vector<std::string> paths(const Json& answer) {
  std::vector<std::string> found;
  for (const Json& hit : answer["results"]) found.push_back(hit["filePath"]);
  return found;
}

// True when any result lists `source` among the legs that found it; the tests use it to show that
// a leg contributed nothing.
bool has_source(const Json& answer, const std::string& source) {
  for (const Json& hit : answer["results"]) {
    for (const Json& s : hit["sources"]) {
      if (s == source) return true;
    }
  }
  return false;
}

// Before each test, builds a git repository of three Python files and indexes it as "app" under
// root_. options_ is pointed at the same root and model, so every search reads the table just
// built.
class SearchTest : public ::testing::Test {
 protected:
  SearchTest() {
    testkit::make_git_repo(dir_ / "repo",
                           {{"mail.py", "def send_email(to, body):\n    smtp.send(to, body)\n"},
                            {"cart.py", "def add_item(cart, item):\n    cart.append(item)\n"},
                            {"setup_script.py", "import sys\nprint(sys.argv)\n"}});
    PrepareOptions prepare;
    prepare.root = root_;
    prepare.model = &model_;
    index_semantic(dir_ / "repo", "app", prepare);
    options_.root = root_;
    options_.model = &model_;
  }

  // Declared first, so both variables are set before the model and the constructor body run, and
  // restored only after everything else is destroyed. HF_HUB_OFFLINE=1 makes the Hugging Face hub
  // client use the local test cache without going to the network.
  ScopedEnv cache_{"HF_HUB_CACHE", testkit::test_model_hub().string()};
  ScopedEnv offline_{"HF_HUB_OFFLINE", "1"};
  ScratchDir dir_;
  // Depends on dir_, which is declared and so initialized before it.
  fs::path root_ = dir_ / "data";
  embeddings::EmbeddingModel model_{{.model_name = testkit::TEST_MODEL}};
  SemanticSearchOptions options_;
};

TEST_F(SearchTest, AnswersInItsOwnKeyOrderWithTheSymbolLegFused) {
  sqlite::Database scip = sqlite::Database::open(dir_ / "scip.db");
  scip.exec(
      "CREATE TABLE documents (id INTEGER PRIMARY KEY, relative_path TEXT NOT NULL UNIQUE);"
      "CREATE TABLE global_symbols (id INTEGER PRIMARY KEY, symbol TEXT NOT NULL UNIQUE);"
      "CREATE TABLE defn_enclosing_ranges (id INTEGER PRIMARY KEY, document_id INTEGER NOT NULL,"
      " symbol_id INTEGER NOT NULL, start_line INTEGER, start_char INTEGER, end_line INTEGER,"
      " end_char INTEGER);"
      "INSERT INTO documents VALUES (1, 'mail.py');"
      "INSERT INTO global_symbols VALUES (1, 's m app 1 mail/send_email().');"
      "INSERT INTO defn_enclosing_ranges VALUES (1, 1, 1, 0, 0, 1, 22);");
  // Only a pointer is stored, so `scip` must outlive the search below.
  options_.scip_conn = &scip;
  const Json answer = semantic_search("app", "how does send_email deliver mail", 10, options_);

  // The answer's top-level keys must come in exactly this order, not merely be present.
  EXPECT_EQ(keys(answer),
            (std::vector<std::string>{"query", "results", "total", "legs", "warning"}));
  EXPECT_EQ(answer["query"], "how does send_email deliver mail");
  // Each of the three indexed files yields one result, and total counts them.
  ASSERT_EQ(answer["results"].size(), 3u);
  EXPECT_EQ(answer["total"], 3);
  const Json& best = answer["results"][0];
  EXPECT_EQ(keys(best), (std::vector<std::string>{"repo", "filePath", "startLine", "endLine",
                                                  "symbolName", "content", "score", "sources"}));
  EXPECT_EQ(best["repo"], "app");
  EXPECT_EQ(best["filePath"], "mail.py");
  EXPECT_EQ(best["startLine"], 1);
  EXPECT_EQ(best["endLine"], 2);
  EXPECT_EQ(best["symbolName"], "send_email");
  EXPECT_EQ(best["sources"], Json::parse(R"(["vector", "symbol"])"));
  EXPECT_TRUE(best["score"].is_number_float());
  EXPECT_EQ(best["score"], 1.0 / 61 + 1.0 / 61);
  for (const Json& hit : answer["results"]) {
    // setup_script.py defines no function, so its chunk carries no symbol name and the field is
    // null rather than absent.
    if (hit["filePath"] == "setup_script.py") {
      EXPECT_TRUE(hit["symbolName"].is_null());
    }
  }
  // What each leg searched for and brought; without zoekt the text leg says
  // why it could not answer.
  EXPECT_EQ(answer["legs"]["text"], Json::parse(R"({"terms": ["send_email"],
                                                    "unanswered": "the text engine is not running"})"));
  // One term was looked up and it matched the single defined symbol.
  EXPECT_EQ(answer["legs"]["symbol"], Json::parse(R"({"terms": ["send_email"], "hits": 1})"));
  // The vector leg ranks every row of the table, so it brings at least the three chunks.
  EXPECT_GE(answer["legs"]["vector"]["hits"], 3);
  // MiniLM is in no known-prefix map: its own warning, alone.
  EXPECT_EQ(answer["warning"], *model_.prefix_warning());
}

// A snapshot whose SCIP tables define `events/emit().` in events.py and
// whose syntax table declares the names given.
void write_emit_snapshot(sqlite::Database& db, const std::vector<std::string>& declared) {
  db.exec(
      "CREATE TABLE documents (id INTEGER PRIMARY KEY, relative_path TEXT NOT NULL UNIQUE);"
      "CREATE TABLE global_symbols (id INTEGER PRIMARY KEY, symbol TEXT NOT NULL UNIQUE);"
      "CREATE TABLE defn_enclosing_ranges (id INTEGER PRIMARY KEY, document_id INTEGER NOT NULL,"
      " symbol_id INTEGER NOT NULL, start_line INTEGER, start_char INTEGER, end_line INTEGER,"
      " end_char INTEGER);"
      "CREATE TABLE syntax_symbols (name TEXT NOT NULL);"
      "INSERT INTO documents VALUES (1, 'events.py');"
      "INSERT INTO global_symbols VALUES (1, 's m app 1 events/emit().');"
      "INSERT INTO defn_enclosing_ranges VALUES (1, 1, 1, 0, 0, 2, 23);");
  // A new statement is prepared for each name, bound once and stepped once, so every name becomes
  // one row.
  for (const std::string& name : declared) {
    auto insert = db.prepare("INSERT INTO syntax_symbols VALUES (?)");
    insert.bind_all(name);
    insert.step();
  }
}

// Indexes a second repository, "bus", beside the fixture's "app" under the same root.
TEST_F(SearchTest, APlainWordTheRepositoryDeclaresCreditsTheSymbolLeg) {
  testkit::make_git_repo(dir_ / "bus", {{"events.py",
                                         "def emit(name, payload):\n"
                                         "    for listener in listeners[name]:\n"
                                         "        listener(payload)\n"},
                                        {"cart.py",
                                         "def add_item(cart, item):\n"
                                         "    cart.append(item)\n"}});
  PrepareOptions prepare;
  prepare.root = root_;
  prepare.model = &model_;
  index_semantic(dir_ / "bus", "bus", prepare);
  const std::string question = "how does emit reach the listeners";

  sqlite::Database declared = sqlite::Database::open(dir_ / "declared.db");
  // "emit" is declared in the syntax table, so the plain word in the question counts as a symbol
  // and the symbol leg joins the vector leg on events.py.
  write_emit_snapshot(declared, {"emit", "add_item"});
  options_.scip_conn = &declared;
  Json answer = semantic_search("bus", question, 10, options_);
  EXPECT_EQ(answer["results"][0]["filePath"], "events.py");
  EXPECT_EQ(answer["results"][0]["sources"], Json::parse(R"(["vector", "symbol"])"));

  // Without the name in the syntax table, "emit" is a plain word.
  sqlite::Database undeclared = sqlite::Database::open(dir_ / "undeclared.db");
  // Only add_item is declared, so the symbol leg takes no term from the question and credits no
  // result.
  write_emit_snapshot(undeclared, {"add_item"});
  options_.scip_conn = &undeclared;
  answer = semantic_search("bus", question, 10, options_);
  EXPECT_FALSE(has_source(answer, "symbol"));
}

TEST_F(SearchTest, TestFilesRankBelowTheSameTextInCode) {
  const std::string text = "def charge_card(order):\n    gateway.charge(order.total)\n";
  // The test file says the question's words too, so it is nearer to it.
  testkit::make_git_repo(dir_ / "shop",
                         {{"tests/test_billing.py", "# charge the card for an order\n" + text},
                          {"billing_test.go", "package billing\n// charge card\n"},
                          {"billing.py", text}});
  PrepareOptions prepare;
  prepare.root = root_;
  prepare.model = &model_;
  index_semantic(dir_ / "shop", "shop", prepare);

  // The test file carries the question's own words, yet the non-test billing.py still ranks first,
  // and no file is dropped.
  const Json answer = semantic_search("shop", "charge the card for an order", 10, options_);
  EXPECT_EQ(paths(answer).front(), "billing.py");
  EXPECT_EQ(paths(answer).size(), 3u);
  // When the question itself asks about tests, no demotion applies. Scores must then be
  // non-increasing down the list; starting `previous` at 1.0 leaves room above any fused score.
  const Json asked = semantic_search("shop", "which test charges the card", 10, options_);
  double previous = 1.0;
  for (const Json& hit : asked["results"]) {
    EXPECT_LE(hit["score"].get<double>(), previous) << "a question about tests keeps score order";
    previous = hit["score"].get<double>();
  }
}

// A Rust file whose test module lives in the same file. Without syntax information its test chunk
// cannot be told apart from the code.
TEST_F(SearchTest, AnInFileTestModuleRanksWithTests) {
  const std::string code =
      "/// Charges the card of an order through the payment gateway and records\n"
      "/// the receipt; a declined card leaves the order unpaid.\n"
      "pub fn charge_card(order: &mut Order, gateway: &Gateway) -> Result<Receipt, Declined> {\n"
      "    let receipt = gateway.charge(order.card(), order.total())?;\n"
      "    order.mark_paid(&receipt);\n"
      "    Ok(receipt)\n"
      "}\n\n";
  const std::string tests =
      "#[cfg(test)]\n"
      "mod tests {\n"
      "    // Charge the card for an order, and the order is paid.\n"
      "    #[test]\n"
      "    fn charge_the_card_for_an_order() {\n"
      "        let mut order = Order::new(card(), 100);\n"
      "        charge_card(&mut order, &Gateway::accepting()).unwrap();\n"
      "        assert!(order.is_paid());\n"
      "    }\n"
      "}\n";
  testkit::make_git_repo(dir_ / "pay", {{"src/billing.rs", code + tests}});
  PrepareOptions prepare;
  prepare.root = root_;
  prepare.model = &model_;
  index_semantic(dir_ / "pay", "pay", prepare);
  const std::string question = "charge the card for an order";
  const Json unplaced = semantic_search("pay", question, 10, options_);
  ASSERT_EQ(unplaced["results"].size(), 2u);
  ASSERT_EQ(unplaced["results"][0]["startLine"], 9) << "the test module is nearer to the question";

  // The snapshot declares the module (lines counted from 0, as stored).
  sqlite::Database snapshot = sqlite::Database::open(dir_ / "snapshot.db");
  snapshot.exec(
      "CREATE TABLE syntax_symbols (name TEXT, file_path TEXT, kind TEXT,"
      " declaration_start_line INTEGER, declaration_end_line INTEGER,"
      " declaration_end_character INTEGER);"
      "INSERT INTO syntax_symbols VALUES ('charge_card', 'src/billing.rs', 'METHOD', 2, 6, 1);"
      "INSERT INTO syntax_symbols VALUES ('tests', 'src/billing.rs', 'NAMESPACE', 9, 17, 1);");
  options_.scip_conn = &snapshot;
  const Json placed = semantic_search("pay", question, 10, options_);
  ASSERT_EQ(placed["results"].size(), 2u);
  EXPECT_EQ(placed["results"][0]["startLine"], 1);
  EXPECT_EQ(placed["results"][1]["startLine"], 9);
  // With a question about tests, the test module keeps its higher score and stays first.
  const Json asked = semantic_search("pay", "which test charges the card", 10, options_);
  EXPECT_EQ(asked["results"][0]["startLine"], 9) << "a question about tests keeps score order";
}

TEST_F(SearchTest, LimitsAndAbsorbedLegFailures) {
  // Nothing listens at the zoekt URL; the symbol database has no tables.
  options_.zoekt_base_url = "http://127.0.0.1:" + std::to_string(testkit::free_port());
  // An in-memory database with no tables, so every symbol-leg query fails and is likewise
  // absorbed.
  sqlite::Database empty = sqlite::Database::open(":memory:");
  options_.scip_conn = &empty;
  // A limit of zero or below yields no results and a total of 0, not an error.
  for (long long limit : {0LL, -4LL}) {
    const Json answer = semantic_search("app", "add an item to the cart", limit, options_);
    EXPECT_TRUE(answer["results"].empty()) << limit;
    EXPECT_EQ(answer["total"], 0) << limit;
  }
  // With a limit of 1, only the best hit, cart.py, is returned.
  Json answer = semantic_search("app", "add an item to the cart", 1, options_);
  EXPECT_EQ(paths(answer), std::vector<std::string>{"cart.py"});
  // A limit above the table's size returns every row: total is 3, not 50.
  answer = semantic_search("app", "add an item to the cart", 50, options_);
  EXPECT_EQ(answer["total"], 3);
  EXPECT_FALSE(has_source(answer, "zoekt") || has_source(answer, "symbol"));

  // A slug with no table must throw NoSemanticIndexError naming the repository and the command to
  // build it. Returning normally is a failure.
  try {
    semantic_search("nothing-here", "cart", 10, options_);
    ADD_FAILURE() << "no table, no search";
  } catch (const NoSemanticIndexError& e) {
    EXPECT_STREQ(e.what(), "no semantic index for nothing-here — run dravik reindex nothing-here");
  }
}

// The expected string shows how prefixes are quoted. 'query: ' takes single quotes. "it's"
// contains a single quote, so it takes double quotes. The empty prefix shows as ''. In 'tab\t\\'
// the tab and the backslash are escaped. Each identity appears as model@revision.
TEST(MismatchMessageTest, NamesBothIdentitiesWithQuotedPrefixes) {
  const TableIdentity configured{"org/m", "unpinned", "query: ", "it's", 2};
  const TableIdentity stored{"org/m", "abc", "", "tab\t\\", 0};
  EXPECT_EQ(mismatch_message(configured, stored, "app"),
            "configured embedding model org/m@unpinned (prefixes 'query: '/\"it's\", content "
            "format 2) differs from the index's org/m@abc (prefixes ''/'tab\\t\\\\', content "
            "format 0); queried with the index's — run dravik reindex app to migrate");
}

// Another prefix or another precision made other vectors: the query is
// encoded as the table's were, and the answer says so.
TEST_F(SearchTest, AnotherConfiguredModelQueriesWithTheIndexsModel) {
  // The precision the fixture's table was built with, as named in the table's identity.
  const std::string built = embeddings::precision_name(model_.precision);
  // Picks whichever of fp32 and int8 the fixture did not use, so the second model differs from the
  // table only in precision.
  const embeddings::Precision other = model_.precision == embeddings::Precision::fp32
                                          ? embeddings::Precision::int8
                                          : embeddings::Precision::fp32;
  // Differs from the table only in its document prefix, "passage: " against none.
  embeddings::EmbeddingModel prefixed(
      {.model_name = testkit::TEST_MODEL, .doc_prefix = "passage: "});
  embeddings::EmbeddingModel otherwise_precise(
      {.model_name = testkit::TEST_MODEL, .precision = other});
  // The identity of the fixture's table: no prefixes, the current content format and the built
  // precision.
  const TableIdentity stored{testkit::TEST_MODEL, "unpinned", "", "", CONTENT_FORMAT, built};
  TableIdentity precise = stored;
  precise.precision = embeddings::precision_name(other);
  // Each configured model is paired with the identity the mismatch message must name for it.
  const std::vector<std::pair<embeddings::EmbeddingModel*, TableIdentity>> configured = {
      {&prefixed, {testkit::TEST_MODEL, "unpinned", "", "passage: ", CONTENT_FORMAT, built}},
      {&otherwise_precise, precise},
  };
  for (const auto& [model, identity] : configured) {
    options_.model = model;
    const Json answer = semantic_search("app", "send an email message", 10, options_);
    // The search still answers, encoding the query as the table was encoded, and it warns with the
    // mismatch message.
    EXPECT_EQ(answer["warning"], mismatch_message(identity, stored, "app"))
        << "the index's model has both prefixes given, so no prefix warning joins";
    EXPECT_EQ(paths(answer).front(), "mail.py");
    // Only the vector leg runs here, because no symbol database is set. The top hit therefore
    // scores exactly 1/61.
    EXPECT_EQ(answer["results"][0]["score"], 1.0 / 61);
  }
}

// A model this process's cache lacks is never downloaded for the table's
// identity, and the answer says where it looked and, when the run that built
// the table read another cache, that one.
TEST_F(SearchTest, AModelMissingFromThisProcesssCacheNamesTheCacheTheRunRead) {
  // The cache that indexing read, set by the fixture's HF_HUB_CACHE.
  const std::string run_cache = testkit::test_model_hub().string();
  const std::string elsewhere = (dir_ / "another-hub").string();
  // An existing but empty cache directory, so the model is not found there.
  fs::create_directories(elsewhere);
  const std::string absent =
      "the semantic index of app was built with the embedding model "
      "org/absent-model@unpinned, which is not in the model cache this "
      "process reads, ";
  const std::string remedy = "the run that built the table read its model from " + run_cache +
                             ": give this process HF_HUB_CACHE=" + run_cache;
  // Online, with a hub that would refuse every connection.
  ScopedEnv online("HF_HUB_OFFLINE", nullptr);
  ScopedEnv hub("HF_ENDPOINT", "http://127.0.0.1:" + std::to_string(testkit::free_port()));
  struct Case {
    std::string label;
    std::string stored_model;  // the table's rows are relabelled with it
    std::string cache;         // this process's HF_HUB_CACHE
    std::string begins, ends;
  };
  // Case one: the table's model is missing from the very cache the run read. Case two: it is
  // missing, and this process reads another cache, so both caches are named. Case three: the
  // table's model is the configured one, but this process's cache lacks it and the download fails.
  const Case cases[] = {
      {"the run's cache lost the model", "org/absent-model", run_cache, absent + run_cache,
       " — run dravik reindex app to rebuild it with the configured model"},
      {"the table's model, another cache", "org/absent-model", elsewhere,
       absent + elsewhere + "; " + remedy, remedy},
      {"the configured model, another cache", testkit::TEST_MODEL, elsewhere, "cannot download ",
       " — this process reads the model cache " + elsewhere + "; " + remedy},
  };
  for (const Case& c : cases) {
    {
      SemanticStore store(root_ / "lancedb");
      // Keeps a single row and relabels its model, so the table's identity names c.stored_model.
      // The third case's relabel to TEST_MODEL undoes the earlier cases' relabel.
      VectorRow row = store.rows_by_path("app").front().second.front();
      row.model_name = c.stored_model;
      store.overwrite("app", {row});
    }
    // Set before the model below is constructed, so that model looks in this cache.
    ScopedEnv cache("HF_HUB_CACHE", c.cache);
    // Not loaded yet: it looks for its files in this process's cache.
    embeddings::EmbeddingModel configured({.model_name = testkit::TEST_MODEL});
    options_.model = &configured;
    try {
      semantic_search("app", "send an email", 10, options_);
      ADD_FAILURE() << c.label << ": a model that is not cached cannot answer";
    } catch (const RuntimeError& e) {
      const std::string said = e.what();
      EXPECT_EQ(said.rfind(c.begins, 0), 0u) << c.label << ": " << said;
      EXPECT_TRUE(said.ends_with(c.ends)) << c.label << ": " << said;
    }
  }
}

}  // namespace
}  // namespace dravik::semantic
