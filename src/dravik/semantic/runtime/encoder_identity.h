// The identity a model gives the vector tables it builds: its name and
// revision, prefixes, the chunk content format and its precision.
// Thread-safe.
#pragma once

#include "dravik/embeddings/embedding_model.h"
#include "dravik/semantic/records.h"

namespace dravik::semantic {

TableIdentity encoder_identity(const embeddings::EmbeddingModel& model);

}  // namespace dravik::semantic
