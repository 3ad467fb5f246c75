/*
 * Keeps one row per repository slug in a shared SQLite file. Opening for writing creates the table
 * and, inside an immediate transaction, adds the later semantic_enabled column. Reads use one of
 * two SELECT lists, so a read-only handle on an older file still yields semantic_enabled as 1.
 * Writes that touch several columns run in immediate transactions: ensure_row inserts a
 * placeholder row and run_update then overwrites it, so creation and update commit together.
 * run_update binds its values first and the slug last, matching the trailing `WHERE slug = ?` of
 * every statement it runs.
 */
#include "dravik/registry/registry.h"

#include <sqlite3.h>

#include "dravik/base/error.h"
#include "dravik/base/json.h"

namespace dravik::registry {
namespace {

// Waits up to ten seconds on a locked database before failing, because other connections may hold
// the shared file.
constexpr int kBusyTimeoutMs = 10'000;

// CREATE TABLE IF NOT EXISTS leaves an existing table unchanged, so an older file lacks
// semantic_enabled until kAddSemanticEnabled runs.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS repos (
    slug TEXT PRIMARY KEY,
    path TEXT NOT NULL,
    language TEXT NOT NULL,
    status TEXT NOT NULL,
    commit_sha TEXT,
    last_indexed TEXT NOT NULL,
    scip_enabled INTEGER NOT NULL DEFAULT 1,
    scip_state TEXT,
    scip_failure_reason TEXT,
    scip_failure_stderr TEXT,
    scip_failed_at_sha TEXT,
    semantic_indexed_at TEXT,
    semantic_declined INTEGER NOT NULL DEFAULT 0,
    semantic_include TEXT NOT NULL DEFAULT '[]',
    scheme_override TEXT,
    language_override TEXT,
    status_origin TEXT,
    status_reason TEXT,
    status_stderr TEXT,
    tracked_files INTEGER,
    semantic_enabled INTEGER NOT NULL DEFAULT 1
);
)sql";

// semantic_enabled came after the first release: a registry written before
// gets it (with its default) when it is opened for writing, and reads as if
// it had it when opened read-only.
constexpr const char* kAddSemanticEnabled =
    "ALTER TABLE repos ADD COLUMN semantic_enabled INTEGER NOT NULL DEFAULT 1";

// The column positions here are the indices read_row reads. Adding a column means changing both
// SELECT lists and read_row together.
constexpr const char* kSelectColumns =
    "SELECT slug, path, language, status, commit_sha, last_indexed, scip_enabled, scip_state, "
    "scip_failure_reason, scip_failure_stderr, scip_failed_at_sha, semantic_indexed_at, "
    "semantic_declined, semantic_include, scheme_override, language_override, status_origin, "
    "status_reason, status_stderr, tracked_files, semantic_enabled FROM repos";
// The same from a registry written before semantic_enabled was added.
constexpr const char* kSelectOlderColumns =
    "SELECT slug, path, language, status, commit_sha, last_indexed, scip_enabled, scip_state, "
    "scip_failure_reason, scip_failure_stderr, scip_failed_at_sha, semantic_indexed_at, "
    "semantic_declined, semantic_include, scheme_override, language_override, status_origin, "
    "status_reason, status_stderr, tracked_files, 1 FROM repos";

bool has_semantic_enabled(sqlite::Database& db) {
  auto columns =
      db.prepare("SELECT 1 FROM pragma_table_info('repos') WHERE name = 'semantic_enabled'");
  return columns.step();
}

std::optional<std::string> optional_text(const sqlite::Statement& row, int column) {
  if (row.column_is_null(column)) return std::nullopt;
  return row.column_text(column);
}

// Throws ValueError, naming the slug and the column, when clock::parse_iso rejects the stored
// text. One bad row therefore fails the whole read.
Timestamp parse_time(const std::string& slug, std::string_view column, const std::string& text) {
  auto time = clock::parse_iso(text);
  if (!time) {
    throw ValueError("registry row " + slug + ": " + std::string(column) +
                     " is not a time: " + text);
  }
  return *time;
}

