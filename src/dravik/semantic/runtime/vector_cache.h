// VectorCache: every document vector a repository's runs have computed, kept
// by content, so that the work of an interrupted, killed or crashed run is
// taken up by the next one instead of being paid for again, and so that
// going back to a branch or commit embedded lately costs nothing.
//
// One SQLite file per repository (config::vector_cache()), in WAL mode. A
// vector is keyed by its chunk's content hash and by the encoder that made it
// (encoder_key(): the table identity, precision included), so a vector of another
// model, prefix, content format or precision is never handed out. put()
// commits one transaction per call: after kill -9 every call that returned
// is on disk. The vector table itself is still written whole by the store;
// this file only saves the encoding.
//
// Retention: each vector carries the stamp of the last run that stored or
// used it; retain() stamps the installed table's contents and then drops the
// least recently used vectors until the file's vectors take at most
// retained_bytes() (twice the table's vectors, and never less than
// MIN_RETAINED_BYTES).
//
// The file is a cache: a file SQLite finds damaged is deleted and started
// afresh, and a stored vector of the wrong length or with a value that is not
// finite is deleted instead of handed out; repairs() says what was dropped,
// naming the file. Non-finite vectors are never stored.
//
// REQUIRES: one writer per file at a time (the repository's embedding lock
// keeps two runs apart); an instance belongs to one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dravik/base/sqlite.h"
#include "dravik/semantic/records.h"

namespace dravik::semantic {

// "<model>@<revision>|<doc prefix>|<content format>|<precision>": what must
// match for a stored vector to be reused. The query prefix is left out: it
// does not change a document vector.
std::string encoder_key(const TableIdentity& identity);

// The least a cache keeps, in bytes of vectors, however small the table.
inline constexpr std::uint64_t MIN_RETAINED_BYTES = 64ull << 20;

// How many bytes of vectors a cache keeps beside a table whose vectors take
// `table_bytes`: max(2 * table_bytes, MIN_RETAINED_BYTES).
std::uint64_t retained_bytes(std::uint64_t table_bytes);

class VectorCache {
 public:
  // Opens (creating when missing) the file at `file` for vectors of `encoder`.
  // A damaged file is started afresh (see repairs()). Throws DatabaseError
  // when it cannot be opened otherwise.
  VectorCache(const std::filesystem::path& file, std::string encoder);
  VectorCache(const VectorCache&) = delete;
  VectorCache& operator=(const VectorCache&) = delete;

  // The stored vectors of this encoder among `hashes`, by hash; each has
  // `dimension` finite values (others are deleted).
  std::unordered_map<std::string, std::vector<float>> find(const std::vector<std::string>& hashes,
                                                           std::size_t dimension);
  // Stores `vectors[i]` under `hashes[i]`, in one transaction.
  // REQUIRES: both have the same size; every value is finite.
  void put(const std::vector<std::string>& hashes, const std::vector<std::vector<float>>& vectors);
  // Marks this encoder's vectors of `in_table` as used by the newest table,
  // then drops the least recently used vectors (of any encoder, never those
  // of `in_table`) while the file holds more than `max_bytes` of vectors.
  void retain(const std::unordered_set<std::string>& in_table, std::uint64_t max_bytes);
  // How many vectors the file holds, of every encoder.
  std::size_t size();
  // What was found damaged and dropped since the cache was opened, one
  // line each, naming the file.
  const std::vector<std::string>& repairs() const { return repairs_; }

 private:
  void open();
  // Deletes the damaged file and opens a fresh one; notes why.
  void start_afresh(const std::string& why);
  // Runs `op`; when SQLite finds the file damaged, starts afresh and runs
  // `op` once more on the fresh file.
  template <class Op>
  auto repairing(Op op) -> decltype(op());
  // The newest stamp in the file; read once (a scan of every stamp), then
  // kept, since this instance is the file's one writer.
  std::int64_t newest_stamp();
  // Deletes the vectors of `keys` (encoder, content hash), with their stamps.
  void remove(const std::vector<std::pair<std::string, std::string>>& keys);

  std::filesystem::path file_;
  std::optional<sqlite::Database> db_;
  std::string encoder_;
  std::vector<std::string> repairs_;
  std::optional<std::int64_t> newest_;
};

}  // namespace dravik::semantic
