/*
 * Finalizes a snapshot database. In one transaction it clears the SCIP coverage bits and sets them
 * again from the SCIP tables, writes the SCIP spellings, counts in-scope files per state and
 * writes the singleton dravik_snapshot row. After the commit it takes the database out of WAL mode
 * and returns the facts it stored.
 */
#include "dravik/declbase/finalize.h"

#include "dravik/declbase/coverage.h"
#include "dravik/symbols/scip_spellings.h"

namespace dravik::declbase {

namespace {

// One prepared statement is bound, stepped and reset for each path; a path with no syntax_files
// row updates nothing.
void set_bit_for_paths(sqlite::Database& conn, const char* update,
                       const std::set<std::string>& paths) {
  if (paths.empty()) return;
  sqlite::Statement stmt = conn.prepare(update);
  for (const std::string& path : paths) {
    stmt.bind_text(1, path);
    stmt.step();
    stmt.reset();
  }
}

// Leaves WAL mode, which checkpoints the log into the main file and removes
// it. Fails when another connection keeps the log open.
void leave_wal_mode(sqlite::Database& conn) {
  {
    sqlite::Statement current = conn.prepare("PRAGMA journal_mode");
    // The query is confined to its own block, so its statement is finished before the mode
    // changes. A database not in WAL mode is left unchanged.
    if (!current.step() || current.column_text(0) != "wal") return;
  }
  sqlite::Statement change = conn.prepare("PRAGMA journal_mode = DELETE");
  if (!change.step() || change.column_text(0) != "delete") {
    throw RuntimeError("snapshot database is still in WAL mode: another connection holds it open");
  }
}

}  // namespace

SnapshotFacts finalize_snapshot(sqlite::Database& conn, const FinalizeOptions& options) {
  SnapshotFacts facts;
  {
    sqlite::Transaction transaction(conn);
    // Only rows that hold a bit change, so a database that started as a copy
    // of the previous snapshot is not rewritten whole.
    conn.exec(
        "UPDATE syntax_files SET scip_outline = 0, scip_definition = 0 "
        "WHERE scip_outline = 1 OR scip_definition = 1");
    // This runs after the reset, so the bits set below reflect only the SCIP data present now.
    detail::ScipCapabilities scip = detail::scip_capability_facts(conn);
    set_bit_for_paths(conn, "UPDATE syntax_files SET scip_outline = 1 WHERE file_path = ?",
                      scip.outline_paths);
    set_bit_for_paths(conn, "UPDATE syntax_files SET scip_definition = 1 WHERE file_path = ?",
                      scip.definition_paths);
    symbols::write_scip_spellings(conn);
    // Counting happens inside the same transaction, so the counts match the rows this commit
    // writes.
    CoverageCounts counts = detail::coverage_counts_from_syntax_files(conn);
    facts = SnapshotFacts{options.generation,
                          options.commit_sha,
                          options.source_hash,
                          options.scip_state,
                          counts,
                          !scip.outline_paths.empty(),
                          !scip.definition_paths.empty(),
                          scip.has_references,
                          scip.has_calls,
                          scip.has_types};
    sqlite::Statement row = conn.prepare(
        "INSERT OR REPLACE INTO dravik_snapshot (singleton, format_version, generation, "
        "commit_sha, published_at, source_hash, scip_state, scip_outlines, scip_definitions, "
        "scip_references, scip_calls, scip_types, syntax_counts) "
        "VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // The capability flags are stored as 0 or 1, and the counts as the JSON text from counts_json.
    row.bind_all(FORMAT_VERSION, options.generation, options.commit_sha, options.published_at,
                 options.source_hash, options.scip_state, facts.scip_outlines ? 1 : 0,
                 facts.scip_definitions ? 1 : 0, facts.scip_references ? 1 : 0,
                 facts.scip_calls ? 1 : 0, facts.scip_types ? 1 : 0, detail::counts_json(counts));
    row.step();
    row.reset();
    transaction.commit();
  }
  // This runs only after the transaction has closed, because SQLite cannot change into or out of
  // WAL mode inside a transaction.
  leave_wal_mode(conn);
  return facts;
}

}  // namespace dravik::declbase
