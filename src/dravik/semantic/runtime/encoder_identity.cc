/*
 * Gathers a model's name, revision, prefixes and precision name, together with the chunker's
 * content format, into the TableIdentity that its vector tables carry.
 */
#include "dravik/semantic/runtime/encoder_identity.h"

#include "dravik/chunker/limits.h"

namespace dravik::semantic {

TableIdentity encoder_identity(const embeddings::EmbeddingModel& model) {
  auto [query_prefix, doc_prefix] = model.prefixes();
  auto [name, revision] = model.identity();
  // Aggregate initialisation is positional, so these values must stay in TableIdentity's field
  // order.
  return TableIdentity{name,
                       revision,
                       query_prefix,
                       doc_prefix,
                       chunker::CONTENT_FORMAT,
                       embeddings::precision_name(model.precision)};
}

}  // namespace dravik::semantic
