// The build of a fresh syntax database from a captured manifest.
//
// Every manifest entry gets exactly one syntax_files row: out-of-scope
// entries "skipped" (not counted), entries without a language "unsupported",
// entries without a captured copy "skipped"; an entry whose path the previous
// snapshot holds with the same file hash and grammar identity is copied
// forward row for row (coverage bits reset); every other entry is extracted
// with the caller's parser pool. Runs on the caller's thread; the pool and
// the trees it yields belong to that thread.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "dravik/base/sqlite.h"
#include "dravik/declbase/facts.h"
#include "dravik/declbase/manifest.h"
#include "dravik/syntax/parser_pool.h"
#include "dravik/syntax/tree.h"

namespace dravik::declbase {

// Receives an entry, its captured bytes and a parse tree of those bytes; the
// tree and the bytes are valid for the duration of the call only.
using OnParsed =
    std::function<void(const CapturedFile&, std::string_view data, const syntax::Tree& tree)>;

struct BuildOptions {
  syntax::ParserPool* pool = nullptr;  // required
  // The previous published snapshot, only read; one without syntax_files
  // counts as none.
  sqlite::Database* previous = nullptr;
  // Paths whose parse on_parsed receives (extracted or reused entries only).
  std::set<std::string> parse_for{};
  OnParsed on_parsed{};
};

// Replaces the file at `db_path` (and any stale -journal, -wal or -shm file
// beside it) with a new database holding the syntax schema, writes all rows
// in one transaction and commits once. The connection is closed on success
// and on failure; a failure leaves the schema and no rows. Failures
// propagate unchanged: database errors, OsError reading a captured copy,
// SyntaxDependencyError or ValueError from the grammar layer, and whatever
// on_parsed throws; ValueError, before anything is touched, without a pool.
SyntaxBuildReport build_declbase(const std::filesystem::path& db_path,
                                 const SourceManifest& manifest, const BuildOptions& options);

}  // namespace dravik::declbase
