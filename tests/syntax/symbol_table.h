// Test helpers: extract a fixture and compare its declarations with a table
// of (name, qualified name, kind, parent's qualified name, selection line and
// column).
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/syntax/extract.h"

namespace dravik::syntax::testing {

struct Row {
  std::string name;
  std::string qualified_name;
  std::string kind;
  std::string parent;  // the parent's qualified name, "" at top level
  std::int64_t line;
  std::int64_t column;

  bool operator==(const Row&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << "{" << row.name << ", " << row.qualified_name << ", " << row.kind << ", "
               << (row.parent.empty() ? "-" : row.parent) << ", " << row.line << ":" << row.column
               << "}";
  }
};

inline std::vector<Row> rows_of(const std::vector<SyntaxSymbol>& symbols) {
  std::map<std::string, std::string> qualified_by_id;
  std::vector<Row> rows;
  for (const SyntaxSymbol& s : symbols) {
    qualified_by_id[s.symbol] = s.qualified_name;
    rows.push_back(Row{s.name, s.qualified_name, std::string(symbols::to_string(s.kind)),
                       s.parent_symbol ? qualified_by_id.at(*s.parent_symbol) : "",
                       s.selection.start_line, s.selection.start_character});
  }
  return rows;
}

// The outcome of extracting `source` as `language` with a fresh pool.
inline ParsedSyntax extract(std::string_view language, std::string_view source,
                            std::string_view path = "fixture") {
  ParserPool pool;
  return extract_file(path, source, language, pool);
}

inline std::vector<Row> extract_rows(std::string_view language, std::string_view source) {
  return rows_of(extract(language, source).symbols);
}

}  // namespace dravik::syntax::testing
