// What the indexing run and the search callers (dashboard, agent tools) use
// of the semantic layer, and how they find it.
//
// The semantic layer (vector store, embedding runtime) is an optional runtime
// component: the plugin library RUNTIME_FILE next to the dravik executable.
// Without that file every other part of dravik works, the semantic stage
// reports the component as missing, and so can a search caller. The plugin exports two C functions:
// `dravik_semantic_interface_key()`, the key of the headers it was built from
// (a plugin built from other headers is not loaded: its types could differ
// from the program's), and `dravik_semantic_layer()`, returning a
// SemanticLayer that lives as long as the process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dravik/base/json.h"
#include "dravik/base/sqlite.h"
#include "dravik/chunker/chunk.h"
#include "dravik/config/config.h"
#include "dravik/semantic/records.h"
#include "dravik/syntax/parser_pool.h"

namespace dravik::declbase {
struct SourceManifest;
}

namespace dravik::semantic {

inline constexpr const char* RUNTIME_FILE = "libdravik_semantic_runtime.so";

using PreparedChunks = std::map<std::string, std::vector<chunker::Chunk>>;

// How far finishing has embedded: a file is done once every chunk of it has
// a vector (files with nothing new to embed are done from the start); with
// what an estimate of the time left needs.
struct EmbedProgress {
  std::int64_t files_done = 0;
  std::int64_t files_total = 0;  // the run's inputs
  std::int64_t chunks_done = 0;
  std::int64_t chunks_total = 0;  // distinct contents without a stored vector
  // What encoding the chunks done and all of them costs, in the units of
  // the runtime's encoding_cost(): chunks differ in length, and so in cost.
  double cost_done = 0;
  double cost_total = 0;
  // Seconds spent writing partial tables so far: time not spent encoding.
  double seconds_writing = 0;
  // The rows of the table written once the last chunk is embedded, and how
  // many of them have their vector now (carried rows and cached contents
  // from the start): the one count and total every reader of an
  // embedding's progress tells, a partial table's coverage included.
  std::int64_t table_rows = 0;
  std::int64_t rows_ready = 0;
  // Seconds per row the last partial table took to write; none before one.
  std::optional<double> seconds_per_row_written = std::nullopt;
  // Seconds until the next partial table is due; none when no more come.
  std::optional<double> next_partial_in = std::nullopt;
};
// Called on the finishing thread before the first slice of texts is
// embedded and after each one.
using EmbedProgressFn = std::function<void(const EmbedProgress&)>;

// The optional parts of a hybrid search.
struct SemanticSearchOptions {
  // The data-root override; it only locates the vector tables.
  config::Root root = std::nullopt;
  // A running zoekt-webserver; without one the text leg cannot answer, and
  // the answer names it with `zoekt_problem`: why there is none.
  std::optional<std::string> zoekt_base_url = std::nullopt;
  std::string zoekt_problem = "the text engine is not running";
  // The model the configuration names; the process-wide default when null.
  embeddings::EmbeddingModel* model = nullptr;
  // The repository's published SCIP snapshot; without one there is no
  // symbol leg. Only read.
  sqlite::Database* scip_conn = nullptr;
  // The commit of the repository's live snapshot: zoekt lines of another
  // commit are left out, and so are the vector rows of a table of another
  // commit, but for those of files unchanged in `scip_conn`; the answer says
  // so. Without one nothing is left out.
  std::optional<std::string> snapshot_commit = std::nullopt;
  // An embedding is under way, which takes up the live snapshot: a table of
  // another commit is said to be catching up, else to be behind.
  bool embedding_under_way = false;
};

class SemanticLayer {
 public:
  virtual ~SemanticLayer() = default;
  // Admission pass over the repository with the default model's identity:
  // reads the vector table, loads no model weights, writes nothing.
  virtual SemanticWork prepare_semantic(const std::filesystem::path& repo_path,
                                        const std::string& slug, const config::Root& root,
                                        const std::vector<std::string>& include_prefixes,
                                        const declbase::SourceManifest* manifest) = 0;
  // Paths of inputs chunked along definitions (they need a parse tree).
  virtual std::set<std::string> semantic_parse_paths(const SemanticWork& work) = 0;
  // Embeds and rewrites the repository's vector table whole (a work that
  // holds its table leaves it staged); `progress` (may be empty) hears how
  // far embedding has come. The chunks it cuts are added to
  // `prepared_chunks` (an input whose prepared chunks carry its file hash is
  // not cut again).
  virtual SemanticIndexReport finish_semantic(SemanticWork& work, PreparedChunks& prepared_chunks,
                                              syntax::ParserPool& pool,
                                              const EmbedProgressFn& progress) = 0;
  // Makes the table that finish_semantic() staged for `work` the live one;
  // nothing when none is staged.
  virtual void install_semantic_table(SemanticWork& work) = 0;
  // Answers `query` over the repository `slug` as one JSON object: vector,
  // text and symbol hits fused by rank (the plugin's hybrid_search.h states
  // the answer's keys). Throws NoSemanticIndexError when the repository has
  // no vector table; safe from any thread.
  virtual Json semantic_search(const std::string& slug, const std::string& query, long long limit,
                               const SemanticSearchOptions& options) = 0;
};

// The plugin file's expected path: beside the running executable.
std::filesystem::path runtime_path();
// True when the plugin file is absent (nothing is loaded to find out).
bool runtime_missing();
// The layer, loaded on first use; nullptr when the plugin is absent or cannot
// be loaded. A later call after forget_missing_runtime() looks again.
SemanticLayer* load_semantic_layer();
// Why the last load_semantic_layer() gave nullptr, as a clause that follows
// "semantic indexing skipped — "; empty when it did not.
std::string semantic_layer_problem();
// Forgets an earlier failed lookup, so a component installed since can load.
void forget_missing_runtime();

}  // namespace dravik::semantic
