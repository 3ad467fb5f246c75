/*
 * Creates shard files as SQLite databases and reads them back whole. ShardWriter's constructor
 * applies the schema, opens one transaction and writes the three shard keys. Each add() inserts a
 * document through one statement prepared in advance. finish() drops that statement, commits,
 * closes the database and then fsyncs the file. The statement and the transaction sit in optionals
 * so that finish() can end them before the database closes. read_shard opens the file read-only
 * and immutable, checks the "format" key before anything else, and then loads every document into
 * memory in insertion order.
 */
#include "dravik/zoekt/shard_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "dravik/base/sqlite.h"
#include "dravik/zoekt/shard_name.h"

namespace dravik::zoekt {
namespace {

// Journaling and per-commit syncing are off because durability comes from the single fsync in
// finish(). CREATE TABLE without IF NOT EXISTS makes the constructor throw if the file already
// holds these tables.
constexpr const char* kSchema = R"sql(
  PRAGMA journal_mode = OFF;
  PRAGMA synchronous = OFF;
  CREATE TABLE shard(key TEXT PRIMARY KEY, value TEXT NOT NULL);
  CREATE TABLE documents(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE,
                         content BLOB NOT NULL);
)sql";

void sync_file(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw os_error(errno, "cannot open " + path.string());
  const bool synced = fsync(fd) == 0;
  // errno is read before close(), which may change it, so the reported error is the one from
  // fsync. The descriptor is closed on both paths.
  const int sync_errno = errno;
  close(fd);
  if (!synced) throw os_error(sync_errno, "cannot sync " + path.string());
}

// Returns nullopt when no row has this key. Because key is the primary key, at most one row can
// match.
std::optional<std::string> shard_value(sqlite::Database& db, std::string_view key) {
  auto select = db.prepare("SELECT value FROM shard WHERE key = ?");
  select.bind_all(key);
  if (!select.step()) return std::nullopt;
  return select.column_text(0);
}

}  // namespace

ShardWriter::ShardWriter(const std::filesystem::path& path, std::string_view repository,
                         std::string_view commit)
    : path_(path), db_(sqlite::Database::open(path)) {
  db_.exec(kSchema);
  // All inserts, the shard keys and every document, go into this one transaction, which is
  // committed only in finish().
  transaction_.emplace(db_);
  auto put = db_.prepare("INSERT INTO shard(key, value) VALUES (?, ?)");
  for (const auto& [key, value] :
       {std::pair<std::string_view, std::string>{"format", std::to_string(SHARD_FORMAT_VERSION)},
        {"repository", std::string(repository)},
        {"commit", std::string(commit)}}) {
    put.bind_all(key, value);
    put.step();
    put.reset();
  }
  // Prepared once and reused by every add(). The reset() after each step lets the statement be
  // bound again.
  insert_.emplace(db_.prepare("INSERT INTO documents(path, content) VALUES (?, ?)"));
}

void ShardWriter::add(const Document& document) {
  insert_->bind_all(document.path, sqlite::Blob{document.content});
  insert_->step();
  insert_->reset();
}

void ShardWriter::finish() {
  // The statement is released before the commit and the close, so no prepared statement is still
  // open when the database closes.
  insert_.reset();
  transaction_->commit();
  transaction_.reset();
  db_.close();
  // The sync runs after close, so that every byte SQLite wrote is on disk before the caller
  // renames the file into place.
  sync_file(path_);
}

ShardContents read_shard(const std::filesystem::path& path) {
  // With immutable, SQLite skips locking and change detection. This relies on shards never being
  // modified after they are renamed.
  auto db = sqlite::Database::open_readonly(path, /*immutable=*/true);
  ShardContents shard;
  try {
    const auto format = shard_value(db, "format");
    // An optional is compared with a string here, so a missing "format" key (nullopt) never
    // matches and is rejected too. For example, a stored "2" is rejected while
    // SHARD_FORMAT_VERSION is 1.
    if (format != std::to_string(SHARD_FORMAT_VERSION)) {
      throw ShardFormatError(path.string() + ": not a shard of format " +
                             std::to_string(SHARD_FORMAT_VERSION));
    }
    // A missing commit becomes an empty string and is accepted. A missing repository is caught
    // below.
    shard.repository = shard_value(db, "repository").value_or("");
    shard.commit = shard_value(db, "commit").value_or("");
  } catch (const sqlite::DatabaseError& error) {
    // A database of another kind (or not a database at all).
    throw ShardFormatError(path.string() + ": not a shard: " + error.what());
  }
  if (shard.repository.empty()) throw ShardFormatError(path.string() + ": no repository name");
  // Ordering by id gives insertion order, which is path order when the writer was given documents
  // in path order.
  auto select = db.prepare("SELECT path, content FROM documents ORDER BY id");
  while (select.step()) {
    shard.documents.push_back({select.column_text(0), select.column_blob(1)});
  }
  return shard;
}

}  // namespace dravik::zoekt
