/*
 * Keeps encoded vectors in a SQLite file keyed by encoder and content hash, so unchanged content
 * is not encoded again. Each public operation runs through repairing(): a corrupt or non-database
 * file is deleted with its side files, noted in repairs_, reopened empty, and the operation is
 * tried once more. put stamps vectors with the newest stamp, and retain raises the stamp by one
 * for the current table's hashes, then drops the lowest-stamped vectors until the stored bytes
 * fit. newest_ caches the highest stamp and is cleared whenever the file is recreated.
 */
#include "dravik/semantic/runtime/vector_cache.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include "dravik/semantic/runtime/cosine_search.h"

namespace dravik::semantic {
namespace {

namespace fs = std::filesystem;

// The stamps live in a table of their own, without an index: stamping a
// whole table's vectors then rewrites small rows, not the vectors beside
// them (on 130,000 vectors 11 MB of log instead of 630 MB). A vector without
// a stamp (a file written before stamps) counts as the least recently used.
constexpr const char* SCHEMA = R"(
CREATE TABLE IF NOT EXISTS vectors (
    encoder TEXT NOT NULL,
    content_hash TEXT NOT NULL,
    vector BLOB NOT NULL,
    PRIMARY KEY (encoder, content_hash)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS uses (
    encoder TEXT NOT NULL,
    content_hash TEXT NOT NULL,
    used INTEGER NOT NULL,
    PRIMARY KEY (encoder, content_hash)
) WITHOUT ROWID;
)";

// Raw float bytes in host order; sound_vector reads them back with the same layout.
std::string to_bytes(const std::vector<float>& vector) {
  std::string bytes(vector.size() * sizeof(float), '\0');
  std::memcpy(bytes.data(), vector.data(), bytes.size());
  return bytes;
}

// The vector stored as `bytes`, when it has `dimension` finite values.
std::optional<std::vector<float>> sound_vector(const std::string& bytes, std::size_t dimension) {
  // With dimension 384 only a 1536-byte blob is accepted.
  if (bytes.size() != dimension * sizeof(float)) return std::nullopt;
  std::vector<float> vector(dimension);
  std::memcpy(vector.data(), bytes.data(), bytes.size());
  if (!all_finite(vector)) return std::nullopt;
  return vector;
}

// Only these two codes count as a damaged file; busy or I/O errors go to the caller.
bool is_damage(const sqlite::DatabaseError& e) {
  return e.code() == SQLITE_CORRUPT || e.code() == SQLITE_NOTADB;
}

}  // namespace

// Name "m", revision "r", doc prefix "p", format 2 and precision "f32" give "m@r|p|2|f32"; a
// change in any of them gives another key, so no vectors are shared. The query prefix is not part
// of the key.
std::string encoder_key(const TableIdentity& identity) {
  return identity.model_name + "@" + identity.model_revision + "|" + identity.doc_prefix + "|" +
         std::to_string(identity.content_format) + "|" + identity.precision;
}

// A 30 MB table keeps up to 60 MB of vectors, unless MIN_RETAINED_BYTES is larger.
std::uint64_t retained_bytes(std::uint64_t table_bytes) {
  return std::max(2 * table_bytes, MIN_RETAINED_BYTES);
}

VectorCache::VectorCache(const fs::path& file, std::string encoder)
    : file_(file), encoder_(std::move(encoder)) {
  try {
    open();
  } catch (const sqlite::DatabaseError& e) {
    // A damaged file at construction is replaced by an empty one; other errors propagate.
    if (!is_damage(e)) throw;
    start_afresh(e.what());
  }
}

void VectorCache::open() {
  // The old connection is closed before the file is opened again.
  db_.reset();
  db_.emplace(sqlite::open_shared_store(file_, SCHEMA, 5000));
  db_->exec("PRAGMA journal_mode=WAL");
  db_->exec("PRAGMA synchronous=NORMAL");
}

void VectorCache::start_afresh(const std::string& why) {
  db_.reset();
  newest_.reset();
  // The side files go with the main file, so the new database starts with none of the old content.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::error_code ignored;
    fs::remove(file_.string() + suffix, ignored);
  }
  repairs_.push_back("the vector cache " + file_.string() + " was damaged (" + why +
                     ") — it was dropped, and what it held is computed again");
  open();
}

// Retries only once, on an empty file; a second failure, damage included, propagates.
template <class Op>
auto VectorCache::repairing(Op op) -> decltype(op()) {
  try {
    return op();
  } catch (const sqlite::DatabaseError& e) {
    if (!is_damage(e)) throw;
    start_afresh(e.what());
  }
  return op();
}

std::int64_t VectorCache::newest_stamp() {
  // Highest stamp in uses, 0 when there is none; kept until retain sets it or start_afresh clears
  // it.
  if (!newest_) {
    sqlite::Statement newest = db_->prepare("SELECT coalesce(max(used), 0) FROM uses");
    newest.step();
    newest_ = newest.column_int64(0);
  }
  return *newest_;
}

// Runs inside the caller's transaction; both tables lose the key, so no stamp outlives its vector.
void VectorCache::remove(const std::vector<std::pair<std::string, std::string>>& keys) {
  for (const char* sql : {"DELETE FROM vectors WHERE encoder = ? AND content_hash = ?",
                          "DELETE FROM uses WHERE encoder = ? AND content_hash = ?"}) {
    sqlite::Statement statement = db_->prepare(sql);
    for (const auto& [encoder, hash] : keys) {
      statement.reset();
      statement.bind_all(encoder, hash);
      statement.step();
    }
  }
}

