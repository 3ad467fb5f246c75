// Row-level writing of the syntax tables during a build, reading of a
// previous snapshot's rows for reuse, the copy of reused rows in bulk, and
// the conversion of a stored symbol row back into a SyntaxSymbol.
//
// A SyntaxRowWriter and a ForwardCopy write through the build's connection
// inside the build's open transaction; a PreviousRows reads a previous
// snapshot (or the copy of one a build started from). None begins, commits
// or rolls back anything, and none catches: database errors (a second row
// for one path, a broken column check) propagate. Each object holds prepared
// statements of its connection and must be destroyed before that connection
// is closed. One thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dravik/base/sqlite.h"
#include "dravik/declbase/manifest.h"
#include "dravik/declbase/syntax_spellings.h"
#include "dravik/syntax/parsed_syntax.h"
#include "dravik/syntax/syntax_symbol.h"

namespace dravik::declbase::detail {

// The seven stored values of one syntax_files row, coverage bits excluded.
struct PreviousFileRow {
  std::string file_path{};
  std::optional<std::string> language{};
  std::optional<std::string> file_hash{};
  std::optional<std::string> parser_identity{};
  std::int64_t in_scope = 0;
  std::string state{};
  std::optional<std::string> reason{};

  bool operator==(const PreviousFileRow&) const = default;
};

// Read access to the rows of a previous snapshot that holds syntax_files.
class PreviousRows {
 public:
  explicit PreviousRows(sqlite::Database& previous);

  // The stored row of `file_path`, or nullopt when there is none.
  std::optional<PreviousFileRow> file_row(std::string_view file_path);

 private:
  sqlite::Statement file_row_;
};

class SyntaxRowWriter {
 public:
  // With `spell`, each symbol row is filed under its spellings as it is
  // written; without, the build files them all afterwards.
  SyntaxRowWriter(sqlite::Database& dest, bool spell);

  // The syntax_files row of an entry that is not extracted, with no parser
  // identity and both coverage bits 0.
  void insert_manifest_only(const CapturedFile& captured, syntax::ParseState state);

  // The file row of one extraction (in_scope 1, bits 0), then one symbol row
  // per symbol in walk order.
  void insert_parsed(const syntax::ParsedSyntax& parsed);

 private:
  sqlite::Statement insert_file_;
  sqlite::Statement insert_parsed_file_;
  sqlite::Statement insert_symbol_;
  std::optional<SpellingWriter> spellings_;
};

// The rows a full build copies forward from the previous snapshot: paths are
// noted one by one, then every noted path's rows move at once, one statement
// per table, inside SQLite, in the previous snapshot's key order (which keeps
// each file's symbols in the order they were written).
class ForwardCopy {
 public:
  // REQUIRES: the previous snapshot is attached to `dest` as
  // "previous_snapshot".
  explicit ForwardCopy(sqlite::Database& dest);

  void note(std::string_view file_path);

  // Copies the file row of every noted path unchanged except that both
  // coverage bits become 0, then every symbol row of those paths unchanged.
  void copy();

 private:
  sqlite::Database& dest_;
  sqlite::Statement note_;
};

// The DescriptorKind whose text is `kind_text`; ValueError for any other text.
symbols::DescriptorKind kind_from_text(const std::string& kind_text);

// The SyntaxSymbol stored in the current row of `stmt`, read positionally in
// DRAVIK_SYNTAX_SYMBOL_COLUMNS order. Throws ValueError for a row that does not hold
// exactly 18 columns and for a kind text that is no DescriptorKind.
syntax::SyntaxSymbol row_to_syntax_symbol(const sqlite::Statement& stmt);

}  // namespace dravik::declbase::detail
