// One vector table on disk: a directory written once and never modified but
// for the record of its check.
//
//   rows.db                    SQLite: `vector_table` (one row: generation,
//                              dim, row_count, the rows' Euclidean norms as
//                              float32, the matrix checksum, see
//                              matrix_check.h, and the commit the table was
//                              built at, "" when unknown) and `rows`
//                              (position from 0 and the fourteen columns other
//                              than the vector; indexed by file_path in tables
//                              written since searches read chunks by file)
//   vectors-<generation>.f32   row_count × dim float32, row-major; matrix row i
//                              is the vector of position i
//   summary.json               the table in brief, for status readers
//                              (table_summary.h); tables written before it
//                              was kept lack it
//   checked-<generation>       the record of a sound check of the matrix,
//                              added by its first reader (matrix_check.h)
//
// Naming the matrix by the generation that rows.db records ties the two files
// together: a reader that opened rows.db of one table and then finds the
// directory replaced never pairs it with the other table's matrix. Tables
// written before the checksum was recorded lack that column and are read
// without it.
//
// Every sign of damage found while reading a table (a missing, empty or
// unreadable rows.db, a matrix of the wrong size or failing its check) is a
// DamagedTableError naming the table directory.
//
// A TableReader belongs to one thread; several readers, in this process or
// others, may read one table while a writer replaces it (see table_swap.h).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dravik/base/sqlite.h"
#include "dravik/semantic/records.h"
#include "dravik/semantic/runtime/kept_tables.h"
#include "dravik/semantic/runtime/word_index.h"

namespace dravik::semantic {

// Writes `rows` as a new table into `dir`, built at `commit` ("" when
// unknown), with everything flushed to disk, and its summary
// (table_summary.h): the row count, `truncated`, the first row's model,
// for a partial table the `expected_chunks` of the whole one, and the model
// cache this process reads.
// REQUIRES: `dir` does not exist. Throws ValueError for no rows, an empty
// vector, vectors of different lengths or precisions (nothing is written
// then).
void write_table_files(const std::filesystem::path& dir, const std::vector<VectorRow>& rows,
                       const std::string& commit = "",
                       std::optional<std::int64_t> truncated = std::nullopt,
                       std::optional<std::int64_t> expected_chunks = std::nullopt);

// How many tables' code words a process keeps (TableReader::code_words).
inline constexpr std::size_t CODE_WORD_TABLES = 4;

// A row found by a search, with its cosine distance (1 − similarity).
struct ScoredRow {
  VectorRow row;
  float distance = 0;
};

class TableReader {
 public:
  // The table in `dir`; nullopt when `dir` does not exist. A table's matrix
  // is checked once (matrix_check.h), then mapped and kept for the opens
  // after (kept_tables.h): a later open of the unchanged table costs
  // rows.db's connection only. Throws DamagedTableError when the table is
  // damaged (or kept changing while it was being opened).
  static std::optional<TableReader> open(const std::filesystem::path& dir);

  std::size_t row_count() const { return table_->matrix.rows(); }
  std::size_t dim() const { return table_->matrix.dim(); }
  // The commit the table was built at; nullopt when its writer did not know
  // or did not record one.
  const std::optional<std::string>& commit() const { return table_->commit; }

  // The identity stored in the first row; nullopt when there are no rows.
  // Rows without query_prefix, doc_prefix or content_format read as empty
  // prefixes and format 0, and a table that did not record its precision
  // as precision ""; a row without model_name or model_revision is a
  // DamagedTableError.
  std::optional<TableIdentity> first_identity();
  // Every row, in table order, vectors included.
  std::vector<VectorRow> all_rows();
  // At most `limit` rows nearest to `query` by cosine distance, nearest
  // first. Throws ValueError when the query's length is not dim().
  std::vector<ScoredRow> nearest(std::span<const float> query, std::size_t limit);
  // The rows whose file_path is one of `paths`, in table order.
  std::vector<VectorRow> rows_of_files(const std::vector<std::string>& paths);
  // The words of the rows outside test paths (symbols::is_test_path), in
  // table order. Read once per table generation in this process: the
  // indexes of the CODE_WORD_TABLES tables read last are kept (thread-safe).
  std::shared_ptr<const WordIndex> code_words();

 private:
  TableReader(std::filesystem::path dir, sqlite::Database db,
              std::shared_ptr<const MappedTable> table)
      : dir_(std::move(dir)), db_(std::move(db)), table_(std::move(table)) {}

  VectorRow row_at(sqlite::Statement& stmt) const;

  std::filesystem::path dir_;
  sqlite::Database db_;
  std::shared_ptr<const MappedTable> table_;
};

}  // namespace dravik::semantic
