#include "dravik/symbols/database_path.h"

namespace dravik::symbols {

std::string main_database_path(sqlite::Database& conn) {
  sqlite::Statement list = conn.prepare("PRAGMA database_list");
  if (!list.step()) return "";
  return list.column_text(2);
}

}  // namespace dravik::symbols
