/*
 * Looks up the semantic layer for a caller and runs one repository's hybrid search through it.
 * bind_semantic_layer turns a failed load into one of two errors. search_repo_semantically
 * collects the search options from the tool server, then passes the query to the layer.
 */
#include "dravik/server/semantic_binding.h"

#include "dravik/base/error.h"
#include "dravik/embeddings/extra_missing.h"
#include "dravik/jobs/build_lock.h"
#include "dravik/server/tool_server.h"

namespace dravik::server {

semantic::SemanticLayer& bind_semantic_layer() {
  semantic::SemanticLayer* layer = semantic::load_semantic_layer();
  if (layer != nullptr) return *layer;
  // The runtime's absence is checked only after a load fails, so a missing runtime gets the
  // install hint instead of the general load problem.
  if (semantic::runtime_missing()) {
    throw embeddings::SemanticExtraMissingError(embeddings::INSTALL_HINT);
  }
  throw RuntimeError("the semantic component cannot be loaded: " +
                     semantic::semantic_layer_problem());
}

Json search_repo_semantically(ToolServer& tools, semantic::SemanticLayer& layer,
                              const std::string& slug, const std::string& query, long long limit) {
  semantic::SemanticSearchOptions options;
  try {
    options.zoekt_base_url = tools.zoekt().ensure_running();
  } catch (const std::exception& e) {
    options.zoekt_problem = std::string("the text engine could not be started: ") + e.what();
  }
  options.snapshot_commit = tools.live_commit(slug);
  options.embedding_under_way = jobs::embed_lock_state(slug, tools.data_root()).held;
  auto conn = tools.scip_conn_or_none(slug);
  if (!conn) return layer.semantic_search(slug, query, limit, options);
  // The database pointer is good only inside use(), so the search runs within the callback, not
  // after it returns.
  return conn->use([&](sqlite::Database& db) {
    options.scip_conn = &db;
    return layer.semantic_search(slug, query, limit, options);
  });
}

}  // namespace dravik::server
