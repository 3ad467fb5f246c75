// What the indexing run uses of the semantic layer, and how it finds it.
//
// The semantic layer (vector store, embedding runtime) is an optional runtime
// component: the plugin library RUNTIME_FILE next to the dravik executable.
// Without that file every other part of dravik works and the semantic stage
// reports the component as missing. The plugin exports two C functions:
// `dravik_semantic_interface_key()`, the key of the headers it was built from
// (a plugin built from other headers is not loaded: its types could differ
// from the program's), and `dravik_semantic_layer()`, returning a
// SemanticLayer that lives as long as the process.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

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
  // Embeds and rewrites the repository's vector table whole.
  virtual SemanticIndexReport finish_semantic(SemanticWork& work,
                                              const PreparedChunks& prepared_chunks,
                                              syntax::ParserPool& pool) = 0;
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
