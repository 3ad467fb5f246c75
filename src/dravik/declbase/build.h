// The build of a run's syntax database from a captured manifest.
//
// Every manifest entry gets exactly one syntax_files row: out-of-scope
// entries "skipped" (not counted), entries without a language "unsupported",
// entries without a file hash "skipped"; an entry whose path the previous
// snapshot holds with the same file hash and grammar identity keeps the
// previous rows (coverage bits reset); every other entry is extracted.
//
// When the previous snapshot has this build's format (see
// detail::can_start_from), the database starts as a copy of its file (a
// reflink where the file system shares blocks) and only the rows of added,
// changed and removed files change, with the indexes kept up to date row by
// row; with share_unchanged, when none would change, no file is written. Otherwise the database
// starts empty, the kept rows move from the previous snapshot in bulk inside SQLite, and the
// indexes are built after the rows. Either way the tables end holding the same rows. A ".h" header
// captured as C is extracted with syntax::extract_c_header (its parse chooses C or C++) under
// syntax::c_header_identity().
//
// Files are read and parsed on a set of worker threads, one parser pool each;
// the rows are written in manifest order by the calling thread, which alone
// uses the database connections. Trees never leave the worker that parsed
// them.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "dravik/base/progress_count.h"
#include "dravik/base/sqlite.h"
#include "dravik/declbase/facts.h"
#include "dravik/declbase/manifest.h"
#include "dravik/syntax/parser_pool.h"
#include "dravik/syntax/tree.h"

namespace dravik::declbase {

// What on_parsed receives about one parsed file; valid for the call only.
struct ParsedFile {
  const CapturedFile& captured;
  // The grammar the tree was parsed with: the entry's language, except for a
  // ".h" header captured as C whose parse chose C++.
  std::string_view language;
  std::string_view data;     // the captured bytes
  const syntax::Tree& tree;  // parsed from `data`
  syntax::ParserPool& pool;  // the pool of the worker that parsed it
};

// Called on the worker that parsed the file, so possibly from several
// threads at once: it must be safe for that.
using OnParsed = std::function<void(const ParsedFile&)>;

struct BuildOptions {
  // Required: the pool of the first worker (of the calling thread when the
  // build parses on one thread); the other workers make their own.
  syntax::ParserPool* pool = nullptr;
  // The previous published snapshot, only read (its file is copied or
  // attached); one without syntax_files counts as none.
  // REQUIRES: a database file that no one writes while the build runs.
  sqlite::Database* previous = nullptr;
  // Whether the previous snapshot's tables beyond the declaration store's
  // (the converted SCIP tables of a reused attempt) come along when the
  // build starts from a copy. Without it a copy may carry only the records
  // of a SCIP attempt, which are dropped.
  bool keep_other_tables = false;
  // When a build that may start from the previous snapshot would leave a
  // copy of it as it is (every entry's rows stored unchanged, no other
  // path's rows, nothing dropped), it writes no file and reports
  // shares_previous: the previous snapshot can stand for this build. Its
  // coverage bits are those its own SCIP tables gave it.
  bool share_unchanged = false;
  // Paths whose parse on_parsed receives (extracted or reused entries only).
  std::set<std::string> parse_for{};
  OnParsed on_parsed{};
  // Counts the manifest's entries as their rows are written, when given.
  ProgressCount* progress = nullptr;
  // Parsing threads: 0 for one per core, 1 to parse on the calling thread.
  unsigned threads = 0;
  // The repository the manifest was captured from: an entry without a copy
  // that is extracted or parsed is read from there (captured_bytes()).
  std::filesystem::path repo_path{};
};

// Replaces the file at `db_path` (and any stale -journal, -wal or -shm file
// beside it) with a new database holding the syntax schema (the previous
// snapshot's copy or an empty one), writes all rows in one transaction and
// commits once; or only removes it, when the report shares_previous. The connection is closed on
// success and on failure; a failure leaves the copy as it was copied, or an empty database with the
// tables and none of syntax_symbols' indexes; the previous snapshot is never
// written. Failures propagate unchanged, the one of the earliest entry in
// manifest order first: database errors, OsError copying the previous
// snapshot or reading a captured copy, SourceChangedError for an entry
// without a copy whose bytes neither the work tree nor git holds any more
// (captured_bytes()), SyntaxDependencyError or ValueError from the grammar
// layer, and whatever on_parsed throws; ValueError, before anything is touched, without a pool;
// Interrupted, checked between files, when a Ctrl-C request is pending.
SyntaxBuildReport build_declbase(const std::filesystem::path& db_path,
                                 const SourceManifest& manifest, const BuildOptions& options);

}  // namespace dravik::declbase
