// The shard file: one SQLite database holding one repository's documents at
// one commit.
//
//   shard(key TEXT PRIMARY KEY, value TEXT)   keys "format", "repository",
//                                             "commit"
//   documents(id INTEGER PRIMARY KEY, path TEXT UNIQUE, content BLOB)
//
// Documents are stored in path order. A shard is written once, under a
// temporary name, and never modified after it is renamed into place; readers
// therefore open it immutable. Functions are safe from any thread for
// distinct files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/error.h"
#include "dravik/base/sqlite.h"

namespace dravik::zoekt {

// A shard that cannot be read as one of this format.
DRAVIK_ERROR_KIND(ShardFormatError, Error);

struct Document {
  std::string path;
  std::string content;
};

// Writes a new shard: created by the constructor, filled by add() in path
// order, complete and synced to disk after finish(). Throws
// sqlite::DatabaseError or OsError; a writer dropped before finish() leaves
// a partial file for the caller to remove. One thread at a time.
class ShardWriter {
 public:
  // REQUIRES: nothing exists at `path`.
  ShardWriter(const std::filesystem::path& path, std::string_view repository,
              std::string_view commit);
  void add(const Document& document);
  // REQUIRES: called once, last.
  void finish();

 private:
  std::filesystem::path path_;
  sqlite::Database db_;
  std::optional<sqlite::Transaction> transaction_;
  std::optional<sqlite::Statement> insert_;
};

struct ShardContents {
  std::string repository;
  std::string commit;
  std::vector<Document> documents;  // in path order
};

// Reads the whole shard into memory. Throws ShardFormatError for a file
// that is not a shard of SHARD_FORMAT_VERSION, sqlite::DatabaseError when
// SQLite cannot read it.
ShardContents read_shard(const std::filesystem::path& path);

}  // namespace dravik::zoekt
