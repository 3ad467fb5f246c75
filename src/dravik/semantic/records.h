// The vocabulary of the semantic index: its records, its error kind and the
// constants of hybrid search, shared by the program and the semantic runtime
// plugin.
//
// A vector table only ever holds vectors made under one TableIdentity; stored
// vectors are reused, and a table is queried with its own model, only under
// an identity equal in all five fields. Records are plain values compared
// field by field; SemanticWork also carries the two handles (model, store)
// that the runtime plugin owns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dravik/base/error.h"
#include "dravik/declbase/manifest.h"
#include "dravik/semantic/partial_table_schedule.h"

namespace dravik::embeddings {
class EmbeddingModel;
}

namespace dravik::semantic {

class SemanticStore;

// The k of reciprocal rank fusion: a hit at place r (from 1) adds
// 1 / (RRF_K + r) to its entry.
inline constexpr int RRF_K = 60;
// Nearest table rows hybrid search asks the store for.
inline constexpr int VECTOR_TOP_K = 30;
// zoekt hits hybrid search keeps.
inline constexpr int ZOEKT_TOP_K = 30;
// Characters (code points) of content kept in a FusedHit.
inline constexpr int CONTENT_TRUNCATE = 500;

// Whether a query already uses zoekt syntax: a field prefix (r:, repo:,
// sym:, lang:, ...) or a negation ("-" against a word) at its start or after
// a blank, or any of `"`, `(`, `)` anywhere. Case-sensitive; one pass over
// the text.
bool has_zoekt_syntax(std::string_view query);
// Whether a query holds a zoekt field prefix (r:, repo:, sym:, lang:, ...)
// at its start or after a blank: the part of zoekt syntax that prose never
// writes.
bool has_zoekt_field(std::string_view query);

// Everything that must match for stored vectors to be reusable.
struct TableIdentity {
  std::string model_name;
  std::string model_revision;
  std::string query_prefix;
  std::string doc_prefix;
  std::int64_t content_format = 0;
  // The encoder's precision ("fp32" or "int8"); "" for a table written
  // before tables recorded it.
  std::string precision{};

  bool operator==(const TableIdentity&) const = default;
};

// One row of a vector table: its fifteen columns in stored order, and the
// precision its table records. Every row of one table has vectors of one
// length and the same six identity values.
struct VectorRow {
  std::string chunk_id;  // 32 lower-case hex digits of a random UUID
  std::string content_hash;
  std::string file_hash;
  std::string file_path;
  std::int64_t start_line = 0;  // 1-based
  std::int64_t end_line = 0;    // 1-based, inclusive
  std::string symbol_name;      // empty when the chunk has none
  std::string language;
  std::string content;        // the chunk text with its header, as embedded
  std::vector<float> vector;  // the document embedding of `content`
  std::string model_name;
  std::string model_revision;
  std::string query_prefix;
  std::string doc_prefix;
  std::int64_t content_format = 0;
  std::string precision{};  // as TableIdentity::precision

  bool operator==(const VectorRow&) const = default;
};

// A source file the semantic admission refused, with the chunker's reason.
struct SkippedFile {
  std::string file_path;
  std::string reason;

  bool operator==(const SkippedFile&) const = default;
};

// An admitted file whose vectors are not yet known.
struct SemanticInput {
  std::string file_path;              // repository-relative; the rows' file_path
  std::filesystem::path source_path;  // where its bytes were read (capture copy or work tree)
  std::string file_hash;              // SHA-256 of those bytes
  std::string language;               // the chunker's language name
  // A tracked file the run captured: its bytes are what capture took,
  // declbase::captured_bytes(<the work's repo_path>, *captured), whatever
  // the work tree holds by now.
  std::optional<declbase::CapturedFile> captured{};

