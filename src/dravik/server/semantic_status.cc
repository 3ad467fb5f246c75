#include "dravik/server/semantic_status.h"

#include "dravik/base/sqlite.h"
#include "dravik/config/config.h"
#include "dravik/semantic/layer.h"
#include "dravik/semantic/table_summary.h"

namespace dravik::server {
namespace {

namespace fs = std::filesystem;

// The vector table's rows file and its one-row table of facts, as the
// semantic runtime writes them (semantic/runtime/table_files.h); a table is
// written once, so the file is opened as immutable.
constexpr const char* kVectorRowsFile = "rows.db";

std::int64_t vector_rows(const fs::path& table) {
  const fs::path rows_file = table / kVectorRowsFile;
  std::error_code error;
  if (!fs::is_regular_file(rows_file, error)) return 0;
  try {
    sqlite::Database db = sqlite::Database::open_readonly(rows_file, /*immutable=*/true);
    if (!sqlite::has_table(db, "vector_table")) return 0;
    sqlite::Statement row = db.prepare("SELECT row_count FROM vector_table");
    return row.step() ? row.column_int64(0) : 0;
  } catch (const std::exception&) {
    // A table being replaced or damaged answers nothing now.
    return 0;
  }
}

}  // namespace

Json semantic_status(std::string_view slug, const fs::path& data_root) {
  const std::int64_t rows = vector_rows(config::lancedb_table(slug, data_root));
  const bool installed = !semantic::runtime_missing();
  Json status = {{"available", rows > 0 && installed}, {"rows", rows}};
  if (const auto summary =
          semantic::read_table_summary(config::lancedb_dir(data_root), std::string(slug))) {
    status["truncated"] = summary->truncated ? Json(*summary->truncated) : Json(nullptr);
    status["model"] = summary->model;
  }
  if (rows == 0) {
    status["note"] = "no semantic index — indexRepo with semantic true builds one";
  } else if (!installed) {
    status["note"] = "the semantic component is not installed";
  }
  return status;
}

}  // namespace dravik::server
