// SemanticStore: the per-repository vector tables of one data root.
//
// Every table lives wholly in "<db_dir>/<slug>.lance/" (see table_files.h for
// what is inside); the forget command deletes that directory and the
// dashboard sizes it without the store. A table is only ever written whole:
// overwrite() builds a new directory and swaps it in (table_swap.h), so a
// search in another process sees the old rows or the new ones, never a mix.
// Searches are exact: the query is compared with every row.
//
// Slugs become path components, so every operation first checks the slug
// against the configuration's slug rule and refuses anything else with a
// ValueError, before it touches the disk.
//
// The reads (table_identity, rows_by_path, search) throw DamagedTableError
// for a table whose files cannot be trusted (damaged_table.h); overwrite()
// and drop() replace or remove any table, damaged or not.
//
// A store is used by one thread at a time. Tables are opened by every call
// (or once by open() for several reads); what an open maps is kept for the
// process (kept_tables.h), so opening an unchanged table again is cheap.
// Writers of one table must be kept apart by the caller.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dravik/semantic/records.h"
#include "dravik/semantic/runtime/table_files.h"

namespace dravik::semantic {

// Rows grouped by file_path: paths in order of their first row, each list in
// table order.
using RowsByPath = std::vector<std::pair<std::string, std::vector<VectorRow>>>;

// `rows` (in table order) grouped by path.
RowsByPath group_by_path(std::vector<VectorRow> rows);

class SemanticStore {
 public:
  // Keeps the directory; touches nothing on disk.
  explicit SemanticStore(std::filesystem::path db_dir) : db_dir_(std::move(db_dir)) {}
  SemanticStore(const SemanticStore&) = delete;
  SemanticStore& operator=(const SemanticStore&) = delete;

  const std::filesystem::path& db_dir() const { return db_dir_; }

  // The identity in the table's first row; nullopt when there is no table or
  // it has no rows.
  std::optional<TableIdentity> table_identity(const std::string& slug);
  // The commit the table was built at; nullopt when there is no table or it
  // records none.
  std::optional<std::string> table_commit(const std::string& slug);
  // Every row, vectors included, grouped by path; empty when there is no table.
  RowsByPath rows_by_path(const std::string& slug);
  // Afterwards the table holds exactly `rows`, in order, built at `commit`
  // ("" when unknown), and its summary says how many rows are `truncated`
  // and, for a partial table, how many the whole one will hold
  // (`expected_chunks`); no rows drops it. Throws ValueError (writing
  // nothing) when the vectors are empty or differ in length.
  void overwrite(const std::string& slug, const std::vector<VectorRow>& rows,
                 const std::string& commit = "",
                 std::optional<std::int64_t> truncated = std::nullopt,
                 std::optional<std::int64_t> expected_chunks = std::nullopt);
  // overwrite() in two steps: stage() writes the new table beside the live
  // one, which stays as it was, and returns where (an empty path for no
  // rows); install() then makes it the live table (or drops the table for an
  // empty path). A staged table that is never installed is swept by the
  // next writer of the slug.
  std::filesystem::path stage(const std::string& slug, const std::vector<VectorRow>& rows,
                              const std::string& commit,
                              std::optional<std::int64_t> truncated = std::nullopt,
                              std::optional<std::int64_t> expected_chunks = std::nullopt);
  void install(const std::string& slug, const std::filesystem::path& staged);
  // At most `limit` rows nearest to `vector` by cosine distance, nearest
  // first (equal distances in table order); empty when there is no table.
  // Throws ValueError when `vector` has another length than the table's.
  std::vector<ScoredRow> search(const std::string& slug, std::span<const float> vector,
                                std::size_t limit);
  // The rows (vectors included) of the files `paths`, grouped by path as in
  // rows_by_path(); empty when there is no table.
  RowsByPath rows_of_files(const std::string& slug, const std::vector<std::string>& paths);
  // The words of the rows outside test paths (TableReader::code_words);
  // null when there is no table.
  std::shared_ptr<const WordIndex> code_words(const std::string& slug);
  // Removes the table; nothing happens when there is none.
  void drop(const std::string& slug);
  // The table of `slug`, for a caller that reads it several times (one
  // question of a search); nullopt when there is none.
  std::optional<TableReader> open(const std::string& slug);

 private:
  // Creates the store directory (with its parents) on the first call.
  void connect();
  std::filesystem::path table_dir(const std::string& slug) const;

  std::filesystem::path db_dir_;
  bool connected_ = false;
};

// Throws ValueError unless `slug` is one the configuration's slug rule
// produces (letters, digits, ".", "_", "-"; no leading "." or "-").
void check_table_slug(const std::string& slug);

}  // namespace dravik::semantic