  bool operator==(const SemanticInput&) const = default;
};

// What finishing needs to encode and publish one repository's vectors; made
// by preparation, held by the indexing run between the two halves.
struct SemanticWork {
  std::string slug;
  std::filesystem::path repo_path;  // the work tree it was prepared from
  // The model that encodes this run; not owned (the caller's or the default).
  embeddings::EmbeddingModel* model = nullptr;
  // The store preparation read; finishing writes through it.
  std::shared_ptr<SemanticStore> store;
  TableIdentity identity;
  std::int64_t admitted = 0;
  std::vector<SkippedFile> skipped;  // in walk order
  // Files left out, in walk order, because their name is not valid UTF-8
  // (the syntax stage leaves them out too; zoekt shows another name).
  std::vector<std::string> undecodable_paths;
  std::vector<VectorRow> carried;  // stored rows of unchanged files, grouped by file
  // The files to chunk and embed: the project's code first, then tests,
  // then the rest, each in walk order.
  std::vector<SemanticInput> inputs;
  // Content hash to vector: seeded from the stored table under an equal
  // identity; finishing adds what it encodes.
  std::unordered_map<std::string, std::vector<float>> vector_by_hash;
  // Contents the vector cache was asked for and did not hold: the
  // embedding is the cache's one writer, so a pass that follows a newer
  // snapshot does not ask for them again.
  std::unordered_set<std::string> not_in_cache;
  // Set when the stored table is damaged: what is wrong with it ("vector
  // table <dir> is damaged: …"). Nothing of it was used; finishing replaces it.
  std::optional<std::string> damaged_table;
  // The commit the caller builds the table at; recorded in it, so that a
  // search can tell a table of another commit than the live snapshot's.
  // Empty when unknown.
  std::string commit;
  // When set, finishing writes the new table beside the live one and leaves
  // it in `staged_table` (an empty path when there are no rows, so the table
  // is to go) until install_semantic_table() swaps it in; otherwise it
  // replaces the live table at once.
  bool hold_table = false;
  std::optional<std::filesystem::path> staged_table;
  // No whole table of the repository exists (none, a partial or a damaged
  // one): while embedding, finishing installs the rows embedded so far now
  // and then as a partial table, so that searches answer from them.
  bool partial_tables = false;
  // When those partial tables are due; an embedding that follows a newer
  // snapshot hands its schedule on to the work it prepares for it.
  PartialTableSchedule partial_schedule;
  // The repository's vector cache (runtime/vector_cache.h): vectors computed
  // by earlier runs, interrupted ones too; every new vector goes there as its
  // batch is done.
  std::filesystem::path vector_cache;
};

// Chunk-size percentiles of one run's token estimates.
struct TokenStats {
  std::int64_t p50 = 0;
  std::int64_t p90 = 0;
  std::int64_t max = 0;

  bool operator==(const TokenStats&) const = default;
};

// The outcome of one finishing run, printed by the indexing run.
struct SemanticIndexReport {
  std::int64_t rows = 0;   // rows written; 0 when the table was dropped
  std::int64_t files = 0;  // admitted files
  std::vector<SkippedFile> skipped;
  // Rows of the table, carried ones included, longer than the model's token
  // limit (the number the table's summary keeps); none when counting failed.
  std::optional<std::int64_t> truncated;
  std::optional<TokenStats> token_stats;  // none when nothing was chunked
  std::optional<std::string> prefix_warning;
  std::int64_t embedded = 0;  // contents this run encoded
  std::int64_t cached = 0;    // contents taken from the vector cache instead
  // What of the vector cache was found damaged and dropped, one finding each.
  std::vector<std::string> cache_repairs{};

  bool operator==(const SemanticIndexReport&) const = default;
};

// One result of hybrid search after reciprocal rank fusion.
struct FusedHit {
  std::string repo;
  std::string file_path;
  std::int64_t start_line = 0;
  std::int64_t end_line = 0;
  std::optional<std::string> symbol_name;
  std::string content;  // at most CONTENT_TRUNCATE code points
  double score = 0;
  std::vector<std::string> sources;  // "vector", "zoekt", "symbol", in order of first contribution

  bool operator==(const FusedHit&) const = default;
};

// A repository has no vector table, or its table holds no rows. Build it with
// no_semantic_index(slug) for the standard message.
DRAVIK_ERROR_KIND(NoSemanticIndexError, Error);
NoSemanticIndexError no_semantic_index(const std::string& slug);

}  // namespace dravik::semantic
