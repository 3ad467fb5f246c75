// The semantic layer (the optional runtime plugin) for a search caller, and
// the hybrid search of one repository through it: what the dashboard's
// search and the semanticSearch tool share.
#pragma once

#include <string>

#include "dravik/base/json.h"
#include "dravik/semantic/layer.h"

namespace dravik::server {

class ToolServer;

// The semantic layer, loaded on first use. Throws SemanticExtraMissingError
// (with the install hint) when the component is not installed, RuntimeError
// "the semantic component cannot be loaded: ..." when it is there but
// cannot be loaded.
semantic::SemanticLayer& bind_semantic_layer();

// The hybrid search of `slug` for `query`, at most `limit` hits, with the
// zoekt server (started here as searchCode starts it; when it cannot start,
// the answer names the text leg and why) and the SCIP data of the live
// snapshot when there is one. The layer's failures propagate.
// REQUIRES: the caller is the semantic worker.
Json search_repo_semantically(ToolServer& tools, semantic::SemanticLayer& layer,
                              const std::string& slug, const std::string& query, long long limit);

}  // namespace dravik::server
