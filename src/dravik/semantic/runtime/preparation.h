// The first half of semantic indexing: every decision that needs no
// embedding.
//
// prepare_semantic() builds the table identity from the model's identity and
// prefixes (no weights are loaded), reuses the stored table only under an
// equal identity, walks and admits the repository's source files, carries
// the stored rows of unchanged files and lists the rest as inputs (the
// project's code first, then tests, then documentation and other text, so a
// first embedding covers the code early); files
// whose name is not valid UTF-8 are left out and listed. It reads
// the vector table and writes nothing; a damaged table is not read at all
// (the work says so, and every file becomes an input). Runs on the caller's
// thread.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "dravik/config/config.h"
#include "dravik/declbase/manifest.h"
#include "dravik/semantic/records.h"

namespace dravik::semantic {

struct PrepareOptions {
  // The data-root override; it only locates the vector tables.
  config::Root root = std::nullopt;
  // The model that will encode; the process-wide default model when null.
  // Not owned: it must outlive the returned work.
  embeddings::EmbeddingModel* model = nullptr;
  // Repository-relative prefixes whose files are admitted despite the skip rules.
  std::vector<std::string> include_prefixes;
  // The run's source capture: a file it captured is read as captured
  // (declbase::captured_bytes), with the capture's hash.
  const declbase::SourceManifest* manifest = nullptr;
};

// Throws what its steps throw: an unreadable file fails the whole preparation.
SemanticWork prepare_semantic(const std::filesystem::path& repo_path, const std::string& slug,
                              const PrepareOptions& options = {});

// The inputs' paths whose chunking walks a parse tree (languages with
// definition rules): the syntax build hands their trees to the chunker.
std::set<std::string> semantic_parse_paths(const SemanticWork& work);

}  // namespace dravik::semantic
