// Table checks and one file's coverage, read from a snapshot database.
//
// Every function only reads through the caller's connection (it never opens,
// commits, rolls back or closes anything) and keeps no state. Database errors
// propagate unchanged: the coverage queries on a database without
// syntax_files fail with SQLite's "no such table", so callers test
// has_syntax_tables() first.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/sqlite.h"
#include "dravik/declbase/facts.h"

namespace dravik::declbase {

// The database carries the store's syntax tables (a table "syntax_files").
bool has_syntax_tables(sqlite::Database& conn);
// The database carries genuine converter output (a table "documents").
bool has_scip_tables(sqlite::Database& conn);

// One file's stored parse state and reason.
struct FileCoverage {
  std::string state{};  // a parse state, or "unknown" for an unrecorded path
  std::optional<std::string> reason{};

  bool operator==(const FileCoverage&) const = default;
};

// The stored state and reason of `path` (compared exactly, no
// normalisation); ("unknown", none) when the path is not recorded.
FileCoverage file_coverage(sqlite::Database& conn, std::string_view path);
// The stored outcome and coverage bits of `path`; nullopt when not recorded.
std::optional<FileProviderCoverage> file_provider_coverage(sqlite::Database& conn,
                                                           std::string_view path);

// The lower-case hex SHA-256 the snapshot recorded for the bytes of `path`;
// nullopt when the path is not recorded or was not captured (out of scope).
std::optional<std::string> recorded_file_hash(sqlite::Database& conn, std::string_view path);

// True when the snapshot records a file of a language the syntax layer
// reads below `folder` ("" for the whole tree, else a path ending with "/")
// and below none of `except` (folders below it, each ending with "/").
bool records_source_below(sqlite::Database& conn, const std::string& folder,
                          const std::vector<std::string>& except);

// "SCIP covers N of M Python files" when SCIP indexed some but not all of
// the Python files of the syntax baseline (in scope, captured): N of them
// are SCIP documents. nullopt when it indexed all of them or none (its
// language is another), and for a database without both kinds of tables.
std::optional<std::string> partial_python_scip_coverage(sqlite::Database& conn);

}  // namespace dravik::declbase
