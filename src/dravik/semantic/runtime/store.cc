/*
 * Maps slugs to table directories under db_dir_ and routes each operation through them. Reads open
 * a TableReader and group its rows. Writes stage a complete table beside the live one and swap it
 * in. Every operation validates the slug first, then connects, which creates the store directory
 * once.
 */
#include "dravik/semantic/runtime/store.h"

#include <unordered_map>

#include "dravik/base/error.h"
#include "dravik/base/text.h"
#include "dravik/config/config.h"
#include "dravik/semantic/runtime/kept_tables.h"
#include "dravik/semantic/runtime/table_swap.h"

namespace dravik::semantic {

namespace fs = std::filesystem;

// A slug is valid only when repo_slug() returns it unchanged; a ValueError from repo_slug() also
// counts as invalid, so both cases end in the same message.
void check_table_slug(const std::string& slug) {
  bool valid = false;
  try {
    valid = config::repo_slug(slug) == slug;
  } catch (const ValueError&) {
  }
  if (!valid) {
    throw ValueError("invalid vector table name " + text::quoted(slug) +
                     " — a slug is made of lower-case letters, digits, '.', '_' and '-' and "
                     "starts with neither '.' nor '-'");
  }
}

void SemanticStore::connect() {
  // Creates the directory only on the first call of this store.
  if (connected_) return;
  fs::create_directories(db_dir_);
  connected_ = true;
}

fs::path SemanticStore::table_dir(const std::string& slug) const {
  return db_dir_ / (slug + ".lance");
}

// Every read goes through here, so it checks the slug and may create the store directory, but
// never the table.
std::optional<TableReader> SemanticStore::open(const std::string& slug) {
  check_table_slug(slug);
  connect();
  return TableReader::open(table_dir(slug));
}

std::optional<TableIdentity> SemanticStore::table_identity(const std::string& slug) {
  auto table = open(slug);
  if (!table) return std::nullopt;
  return table->first_identity();
}

std::optional<std::string> SemanticStore::table_commit(const std::string& slug) {
  auto table = open(slug);
  if (!table) return std::nullopt;
  return table->commit();
}

// index maps each path to its slot in grouped, so a repeated path joins its first group: rows for
// a, b, a give [(a, [row 1, row 3]), (b, [row 2])].
RowsByPath group_by_path(std::vector<VectorRow> rows) {
  RowsByPath grouped;
  std::unordered_map<std::string, std::size_t> index;
  for (VectorRow& row : rows) {
    auto [it, fresh] = index.try_emplace(row.file_path, grouped.size());
    if (fresh) grouped.emplace_back(row.file_path, std::vector<VectorRow>{});
    grouped[it->second].second.push_back(std::move(row));
  }
  return grouped;
}

RowsByPath SemanticStore::rows_by_path(const std::string& slug) {
  auto table = open(slug);
  if (!table) return {};
  return group_by_path(table->all_rows());
}

RowsByPath SemanticStore::rows_of_files(const std::string& slug,
                                        const std::vector<std::string>& paths) {
  auto table = open(slug);
  if (!table) return {};
  return group_by_path(table->rows_of_files(paths));
}

std::shared_ptr<const WordIndex> SemanticStore::code_words(const std::string& slug) {
  auto table = open(slug);
  if (!table) return nullptr;
  return table->code_words();
}

void SemanticStore::overwrite(const std::string& slug, const std::vector<VectorRow>& rows,
                              const std::string& commit, std::optional<std::int64_t> truncated,
                              std::optional<std::int64_t> expected_chunks) {
  // stage() finishes before install() starts, so a write error leaves the live table untouched.
  install(slug, stage(slug, rows, commit, truncated, expected_chunks));
}

fs::path SemanticStore::stage(const std::string& slug, const std::vector<VectorRow>& rows,
                              const std::string& commit, std::optional<std::int64_t> truncated,
                              std::optional<std::int64_t> expected_chunks) {
  check_table_slug(slug);
  connect();
  const fs::path target = table_dir(slug);
  // Leftovers of earlier writers of this slug are swept first, even when there are no rows.
  sweep_leftovers(target);
  // The empty path tells install() to drop the table.
  if (rows.empty()) return {};
  const fs::path staged = staging_path(target);
  try {
    write_table_files(staged, rows, commit, truncated, expected_chunks);
  } catch (...) {
    std::error_code ec;
    fs::remove_all(staged, ec);
    throw;
  }
  return staged;
}

void SemanticStore::install(const std::string& slug, const fs::path& staged) {
  check_table_slug(slug);
  connect();
  const fs::path target = table_dir(slug);
  // The table this process kept mapped is replaced: its files' space goes
  // once no reader holds them.
  forget_table(target);
  if (staged.empty()) {
    remove_table_dir(target);
    return;
  }
  try {
    // On failure the staged directory is removed and the error rethrown.
    swap_into_place(staged, target);
  } catch (...) {
    std::error_code ec;
    fs::remove_all(staged, ec);
    throw;
  }
}

std::vector<ScoredRow> SemanticStore::search(const std::string& slug, std::span<const float> vector,
                                             std::size_t limit) {
  auto table = open(slug);
  if (!table) return {};
  return table->nearest(vector, limit);
}

void SemanticStore::drop(const std::string& slug) {
  check_table_slug(slug);
  connect();
  const fs::path target = table_dir(slug);
  // Order: staging leftovers, then this process's kept mapping, then the directory itself.
  sweep_leftovers(target);
  forget_table(target);
  remove_table_dir(target);
}

}  // namespace dravik::semantic
