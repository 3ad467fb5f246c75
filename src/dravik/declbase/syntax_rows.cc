#include "dravik/declbase/syntax_rows.h"

#include "dravik/base/text.h"
#include "dravik/declbase/column_values.h"
#include "dravik/declbase/schema.h"

namespace dravik::declbase::detail {

namespace {

constexpr const char* INSERT_FILE_ROW =
    "INSERT INTO syntax_files (file_path, language, file_hash, parser_identity, in_scope, state, "
    "reason, scip_outline, scip_definition) VALUES (?, ?, ?, ?, ?, ?, ?, 0, 0)";
constexpr const char* INSERT_PARSED_FILE_ROW =
    "INSERT INTO syntax_files (file_path, language, file_hash, parser_identity, in_scope, state, "
    "reason, scip_outline, scip_definition) VALUES (?, ?, ?, ?, 1, ?, ?, 0, 0)";
constexpr const char* INSERT_SYMBOL_ROW =
    "INSERT INTO syntax_symbols (" DRAVIK_SYNTAX_SYMBOL_COLUMNS
    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

void run_to_end(sqlite::Statement& stmt) {
  stmt.step();
  stmt.reset();
}

void bind_span(sqlite::Statement& stmt, int first, const syntax::Span& span) {
  stmt.bind_int64(first, span.start_byte);
  stmt.bind_int64(first + 1, span.end_byte);
  stmt.bind_int64(first + 2, span.start_line);
  stmt.bind_int64(first + 3, span.start_character);
  stmt.bind_int64(first + 4, span.end_line);
  stmt.bind_int64(first + 5, span.end_character);
}

syntax::Span read_span(const sqlite::Statement& stmt, int first) {
  return {stmt.column_int64(first),     stmt.column_int64(first + 1), stmt.column_int64(first + 2),
          stmt.column_int64(first + 3), stmt.column_int64(first + 4), stmt.column_int64(first + 5)};
}

// Binds column `column` of the current row of `from` to parameter `index` of
// `to` as the same SQLite value (type and bytes unchanged).
void copy_value(sqlite::Statement& to, int index, const sqlite::Statement& from, int column) {
  int rc = sqlite3_bind_value(to.raw(), index, sqlite3_column_value(from.raw(), column));
  if (rc != SQLITE_OK) {
    throw sqlite::DatabaseError(rc, sqlite3_errmsg(sqlite3_db_handle(to.raw())));
  }
}

}  // namespace

PreviousRows::PreviousRows(sqlite::Database& previous)
    : file_row_(previous.prepare(
          "SELECT file_path, language, file_hash, parser_identity, in_scope, state, reason "
          "FROM syntax_files WHERE file_path = ?")),
      symbol_rows_(previous.prepare("SELECT " DRAVIK_SYNTAX_SYMBOL_COLUMNS
                                    " FROM syntax_symbols WHERE file_path = ?")) {}

std::optional<PreviousFileRow> PreviousRows::file_row(std::string_view file_path) {
  file_row_.reset();
  file_row_.bind_text(1, file_path);
  if (!file_row_.step()) return std::nullopt;
  PreviousFileRow row{file_row_.column_text(0),    optional_text(file_row_, 1),
                      optional_text(file_row_, 2), optional_text(file_row_, 3),
                      file_row_.column_int64(4),   file_row_.column_text(5),
                      optional_text(file_row_, 6)};
  file_row_.reset();
  return row;
}

sqlite::Statement* PreviousRows::symbol_rows(std::string_view file_path) {
  symbol_rows_.reset();
  symbol_rows_.bind_text(1, file_path);
  return symbol_rows_.step() ? &symbol_rows_ : nullptr;
}

SyntaxRowWriter::SyntaxRowWriter(sqlite::Database& dest)
    : insert_file_(dest.prepare(INSERT_FILE_ROW)),
      insert_parsed_file_(dest.prepare(INSERT_PARSED_FILE_ROW)),
      insert_symbol_(dest.prepare(INSERT_SYMBOL_ROW)) {}

void SyntaxRowWriter::insert_manifest_only(const CapturedFile& captured, syntax::ParseState state) {
  insert_file_.bind_all(captured.file_path, captured.language, captured.file_hash, std::nullopt,
                        captured.in_scope ? 1 : 0, syntax::text(state), captured.reason);
  run_to_end(insert_file_);
}

void SyntaxRowWriter::insert_parsed(const syntax::ParsedSyntax& parsed) {
  insert_parsed_file_.bind_all(parsed.file_path, parsed.language, parsed.file_hash,
                               parsed.parser_identity, syntax::text(parsed.state), parsed.reason);
  run_to_end(insert_parsed_file_);
  for (const syntax::SyntaxSymbol& s : parsed.symbols) {
    insert_symbol_.bind_all(s.symbol, parsed.file_path, s.name, s.qualified_name,
                            symbols::to_string(s.kind), s.parent_symbol);
    bind_span(insert_symbol_, 7, s.declaration);
    bind_span(insert_symbol_, 13, s.selection);
    run_to_end(insert_symbol_);
  }
}

void SyntaxRowWriter::copy_previous_rows(PreviousRows& previous, const PreviousFileRow& row) {
  insert_file_.bind_all(row.file_path, row.language, row.file_hash, row.parser_identity,
                        row.in_scope, row.state, row.reason);
  run_to_end(insert_file_);
  sqlite::Statement* symbols = previous.symbol_rows(row.file_path);
  if (symbols == nullptr) return;
  do {
    // Values move across as SQLite values, so every stored type and byte is
    // kept exactly.
    for (int column = 0; column < SYNTAX_SYMBOL_COLUMN_COUNT; ++column) {
      copy_value(insert_symbol_, column + 1, *symbols, column);
    }
    run_to_end(insert_symbol_);
  } while (symbols->step());
  symbols->reset();
}

symbols::DescriptorKind kind_from_text(const std::string& kind_text) {
  std::optional<symbols::DescriptorKind> kind = symbols::descriptor_kind_from_string(kind_text);
  if (!kind) throw ValueError(text::quoted(kind_text) + " is not a valid DescriptorKind");
  return *kind;
}

syntax::SyntaxSymbol row_to_syntax_symbol(const sqlite::Statement& stmt) {
  if (stmt.column_count() != SYNTAX_SYMBOL_COLUMN_COUNT) {
    throw ValueError("a syntax symbol row holds 18 values, not " +
                     std::to_string(stmt.column_count()));
  }
  return {stmt.column_text(0),
          stmt.column_text(1),
          stmt.column_text(2),
          stmt.column_text(3),
          kind_from_text(stmt.column_text(4)),
          optional_text(stmt, 5),
          read_span(stmt, 6),
          read_span(stmt, 12)};
}

}  // namespace dravik::declbase::detail
