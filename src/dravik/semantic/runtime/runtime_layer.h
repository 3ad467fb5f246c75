// The semantic layer as the runtime plugin implements it: the program's
// calls go to prepare_semantic(), semantic_parse_paths(), finish_semantic()
// (with the process-wide default model), the store's install of a staged
// table and semantic_search(). One RuntimeLayer
// serves the whole process (the plugin hands out a static instance).
#pragma once

#include "dravik/semantic/layer.h"

namespace dravik::semantic {

class RuntimeLayer : public SemanticLayer {
 public:
  SemanticWork prepare_semantic(const std::filesystem::path& repo_path, const std::string& slug,
                                const config::Root& root,
                                const std::vector<std::string>& include_prefixes,
                                const declbase::SourceManifest* manifest) override;
  std::set<std::string> semantic_parse_paths(const SemanticWork& work) override;
  SemanticIndexReport finish_semantic(SemanticWork& work, PreparedChunks& prepared_chunks,
                                      syntax::ParserPool& pool,
                                      const EmbedProgressFn& progress) override;
  void install_semantic_table(SemanticWork& work) override;
  Json semantic_search(const std::string& slug, const std::string& query, long long limit,
                       const SemanticSearchOptions& options) override;
};

}  // namespace dravik::semantic
