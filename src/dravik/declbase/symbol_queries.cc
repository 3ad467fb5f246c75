#include "dravik/declbase/symbol_queries.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "dravik/declbase/schema.h"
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
  if (!stmt.step()) return std::nullopt;
  return detail::row_to_syntax_symbol(stmt);
}

namespace detail {

symbols::NameMap syntax_name_map(sqlite::Database& conn, bool uncovered_only) {
  sqlite::Statement stmt = conn.prepare(
      uncovered_only
          ? "SELECT sy.symbol, sy.name, sy.qualified_name, sy.kind FROM syntax_symbols sy "
            "JOIN syntax_files sf ON sf.file_path = sy.file_path WHERE sf.scip_definition = 0"
          : "SELECT symbol, name, qualified_name, kind FROM syntax_symbols");
  symbols::NameMap map;
  while (stmt.step()) {
    map.append(stmt.column_text(1),
               symbols::Candidate{.symbol = stmt.column_text(0),
                                  .dotted_path = stmt.column_text(2),
                                  .kind = detail::kind_from_text(stmt.column_text(3))});
  }
  return map;
}

}  // namespace detail

namespace {

// The rows of `ids`, keyed by symbol id, fetched with IN lists that never
// exceed the connection's parameter limit.
std::unordered_map<std::string, syntax::SyntaxSymbol> fetch_symbols(
    sqlite::Database& conn, const std::vector<std::string>& ids) {
  std::unordered_map<std::string, syntax::SyntaxSymbol> by_id;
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
  return by_id;
}

}  // namespace

std::vector<syntax::SyntaxSymbol> find_syntax_symbols(sqlite::Database& conn,
                                                      std::string_view query,
                                                      FindSyntaxOptions options) {
  symbols::NameMap name_map = detail::syntax_name_map(conn, options.uncovered_only);
  std::vector<symbols::Candidate> matches =
      symbols::dotted_suffix_matches(name_map, query, {.case_sensitive = true});
  if (matches.empty()) return {};
  std::vector<std::string> ids;
  ids.reserve(matches.size());
  for (const symbols::Candidate& candidate : matches) ids.push_back(candidate.symbol);
  std::unordered_map<std::string, syntax::SyntaxSymbol> by_id = fetch_symbols(conn, ids);
  std::vector<syntax::SyntaxSymbol> result;
  for (const std::string& id : ids) {
    auto found = by_id.find(id);
    if (found != by_id.end()) result.push_back(found->second);
  }
  return result;
}

}  // namespace dravik::declbase
