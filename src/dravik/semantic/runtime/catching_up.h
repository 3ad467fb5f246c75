// While a repository's vector table is behind its live snapshot (the run
// that embeds the new commit is still going, was killed, or ran without
// semantic indexing), a row of the table still answers when its file has
// the same content in the live snapshot; rows of changed or removed files
// are left out, and the answer says that the semantic side is catching up
// (an embedding is under way) or behind (none is, and how to mend it).
//
// The files of a published snapshot are read once and kept for the
// questions that follow (a snapshot file never changes); they do not depend
// on the table. Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "dravik/base/sqlite.h"
#include "dravik/semantic/records.h"

namespace dravik::semantic {

class UnchangedFiles {
 public:
  // The file hashes `snapshot` records (its syntax_files): read once per
  // database file, of the last few asked about (a database without a file
  // is read every time); without a snapshot, or one that cannot be read, no
  // file counts as unchanged.
  static std::shared_ptr<const UnchangedFiles> of(sqlite::Database* snapshot);

  // True when the snapshot holds the row's file with the row's file hash.
  bool holds(const VectorRow& row) const;

 private:
  std::unordered_map<std::string, std::string> hash_by_path_;
};

// "<slug>: the vector table holds commit <held> while the live snapshot is
// at <live> — the semantic side is catching up: rows of files changed since
// are left out of this answer" while `embedding` (one is under way); else
// "… — the semantic side is behind and no embedding is running: rows of
// files changed since are left out of this answer; indexRepo with semantic
// true brings it up to date".
std::string catching_up_message(std::string_view slug, std::string_view held, std::string_view live,
                                bool embedding);

// What an answer from a partial table (one a first embedding installs while
// it runs) covers: "<slug>: the semantic index is still being built — its
// table holds <n> of <total> chunks so far (the project's code first, then
// tests and documentation), and this answer comes from those; …" ending
// with what follows while `embedding`, else with how to embed the rest.
std::string partial_table_message(std::string_view slug, std::int64_t embedded, std::int64_t total,
                                  bool embedding);

// What an answer says while a first embedding has installed no table yet:
// "<slug>: the first embedding is under way and its table holds no chunk
// yet — this answer comes from the text and symbol searches alone, …".
std::string first_embedding_message(std::string_view slug);

}  // namespace dravik::semantic
