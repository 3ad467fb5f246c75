// Reading nullable columns of the current row of a statement.
#pragma once

#include <optional>
#include <string>

#include "dravik/base/sqlite.h"

namespace dravik::declbase::detail {

// The column as text, or nullopt when it is NULL.
inline std::optional<std::string> optional_text(const sqlite::Statement& stmt, int column) {
  if (stmt.column_is_null(column)) return std::nullopt;
  return stmt.column_text(column);
}

}  // namespace dravik::declbase::detail
