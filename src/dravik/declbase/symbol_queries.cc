/*
 * Queries syntax_symbols through prepared statements and turns each row into a SyntaxSymbol with
 * row_to_syntax_symbol. find_syntax_symbols matches the query against the cached name map, then
 * fetches the matching ids through get_syntax_symbols. That function batches ids by the
 * connection's parameter limit and restores the caller's order.
 */
#include "dravik/declbase/symbol_queries.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "dravik/declbase/schema.h"
#include "dravik/declbase/syntax_name_map.h"
#include "dravik/declbase/syntax_rows.h"
#include "dravik/symbols/dotted_suffix_matches.h"

namespace dravik::declbase {

std::vector<syntax::SyntaxSymbol> file_symbols(sqlite::Database& conn, std::string_view file_path) {
  sqlite::Statement stmt = conn.prepare("SELECT " DRAVIK_SYNTAX_SYMBOL_COLUMNS
                                        " FROM syntax_symbols WHERE file_path = ? "
                                        "ORDER BY selection_start_byte");
  stmt.bind_text(1, file_path);
  std::vector<syntax::SyntaxSymbol> result;
  while (stmt.step()) result.push_back(detail::row_to_syntax_symbol(stmt));
  return result;
}

std::optional<syntax::SyntaxSymbol> get_syntax_symbol(sqlite::Database& conn,
                                                      std::string_view symbol) {
  sqlite::Statement stmt =
      conn.prepare("SELECT " DRAVIK_SYNTAX_SYMBOL_COLUMNS " FROM syntax_symbols WHERE symbol = ?");
  stmt.bind_text(1, symbol);
  // Only the first matching row is returned.
  if (!stmt.step()) return std::nullopt;
  return detail::row_to_syntax_symbol(stmt);
}
std::vector<syntax::SyntaxSymbol> get_syntax_symbols(sqlite::Database& conn,
                                                     const std::vector<std::string>& ids) {
  std::unordered_map<std::string, syntax::SyntaxSymbol> by_id;
  // max keeps the chunk at least 1 when the limit reads as zero or less. With 2500 ids and a limit
  // of 999, the loop issues lists of 999, 999 and 502.
  const std::size_t chunk =
      static_cast<std::size_t>(std::max(1, sqlite::sqlite_max_variables(conn)));
  for (std::size_t start = 0; start < ids.size(); start += chunk) {
    std::size_t count = std::min(chunk, ids.size() - start);
    std::string sql =
        "SELECT " DRAVIK_SYNTAX_SYMBOL_COLUMNS " FROM syntax_symbols WHERE symbol IN (";
    for (std::size_t i = 0; i < count; ++i) sql += i == 0 ? "?" : ",?";
    sql += ")";
    sqlite::Statement stmt = conn.prepare(sql);
    for (std::size_t i = 0; i < count; ++i) {
      stmt.bind_text(static_cast<int>(i + 1), ids[start + i]);
    }
    while (stmt.step()) {
      syntax::SyntaxSymbol symbol = detail::row_to_syntax_symbol(stmt);
      std::string id = symbol.symbol;
      by_id.insert_or_assign(std::move(id), std::move(symbol));
    }
  }
  std::vector<syntax::SyntaxSymbol> result;
  // Rows come back in no set order, so the map restores the order of `ids`: an id given twice
  // appears twice, and an id not stored is skipped.
  for (const std::string& id : ids) {
    auto found = by_id.find(id);
    if (found != by_id.end()) result.push_back(found->second);
  }
  return result;
}

std::vector<syntax::SyntaxSymbol> find_syntax_symbols(sqlite::Database& conn,
                                                      std::string_view query,
                                                      FindSyntaxOptions options) {
  // The map comes from syntax_name_map, keyed by database file and the uncovered_only option.
  const auto name_map = syntax_name_map(conn, {.uncovered_only = options.uncovered_only});
  std::vector<std::string> ids;
  for (const symbols::Candidate& candidate : symbols::dotted_suffix_matches(
           *name_map, query, {.case_sensitive = options.case_sensitive})) {
    ids.push_back(candidate.symbol);
  }
  // No matches means no database query at all.
  if (ids.empty()) return {};
  return get_syntax_symbols(conn, ids);
}

}  // namespace dravik::declbase
