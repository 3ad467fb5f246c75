/*
 * Decides whether a previous snapshot can seed a new build, and trims the copy to what the build
 * keeps. can_start_from compares the previous database's declarations with those of a scratch
 * in-memory database built from SYNTAX_SCHEMA, then checks the stored format version and any stray
 * tables. delete_rows_except gathers the stale paths first and only then deletes their spellings,
 * symbols and file rows.
 */
#include "dravik/declbase/snapshot_start.h"

#include <string>
#include <vector>

#include "dravik/declbase/facts.h"
#include "dravik/declbase/schema.h"
#include "dravik/declbase/syntax_spellings.h"

namespace dravik::declbase::detail {

namespace {

// ORDER BY name gives both databases the same order, so the two vectors compare element by
// element.
constexpr const char* DECLARED_OBJECTS =
    "SELECT type, name, tbl_name, sql FROM sqlite_master "
    "WHERE tbl_name IN ('syntax_files', 'syntax_symbols', 'syntax_spellings', 'dravik_snapshot') "
    "ORDER BY name";

// Every declaration of the store's tables and indexes, one text each.
std::vector<std::string> declared_objects(sqlite::Database& db) {
  sqlite::Statement stmt = db.prepare(DECLARED_OBJECTS);
  std::vector<std::string> objects;
  while (stmt.step()) {
    std::string object;
    for (int column = 0; column < 4; ++column) object += stmt.column_text(column) + '\n';
    objects.push_back(std::move(object));
  }
  return objects;
}

const std::vector<std::string>& this_build_declares() {
  // Built once per process from SYNTAX_SCHEMA, so the comparison follows the schema text itself
  // rather than a hand-kept list.
  static const std::vector<std::string> objects = [] {
    sqlite::Database memory = sqlite::Database::open(":memory:");
    memory.exec(SYNTAX_SCHEMA);
    return declared_objects(memory);
  }();
  return objects;
}

bool has_this_format_version(sqlite::Database& db) {
  sqlite::Statement stmt = db.prepare("SELECT format_version FROM dravik_snapshot");
  // A missing row counts as a different version.
  return stmt.step() && stmt.column_int64(0) == FORMAT_VERSION;
}

bool holds_only_store_tables(sqlite::Database& db) {
  // The ESCAPE clause makes the underscore literal, so only names starting with "sqlite_" are
  // excused, not every name that starts with "sqlite" followed by any character.
  sqlite::Statement stmt = db.prepare(
      "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
      "ESCAPE '\\' AND name NOT IN ('syntax_files', 'syntax_symbols', 'syntax_spellings', "
      "'dravik_snapshot', 'dravik_scip_inputs', 'dravik_scip_failure')");
  stmt.step();
  return stmt.column_int64(0) == 0;
}

}  // namespace

bool can_start_from(sqlite::Database& previous, bool keep_other_tables) {
  // The declaration check runs first, so the format_version query only runs against a
  // dravik_snapshot declared as this build declares it.
  if (declared_objects(previous) != this_build_declares()) return false;
  if (!has_this_format_version(previous)) return false;
  return keep_other_tables || holds_only_store_tables(previous);
}

void drop_scip_records(sqlite::Database& copy) {
  copy.exec("DROP TABLE IF EXISTS dravik_scip_inputs; DROP TABLE IF EXISTS dravik_scip_failure");
}

void delete_rows_except(sqlite::Database& copy, const std::unordered_set<std::string_view>& kept) {
  std::vector<std::string> stale;
  {
    sqlite::Statement stored = copy.prepare("SELECT file_path FROM syntax_files");
    while (stored.step()) {
      std::string path = stored.column_text(0);
      if (!kept.contains(path)) stale.push_back(std::move(path));
    }
  }
  SpellingWriter spellings(copy);
  sqlite::Statement symbols = copy.prepare("DELETE FROM syntax_symbols WHERE file_path = ?");
  sqlite::Statement files = copy.prepare("DELETE FROM syntax_files WHERE file_path = ?");
  for (const std::string& path : stale) {
    spellings.remove_file(path);
    for (sqlite::Statement* stmt : {&symbols, &files}) {
      stmt->bind_text(1, path);
      stmt->step();
      stmt->reset();
    }
  }
}

}  // namespace dravik::declbase::detail
