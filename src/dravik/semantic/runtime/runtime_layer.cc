/*
 * Adapts the SemanticLayer interface to this runtime's functions. Each override forwards to the
 * matching free function, with PrepareOptions built from its arguments. install_semantic_table()
 * hands the staged directory kept in the work to the store.
 */
#include "dravik/semantic/runtime/runtime_layer.h"

#include "dravik/semantic/runtime/finishing.h"
#include "dravik/semantic/runtime/hybrid_search.h"
#include "dravik/semantic/runtime/preparation.h"
#include "dravik/semantic/runtime/store.h"

namespace dravik::semantic {

SemanticWork RuntimeLayer::prepare_semantic(const std::filesystem::path& repo_path,
                                            const std::string& slug, const config::Root& root,
                                            const std::vector<std::string>& include_prefixes,
                                            const declbase::SourceManifest* manifest) {
  PrepareOptions options;
  options.root = root;
  options.include_prefixes = include_prefixes;
  options.manifest = manifest;
  // options.model stays null, so preparation uses the default model.
  return semantic::prepare_semantic(repo_path, slug, options);
}

std::set<std::string> RuntimeLayer::semantic_parse_paths(const SemanticWork& work) {
  return semantic::semantic_parse_paths(work);
}

SemanticIndexReport RuntimeLayer::finish_semantic(SemanticWork& work,
                                                  PreparedChunks& prepared_chunks,
                                                  syntax::ParserPool& pool,
                                                  const EmbedProgressFn& progress) {
  return semantic::finish_semantic(work, prepared_chunks, pool, progress);
}

void RuntimeLayer::install_semantic_table(SemanticWork& work) {
  // Without a staged table there is nothing to install, and the live table stays as it is.
  if (!work.staged_table) return;
  const std::filesystem::path staged = *work.staged_table;
  // Cleared before install(), so the work no longer names the directory even when install throws;
  // install() itself removes the staged directory when the swap fails.
  work.staged_table.reset();
  work.store->install(work.slug, staged);
}

Json RuntimeLayer::semantic_search(const std::string& slug, const std::string& query,
                                   long long limit, const SemanticSearchOptions& options) {
  return semantic::semantic_search(slug, query, limit, options);
}

}  // namespace dravik::semantic