// semantic_include is stored as a JSON array of strings; for example, ["src/","lib/"] gives {src/,
// lib/}. A value that is not an array, or any entry that is not a string, throws ValueError.
std::vector<std::string> parse_prefixes(const std::string& slug, const std::string& text) {
  Json value = json::parse(text);
  std::vector<std::string> prefixes;
  if (!value.is_array())
    throw ValueError("registry row " + slug + ": semantic_include is not a list");
  for (const Json& item : value) {
    if (!item.is_string()) {
      throw ValueError("registry row " + slug + ": semantic_include holds a non-text entry");
    }
    prefixes.push_back(item.get<std::string>());
  }
  return prefixes;
}

// Reads columns by position in SELECT-list order. Column 20 is the literal 1 when the file
// predates semantic_enabled.
RegisteredRepo read_row(const sqlite::Statement& row) {
  RegisteredRepo repo;
  repo.slug = row.column_text(0);
  repo.path = row.column_text(1);
  repo.language = row.column_text(2);
  repo.status = row.column_text(3);
  repo.commit_sha = optional_text(row, 4);
  repo.last_indexed = parse_time(repo.slug, "last_indexed", row.column_text(5));
  repo.scip_enabled = row.column_int64(6) != 0;
  repo.scip_state = optional_text(row, 7);
  repo.scip_failure_reason = optional_text(row, 8);
  repo.scip_failure_stderr = optional_text(row, 9);
  repo.scip_failed_at_sha = optional_text(row, 10);
  if (auto semantic = optional_text(row, 11)) {
    repo.semantic_indexed_at = parse_time(repo.slug, "semantic_indexed_at", *semantic);
  }
  repo.semantic_declined = row.column_int64(12) != 0;
  repo.semantic_include = parse_prefixes(repo.slug, row.column_text(13));
  repo.scheme_override = optional_text(row, 14);
  repo.language_override = optional_text(row, 15);
  repo.status_origin = optional_text(row, 16);
  repo.status_reason = optional_text(row, 17);
  repo.status_stderr = optional_text(row, 18);
  // A NULL leaves tracked_files unset, which keeps "no finished run" distinct from a count of
  // zero.
  if (!row.column_is_null(19)) repo.tracked_files = row.column_int64(19);
  repo.semantic_enabled = row.column_int64(20) != 0;
  return repo;
}

std::string now_text() { return clock::isoformat(clock::now()); }

// Creates the row of `slug` when it has none, with placeholder values that
// the caller's update overwrites in the same transaction.
void ensure_row(sqlite::Database& db, std::string_view slug, std::string_view path,
                std::string_view language, std::string_view status) {
  // ON CONFLICT DO NOTHING leaves an existing row untouched, so its other columns survive until
  // the caller's UPDATE.
  auto insert = db.prepare(
      "INSERT INTO repos (slug, path, language, status, last_indexed) VALUES (?, ?, ?, ?, ?) "
      "ON CONFLICT (slug) DO NOTHING");
  insert.bind_all(slug, path, language, status, now_text());
  insert.step();
}

// Binds `values` in order and `slug` last. The `sql` must therefore end with `WHERE slug = ?` and
// list its placeholders in the same order as `values`.
void run_update(sqlite::Database& db, std::string_view sql, std::string_view slug,
                const auto&... values) {
  auto update = db.prepare(sql);
  update.bind_all(values..., slug);
  update.step();
}

// The registry database at `path`; a file that SQLite cannot read as a
// database is reported by name with the way out.
sqlite::Database open_registry(const std::filesystem::path& path) {
  try {
    // open_shared_store applies kSchema. The immediate transaction takes the write lock before the
    // column check, so two openers cannot both run the ALTER TABLE.
    sqlite::Database db = sqlite::open_shared_store(path, kSchema, kBusyTimeoutMs);
    sqlite::Transaction transaction(db, sqlite::Transaction::Mode::immediate);
    if (!has_semantic_enabled(db)) db.exec(kAddSemanticEnabled);
    transaction.commit();
    return db;
  } catch (const sqlite::DatabaseError& e) {
    // Only a file that is not a database, or is corrupt, is rethrown with advice. Other errors,
    // such as a busy timeout, propagate unchanged.
    if (e.code() != SQLITE_NOTADB && e.code() != SQLITE_CORRUPT) throw;
    const std::string aside = path.string() + ".damaged";
    // Keeps the extended code so callers can still tell the kind of failure. The message gives the
    // mv command that renames the file to <path>.damaged.
    throw sqlite::DatabaseError(e.extended_code(),
                                "the registry " + path.string() + " is damaged (" + e.what() +
                                    ") — move it aside (mv " + path.string() + " " + aside +
                                    ") and index the repositories again; their published snapshots "
                                    "are kept");
  }
}

}  // namespace

