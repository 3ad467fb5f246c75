#include <gtest/gtest.h>

#include <tuple>

#include "dravik/foreman/scip/carried_rows.h"
#include "dravik/foreman/scip/java_index_record.h"
#include "dravik/foreman/scip/unbuilt_java_files.h"
#include "dravik/symbols/scip_name_map.h"
#include "dravik/symbols/scip_spellings.h"
#include "scratch.h"

namespace dravik::foreman {
namespace {

namespace fs = std::filesystem;
using testkit::ScratchDir;

using Files = std::vector<std::tuple<std::string, std::string, std::string>>;

// A database with the declaration store's files (path, hash, language) and,
// when `documents` is given, the converter's tables with one chunk, mention
// and extent per document.
fs::path database(const fs::path& path, const Files& files,
                  const std::vector<std::string>& documents, const char* more_sql = "") {
  auto db = sqlite::Database::open(path);
  db.exec(
      "CREATE TABLE syntax_files(file_path TEXT, file_hash TEXT, language TEXT, in_scope INTEGER "
      "NOT NULL DEFAULT 1)");
  for (const auto& [file, hash, language] : files) {
    auto row =
        db.prepare("INSERT INTO syntax_files(file_path, file_hash, language) VALUES (?, ?, ?)");
    row.bind_all(file, hash, language);
    row.step();
  }
  db.exec(
      "CREATE TABLE documents(id INTEGER PRIMARY KEY, relative_path TEXT);"
      "CREATE TABLE chunks(id INTEGER PRIMARY KEY, document_id INTEGER);"
      "CREATE TABLE mentions(chunk_id INTEGER, symbol_id INTEGER);"
      "CREATE TABLE defn_enclosing_ranges(document_id INTEGER, symbol_id INTEGER);"
      "CREATE TABLE global_symbols(id INTEGER PRIMARY KEY, symbol TEXT);"
      "CREATE TABLE dravik_scip_converted_from(index_digest TEXT)");
  for (const std::string& document : documents) {
    auto row = db.prepare("INSERT INTO documents(relative_path) VALUES (?)");
    row.bind_text(1, document);
    row.step();
    db.exec(
        "INSERT INTO chunks(document_id) VALUES (last_insert_rowid());"
        "INSERT INTO mentions VALUES (last_insert_rowid(), 1);"
        "INSERT INTO defn_enclosing_ranges SELECT MAX(id), 1 FROM documents;"
        "INSERT INTO global_symbols(symbol) VALUES ('scip-python python demo 1 `m`/f().')");
  }
  db.exec(more_sql);
  return path;
}

std::vector<std::string> column(sqlite::Database& db, const char* sql) {
  std::vector<std::string> values;
  for (auto stmt = db.prepare(sql); stmt.step();) values.push_back(stmt.column_text(0));
  return values;
}

// Unchanged files keep their rows; changed, added and removed files of the
// indexer's language (or SCIP documents) and those pending before do not,
// and all but the removed ones are listed; a changed file of another
// language is neither.
TEST(ScipCarriedRows, CarriesTheRowsOfUnchangedFilesOnly) {
  ScratchDir dir;
  const fs::path previous_path =
      database(dir / "previous.db",
               {{"same.py", "1", "python"},
                {"changed.py", "1", "python"},
                {"removed.py", "1", "python"},
                {"waiting.py", "1", "python"},
                {"README.md", "1", "markdown"},
                {"conf.toml", "1", "toml"}},
               {"same.py", "changed.py", "removed.py", "conf.toml"},
               "CREATE TABLE dravik_scip_pending_files(file_path TEXT PRIMARY KEY);"
               "INSERT INTO dravik_scip_pending_files VALUES ('waiting.py')");
  const fs::path next = database(dir / "next.db",
                                 {{"same.py", "1", "python"},
                                  {"changed.py", "2", "python"},
                                  {"added.py", "1", "python"},
                                  {"waiting.py", "1", "python"},
                                  {"README.md", "2", "markdown"},
                                  {"conf.toml", "2", "toml"}},
                                 {});
  {
    auto writable = sqlite::Database::open(previous_path);
    symbols::write_scip_spellings(writable);
  }
  auto previous = sqlite::Database::open_readonly(previous_path, true);
  carry_scip_rows(previous, next, "python", dir / "carried.db");

  auto carried = sqlite::Database::open_readonly(dir / "carried.db", true);
  EXPECT_EQ(carried_pending_files(carried),
            (std::vector<std::string>{"added.py", "changed.py", "conf.toml", "waiting.py"}));
  EXPECT_EQ(column(carried, "SELECT relative_path FROM documents"),
            std::vector<std::string>{"same.py"});
  for (const char* rows : {"SELECT COUNT(*) FROM chunks", "SELECT COUNT(*) FROM mentions",
                           "SELECT COUNT(*) FROM defn_enclosing_ranges"}) {
    EXPECT_EQ(column(carried, rows), std::vector<std::string>{"1"}) << rows;
  }
  EXPECT_EQ(column(carried, "SELECT COUNT(*) FROM global_symbols"), std::vector<std::string>{"4"});
  // The names kept with the symbols cover them all still.
  const std::vector<std::string> named = symbols::stored_scip_symbols_named(carried, "f");
  EXPECT_EQ(named.size(), 4u);
  const std::size_t spelled = symbols::find_stored_scip_spellings(carried, "m.f").hits.size();
  EXPECT_EQ(spelled, 4u);
  EXPECT_EQ(spelled, symbols::SpellingIndex(symbols::name_map(carried)).find("m.f").size());
  EXPECT_FALSE(sqlite::has_table(carried, "dravik_scip_converted_from"));
  EXPECT_FALSE(sqlite::has_table(carried, "syntax_files"));
  EXPECT_EQ(carried_pending_files(previous), std::vector<std::string>{"waiting.py"});
}

// The Java files a partial build left out travel with the rows it made,
// without those a commit removes, from one carried snapshot to the next,
// and through an attempt that failed; files pending for another reason
// are not among them.
TEST(ScipCarriedRows, CarriesTheFilesAPartialJavaBuildLeftOut) {
  ScratchDir dir;
  const std::string failure = "the Maven build failed (app/A.java:[8,39] ';' expected)";
  const fs::path built = database(dir / "built.db",
                                  {{"core/C.java", "1", "java"},
                                   {"app/A.java", "1", "java"},
                                   {"app/module-info.java", "1", "java"},
                                   {"web/W.java", "1", "java"}},
                                  {"core/C.java"});
  keep_java_index(built, {"signature", "packed", failure});
  const auto unbuilt = [](const fs::path& path) {
    auto db = sqlite::Database::open_readonly(path, true);
    const std::optional<UnbuiltJava> files = unbuilt_java_files(db);
    return files ? files->failure + ": " + testing::PrintToString(files->files) : "none";
  };
  ASSERT_EQ(unbuilt(built), failure + ": { \"app/A.java\", \"web/W.java\" }");

  // W.java removed, C.java changed, N.java added.
  const fs::path next = database(dir / "next.db",
                                 {{"core/C.java", "2", "java"},
                                  {"core/N.java", "1", "java"},
                                  {"app/A.java", "1", "java"},
                                  {"app/module-info.java", "1", "java"}},
                                 {});
  {
    auto previous = sqlite::Database::open_readonly(built, true);
    carry_scip_rows(previous, next, "java", dir / "carried.db");
  }
  {
    // Published with the new commit's declarations, and what the attempt
    // kept, as a run that may extend it takes it along.
    auto carried = sqlite::Database::open(dir / "carried.db");
    auto attach = carried.prepare("ATTACH DATABASE ? AS next");
    attach.bind_text(1, next.string());
    attach.step();
    carried.exec("CREATE TABLE syntax_files AS SELECT * FROM next.syntax_files");
  }
  keep_java_index(dir / "carried.db", {"signature", "packed", failure});
  EXPECT_EQ(unbuilt(dir / "carried.db"), failure + ": { \"app/A.java\" }");
  {
    auto failed = sqlite::Database::open(dir / "carried.db");
    keep_declaration_and_carried_tables(failed);
    EXPECT_FALSE(sqlite::has_table(failed, "dravik_scip_java_index"));
  }
  EXPECT_EQ(unbuilt(dir / "carried.db"), failure + ": { \"app/A.java\" }");

  const fs::path later =
      database(dir / "later.db", {{"core/C.java", "2", "java"}, {"core/N.java", "1", "java"}}, {});
  {
    auto previous = sqlite::Database::open_readonly(dir / "carried.db", true);
    carry_scip_rows(previous, later, "java", dir / "later-carried.db");
  }
  EXPECT_EQ(unbuilt(dir / "later-carried.db"), "none");

  // Rows carried from a build that ended well leave out no file.
  keep_java_index(built, {"signature", "packed", ""});
  {
    auto previous = sqlite::Database::open_readonly(built, true);
    carry_scip_rows(previous, next, "java", dir / "whole.db");
  }
  EXPECT_EQ(unbuilt(dir / "whole.db"), "none");
}

}  // namespace
}  // namespace dravik::foreman
