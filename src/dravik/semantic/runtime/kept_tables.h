// The mapped tables a process keeps between reads: a table's matrix stays
// mapped, with the facts read beside it from rows.db, for every later open
// of the same table, so that a search pays neither the mapping nor its page
// faults again, nor the read of the row norms.
//
// An entry is found by the table directory and the stamp of its files
// (their identity, size, times and rows.db's change counter), so a table
// replaced, removed or edited in place is opened afresh; only tables that
// passed their check are kept. At most KEPT_TABLES tables are kept, the
// least recently used let go. A table this process replaces or drops is let
// go at once; one another process replaced or removed, at the next open of
// its directory. Its files' space goes once no reader holds them.
//
// Thread-safe; a MappedTable is immutable and may be read from any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dravik/semantic/runtime/mapped_matrix.h"

namespace dravik::semantic {

inline constexpr std::size_t KEPT_TABLES = 8;

// What a reader of one table generation needs beside rows.db.
struct MappedTable {
  std::string generation;
  std::string stamp;  // of rows.db and the matrix file when they were mapped
  MappedMatrix matrix;
  std::vector<float> norms;  // per row, checked against the matrix
  std::optional<std::string> commit;
  std::string precision;  // of every row
};

// The table kept for `dir`, made the most recently used; null when there is
// none. The caller compares its stamp with the files' own.
std::shared_ptr<const MappedTable> kept_table(const std::filesystem::path& dir);
// Keeps `table` for `dir`, in place of any table kept for it before.
void keep_table(const std::filesystem::path& dir, std::shared_ptr<const MappedTable> table);
// Lets go of the table kept for `dir`, if any.
void forget_table(const std::filesystem::path& dir);

}  // namespace dravik::semantic
