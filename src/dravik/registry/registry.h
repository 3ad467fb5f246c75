// The registry of indexed repositories: one row per slug in the SQLite file
// "registry.db" under the data root.
//
// Each caller opens its own Registry and closes it when done; a handle is
// used by one thread at a time. Several processes may write the same file
// at once: every write is one short transaction, and a statement waits up to
// ten seconds for another writer before failing with DatabaseError
// ("database is locked"). Times are stored as ISO 8601 text with their UTC
// offset. Every method except close() throws DatabaseError once closed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dravik/base/sqlite.h"
#include "dravik/registry/registered_repo.h"

namespace dravik::registry {

// The named part of an upsert.
struct UpsertOptions {
  std::optional<std::string> scheme_override{};
  std::vector<std::string> semantic_include{};
  std::optional<std::string> language_override{};
  bool scip_enabled = true;
  bool semantic_enabled = true;
  // One line explaining a degraded status; nullopt for a clean one.
  std::optional<std::string> status_reason{};
  // nullopt keeps the stored SCIP stage fields.
  std::optional<ScipStageFields> scip_stage{};
};

class Registry {
 public:
  // Opens the registry file at `path`, creating it (and its directory) and
  // its table when missing. A file that is no database, or a damaged one,
  // throws DatabaseError "the registry <path> is damaged (<why>) — move it
  // aside (mv …) and index the repositories again; …".
  explicit Registry(const std::filesystem::path& path);
  // Opens an existing registry file read-only (sqlite::open_shared_readonly:
  // a transaction that a killed writer left unfinished is rolled back
  // first): nothing is created, and every write method fails with
  // DatabaseError.
  static Registry open_readonly(const std::filesystem::path& path);
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  std::optional<RegisteredRepo> get(std::string_view slug);
  // All rows, ordered by slug.
  std::vector<RegisteredRepo> list();

  // Writes the row of `slug` with the given values and the current time as
  // last_indexed. Clears the origin; the status reason becomes
  // options.status_reason; status_stderr becomes the SCIP failure output
  // when `status` is DEGRADED_STATUS and is cleared otherwise. Keeps the
  // semantic marks and the tracked-file count of an existing row.
  void upsert(std::string_view slug, std::string_view path, std::string_view language,
              const std::optional<std::string>& commit_sha, RunStatus status,
              const UpsertOptions& options = {});

  // The marks below change nothing when the slug has no row.
  void mark_tracked_files(std::string_view slug, std::int64_t count);
  // Sets semantic_indexed_at to now.
  void mark_semantic_indexed(std::string_view slug);
  // Records the SCIP stage that followed the publication of `commit_sha`:
  // its fields, the run status and reason they lead to. Changes nothing when
  // the row names another commit (a later run has recorded its own).
  void record_scip_follow(std::string_view slug, std::string_view commit_sha,
                          const ScipStageFields& stage, RunStatus status,
                          const std::optional<std::string>& status_reason);
  void set_semantic_declined(std::string_view slug, bool declined);

  // Marks the row RunStatus::failed with `origin`, the one-line `reason` and the full
  // `text` (shown as status_stderr), creating the row when there is none.
  void record_failure(std::string_view slug, std::string_view path, std::string_view language,
                      std::string_view origin, std::string_view reason, std::string_view text);

  // Puts back what `previous` (the row as it was before a run announced
  // itself) says about the last finished run: status, commit, language, time,
  // status reason, origin and output. The choices and marks stay as they are.
  void restore_status(const RegisteredRepo& previous);

  // Marks the row of `slug` RunStatus::interrupted, keeping its commit, when
  // it still says RunStatus::indexing; true when it did (the row then reads
  // as marked_interrupted() of what it was). Callers make sure no run of the
  // slug is alive (they hold its build lock).
  bool mark_interrupted(std::string_view slug);

  // True when a row was deleted.
  bool forget(std::string_view slug);

  // Closing twice is harmless.
  void close();

 private:
  Registry(sqlite::Database db, const char* select_columns)
      : db_(std::move(db)), select_columns_(select_columns) {}

  sqlite::Database db_;
  const char* select_columns_;  // the SELECT of a whole row, for this file's columns
};

}  // namespace dravik::registry
