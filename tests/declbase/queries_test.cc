/*
 * Tests the read side of the syntax tables. This covers symbols per file, lookup by id,
 * dotted-suffix name search and the per-snapshot name map cache. It also covers the
 * table-existence checks, per-file coverage and the exact schema text with its constraints. The
 * QueryTest fixture seeds syntax_files with four files of different states and coverage bits, and
 * add_symbol fills the position columns from one start value.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dravik/declbase/schema.h"
#include "dravik/declbase/symbol_queries.h"
#include "dravik/declbase/syntax_name_map.h"
#include "dravik/declbase/syntax_rows.h"
#include "dravik/declbase/tables.h"
#include "scratch.h"

namespace dravik::declbase {
namespace {

using ::testing::ElementsAre;

// A syntax database in memory with the files and symbols the cases need.
class QueryTest : public ::testing::Test {
 protected:
  // covered.py is the only file with scip_definition 1, so the default uncovered-only searches
  // leave it out. b.py is partial and vendor is out of scope.
  QueryTest() {
    db_.exec(SYNTAX_SCHEMA);
    db_.exec(
        "INSERT INTO syntax_files (file_path, in_scope, state, reason, scip_definition) VALUES "
        "('a.py', 1, 'parsed', NULL, 0), ('b.py', 1, 'partial', 'grammar produced error or "
        "missing nodes', 0), ('covered.py', 1, 'parsed', NULL, 1), "
        "('vendor', 0, 'skipped', 'submodule', 0)");
  }

  void add_symbol(const std::string& id, const std::string& file, const std::string& name,
                  const std::string& qualified, const std::string& kind, std::int64_t start,
                  std::optional<std::string> parent = std::nullopt) {
    sqlite::Statement stmt = db_.prepare(
        "INSERT INTO syntax_symbols VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, 0, 2, 1, ?, ?, 1, 4, 1, 7)");
    stmt.bind_all(id, file, name, qualified, kind, parent, start, start + 30, start, start + 3);
    stmt.step();
  }

  std::vector<std::string> qualified_names(const std::vector<syntax::SyntaxSymbol>& symbols) {
    std::vector<std::string> names;
    for (const auto& s : symbols) names.push_back(s.qualified_name);
    return names;
  }

  sqlite::Database db_ = sqlite::Database::open(":memory:");
};

// The symbols are inserted as s40, s10, s25 but come back as A, A.b, A.c, ordered by selection
// start byte. A file that exists but has no symbols, and an unknown file, both give an empty list.
TEST_F(QueryTest, FileSymbolsAndLookupById) {
  add_symbol("s40", "a.py", "c", "A.c", "METHOD", 40, "s10");
  add_symbol("s10", "a.py", "A", "A", "TYPE", 10);
  add_symbol("s25", "a.py", "b", "A.b", "TERM", 25, "s10");
  EXPECT_EQ(qualified_names(file_symbols(db_, "a.py")),
            (std::vector<std::string>{"A", "A.b", "A.c"}));
  EXPECT_TRUE(file_symbols(db_, "b.py").empty());
  EXPECT_TRUE(file_symbols(db_, "nowhere.py").empty());

  EXPECT_EQ(get_syntax_symbol(db_, "missing"), std::nullopt);
  syntax::SyntaxSymbol expected{"s40",
                                "a.py",
                                "c",
                                "A.c",
                                symbols::DescriptorKind::METHOD,
                                "s10",
                                {40, 70, 1, 0, 2, 1},
                                {40, 43, 1, 4, 1, 7}};
  EXPECT_EQ(get_syntax_symbol(db_, "s40"), expected);
  EXPECT_EQ(get_syntax_symbol(db_, "s10")->parent_symbol, std::nullopt);

  // The kind "Method" differs from "METHOD" only in case and is rejected with ValueError, so kind
  // text must match exactly.
  add_symbol("bad", "a.py", "x", "x", "Method", 90);
  EXPECT_THROW(get_syntax_symbol(db_, "bad"), ValueError);
  // The row has 17 columns where a syntax_symbols row has 18, and the conversion refuses it rather
  // than reading past the end.
  sqlite::Statement short_row = db_.prepare(
      "SELECT symbol, file_path, name, qualified_name, kind, parent_symbol, 1, 2, 3, 4, 5, 6, 7, "
      "8, 9, 10, 11 FROM syntax_symbols WHERE symbol = 's40'");
  ASSERT_TRUE(short_row.step());
  EXPECT_THROW(detail::row_to_syntax_symbol(short_row), ValueError);
}

// "Outer.run" matches only at a dot boundary, so pkg.Outer.run is found and OuterX.run is not.
// covered.py's s5 appears only when uncovered_only is false, placed last because its path sorts
// last.
TEST_F(QueryTest, DottedSuffixSearch) {
  add_symbol("s1", "a.py", "run", "Outer.run", "METHOD", 1);
  add_symbol("s2", "b.py", "run", "pkg.Outer.run", "METHOD", 2);
  add_symbol("s3", "a.py", "run", "OuterX.run", "METHOD", 3);
  add_symbol("s4", "a.py", "Run", "Run", "TYPE", 4);
  add_symbol("s5", "covered.py", "run", "Outer.run", "METHOD", 5);
  add_symbol("s6", "b.py", "run", "run", "TERM", 6);

  EXPECT_EQ(qualified_names(find_syntax_symbols(db_, "Outer.run")),
            (std::vector<std::string>{"Outer.run", "pkg.Outer.run"}));
  EXPECT_EQ(qualified_names(find_syntax_symbols(db_, "Outer.run", {.uncovered_only = false})),
            (std::vector<std::string>{"Outer.run", "pkg.Outer.run", "Outer.run"}));
  // Candidates come by path, each file's in the order its rows were written.
  EXPECT_EQ(qualified_names(find_syntax_symbols(db_, "run")),
            (std::vector<std::string>{"Outer.run", "OuterX.run", "pkg.Outer.run", "run"}));
  // Matching is case-sensitive: "Run" finds only the symbol spelled Run, not the run methods.
  EXPECT_EQ(qualified_names(find_syntax_symbols(db_, "Run")), (std::vector<std::string>{"Run"}));
  EXPECT_TRUE(find_syntax_symbols(db_, "walk").empty());

  // A symbol whose file has no syntax_files row is only in the full map.
  add_symbol("s7", "orphan.py", "walk", "walk", "METHOD", 7);
  EXPECT_TRUE(find_syntax_symbols(db_, "walk").empty());
  // With the full map, the orphan symbol is found although its file has no syntax_files row.
  EXPECT_EQ(find_syntax_symbols(db_, "walk", {.uncovered_only = false}).size(), 1u);
}

TEST_F(QueryTest, LongCandidateListsKeepCandidateOrder) {
  // Ids fall while the rows are read in insertion order, so the primary-key
  // fetch returns them in the opposite order of the candidates.
  for (int i = 9; i >= 0; --i) {
    // The loop inserts C0.get first, with id s9 and start 9, down to C9.get with id s0 and start
    // 0. The expected order is therefore write order, not id or start order.
    add_symbol("s" + std::to_string(i), "a.py", "get", "C" + std::to_string(9 - i) + ".get",
               "METHOD", i);
  }
  // Allowing only 3 bound parameters forces the ten-id fetch to be split into several batches, and
  // the combined result must still keep the candidate order.
  sqlite3_limit(db_.raw(), SQLITE_LIMIT_VARIABLE_NUMBER, 3);
  EXPECT_EQ(qualified_names(find_syntax_symbols(db_, "get")),
            (std::vector<std::string>{"C0.get", "C1.get", "C2.get", "C3.get", "C4.get", "C5.get",
                                      "C6.get", "C7.get", "C8.get", "C9.get"}));
}

// A snapshot never changes: its name map is read once per database file,
// while an in-memory database is read again on every call.
TEST(SyntaxNameMapTest, BuiltOncePerSnapshot) {
  testkit::ScratchDir dir;
  sqlite::Database file = sqlite::Database::open((dir / "snapshot.db").string());
  sqlite::Database memory = sqlite::Database::open(":memory:");
  for (sqlite::Database* db : {&file, &memory}) {
    db->exec(SYNTAX_SCHEMA);
    db->exec(
        "INSERT INTO syntax_files (file_path, in_scope, state) VALUES ('a.py', 1, 'parsed');"
        "INSERT INTO syntax_symbols VALUES ('s1', 'a.py', 'run', 'A.run', 'METHOD', NULL, "
        "0, 9, 1, 0, 2, 0, 4, 7, 1, 4, 1, 7)");
  }
  // The returned handle is compared by identity below, so equality means the cached map itself was
  // returned.
  const auto first = syntax_name_map(file, {.uncovered_only = false});
  ASSERT_NE(first->find("run"), nullptr);
  EXPECT_EQ(first->find("run")->front().location, (symbols::Location{.path = "a.py",
                                                                     .start_line = 1,
                                                                     .start_character = 4,
                                                                     .end_line = 1,
                                                                     .end_character = 7}));
  file.exec(
      "INSERT INTO syntax_symbols VALUES ('s2', 'a.py', 'walk', 'walk', 'METHOD', NULL, "
      "20, 29, 3, 0, 4, 0, 24, 28, 3, 4, 3, 8)");
  // The row added after the first build is invisible: the same map comes back and "walk" is not
  // found.
  EXPECT_EQ(syntax_name_map(file, {.uncovered_only = false}), first);
  EXPECT_TRUE(find_syntax_symbols(file, "walk", {.uncovered_only = false}).empty());
  // The map of the uncovered files is a map of its own.
  EXPECT_NE(syntax_name_map(file, {.uncovered_only = true}), first);

  // The in-memory database is read again, so the same late insert is found there.
  memory.exec(
      "INSERT INTO syntax_symbols VALUES ('s2', 'a.py', 'walk', 'walk', 'METHOD', NULL, "
      "20, 29, 3, 0, 4, 0, 24, 28, 3, 4, 3, 8)");
  EXPECT_EQ(find_syntax_symbols(memory, "walk", {.uncovered_only = false}).size(), 1u);
}

TEST_F(QueryTest, TableChecksAndFileCoverage) {
  EXPECT_TRUE(has_syntax_tables(db_));
  EXPECT_FALSE(has_scip_tables(db_));
  // Lookup by path is exact. The "./" or "/" prefixes, a different letter case, and unknown paths
  // all give "unknown" with no reason, and provider coverage gives nullopt.
  EXPECT_EQ(file_coverage(db_, "b.py"),
            (FileCoverage{"partial", "grammar produced error or missing nodes"}));
  EXPECT_EQ(file_coverage(db_, "vendor"), (FileCoverage{"skipped", "submodule"}));
  for (const char* spelling : {"./a.py", "/a.py", "A.py", "nowhere.py"}) {
    EXPECT_EQ(file_coverage(db_, spelling), (FileCoverage{"unknown", std::nullopt})) << spelling;
    EXPECT_EQ(file_provider_coverage(db_, spelling), std::nullopt) << spelling;
  }
  // The two booleans mirror covered.py's stored scip_outline 0 and scip_definition 1.
  EXPECT_EQ(file_provider_coverage(db_, "covered.py"),
            (FileProviderCoverage{"parsed", std::nullopt, false, true}));

  // Only a table of the main schema counts: no view, temporary or attached
  // table, and the letter case must match.
  sqlite::Database other = sqlite::Database::open(":memory:");
  // Each object has the right name but the wrong kind or schema: a view, a temp table, an attached
  // table, and a name that differs in case and suffix. None of them counts.
  other.exec(
      "CREATE VIEW syntax_files AS SELECT 1; CREATE TEMP TABLE documents (id); "
      "ATTACH DATABASE ':memory:' AS extra; CREATE TABLE extra.dravik_snapshot (x); "
      "CREATE TABLE Documents_ (x)");
  EXPECT_FALSE(has_syntax_tables(other));
  EXPECT_FALSE(has_scip_tables(other));
  EXPECT_FALSE(sqlite::has_table(other, "dravik_snapshot"));
  EXPECT_FALSE(sqlite::has_table(other, "documents_"));
  other.exec("CREATE TABLE main.documents (id)");
  // Once a real main-schema documents table exists, the SCIP check passes.
  EXPECT_TRUE(has_scip_tables(other));
}

// The stored SQL text is pinned exactly, so a change to whitespace or column order in
// SYNTAX_SCHEMA fails this test.
TEST(SyntaxSchema, ExactTextAndConstraints) {
  sqlite::Database db = sqlite::Database::open(":memory:");
  db.exec(SYNTAX_SCHEMA);
  sqlite::Statement stmt = db.prepare("SELECT sql FROM sqlite_master WHERE name = ?");
  stmt.bind_text(1, "dravik_snapshot");
  ASSERT_TRUE(stmt.step());
  EXPECT_EQ(stmt.column_text(0),
            "CREATE TABLE dravik_snapshot (\n"
            "    singleton INTEGER PRIMARY KEY CHECK (singleton = 1),\n"
            "    format_version INTEGER NOT NULL,\n"
            "    generation TEXT NOT NULL,\n"
            "    commit_sha TEXT NOT NULL,\n"
            "    published_at TEXT NOT NULL,\n"
            "    source_hash TEXT NOT NULL,\n"
            "    scip_state TEXT NOT NULL,\n"
            "    scip_outlines INTEGER NOT NULL,\n"
            "    scip_definitions INTEGER NOT NULL,\n"
            "    scip_references INTEGER NOT NULL,\n"
            "    scip_calls INTEGER NOT NULL,\n"
            "    scip_types INTEGER NOT NULL,\n"
            "    syntax_counts TEXT NOT NULL\n"
            ")");
  stmt.reset();
  stmt.bind_text(1, "syntax_symbols_file");
  ASSERT_TRUE(stmt.step());
  EXPECT_EQ(stmt.column_text(0),
            "CREATE INDEX syntax_symbols_file ON syntax_symbols(file_path, selection_start_byte)");
  stmt.reset();
  EXPECT_EQ(std::string_view(SYNTAX_SCHEMA).substr(0, 29), "\nCREATE TABLE syntax_files (\n");
  EXPECT_TRUE(std::string_view(SYNTAX_SCHEMA).ends_with("\n);\n"));
  // The schema has no IF NOT EXISTS guards, so running it a second time throws.
  EXPECT_THROW(db.exec(SYNTAX_SCHEMA), sqlite::DatabaseError);

  db.exec(
      "INSERT INTO syntax_files (file_path, in_scope, state) VALUES ('a', 1, 'parsed');"
      "INSERT INTO syntax_symbols VALUES ('s', 'a', 'n', 'n', 'TYPE', NULL, "
      "0,0,0,0,0,0,0,0,0,0,0,0)");
  // Each statement breaks exactly one rule: in_scope 2, state 'done', scip_outline 2,
  // scip_definition -1, a duplicate file path, a duplicate symbol id, and a singleton value other
  // than 1.
  for (const char* bad : {
           "INSERT INTO syntax_files (file_path, in_scope, state) VALUES ('b', 2, 'parsed')",
           "INSERT INTO syntax_files (file_path, in_scope, state) VALUES ('b', 1, 'done')",
           "INSERT INTO syntax_files (file_path, in_scope, state, scip_outline) VALUES ('b', 1, "
           "'parsed', 2)",
           "INSERT INTO syntax_files (file_path, in_scope, state, scip_definition) VALUES ('b', 1, "
           "'parsed', -1)",
           "INSERT INTO syntax_files (file_path, in_scope, state) VALUES ('a', 1, 'parsed')",
           "INSERT INTO syntax_symbols VALUES ('s', 'a', 'n', 'n', 'TYPE', NULL, "
           "0,0,0,0,0,0,0,0,0,0,0,0)",
           "INSERT INTO dravik_snapshot VALUES (2, 1, 'g', 'c', 'p', 's', 'x', 0, 0, 0, 0, 0, "
           "'{}')",
       }) {
    EXPECT_THROW(db.exec(bad), sqlite::DatabaseError) << bad;
  }
}

}  // namespace
}  // namespace dravik::declbase
