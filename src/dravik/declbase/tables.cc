/*
 * Answers table checks and per-path coverage questions about a snapshot, preparing a fresh
 * statement on each call and finishing with it before returning. Path lookups compare file_path
 * exactly. records_source_below turns folder prefixes into half-open ranges of path strings.
 */
#include "dravik/declbase/tables.h"

#include "dravik/declbase/column_values.h"

namespace dravik::declbase {

bool has_syntax_tables(sqlite::Database& conn) { return sqlite::has_table(conn, "syntax_files"); }

bool has_scip_tables(sqlite::Database& conn) { return sqlite::has_table(conn, "documents"); }

FileCoverage file_coverage(sqlite::Database& conn, std::string_view path) {
  sqlite::Statement stmt =
      conn.prepare("SELECT state, reason FROM syntax_files WHERE file_path = ?");
  stmt.bind_text(1, path);
  // An unrecorded path reports the state "unknown" with no reason.
  if (!stmt.step()) return {"unknown", std::nullopt};
  return {stmt.column_text(0), detail::optional_text(stmt, 1)};
}

std::optional<FileProviderCoverage> file_provider_coverage(sqlite::Database& conn,
                                                           std::string_view path) {
  sqlite::Statement stmt = conn.prepare(
      "SELECT state, reason, scip_outline, scip_definition FROM syntax_files WHERE file_path = ?");
  stmt.bind_text(1, path);
  if (!stmt.step()) return std::nullopt;
  // Each coverage bit is true for any nonzero stored value.
  return FileProviderCoverage{stmt.column_text(0), detail::optional_text(stmt, 1),
                              stmt.column_int64(2) != 0, stmt.column_int64(3) != 0};
}

std::optional<std::string> recorded_file_hash(sqlite::Database& conn, std::string_view path) {
  sqlite::Statement stmt = conn.prepare("SELECT file_hash FROM syntax_files WHERE file_path = ?");
  stmt.bind_text(1, path);
  if (!stmt.step()) return std::nullopt;
  // A recorded path with a NULL hash also gives nullopt.
  return detail::optional_text(stmt, 0);
}

bool records_source_below(sqlite::Database& conn, const std::string& folder,
                          const std::vector<std::string>& except) {
  // The paths below a folder "a/" sort from "a/" up to "a0", '0' following '/'.
  auto past = [](std::string prefix) {
    // The trailing "/" is replaced by '0', so "src/" gives "src0". The prefix must be non-empty,
    // which is why an empty folder is guarded below and each except entry must end with "/".
    prefix.back() = static_cast<char>('/' + 1);
    return prefix;
  };
  std::string sql =
      "SELECT 1 FROM syntax_files WHERE language IS NOT NULL AND file_path >= ? "
      "AND (? = '' OR file_path < ?)";
  for (std::size_t i = 0; i < except.size(); ++i) {
    sql += " AND NOT (file_path >= ? AND file_path < ?)";
  }
  sqlite::Statement stmt = conn.prepare(sql + " LIMIT 1");
  int at = 1;
  const std::string end = folder.empty() ? std::string() : past(folder);
  // The folder is bound first, then the end value twice, once for each of its two uses in the SQL.
  for (const std::string& value : {folder, end, end}) stmt.bind_text(at++, value);
  for (const std::string& folder_below : except) {
    stmt.bind_text(at++, folder_below);
    stmt.bind_text(at++, past(folder_below));
  }
  // A single row is enough, because of LIMIT 1.
  return stmt.step();
}

std::optional<std::string> partial_python_scip_coverage(sqlite::Database& conn) {
  if (!has_syntax_tables(conn) || !has_scip_tables(conn)) return std::nullopt;
  // COUNT(*) counts the captured in-scope Python files, and COUNT(d.id) counts only those with a
  // matching document, since an unmatched left join leaves d.id NULL.
  sqlite::Statement stmt = conn.prepare(
      "SELECT COUNT(*), COUNT(d.id) FROM syntax_files f "
      "LEFT JOIN documents d ON d.relative_path = f.file_path "
      "WHERE f.in_scope = 1 AND f.language = 'python' AND f.file_hash IS NOT NULL");
  stmt.step();
  const std::int64_t total = stmt.column_int64(0);
  const std::int64_t covered = stmt.column_int64(1);
  // For example, 3 covered of 10 gives "SCIP covers 3 of 10 Python files", while 0 of 10, 10 of 10
  // and 0 of 0 all give nullopt.
  if (covered == 0 || covered == total) return std::nullopt;
  return "SCIP covers " + std::to_string(covered) + " of " + std::to_string(total) +
         " Python files";
}

}  // namespace dravik::declbase
