// VectorCache: every document vector a repository's runs have computed, kept
// by content, so that the work of an interrupted, killed or crashed run is
// taken up by the next one instead of being paid for again.
//
// One SQLite file per repository (config::vector_cache()), in WAL mode. A
// vector is keyed by its chunk's content hash and by the encoder that made it
// (encoder_key(): the table identity, precision included), so a vector of another
// model, prefix, content format or precision is never handed out. put()
// commits one transaction per call: after kill -9 every call that returned
// is on disk. The vector table itself is still written whole by the store;
// this file only saves the encoding.
//
// REQUIRES: one writer per file at a time (the indexing run's build lock
// keeps two runs of a repository apart); an instance belongs to one thread.
#pragma once

#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dravik/base/sqlite.h"
#include "dravik/semantic/records.h"

namespace dravik::semantic {

// "<model>@<revision>|<doc prefix>|<content format>|<precision>": what must
// match for a stored vector to be reused. The query prefix is left out: it
// does not change a document vector.
std::string encoder_key(const TableIdentity& identity);

class VectorCache {
 public:
  // Opens (creating when missing) the file at `file` for vectors of `encoder`.
  // Throws DatabaseError when it cannot.
  VectorCache(const std::filesystem::path& file, std::string encoder);
  VectorCache(const VectorCache&) = delete;
  VectorCache& operator=(const VectorCache&) = delete;

  // The stored vectors of this encoder among `hashes`, by hash.
  std::unordered_map<std::string, std::vector<float>> find(const std::vector<std::string>& hashes);
  // Stores `vectors[i]` under `hashes[i]`, in one transaction.
  // REQUIRES: both have the same size.
  void put(const std::vector<std::string>& hashes, const std::vector<std::vector<float>>& vectors);
  // Keeps only this encoder's vectors of the hashes in `keep`.
  void prune(const std::unordered_set<std::string>& keep);
  // How many vectors the file holds, of every encoder.
  std::size_t size();

 private:
  sqlite::Database db_;
  std::string encoder_;
};

}  // namespace dravik::semantic
