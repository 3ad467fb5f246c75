#include "dravik/declbase/syntax_name_map.h"

#include "dravik/declbase/syntax_rows.h"
#include "dravik/symbols/database_path.h"
#include "dravik/symbols/path_cache.h"

namespace dravik::declbase {
namespace {

symbols::PathCache<symbols::NameMap>& syntax_name_maps() {
  static symbols::PathCache<symbols::NameMap> cache(64);
  return cache;
}

// Candidates come in path order, each file's in the order its symbols were
// written (its rows keep that order in the table however the snapshot was
// built), so a name's list is the same for equal rows.
symbols::NameMap build_syntax_name_map(sqlite::Database& conn, bool uncovered_only) {
  sqlite::Statement stmt = conn.prepare(
      uncovered_only
          ? "SELECT sy.symbol, sy.name, sy.qualified_name, sy.kind, sy.file_path, "
            "sy.selection_start_line, sy.selection_start_character, sy.selection_end_line, "
            "sy.selection_end_character FROM syntax_symbols sy "
            "JOIN syntax_files sf ON sf.file_path = sy.file_path WHERE sf.scip_definition = 0 "
            "ORDER BY sy.file_path, sy.rowid"
          : "SELECT symbol, name, qualified_name, kind, file_path, selection_start_line, "
            "selection_start_character, selection_end_line, selection_end_character "
            "FROM syntax_symbols ORDER BY file_path, rowid");
  auto line = [&](int column) { return static_cast<int>(stmt.column_int64(column)); };
  symbols::NameMap map;
  while (stmt.step()) {
    map.append(stmt.column_text(1),
               symbols::Candidate{.symbol = stmt.column_text(0),
                                  .dotted_path = stmt.column_text(2),
                                  .kind = detail::kind_from_text(stmt.column_text(3)),
                                  .source = "syntax",
                                  .location = symbols::Location{.path = stmt.column_text(4),
                                                                .start_line = line(5),
                                                                .start_character = line(6),
                                                                .end_line = line(7),
                                                                .end_character = line(8)}});
  }
  return map;
}

}  // namespace

std::shared_ptr<const symbols::NameMap> syntax_name_map(sqlite::Database& conn,
                                                        SyntaxMapOptions options) {
  const std::string path = symbols::main_database_path(conn);
  // One database file, two maps: the key tells them apart.
  const std::string key = path.empty() ? path : path + (options.uncovered_only ? "\n0" : "\n*");
  return syntax_name_maps().get_or_build(
      key, [&] { return build_syntax_name_map(conn, options.uncovered_only); });
}

}  // namespace dravik::declbase