// A write handle always uses the full column list, because open_registry has already added
// semantic_enabled.
Registry::Registry(const std::filesystem::path& path)
    : db_(open_registry(path)), select_columns_(kSelectColumns) {}

Registry Registry::open_readonly(const std::filesystem::path& path) {
  sqlite::Database db = sqlite::open_shared_readonly(path, kBusyTimeoutMs);
  // A read-only handle cannot alter the table, so an older file is read with the constant 1 in
  // place of semantic_enabled.
  const char* select = has_semantic_enabled(db) ? kSelectColumns : kSelectOlderColumns;
  return Registry(std::move(db), select);
}

std::optional<RegisteredRepo> Registry::get(std::string_view slug) {
  // Appending the WHERE clause to the chosen SELECT list keeps the single column layout that
  // read_row expects.
  auto query = db_.prepare(std::string(select_columns_) + " WHERE slug = ?");
  query.bind_all(slug);
  if (!query.step()) return std::nullopt;
  return read_row(query);
}

std::vector<RegisteredRepo> Registry::list() {
  // Rows come back sorted by slug. A row that fails to parse throws, and no list is returned.
  auto query = db_.prepare(std::string(select_columns_) + " ORDER BY slug");
  std::vector<RegisteredRepo> rows;
  while (query.step()) rows.push_back(read_row(query));
  return rows;
}

void Registry::upsert(std::string_view slug, std::string_view path, std::string_view language,
                      const std::optional<std::string>& commit_sha, RunStatus status,
                      const UpsertOptions& options) {
  // Prefixes are stored as a JSON array in the order given; for example, {a/, b/} becomes
  // ["a/","b/"].
  Json prefixes = Json::array();
  for (const auto& prefix : options.semantic_include) prefixes.push_back(prefix);

  // One immediate transaction covers the insert and all updates, so readers never see the
  // placeholder row.
  sqlite::Transaction transaction(db_, sqlite::Transaction::Mode::immediate);
  ensure_row(db_, slug, path, language, text(status));
  // Clears status_origin, so origin_of derives the origin from the new status unless a later write
  // sets one.
  run_update(db_,
             "UPDATE repos SET path = ?, language = ?, commit_sha = ?, status = ?, "
             "last_indexed = ?, scheme_override = ?, semantic_include = ?, "
             "language_override = ?, scip_enabled = ?, semantic_enabled = ?, status_reason = ?, "
             "status_origin = NULL WHERE slug = ?",
             slug, path, language, commit_sha, text(status), now_text(), options.scheme_override,
             json::dump(prefixes), options.language_override, options.scip_enabled,
             options.semantic_enabled, options.status_reason);
  // Without a scip_stage, the stored SCIP columns keep their earlier values.
  if (const auto& stage = options.scip_stage) {
    run_update(db_,
               "UPDATE repos SET scip_state = ?, scip_failure_reason = ?, "
               "scip_failure_stderr = ?, scip_failed_at_sha = ? WHERE slug = ?",
               slug, text(stage->state), stage->failure_reason, stage->failure_stderr,
               stage->failed_at_sha);
  }
  // Runs after the SCIP update, so status_stderr copies the current scip_failure_stderr for a
  // degraded status. Any other status sets it to NULL, because a CASE without ELSE yields NULL.
  run_update(db_,
             "UPDATE repos SET status_stderr = "
             "CASE WHEN status = ? THEN scip_failure_stderr END WHERE slug = ?",
             slug, DEGRADED_STATUS);
  transaction.commit();
}

void Registry::mark_tracked_files(std::string_view slug, std::int64_t count) {
  run_update(db_, "UPDATE repos SET tracked_files = ? WHERE slug = ?", slug, count);
}

