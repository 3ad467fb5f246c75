#include "dravik/server/semantic_binding.h"

#include "dravik/base/error.h"
#include "dravik/embeddings/extra_missing.h"

namespace dravik::server {

semantic::SemanticLayer& bind_semantic_layer() {
  semantic::SemanticLayer* layer = semantic::load_semantic_layer();
  if (layer != nullptr) return *layer;
  if (semantic::runtime_missing()) {
    throw embeddings::SemanticExtraMissingError(embeddings::INSTALL_HINT);
  }
  throw RuntimeError("the semantic component cannot be loaded: " +
                     semantic::semantic_layer_problem());
}

}  // namespace dravik::server
