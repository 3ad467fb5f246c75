#include "dravik/semantic/runtime/vector_cache.h"

#include <cstring>

namespace dravik::semantic {
namespace {

constexpr const char* SCHEMA = R"(
CREATE TABLE IF NOT EXISTS vectors (
    encoder TEXT NOT NULL,
    content_hash TEXT NOT NULL,
    vector BLOB NOT NULL,
    PRIMARY KEY (encoder, content_hash)
) WITHOUT ROWID;
)";

std::string to_bytes(const std::vector<float>& vector) {
  std::string bytes(vector.size() * sizeof(float), '\0');
  std::memcpy(bytes.data(), vector.data(), bytes.size());
  return bytes;
}

std::vector<float> from_bytes(const std::string& bytes) {
  std::vector<float> vector(bytes.size() / sizeof(float));
  std::memcpy(vector.data(), bytes.data(), vector.size() * sizeof(float));
  return vector;
}

}  // namespace

std::string encoder_key(const TableIdentity& identity) {
  return identity.model_name + "@" + identity.model_revision + "|" + identity.doc_prefix + "|" +
         std::to_string(identity.content_format) + "|" + identity.precision;
}

VectorCache::VectorCache(const std::filesystem::path& file, std::string encoder)
    : db_(sqlite::open_shared_store(file, SCHEMA, 5000)), encoder_(std::move(encoder)) {
  db_.exec("PRAGMA journal_mode=WAL");
  db_.exec("PRAGMA synchronous=NORMAL");
}

std::unordered_map<std::string, std::vector<float>> VectorCache::find(
    const std::vector<std::string>& hashes) {
  std::unordered_map<std::string, std::vector<float>> found;
  sqlite::Statement lookup =
      db_.prepare("SELECT vector FROM vectors WHERE encoder = ? AND content_hash = ?");
  for (const std::string& hash : hashes) {
    lookup.reset();
    lookup.bind_all(encoder_, hash);
    if (lookup.step()) found.emplace(hash, from_bytes(lookup.column_blob(0)));
  }
  return found;
}

void VectorCache::put(const std::vector<std::string>& hashes,
                      const std::vector<std::vector<float>>& vectors) {
  sqlite::Transaction transaction(db_, sqlite::Transaction::Mode::immediate);
  sqlite::Statement insert = db_.prepare(
      "INSERT OR REPLACE INTO vectors (encoder, content_hash, vector) VALUES (?, ?, ?)");
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    insert.reset();
    insert.bind_all(encoder_, hashes[i], sqlite::Blob{to_bytes(vectors[i])});
    insert.step();
  }
  transaction.commit();
}

void VectorCache::prune(const std::unordered_set<std::string>& keep) {
  sqlite::Transaction transaction(db_, sqlite::Transaction::Mode::immediate);
  sqlite::Statement others = db_.prepare("DELETE FROM vectors WHERE encoder <> ?");
  others.bind_all(encoder_);
  others.step();
  std::vector<std::string> stale;
  sqlite::Statement listed = db_.prepare("SELECT content_hash FROM vectors WHERE encoder = ?");
  listed.bind_all(encoder_);
  while (listed.step()) {
    std::string hash = listed.column_text(0);
    if (!keep.contains(hash)) stale.push_back(std::move(hash));
  }
  sqlite::Statement remove =
      db_.prepare("DELETE FROM vectors WHERE encoder = ? AND content_hash = ?");
  for (const std::string& hash : stale) {
    remove.reset();
    remove.bind_all(encoder_, hash);
    remove.step();
  }
  transaction.commit();
}

std::size_t VectorCache::size() {
  sqlite::Statement count = db_.prepare("SELECT count(*) FROM vectors");
  count.step();
  return static_cast<std::size_t>(count.column_int64(0));
}

}  // namespace dravik::semantic
