/*
 * Tests copy_syntax_tables, which attaches a separate syntax database and copies its syntax_files,
 * syntax_symbols and syntax_spellings rows into a converted database. The fixture builds a source
 * with one file, one symbol and one spelling, and a target holding converter tables with one
 * document. The cases check that the copy creates the syntax schema and indices when missing,
 * leaves converter rows and the snapshot table untouched, and builds spellings from symbols when
 * the source has no spellings table. They also check that any failure rolls back every copied row
 * and detaches the source.
 */
#include "dravik/declbase/merge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "converted_db.h"
#include "dravik/declbase/schema.h"
#include "dravik/declbase/tables.h"
#include "scratch.h"

namespace dravik::declbase {
namespace {

namespace fs = std::filesystem;
using testkit::ScratchDir;

// Returns the first column of the first row, or "(no row)", so an empty result cannot be mistaken
// for an empty string value.
std::string scalar(sqlite::Database& db, const char* sql) {
  sqlite::Statement stmt = db.prepare(sql);
  return stmt.step() ? stmt.column_text(0) : "(no row)";
}

// Everything in the converter's tables, as one text.
std::string converter_content(sqlite::Database& db) {
  // Concatenates document ids and paths, chunk ids with hex payloads, and the enclosing-range
  // count. Any change to converter data changes this text.
  return scalar(db,
                "SELECT (SELECT group_concat(id || relative_path) FROM documents) || '/' || "
                "(SELECT group_concat(id || hex(occurrences)) FROM chunks) || '/' || "
                "(SELECT COUNT(*) FROM defn_enclosing_ranges)");
}

std::vector<std::string> attached(sqlite::Database& db) {
  sqlite::Statement stmt = db.prepare("PRAGMA database_list");
  std::vector<std::string> names;
  while (stmt.step()) names.push_back(stmt.column_text(1));
  return names;
}

class MergeTest : public ::testing::Test {
 protected:
  // The constructor body runs after every member is built, so dir_, syntax_path_ and target_
  // already exist here. The source handle is closed at the end of this block, before any test
  // copies from it.
  MergeTest() {
    sqlite::Database syntax = sqlite::Database::open(syntax_path_);
    syntax.exec(SYNTAX_SCHEMA);
    syntax.exec(
        "INSERT INTO syntax_files (file_path, language, file_hash, parser_identity, in_scope, "
        "state) VALUES ('a.py', 'python', 'h', 'p', 1, 'parsed');"
        "INSERT INTO syntax_symbols VALUES ('syntax:1', 'a.py', 'f', 'f', 'METHOD', NULL, "
        "0, 10, 0, 0, 1, 0, 4, 5, 0, 4, 0, 5);"
        "INSERT INTO syntax_spellings VALUES ('f', 'syntax:1');");
    testing::create_converter_tables(target_);
    testing::add_chunk(target_, testing::add_document(target_, "a.py"),
                       {{"s p m 1 f().", testing::DEFINITION}});
  }

