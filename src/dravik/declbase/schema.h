// The storage format of the tables the declaration store owns: syntax_files,
// syntax_symbols (with three indexes), syntax_spellings (syntax_spellings.h)
// and the singleton dravik_snapshot.
//
// SYNTAX_SCHEMA is executed as one script, only on a fresh database or after
// sqlite::has_table() found syntax_files absent: it carries no IF NOT EXISTS,
// so a second run fails. A bulk load runs SYNTAX_TABLES instead, inserts its
// rows and then SYNTAX_SYMBOL_INDEXES, which ends with the same schema (each
// index built by one sort rather than grown row by row). Nothing here turns
// on foreign-key enforcement.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

namespace dravik::declbase {

namespace schema_detail {

inline constexpr char DATA_TABLES[] = R"(
CREATE TABLE syntax_files (
    file_path TEXT PRIMARY KEY,
    language TEXT,
    file_hash TEXT,
    parser_identity TEXT,
    in_scope INTEGER NOT NULL CHECK (in_scope IN (0, 1)),
    state TEXT NOT NULL CHECK (state IN ('parsed','partial','failed','skipped','unsupported')),
    reason TEXT,
    scip_outline INTEGER NOT NULL DEFAULT 0 CHECK (scip_outline IN (0, 1)),
    scip_definition INTEGER NOT NULL DEFAULT 0 CHECK (scip_definition IN (0, 1))
);
CREATE TABLE syntax_symbols (
    symbol TEXT PRIMARY KEY,
    file_path TEXT NOT NULL REFERENCES syntax_files(file_path),
    name TEXT NOT NULL,
    qualified_name TEXT NOT NULL,
    kind TEXT NOT NULL,
    parent_symbol TEXT REFERENCES syntax_symbols(symbol) DEFERRABLE INITIALLY DEFERRED,
    declaration_start_byte INTEGER NOT NULL,
    declaration_end_byte INTEGER NOT NULL,
    declaration_start_line INTEGER NOT NULL,
    declaration_start_character INTEGER NOT NULL,
    declaration_end_line INTEGER NOT NULL,
    declaration_end_character INTEGER NOT NULL,
    selection_start_byte INTEGER NOT NULL,
    selection_end_byte INTEGER NOT NULL,
    selection_start_line INTEGER NOT NULL,
    selection_start_character INTEGER NOT NULL,
    selection_end_line INTEGER NOT NULL,
    selection_end_character INTEGER NOT NULL
);
CREATE TABLE syntax_spellings (
    spelling TEXT NOT NULL,
    symbol TEXT NOT NULL,
    PRIMARY KEY (spelling, symbol)
) WITHOUT ROWID;
)";

inline constexpr char SYMBOL_INDEXES[] =
    R"(CREATE INDEX syntax_symbols_file ON syntax_symbols(file_path, selection_start_byte);
CREATE INDEX syntax_symbols_name ON syntax_symbols(name);
CREATE INDEX syntax_symbols_qualified ON syntax_symbols(qualified_name);
)";

inline constexpr char SNAPSHOT_TABLE[] = R"(CREATE TABLE dravik_snapshot (
    singleton INTEGER PRIMARY KEY CHECK (singleton = 1),
    format_version INTEGER NOT NULL,
    generation TEXT NOT NULL,
    commit_sha TEXT NOT NULL,
    published_at TEXT NOT NULL,
    source_hash TEXT NOT NULL,
    scip_state TEXT NOT NULL,
    scip_outlines INTEGER NOT NULL,
    scip_definitions INTEGER NOT NULL,
    scip_references INTEGER NOT NULL,
    scip_calls INTEGER NOT NULL,
    scip_types INTEGER NOT NULL,
    syntax_counts TEXT NOT NULL
);
)";

// The NUL-terminated concatenation of `parts`.
template <std::size_t... N>
constexpr std::array<char, (N + ...) - sizeof...(N) + 1> join(const char (&... parts)[N]) {
  std::array<char, (N + ...) - sizeof...(N) + 1> joined{};
  std::size_t at = 0;
  ((std::copy_n(parts, N - 1, joined.begin() + at), at += N - 1), ...);
  return joined;
}

inline constexpr auto SCHEMA = join(DATA_TABLES, SYMBOL_INDEXES, SNAPSHOT_TABLE);
inline constexpr auto TABLES = join(DATA_TABLES, SNAPSHOT_TABLE);

}  // namespace schema_detail

inline constexpr const char* SYNTAX_SCHEMA = schema_detail::SCHEMA.data();
inline constexpr const char* SYNTAX_TABLES = schema_detail::TABLES.data();
inline constexpr const char* SYNTAX_SYMBOL_INDEXES = schema_detail::SYMBOL_INDEXES;

// The 18 syntax_symbols columns in table order: the column order of every
// select and insert of symbol rows. A macro so that statement texts are
// composed from constants at compile time.
#define DRAVIK_SYNTAX_SYMBOL_COLUMNS                                               \
  "symbol, file_path, name, qualified_name, kind, parent_symbol, "                 \
  "declaration_start_byte, declaration_end_byte, declaration_start_line, "         \
  "declaration_start_character, declaration_end_line, declaration_end_character, " \
  "selection_start_byte, selection_end_byte, selection_start_line, "               \
  "selection_start_character, selection_end_line, selection_end_character"

inline constexpr int SYNTAX_SYMBOL_COLUMN_COUNT = 18;

}  // namespace dravik::declbase