// Updates only while the row's commit_sha still equals `commit_sha`. If a run for a newer commit
// has replaced the row, a SCIP result for an older commit changes nothing, and no row is ever
// created here.
void Registry::record_scip_follow(std::string_view slug, std::string_view commit_sha,
                                  const ScipStageFields& stage, RunStatus status,
                                  const std::optional<std::string>& status_reason) {
  sqlite::Transaction transaction(db_, sqlite::Transaction::Mode::immediate);
  // `CASE WHEN ? = ?` compares the bound status with degraded. For example, a degraded status sets
  // status_stderr to the failure output, while any other status clears it.
  auto update = db_.prepare(
      "UPDATE repos SET status = ?, status_reason = ?, scip_state = ?, scip_failure_reason = ?, "
      "scip_failure_stderr = ?, scip_failed_at_sha = ?, "
      "status_stderr = CASE WHEN ? = ? THEN ? END WHERE slug = ? AND commit_sha = ?");
  update.bind_all(text(status), status_reason, text(stage.state), stage.failure_reason,
                  stage.failure_stderr, stage.failed_at_sha, text(status), DEGRADED_STATUS,
                  stage.failure_stderr, slug, commit_sha);
  update.step();
  transaction.commit();
}

void Registry::mark_semantic_indexed(std::string_view slug) {
  run_update(db_, "UPDATE repos SET semantic_indexed_at = ? WHERE slug = ?", slug, now_text());
}

void Registry::set_semantic_declined(std::string_view slug, bool declined) {
  run_update(db_, "UPDATE repos SET semantic_declined = ? WHERE slug = ?", slug, declined);
}

// Creates the row as failed when it is absent, then sets status, origin, reason and output. The
// commit, the SCIP columns and the options keep their earlier values.
void Registry::record_failure(std::string_view slug, std::string_view path,
                              std::string_view language, std::string_view origin,
                              std::string_view reason, std::string_view text) {
  sqlite::Transaction transaction(db_, sqlite::Transaction::Mode::immediate);
  // The name is qualified with registry:: because the parameter named `text` hides the function.
  const std::string_view failed = registry::text(RunStatus::failed);
  ensure_row(db_, slug, path, language, failed);
  run_update(db_,
             "UPDATE repos SET path = ?, language = ?, status = ?, last_indexed = ?, "
             "status_origin = ?, status_reason = ?, status_stderr = ? WHERE slug = ?",
             slug, path, language, failed, now_text(), origin, reason, text);
  transaction.commit();
}

// Writes back the saved status fields of `previous`, including its last_indexed time. The path and
// the SCIP columns keep their current values.
void Registry::restore_status(const RegisteredRepo& previous) {
  sqlite::Transaction transaction(db_, sqlite::Transaction::Mode::immediate);
  run_update(db_,
             "UPDATE repos SET language = ?, status = ?, commit_sha = ?, last_indexed = ?, "
             "status_origin = ?, status_reason = ?, status_stderr = ? WHERE slug = ?",
             previous.slug, previous.language, previous.status, previous.commit_sha,
             clock::isoformat(previous.last_indexed), previous.status_origin,
             previous.status_reason, previous.status_stderr);
  transaction.commit();
}

// Only a row still in the indexing status changes. Any other status, or a missing slug, returns
// false.
bool Registry::mark_interrupted(std::string_view slug) {
  auto update = db_.prepare(
      "UPDATE repos SET status = ?, status_origin = NULL, status_reason = ?, status_stderr = NULL "
      "WHERE slug = ? AND status = ?");
  update.bind_all(text(RunStatus::interrupted), INTERRUPTED_REASON, slug,
                  text(RunStatus::indexing));
  update.step();
  // changes() counts the rows touched by the last statement, so it reports whether this UPDATE
  // matched a row.
  return db_.changes() > 0;
}

bool Registry::forget(std::string_view slug) {
  auto remove = db_.prepare("DELETE FROM repos WHERE slug = ?");
  remove.bind_all(slug);
  remove.step();
  return db_.changes() > 0;
}

void Registry::close() { db_.close(); }

}  // namespace dravik::registry
