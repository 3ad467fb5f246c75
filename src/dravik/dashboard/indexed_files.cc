#include "dravik/dashboard/indexed_files.h"

#include <filesystem>

#include "dravik/base/sqlite.h"
#include "dravik/config/config.h"
#include "dravik/declbase/tables.h"
#include "dravik/server/tool_server.h"

namespace dravik::dashboard {
namespace {

namespace fs = std::filesystem;

// The vector table's row file and its table of rows, as the semantic
// runtime writes them (semantic/runtime/table_files.h). A table is written
// once and never modified, so it is opened as immutable.
constexpr const char* kVectorRowsFile = "rows.db";

bool tracked_in_snapshot(server::ToolServer& tools, const std::string& slug,
                         const std::string& path) {
  auto conn = tools.scip_conn_or_none(slug);
  if (!conn) return false;
  return conn->use([&](sqlite::Database& db) {
    return declbase::has_syntax_tables(db) && declbase::file_coverage(db, path).state != "unknown";
  });
}

bool has_vector_rows(const std::string& slug, const std::string& path) {
  const fs::path rows_file = config::lancedb_table(slug) / kVectorRowsFile;
  std::error_code error;
  if (!fs::is_regular_file(rows_file, error)) return false;
  sqlite::Database db = sqlite::Database::open_readonly(rows_file, /*immutable=*/true);
  if (!sqlite::has_table(db, "rows")) return false;
  sqlite::Statement stmt = db.prepare("SELECT 1 FROM rows WHERE file_path = ? LIMIT 1");
  stmt.bind_text(1, path);
  return stmt.step();
}

}  // namespace

bool index_holds_file(server::ToolServer& tools, const std::string& slug, const std::string& path) {
  return tracked_in_snapshot(tools, slug, path) || has_vector_rows(slug, path);
}

}  // namespace dravik::dashboard