  // Declaration order matters: dir_ must be created before syntax_path_ and target_ are computed
  // from it.
  ScratchDir dir_;
  fs::path syntax_path_ = dir_ / "syntax.db";
  sqlite::Database target_ = sqlite::Database::open(dir_ / "converted.db");
};

// The copy adds the three syntax_symbols indices and an empty dravik_snapshot table, and writes no
// snapshot row. scip_outline arrives as 0, and the column values carry over exactly, e.g.
// selection_end_character 5.
TEST_F(MergeTest, CreatesTheTablesAndCopiesEveryRow) {
  std::string before = converter_content(target_);
  copy_syntax_tables(syntax_path_, target_);
  EXPECT_EQ(converter_content(target_), before);
  EXPECT_EQ(
      scalar(target_,
             "SELECT group_concat(name) FROM sqlite_master WHERE name LIKE 'syntax_symbols_%'"),
      "syntax_symbols_file,syntax_symbols_name,syntax_symbols_qualified");
  EXPECT_EQ(scalar(target_, "SELECT COUNT(*) FROM dravik_snapshot"), "0");
  EXPECT_EQ(scalar(target_, "SELECT file_path || state || scip_outline FROM syntax_files"),
            "a.pyparsed0");
  EXPECT_EQ(scalar(target_, "SELECT symbol || selection_end_character FROM syntax_symbols"),
            "syntax:15");
  EXPECT_EQ(scalar(target_, "SELECT spelling || symbol FROM syntax_spellings"), "fsyntax:1");
  EXPECT_EQ(attached(target_), std::vector<std::string>{"main"});
}

// A source written before spellings were kept: the copy files its
// declarations itself, as a build would.
TEST_F(MergeTest, SpellingsAreMadeForASourceWithoutThem) {
  // The source loses its spellings table and gains a symbol named Run_All. The expected spelling
  // "run_all" shows spellings are made from the lowercased name, not the qualified name, and the
  // fixture's existing symbol still yields "f".
  sqlite::Database::open(syntax_path_)
      .exec(
          "DROP TABLE syntax_spellings;"
          "INSERT INTO syntax_symbols VALUES ('syntax:2', 'a.py', 'Run_All', 'Jobs.Run_All', "
          "'METHOD', NULL, 20, 30, 2, 0, 3, 0, 24, 31, 2, 4, 2, 11);");
  copy_syntax_tables(syntax_path_, target_);
  EXPECT_EQ(scalar(target_,
                   "SELECT group_concat(spelling || '=' || symbol, ' ') FROM "
                   "(SELECT * FROM syntax_spellings ORDER BY 1, 2)"),
            "f=syntax:1 run_all=syntax:2");
}

// Tables that already exist in the target do not make the copy fail. An empty source adds no rows,
// and a later copy from the real source adds its one symbol.
TEST_F(MergeTest, ExistingTablesAreKeptAndAnEmptySourceCopiesNothing) {
  target_.exec(SYNTAX_SCHEMA);
  fs::path empty = dir_ / "empty.db";
  sqlite::Database::open(empty).exec(SYNTAX_SCHEMA);
  copy_syntax_tables(empty, target_);
  EXPECT_EQ(scalar(target_, "SELECT COUNT(*) FROM syntax_files"), "0");
  copy_syntax_tables(syntax_path_, target_);
  EXPECT_EQ(scalar(target_, "SELECT COUNT(*) FROM syntax_symbols"), "1");
}

TEST_F(MergeTest, AFailureCopiesNothingAndDetaches) {
  // The symbol id is taken already: the file rows copied before the
  // conflict are rolled back with it.
  target_.exec(SYNTAX_SCHEMA);
  target_.exec(
      "INSERT INTO syntax_symbols VALUES ('syntax:1', 'other.py', 'g', 'g', 'METHOD', NULL, "
      "0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1)");
  // The conflicting symbol id raises DatabaseError. The file row copied before the conflict is
  // gone, only "main" is attached, and autocommit is back on.
  EXPECT_THROW(copy_syntax_tables(syntax_path_, target_), sqlite::DatabaseError);
  EXPECT_EQ(scalar(target_, "SELECT COUNT(*) FROM syntax_files"), "0");
  EXPECT_EQ(attached(target_), std::vector<std::string>{"main"});
  EXPECT_TRUE(sqlite3_get_autocommit(target_.raw()));

  // A source without the syntax tables fails the same way.
  sqlite::Database::open(dir_ / "blank.db").exec("CREATE TABLE t (x)");
  // A source with no syntax tables also throws and still detaches.
  EXPECT_THROW(copy_syntax_tables(dir_ / "blank.db", target_), sqlite::DatabaseError);
  EXPECT_EQ(attached(target_), std::vector<std::string>{"main"});
}

}  // namespace
}  // namespace dravik::declbase
