/*
 * Covers symbol lookup by name: build_lower_map rekeys a name map by lowercase, ranked_candidates
 * matches query tokens against it and orders the matches, and search_symbols runs that over a
 * SQLite index and turns the best candidates that have definition ranges into one-based hits.
 * SymbolIndex builds such an index in a scratch file or in memory, so each test can add symbols
 * with or without a range and check which hits come back and in what order.
 */
#include "dravik/namefinder/search_symbols.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dravik/namefinder/lower_name_map.h"
#include "scratch.h"

namespace dravik::namefinder {
namespace {

using symbols::Candidate;
using symbols::DescriptorKind;
using symbols::NameMap;
using ::testing::ElementsAre;

// The symbol string is the path with a prefix, so the ranking checks below can go by paths and
// kinds alone.
Candidate cand(const std::string& dotted_path, DescriptorKind kind) {
  return Candidate{.symbol = "sym " + dotted_path, .dotted_path = dotted_path, .kind = kind};
}

// Ranked results are compared as their dotted paths in order, which keeps the expected lists
// short.
std::vector<std::string> paths(const std::vector<Candidate>& candidates) {
  std::vector<std::string> out;
  for (const Candidate& c : candidates) out.push_back(c.dotted_path);
  return out;
}

TEST(RankedCandidates, PairsOutscoreSingleTokensThenKindLengthAndPath) {
  NameMap names;
  names.append("user", cand("app.user", DescriptorKind::TERM));
  names.append("UserService", cand("app.UserService", DescriptorKind::TYPE));
  names.append("service", cand("app.service", DescriptorKind::METHOD));
  names.append("login", cand("app.UserService.login", DescriptorKind::METHOD));
  names.append("login", cand("app.Auth.login", DescriptorKind::METHOD));
  names.append("login", cand("app.Auth.Login", DescriptorKind::METHOD));
  names.append("Login", cand("app.Login", DescriptorKind::TYPE));
  // Lowercasing the keys merges "login" and "Login" into one list, which is what lets the single
  // token "login" reach all four login candidates below.
  NameMap lower = build_lower_map(names);

  // Adjacent tokens "user" and "service" also form the pair "userservice", whose match outranks
  // both single-token matches; app.service then comes before app.user.
  EXPECT_EQ(paths(ranked_candidates(lower, {"user", "service"})),
            (std::vector<std::string>{"app.UserService", "app.service", "app.user"}));
  // Equal scores: TYPE before METHOD, then shorter paths, then smaller paths.
  EXPECT_EQ(paths(ranked_candidates(lower, {"login"})),
            (std::vector<std::string>{"app.Login", "app.Auth.Login", "app.Auth.login",
                                      "app.UserService.login"}));
  // A dotted token goes through the dotted rung and is never paired.
  EXPECT_EQ(paths(ranked_candidates(lower, {"userservice.login", "user"})),
            (std::vector<std::string>{"app.UserService.login", "app.user"}));
  EXPECT_TRUE(ranked_candidates(lower, {"nothing"}).empty());
}

TEST(LowerMap, NamesDifferingInCaseShareOneList) {
  NameMap names;
  names.append("Config", cand("a.Config", DescriptorKind::TYPE));
  names.append("other", cand("a.other", DescriptorKind::TERM));
  names.append("config", cand("a.config", DescriptorKind::TERM));
  // The list under "config" keeps append order, Config before config, even though "other" was
  // appended between them.
  NameMap lower = build_lower_map(names);
  ASSERT_NE(lower.find("config"), nullptr);
  EXPECT_EQ(paths(*lower.find("config")), (std::vector<std::string>{"a.Config", "a.config"}));
  EXPECT_EQ(lower.find("Config"), nullptr);
  EXPECT_EQ(paths(ranked_candidates(lower, {"config"})),
            (std::vector<std::string>{"a.Config", "a.config"}));
}

// A converted-SCIP-shaped database: symbols with optional definition ranges.
class SymbolIndex {
 public:
  // Documents 1 and 2 exist from the start so add() can point a range at either one; synchronous =
  // OFF skips waiting on the disk for each insert.
  explicit SymbolIndex(const std::filesystem::path& path) : db_(sqlite::Database::open(path)) {
    db_.exec(
        "PRAGMA synchronous = OFF;"
        "CREATE TABLE documents (id INTEGER PRIMARY KEY, relative_path TEXT NOT NULL UNIQUE);"
        "CREATE TABLE global_symbols (id INTEGER PRIMARY KEY, symbol TEXT NOT NULL UNIQUE);"
        "CREATE TABLE defn_enclosing_ranges (id INTEGER PRIMARY KEY, document_id INTEGER NOT NULL,"
        " symbol_id INTEGER NOT NULL, start_line INTEGER, start_char INTEGER, end_line INTEGER,"
        " end_char INTEGER);"
        "INSERT INTO documents (id, relative_path) VALUES (1, 'src/a.ts'), (2, 'src/b.ts');");
  }

