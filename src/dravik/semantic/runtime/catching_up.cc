/*
 * Reads a snapshot's file hashes from syntax_files and keeps the four most recently read results,
 * keyed by database file, so repeated searches against one snapshot skip the query. holds then
 * tests a vector row's path and hash against that map. The message builders compose the notes an
 * answer carries for a table behind its snapshot, a partial table, or no table yet.
 */
#include "dravik/semantic/runtime/catching_up.h"

#include <list>
#include <mutex>
#include <utility>

namespace dravik::semantic {

namespace {

// The snapshots read last, by database file, newest first.
constexpr std::size_t KEPT_SNAPSHOTS = 4;
std::mutex kept_mutex;
std::list<std::pair<std::string, std::shared_ptr<const UnchangedFiles>>> kept;

}  // namespace

std::shared_ptr<const UnchangedFiles> UnchangedFiles::of(sqlite::Database* snapshot) {
  auto files = std::make_shared<UnchangedFiles>();
  // With no snapshot the map is empty, so holds is false for every row.
  if (snapshot == nullptr) return files;
  const std::string file = snapshot->file();
  // A database with an empty file name bypasses the cache both ways and is read on every call.
  if (!file.empty()) {
    std::lock_guard lock(kept_mutex);
    // A hit is not moved to the front, so eviction follows the order of reading, not of use.
    for (const auto& [path, known] : kept) {
      if (path == file) return known;
    }
  }
  // The query runs without kept_mutex held, so a slow read does not block lookups of other
  // snapshots.
  try {
    sqlite::Statement rows = snapshot->prepare(
        "SELECT file_path, file_hash FROM syntax_files WHERE file_hash IS NOT NULL");
    while (rows.step()) files->hash_by_path_.emplace(rows.column_text(0), rows.column_text(1));
  } catch (const std::exception&) {
    // Any failure yields a fresh empty set rather than the half-filled map, and is not cached, so
    // the next call reads again.
    return std::make_shared<UnchangedFiles>();
  }
  if (!file.empty()) {
    std::lock_guard lock(kept_mutex);
    kept.emplace_front(file, files);
    // The fifth snapshot read evicts the one read earliest.
    if (kept.size() > KEPT_SNAPSHOTS) kept.pop_back();
  }
  return files;
}

bool UnchangedFiles::holds(const VectorRow& row) const {
  const auto found = hash_by_path_.find(row.file_path);
  // A path present with a different hash, such as a file edited since the table's commit, gives
  // false.
  return found != hash_by_path_.end() && found->second == row.file_hash;
}

std::string catching_up_message(std::string_view slug, std::string_view held, std::string_view live,
                                bool embedding) {
  const std::string start = std::string(slug) + ": the vector table holds commit " +
                            std::string(held) + " while the live snapshot is at " +
                            std::string(live) + " — the semantic side is ";
  const char* left_out = "rows of files changed since are left out of this answer";
  if (embedding) return start + "catching up: " + left_out;
  return start + "behind and no embedding is running: " + left_out +
         "; indexRepo with semantic true brings it up to date";
}

std::string partial_table_message(std::string_view slug, std::int64_t embedded, std::int64_t total,
                                  bool embedding) {
  return std::string(slug) + ": the semantic index is still being built — its table holds " +
         std::to_string(embedded) + " of " + std::to_string(total) +
         " chunks so far (the project's code first, then tests and documentation), and this "
         "answer comes from those; " +
         (embedding ? "the rest follows as the embedding goes on"
                    : "the embedding stopped before it was done — indexRepo with semantic true "
                      "embeds the rest");
}

std::string first_embedding_message(std::string_view slug) {
  return std::string(slug) +
         ": the first embedding is under way and its table holds no chunk yet — this answer "
         "comes from the text and symbol searches alone, and the meaning of the query is matched "
         "once chunks are in the table";
}

}  // namespace dravik::semantic
