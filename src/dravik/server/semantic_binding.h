// Finding the semantic layer (the optional runtime plugin) for a search
// caller: the dashboard's search and the semanticSearch tool.
#pragma once

#include "dravik/semantic/layer.h"

namespace dravik::server {

// The semantic layer, loaded on first use. Throws SemanticExtraMissingError
// (with the install hint) when the component is not installed, RuntimeError
// "the semantic component cannot be loaded: ..." when it is there but
// cannot be loaded.
semantic::SemanticLayer& bind_semantic_layer();

}  // namespace dravik::server