std::unordered_map<std::string, std::vector<float>> VectorCache::find(
    const std::vector<std::string>& hashes, std::size_t dimension) {
  return repairing([&] {
    std::unordered_map<std::string, std::vector<float>> found;
    std::vector<std::pair<std::string, std::string>> unsound;
    sqlite::Statement lookup =
        db_->prepare("SELECT vector FROM vectors WHERE encoder = ? AND content_hash = ?");
    for (const std::string& hash : hashes) {
      lookup.reset();
      lookup.bind_all(encoder_, hash);
      // A hash without a vector is left out of the result, to be computed.
      if (!lookup.step()) continue;
      if (auto vector = sound_vector(lookup.column_blob(0), dimension)) {
        found.emplace(hash, std::move(*vector));
      } else {
        unsound.emplace_back(encoder_, hash);
      }
    }
    // Bad rows are deleted in one write transaction and reported in repairs_.
    if (!unsound.empty()) {
      sqlite::Transaction transaction(*db_, sqlite::Transaction::Mode::immediate);
      remove(unsound);
      transaction.commit();
      repairs_.push_back(
          "the vector cache " + file_.string() + " held " + std::to_string(unsound.size()) +
          " damaged vectors (of another length than the model's " + std::to_string(dimension) +
          " or with values that are not finite) — they were dropped and are "
          "computed again");
    }
    return found;
  });
}

void VectorCache::put(const std::vector<std::string>& hashes,
                      const std::vector<std::vector<float>>& vectors) {
  repairing([&] {
    // The immediate transaction takes the write lock before the stamp is read, so the stamp is the
    // current one. vectors needs at least as many entries as hashes.
    sqlite::Transaction transaction(*db_, sqlite::Transaction::Mode::immediate);
    // New vectors share the latest stamp: after a retain that used stamp 7, put stamps 7, so they
    // rank with the last retained table.
    const std::int64_t stamp = newest_stamp();
    sqlite::Statement insert = db_->prepare(
        "INSERT OR REPLACE INTO vectors (encoder, content_hash, vector) VALUES (?, ?, ?)");
    sqlite::Statement stamp_it =
        db_->prepare("INSERT OR REPLACE INTO uses (encoder, content_hash, used) VALUES (?, ?, ?)");
    for (std::size_t i = 0; i < hashes.size(); ++i) {
      insert.reset();
      insert.bind_all(encoder_, hashes[i], sqlite::Blob{to_bytes(vectors[i])});
      insert.step();
      stamp_it.reset();
      stamp_it.bind_all(encoder_, hashes[i], stamp);
      stamp_it.step();
    }
    transaction.commit();
  });
}

void VectorCache::retain(const std::unordered_set<std::string>& in_table, std::uint64_t max_bytes) {
  repairing([&] {
    sqlite::Transaction transaction(*db_, sqlite::Transaction::Mode::immediate);
    // With newest stamp 7 this retain marks with 8, above every stored vector.
    const std::int64_t stamp = newest_stamp() + 1;
    sqlite::Statement mark =
        db_->prepare("UPDATE uses SET used = ? WHERE encoder = ? AND content_hash = ?");
    sqlite::Statement first_mark = db_->prepare(
        "INSERT INTO uses (encoder, content_hash, used) SELECT encoder, content_hash, ? "
        "FROM vectors WHERE encoder = ? AND content_hash = ?");
    for (const std::string& hash : in_table) {
      mark.reset();
      mark.bind_all(stamp, encoder_, hash);
      mark.step();
      // No row updated means the hash had no stamp yet; the insert adds one only when its vector
      // exists.
      if (db_->changes() > 0) continue;
      first_mark.reset();
      first_mark.bind_all(stamp, encoder_, hash);
      first_mark.step();
    }
    // Counts the vectors of every encoder, not only this one.
    sqlite::Statement total = db_->prepare("SELECT coalesce(sum(length(vector)), 0) FROM vectors");
    total.step();
    auto bytes = static_cast<std::uint64_t>(total.column_int64(0));
    if (bytes > max_bytes) {
      std::vector<std::pair<std::string, std::string>> dropped;
      // Oldest first, across all encoders, unstamped vectors as 0; vectors just marked are never
      // dropped, so the total may stay above max_bytes.
      sqlite::Statement oldest = db_->prepare(
          "SELECT v.encoder, v.content_hash, length(v.vector), coalesce(u.used, 0) AS stamp "
          "FROM vectors v LEFT JOIN uses u USING (encoder, content_hash) WHERE stamp < ? "
          "ORDER BY stamp");
      oldest.bind_all(stamp);
      // With 100 MB stored, a 60 MB limit and oldest vectors of 30 MB then 15 MB, both go: 100 →
      // 70 → 55.
      while (bytes > max_bytes && oldest.step()) {
        dropped.emplace_back(oldest.column_text(0), oldest.column_text(1));
        bytes -= static_cast<std::uint64_t>(oldest.column_int64(2));
      }
      // The read is finished before its rows are deleted.
      oldest.reset();
      remove(dropped);
    }
    transaction.commit();
    // Set only after the commit, so a failed retain leaves the cached stamp unchanged.
    newest_ = stamp;
  });
}

std::size_t VectorCache::size() {
  return repairing([&] {
    // Counts vectors of all encoders in the file.
    sqlite::Statement count = db_->prepare("SELECT count(*) FROM vectors");
    count.step();
    return static_cast<std::size_t>(count.column_int64(0));
  });
}

}  // namespace dravik::semantic
