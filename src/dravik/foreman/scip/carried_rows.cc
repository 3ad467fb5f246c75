/*
 * Carries a previous snapshot's converted SCIP rows into a new database: pending_files compares
 * the file records of the previous snapshot with those of the new syntax database, then
 * carry_scip_rows copies the previous converted tables, replaces the dravik_ record tables with a
 * fresh pending list, and deletes every SCIP row of the pending files. The pending list passes
 * from snapshot to snapshot, because carried_pending_files feeds the next pending_files.
 * holds_scip_rows_to_carry decides from the snapshot's SCIP state whether carrying is allowed. The
 * keep_ functions prune a database to its declaration tables, plus the carried SCIP tables when a
 * pending list exists.
 */
#include "dravik/foreman/scip/carried_rows.h"

#include <map>
#include <set>

#include "dravik/declbase/snapshot_facts.h"
#include "dravik/foreman/language.h"
#include "dravik/foreman/scip/kept_conversion.h"
#include "dravik/foreman/scip/unbuilt_java_files.h"
#include "dravik/registry/registered_repo.h"

namespace dravik::foreman {
namespace {

namespace fs = std::filesystem;

// Lists the files whose SCIP rows were deleted as stale; its presence marks a database as holding
// carried rows.
constexpr const char* PENDING_TABLE = "dravik_scip_pending_files";

// What a snapshot records of a file: the hash of its bytes ("" when not
// captured) and its language.
struct RecordedFile {
  std::string hash;
  std::string language;
};

// Maps each path in syntax_files to its record; a NULL hash or language reads as "", so two
// uncaptured records compare equal and count as unchanged.
std::map<std::string, RecordedFile> recorded_files(sqlite::Database& db) {
  std::map<std::string, RecordedFile> files;
  auto rows = db.prepare("SELECT file_path, file_hash, language FROM syntax_files");
  while (rows.step()) {
    files[rows.column_text(0)] = {rows.column_is_null(1) ? "" : rows.column_text(1),
                                  rows.column_is_null(2) ? "" : rows.column_text(2)};
  }
  return files;
}

std::set<std::string> scip_documents(sqlite::Database& db) {
  std::set<std::string> paths;
  auto rows = db.prepare("SELECT relative_path FROM documents");
  while (rows.step()) paths.insert(rows.column_text(0));
  return paths;
}

// The files whose rows are not carried: those pending before, and those
// whose bytes differ from the previous snapshot's (added and removed ones
// too) that SCIP indexed or whose language its indexer reads.
struct PendingFiles {
  std::set<std::string> listed;   // the new commit holds them
  std::set<std::string> removed;  // it does not
};

// Starts from the previous pending list, so a file once pending stays pending even if it is
// unchanged now. A changed file joins the list when the previous index had a document for it or
// its language is the run's language. For example, an edited a.py in a python run is pending,
// while an edited notes.md that SCIP never indexed is not.
PendingFiles pending_files(sqlite::Database& previous, sqlite::Database& next,
                           const std::string& language) {
  std::set<std::string> pending;
  if (auto before = carried_pending_files(previous)) pending.insert(before->begin(), before->end());
  const std::set<std::string> documents = scip_documents(previous);
  const std::map<std::string, RecordedFile> old_files = recorded_files(previous);
  const std::map<std::string, RecordedFile> new_files = recorded_files(next);
  const auto consider = [&](const std::string& path, const RecordedFile* was,
                            const RecordedFile* is) {
    if (was && is && was->hash == is->hash) return;
    // The new record's language wins; a removed file falls back to its old record.
    const std::string& file_language = is ? is->language : was->language;
    if (documents.contains(path) || repository_language(file_language) == language) {
      pending.insert(path);
    }
  };
  for (const auto& [path, file] : new_files) {
    auto was = old_files.find(path);
    consider(path, was == old_files.end() ? nullptr : &was->second, &file);
  }
  for (const auto& [path, file] : old_files) {
    if (!new_files.contains(path)) consider(path, &file, nullptr);
  }
  PendingFiles split;
  // Any pending path absent from the new commit goes to removed, earlier pending files that have
  // since been deleted included.
  for (const std::string& path : pending) {
    (new_files.contains(path) ? split.listed : split.removed).insert(path);
  }
  return split;
}

std::vector<std::string> table_names(sqlite::Database& db) {
  std::vector<std::string> names;
  // The ESCAPE makes the underscore literal, so only SQLite's own sqlite_ tables are skipped.
  auto rows = db.prepare(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
      "'sqlite\\_%' ESCAPE '\\'");
  while (rows.step()) names.push_back(rows.column_text(0));
  return names;
}

void drop_tables(sqlite::Database& db, const std::vector<std::string>& names) {
  for (const std::string& name : names) db.exec(("DROP TABLE \"" + name + "\"").c_str());
}

}  // namespace

// An available snapshot always qualifies; a pending, failed or unavailable one qualifies only when
// it already holds carried rows, that is, a pending table.
bool holds_scip_rows_to_carry(sqlite::Database& previous) {
  if (!sqlite::has_table(previous, "documents")) return false;
  const std::optional<std::string> state = declbase::read_snapshot_facts(previous).scip_state;
  if (state == registry::text(registry::ScipState::available)) return true;
  using registry::ScipState;
  const bool may_carry = state == registry::text(ScipState::pending) ||
                         state == registry::text(ScipState::failed) ||
                         state == registry::text(ScipState::unavailable);
  return may_carry && sqlite::has_table(previous, PENDING_TABLE);
}

// Returns the count of pending files the new commit still holds. Every change after the copy runs
// in one transaction, and any failure removes db_path and rethrows, so no half-carried database
// stays behind.
std::size_t carry_scip_rows(sqlite::Database& previous, const fs::path& syntax_db,
                            const std::string& language, const fs::path& db_path) {
  PendingFiles pending;
  {
    // Scoped so that the read-only syntax database is closed before the copy and the writes.
    auto next = sqlite::Database::open_readonly(syntax_db, true);
    pending = pending_files(previous, next, language);
  }
  copy_converted_tables(previous, db_path);
  try {
    auto db = sqlite::Database::open(db_path);
    sqlite::Transaction transaction(db);
    std::vector<std::string> records;
    for (std::string& name : table_names(db)) {
      if (name.starts_with("dravik_")) records.push_back(std::move(name));
    }
    // Every dravik_ table, the old pending list among them, is dropped, so only the list written
    // below remains.
    drop_tables(db, records);
    db.exec((std::string("CREATE TABLE ") + PENDING_TABLE +
             " (file_path TEXT PRIMARY KEY) WITHOUT ROWID")
                .c_str());
    auto insert = db.prepare(std::string("INSERT INTO ") + PENDING_TABLE + " VALUES (?)");
    // Removed paths are inserted too, only so that the deletion below reaches their documents;
    // they are unlisted afterwards.
    for (const auto* paths : {&pending.listed, &pending.removed}) {
      for (const std::string& path : *paths) {
        insert.bind_text(1, path);
        insert.step();
        insert.reset();
      }
    }
    {
      auto next = sqlite::Database::open_readonly(syntax_db, true);
      carry_unbuilt_java_files(previous, next, db);
    }
    // Deletes children before parents: mentions through their chunks, then chunks and enclosing
    // ranges, then the documents of the pending paths.
    db.exec(
        "CREATE TEMP TABLE pending_documents AS SELECT id FROM documents WHERE relative_path IN "
        "(SELECT file_path FROM dravik_scip_pending_files);"
        "DELETE FROM mentions WHERE chunk_id IN (SELECT id FROM chunks WHERE document_id IN "
        "(SELECT id FROM pending_documents));"
        "DELETE FROM chunks WHERE document_id IN (SELECT id FROM pending_documents);"
        "DELETE FROM defn_enclosing_ranges WHERE document_id IN "
        "(SELECT id FROM pending_documents);"
        "DELETE FROM documents WHERE id IN (SELECT id FROM pending_documents);"
        "DROP TABLE temp.pending_documents");
    // A removed file has no uses to miss.
    auto unlist = db.prepare(std::string("DELETE FROM ") + PENDING_TABLE + " WHERE file_path = ?");
    for (const std::string& path : pending.removed) {
      unlist.bind_text(1, path);
      unlist.step();
      unlist.reset();
    }
    transaction.commit();
  } catch (...) {
    std::error_code ignored;
    fs::remove(db_path, ignored);
    throw;
  }
  return pending.listed.size();
}

// Gives nullopt when the table is absent and an empty vector when it has no rows; paths come
// sorted.
std::optional<std::vector<std::string>> carried_pending_files(sqlite::Database& snapshot) {
  if (!sqlite::has_table(snapshot, PENDING_TABLE)) return std::nullopt;
  std::vector<std::string> paths;
  auto rows = snapshot.prepare(std::string("SELECT file_path FROM ") + PENDING_TABLE +
                               " ORDER BY file_path");
  while (rows.step()) paths.push_back(rows.column_text(0));
  return paths;
}

// Drops every table except the four declaration tables, so SCIP and record tables go.
void keep_only_declaration_tables(sqlite::Database& conn) {
  std::vector<std::string> others;
  for (std::string& name : table_names(conn)) {
    if (name != "syntax_files" && name != "syntax_symbols" && name != "syntax_spellings" &&
        name != "dravik_snapshot") {
      others.push_back(std::move(name));
    }
  }
  drop_tables(conn, others);
}

// Without a pending list nothing was carried, so the SCIP tables go as well. With one, the SCIP
// tables stay and only the dravik_ tables other than the snapshot, the pending list and the
// carried unbuilt files are dropped.
void keep_declaration_and_carried_tables(sqlite::Database& conn) {
  if (!sqlite::has_table(conn, PENDING_TABLE)) {
    keep_only_declaration_tables(conn);
    return;
  }
  std::vector<std::string> records;
  for (std::string& name : table_names(conn)) {
    if (name.starts_with("dravik_") && name != "dravik_snapshot" && name != PENDING_TABLE &&
        name != CARRIED_UNBUILT_TABLE) {
      records.push_back(std::move(name));
    }
  }
  drop_tables(conn, records);
}

}  // namespace dravik::foreman