  // Adds a symbol; with `lines`, a definition range in document `doc`.
  void add(const std::string& symbol, std::optional<std::pair<int, int>> lines = std::nullopt,
           int doc = 1) {
    sqlite::Statement insert = db_.prepare("INSERT INTO global_symbols (symbol) VALUES (?)");
    insert.bind_text(1, symbol);
    insert.step();
    if (!lines) return;
    sqlite::Statement range = db_.prepare(
        "INSERT INTO defn_enclosing_ranges (document_id, symbol_id, start_line, start_char, "
        "end_line, end_char) VALUES (?, ?, ?, 0, ?, 0)");
    // last_insert_rowid() is the id of the symbol inserted just above, which links the range to
    // it; the zero columns are start and end characters, which these tests never check.
    range.bind_all(doc, db_.last_insert_rowid(), lines->first, lines->second);
    range.step();
  }

  sqlite::Database& db() { return db_; }

 private:
  sqlite::Database db_;
};

TEST(SearchSymbols, ReturnsOneBasedDefinitionRangesBestFirst) {
  testkit::ScratchDir dir;
  SymbolIndex index(dir / "index.db");
  index.add("s m app 1 UserService#", std::pair{0, 4}, 2);
  index.add("s m app 1 UserService#login().", std::pair{1, 3}, 2);
  index.add("s m lib 1 login().");  // external: no definition range
  index.add("s m app 1 Auth#login().", std::pair{7, 9});
  sqlite::Statement second = index.db().prepare(
      "INSERT INTO defn_enclosing_ranges (document_id, symbol_id, start_line, start_char, "
      "end_line, "
      "end_char) SELECT 1, id, 40, 0, 41, 0 FROM global_symbols WHERE symbol = 's m app 1 "
      "Auth#login().'");
  second.step();  // a later range of the same symbol is not the one reported

  // The query's tokens are userservice, login and handled; the external login(). is absent from
  // the hits because it has no definition range.
  EXPECT_THAT(search_symbols(index.db(), "Where is the UserService login handled?"),
              ElementsAre(SymbolHit{"src/b.ts", 1, 5, "app.UserService", DescriptorKind::TYPE,
                                    "s m app 1 UserService#"},
                          SymbolHit{"src/a.ts", 8, 10, "app.Auth.login", DescriptorKind::METHOD,
                                    "s m app 1 Auth#login()."},
                          SymbolHit{"src/b.ts", 2, 4, "app.UserService.login",
                                    DescriptorKind::METHOD, "s m app 1 UserService#login()."}));
  EXPECT_EQ(search_symbols(index.db(), "UserService login", 1).size(), 1u);
  // A limit of zero or below yields no hits rather than an error.
  EXPECT_TRUE(search_symbols(index.db(), "UserService login", 0).empty());
  EXPECT_TRUE(search_symbols(index.db(), "UserService login", -3).empty());
}

TEST(SearchSymbols, QueryWithoutTokensNeverTouchesTheConnection) {
  sqlite::Database no_tables = sqlite::Database::open(":memory:");
  // Every word here is a stop word or too short, so no token survives and the call returns before
  // any SQL runs; the next query keeps the token "login" and so reaches the missing tables.
  EXPECT_TRUE(search_symbols(no_tables, "where is the a b c").empty());
  EXPECT_THROW(search_symbols(no_tables, "where is login"), sqlite::DatabaseError);
}

TEST(SearchSymbols, LooksOnlyAtTheFirstTwoHundredRankedCandidates) {
  testkit::ScratchDir dir;
  // Short paths outrank the one long path that has a definition: it is
  // found as candidate 200 and missed as candidate 201.
  for (int ahead : {199, 200}) {
    SymbolIndex index(dir / ("index" + std::to_string(ahead) + ".db"));
    // The fillers have paths like p.n1000.item, shorter than the last symbol's, and no definition
    // range, so they push it down the ranking but never become hits.
    for (int i = 0; i < ahead; ++i) index.add("s m p 1 n" + std::to_string(1000 + i) + "#item.");
    index.add("s m p 1 zzzzzzzzzzzzzz#item.", std::pair{3, 3});
    EXPECT_EQ(search_symbols(index.db(), "item").size(), ahead == 199 ? 1u : 0u) << ahead;
  }
}

TEST(SearchSymbols, MissingLineNumbersFailTheWholeCall) {
  testkit::ScratchDir dir;
  SymbolIndex index(dir / "index.db");
  index.add("s m p 1 Widget#", std::pair{1, 2});
  // With end_line nulled on every range, the call throws ValueError instead of skipping the
  // unreadable hit.
  index.db().exec("UPDATE defn_enclosing_ranges SET end_line = NULL");
  EXPECT_THROW(search_symbols(index.db(), "widget"), ValueError);
}

TEST(SearchSymbols, InMemoryDatabasesAreReadAfreshEachCall) {
  SymbolIndex index(":memory:");
  // The first call runs before any symbol exists; had the call kept what it read, the second would
  // still see nothing.
  EXPECT_TRUE(search_symbols(index.db(), "widget").empty());
  index.add("s m p 1 Widget#", std::pair{1, 2});
  EXPECT_THAT(search_symbols(index.db(), "widget"),
              ElementsAre(SymbolHit{"src/a.ts", 2, 3, "p.Widget", DescriptorKind::TYPE,
                                    "s m p 1 Widget#"}));
}

}  // namespace
}  // namespace dravik::namefinder
