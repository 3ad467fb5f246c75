// The SCIP rows a snapshot published with its SCIP data pending carries
// from the snapshot before it, so that the precise tools answer for the
// files the commit left as they were while SCIP follows (scip_follow.h).
//
// The carried database is the previous snapshot's converted tables without
// the rows of the pending files: those the commit changed, added or removed
// (of the indexer's language, or SCIP documents before), and those the
// previous snapshot already left pending. The pending files the commit
// holds are listed in the table dravik_scip_pending_files, and the files a
// partial Java build left out in dravik_scip_carried_unbuilt
// (unbuilt_java_files.h). Global symbols stay whole: a symbol
// defined in a pending file keeps the uses that unchanged files make of it,
// while its definition waits with its file. Runs on the caller's thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dravik/base/sqlite.h"

namespace dravik::foreman {

// Whether the snapshot `previous` (open, read-only) holds SCIP rows to carry:
// its SCIP state is available, or pending, failed or unavailable with rows
// it carried itself (an attempt that failed keeps what its snapshot carried).
bool holds_scip_rows_to_carry(sqlite::Database& previous);

// Writes into `db_path` (which must not exist) the converted tables of
// `previous` without the rows of the files pending against the syntax
// database `syntax_db` of the new commit, the list of those files, the
// files a partial Java build left out that the commit still holds, and no
// record of how the previous tables were made (dravik_scip_* tables).
// `language` is the repository's SCIP language. Returns how many files it
// lists. Database errors propagate; nothing is left at `db_path` then.
// REQUIRES: holds_scip_rows_to_carry(previous).
std::size_t carry_scip_rows(sqlite::Database& previous, const std::filesystem::path& syntax_db,
                            const std::string& language, const std::filesystem::path& db_path);

// The files of `snapshot` whose SCIP rows are pending, sorted; nullopt when
// it carries no SCIP rows (every file waits for SCIP then).
std::optional<std::vector<std::string>> carried_pending_files(sqlite::Database& snapshot);

// Drops every table of `conn` but the declaration store's (syntax_files,
// syntax_symbols, syntax_spellings, dravik_snapshot): the converted tables, carried or not,
// and the records of SCIP attempts.
void keep_only_declaration_tables(sqlite::Database& conn);

// keep_only_declaration_tables(), but a database that carries SCIP rows
// (it lists its pending files) keeps them and its lists: only the records
// of SCIP attempts go.
void keep_declaration_and_carried_tables(sqlite::Database& conn);

}  // namespace dravik::foreman
