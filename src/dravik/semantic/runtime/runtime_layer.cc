#include "dravik/semantic/runtime/runtime_layer.h"

#include "dravik/base/error.h"

namespace dravik::semantic {
namespace {

RuntimeError not_available() {
  return RuntimeError(
      "semantic indexing is not available in this build yet — the vector store is installed but "
      "the indexing halves are not wired to it");
}

}  // namespace

SemanticWork RuntimeLayer::prepare_semantic(const std::filesystem::path&, const std::string&,
                                            const config::Root&, const std::vector<std::string>&,
                                            const declbase::SourceManifest*) {
  throw not_available();
}

std::set<std::string> RuntimeLayer::semantic_parse_paths(const SemanticWork&) { return {}; }

SemanticIndexReport RuntimeLayer::finish_semantic(SemanticWork&, const PreparedChunks&,
                                                  syntax::ParserPool&) {
  throw not_available();
}

}  // namespace dravik::semantic
