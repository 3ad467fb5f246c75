/*
 * Writes the build's syntax_files and syntax_symbols rows through statements prepared once per
 * object, reads one file row at a time from a previous snapshot, and copies reused rows forward
 * inside SQLite. SyntaxRowWriter writes a file row and then that file's symbol rows, and can also
 * file each symbol's spellings as it goes. ForwardCopy gathers paths in a temporary table, and
 * copy() moves both tables' rows for those paths in two statements and then drops the table, so
 * every note must come before copy and nothing may follow it. Symbol rows are bound and read by
 * position in DRAVIK_SYNTAX_SYMBOL_COLUMNS order, with each span filling six consecutive columns.
 */
#include "dravik/declbase/syntax_rows.h"

#include "dravik/base/text.h"
#include "dravik/declbase/column_values.h"
#include "dravik/declbase/schema.h"

namespace dravik::declbase::detail {

namespace {

// Seven parameters, in this order: path, language, hash, parser identity, in_scope, state and
// reason; the two coverage bits are always the literal 0.
constexpr const char* INSERT_FILE_ROW =
    "INSERT INTO syntax_files (file_path, language, file_hash, parser_identity, in_scope, state, "
    "reason, scip_outline, scip_definition) VALUES (?, ?, ?, ?, ?, ?, ?, 0, 0)";
// in_scope is fixed at 1 here, which leaves six parameters: path, language, hash, parser identity,
// state and reason.
constexpr const char* INSERT_PARSED_FILE_ROW =
    "INSERT INTO syntax_files (file_path, language, file_hash, parser_identity, in_scope, state, "
    "reason, scip_outline, scip_definition) VALUES (?, ?, ?, ?, 1, ?, ?, 0, 0)";
// Eighteen placeholders: symbol, file path, name, qualified name, kind, parent, then the
// declaration span and the selection span of six values each.
constexpr const char* INSERT_SYMBOL_ROW =
    "INSERT INTO syntax_symbols (" DRAVIK_SYNTAX_SYMBOL_COLUMNS
    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// A single step finishes an INSERT, and the reset readies the statement for the next bind and
// step.
void run_to_end(sqlite::Statement& stmt) {
  stmt.step();
  stmt.reset();
}

// The six span fields go to parameters first through first+5 in this order: start byte, end byte,
// start line, start character, end line, end character. For example, first = 7 fills 7 to 12.
void bind_span(sqlite::Statement& stmt, int first, const syntax::Span& span) {
  stmt.bind_int64(first, span.start_byte);
  stmt.bind_int64(first + 1, span.end_byte);
  stmt.bind_int64(first + 2, span.start_line);
  stmt.bind_int64(first + 3, span.start_character);
  stmt.bind_int64(first + 4, span.end_line);
  stmt.bind_int64(first + 5, span.end_character);
}

// Reads the same six fields in the same order, but column indices are zero-based. So the span
// bound at parameter 7 is read back from column 6.
syntax::Span read_span(const sqlite::Statement& stmt, int first) {
  return {stmt.column_int64(first),     stmt.column_int64(first + 1), stmt.column_int64(first + 2),
          stmt.column_int64(first + 3), stmt.column_int64(first + 4), stmt.column_int64(first + 5)};
}

}  // namespace

// The lookup statement is prepared once, and every file_row call reuses it.
PreviousRows::PreviousRows(sqlite::Database& previous)
    : file_row_(previous.prepare(
          "SELECT file_path, language, file_hash, parser_identity, in_scope, state, reason "
          "FROM syntax_files WHERE file_path = ?")) {}

std::optional<PreviousFileRow> PreviousRows::file_row(std::string_view file_path) {
  // The statement is reset before binding because the nullopt return below skips the closing
  // reset.
  file_row_.reset();
  file_row_.bind_text(1, file_path);
  if (!file_row_.step()) return std::nullopt;
  // Language, hash, parser identity and reason may be NULL and are read as optionals. Path and
  // state are read as plain text, and in_scope as an integer.
  PreviousFileRow row{file_row_.column_text(0),    optional_text(file_row_, 1),
                      optional_text(file_row_, 2), optional_text(file_row_, 3),
                      file_row_.column_int64(4),   file_row_.column_text(5),
                      optional_text(file_row_, 6)};
  // Resetting after the read stops the statement from being left mid-row between lookups.
  file_row_.reset();
  return row;
}

SyntaxRowWriter::SyntaxRowWriter(sqlite::Database& dest, bool spell)
    : insert_file_(dest.prepare(INSERT_FILE_ROW)),
      insert_parsed_file_(dest.prepare(INSERT_PARSED_FILE_ROW)),
      insert_symbol_(dest.prepare(INSERT_SYMBOL_ROW)) {
  // The spelling writer is made on the same destination connection only when spell is set.
  // Otherwise spellings_ stays empty and no symbol is filed here.
  if (spell) spellings_.emplace(dest);
}

void SyntaxRowWriter::insert_manifest_only(const CapturedFile& captured, syntax::ParseState state) {
  // A manifest-only row always stores NULL as its parser identity. The bool in_scope is stored as
  // 1 or 0, and the state is stored as its text.
  insert_file_.bind_all(captured.file_path, captured.language, captured.file_hash, std::nullopt,
                        captured.in_scope ? 1 : 0, syntax::text(state), captured.reason);
  run_to_end(insert_file_);
}

void SyntaxRowWriter::insert_parsed(const syntax::ParsedSyntax& parsed) {
  insert_parsed_file_.bind_all(parsed.file_path, parsed.language, parsed.file_hash,
                               parsed.parser_identity, syntax::text(parsed.state), parsed.reason);
  run_to_end(insert_parsed_file_);
  // The texts stay in `parsed` until the row is written: bound uncopied.
  for (const syntax::SyntaxSymbol& s : parsed.symbols) {
    insert_symbol_.bind_text_uncopied(1, s.symbol);
    insert_symbol_.bind_text_uncopied(2, parsed.file_path);
    insert_symbol_.bind_text_uncopied(3, s.name);
    insert_symbol_.bind_text_uncopied(4, s.qualified_name);
    insert_symbol_.bind_text_uncopied(5, symbols::to_string(s.kind));
    // A symbol without a parent stores NULL in parameter 6.
    if (s.parent_symbol) {
      insert_symbol_.bind_text_uncopied(6, *s.parent_symbol);
    } else {
      insert_symbol_.bind_null(6);
    }
    // The declaration span fills parameters 7 to 12 and the selection span fills 13 to 18, which
    // matches the 18 placeholders.
    bind_span(insert_symbol_, 7, s.declaration);
    bind_span(insert_symbol_, 13, s.selection);
    run_to_end(insert_symbol_);
    // Each symbol's spellings are filed right after its own row is inserted.
    if (spellings_) spellings_->add(s, parsed.file_path);
  }
}

// The comma operator creates the temporary table before the insert is prepared, because preparing
// needs the table to exist. Its PRIMARY KEY makes a second note of the same path fail with a
// constraint error.
ForwardCopy::ForwardCopy(sqlite::Database& dest)
    : dest_(dest),
      note_((dest.exec("CREATE TEMP TABLE forward_paths (file_path TEXT PRIMARY KEY)"),
             dest.prepare("INSERT INTO temp.forward_paths (file_path) VALUES (?)"))) {}

void ForwardCopy::note(std::string_view file_path) {
  note_.bind_text(1, file_path);
  run_to_end(note_);
}

void ForwardCopy::copy() {
  // Every noted path gets both coverage bits reset to 0, and the rows are inserted in path order.
  dest_.exec(
      "INSERT INTO main.syntax_files (file_path, language, file_hash, parser_identity, in_scope, "
      "state, reason, scip_outline, scip_definition) "
      "SELECT file_path, language, file_hash, parser_identity, in_scope, state, reason, 0, 0 "
      "FROM previous_snapshot.syntax_files "
      "WHERE file_path IN (SELECT file_path FROM temp.forward_paths) ORDER BY file_path");
  // Ordering by the previous rowid keeps each file's symbols in the order they were first written.
  dest_.exec("INSERT INTO main.syntax_symbols (" DRAVIK_SYNTAX_SYMBOL_COLUMNS
             ") SELECT " DRAVIK_SYNTAX_SYMBOL_COLUMNS
             " FROM previous_snapshot.syntax_symbols "
             "WHERE file_path IN (SELECT file_path FROM temp.forward_paths) ORDER BY rowid");
  // The temporary table is dropped after both copies, which leaves note_ with nothing to insert
  // into.
  dest_.exec("DROP TABLE temp.forward_paths");
}

symbols::DescriptorKind kind_from_text(const std::string& kind_text) {
  std::optional<symbols::DescriptorKind> kind = symbols::descriptor_kind_from_string(kind_text);
  // Any text that descriptor_kind_from_string rejects becomes a ValueError naming the quoted text.
  if (!kind) throw ValueError(text::quoted(kind_text) + " is not a valid DescriptorKind");
  return *kind;
}

syntax::SyntaxSymbol row_to_syntax_symbol(const sqlite::Statement& stmt) {
  // The column count is checked before positions 0 to 17 are read, so a select of any other width
  // fails here instead of reading stray columns.
  if (stmt.column_count() != SYNTAX_SYMBOL_COLUMN_COUNT) {
    throw ValueError("a syntax symbol row holds 18 values, not " +
                     std::to_string(stmt.column_count()));
  }
  // Column 5 (the parent) is optional. The declaration span is read from columns 6 to 11 and the
  // selection span from 12 to 17.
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
