// Small hand-made databases in the converter's layout (documents, chunks,
// defn_enclosing_ranges, global_symbols, mentions), with occurrence payloads
// encoded the way the converter stores them: a zstd frame around a SCIP
// Document that holds only occurrences.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dravik/base/sqlite.h"
#include "scip.pb.h"
#include "zstd_frames.h"

namespace dravik::declbase::testing {

// Role bitmask values passed to set_symbol_roles; REFERENCE sets no bit, so an occurrence with it
// counts only as a plain mention.
inline constexpr std::int32_t DEFINITION = 0x1;
inline constexpr std::int32_t REFERENCE = 0;

// One occurrence to encode: the symbol string and its role bits, copied unchanged into the SCIP
// Occurrence.
struct Occ {
  std::string symbol;
  std::int32_t roles;
};

// Must run before any add_* helper, since every insert below targets these tables; columns such as
// mentions stay empty unless a test fills them.
inline void create_converter_tables(sqlite::Database& db) {
  db.exec(
      "CREATE TABLE documents (id INTEGER PRIMARY KEY, language TEXT, relative_path TEXT NOT NULL);"
      "CREATE TABLE chunks (id INTEGER PRIMARY KEY, document_id INTEGER NOT NULL, "
      "occurrences BLOB);"
      "CREATE TABLE defn_enclosing_ranges (id INTEGER PRIMARY KEY, document_id INTEGER NOT NULL, "
      "symbol_id INTEGER);"
      "CREATE TABLE global_symbols (id INTEGER PRIMARY KEY, symbol TEXT, relationships BLOB);"
      "CREATE TABLE mentions (chunk_id INTEGER, symbol_id INTEGER, role INTEGER);");
}

// Every document gets language 'python'; the returned row id is the document_id that chunks and
// enclosing ranges refer to.
inline std::int64_t add_document(sqlite::Database& db, const std::string& path) {
  sqlite::Statement stmt =
      db.prepare("INSERT INTO documents (language, relative_path) VALUES ('python', ?)");
  stmt.bind_text(1, path);
  stmt.step();
  // Read on the same connection right after the insert, so it is this document's id.
  return db.last_insert_rowid();
}

// An empty vector still yields a framed, serialized empty Document, not an empty string.
inline std::string occurrences_payload(const std::vector<Occ>& occurrences) {
  scip::Document doc;
  for (const Occ& occ : occurrences) {
    scip::Occurrence* added = doc.add_occurrences();
    added->set_symbol(occ.symbol);
    added->set_symbol_roles(occ.roles);
  }
  return unpacker::testing::frame_with_size(doc.SerializeAsString());
}

// A chunk whose payload is `blob` as given (nullopt: NULL).
inline void add_chunk_blob(sqlite::Database& db, std::int64_t document,
                           const std::optional<std::string>& blob) {
  sqlite::Statement stmt =
      db.prepare("INSERT INTO chunks (document_id, occurrences) VALUES (?, ?)");
  stmt.bind_int64(1, document);
  // Binding NULL instead of an empty blob lets tests tell a chunk with no payload from one with
  // empty bytes.
  if (blob) {
    stmt.bind_blob(2, *blob);
  } else {
    stmt.bind_null(2);
  }
  stmt.step();
}

inline void add_chunk(sqlite::Database& db, std::int64_t document, const std::vector<Occ>& occs) {
  add_chunk_blob(db, document, occurrences_payload(occs));
}

// Only document_id is set; symbol_id stays NULL.
inline void add_enclosing_range(sqlite::Database& db, std::int64_t document) {
  sqlite::Statement stmt = db.prepare("INSERT INTO defn_enclosing_ranges (document_id) VALUES (?)");
  stmt.bind_int64(1, document);
  stmt.step();
}

}  // namespace dravik::declbase::testing
