// The model a vector table was built with, for queries against a table whose
// identity differs from the configured model's.
//
// Such a model is read from the local model cache only: a query never
// downloads weights (that is what indexing does). Once loaded it stays loaded,
// one per model name, revision and precision (the two most recently used are kept), so
// later queries against the table pay no second load.
//
// Thread safety: the cache is safe from any thread; the encoding itself
// must not overlap another encoding in the process (the encoder sets
// process-wide BLAS state), which the caller ensures.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/semantic/records.h"

namespace dravik::semantic {

// The unit-length vector of `query`, prefixed with `stored.query_prefix`,
// encoded by the model `stored` names. Throws RuntimeError naming the
// remedy (dravik reindex <slug>) when the local cache lacks that model,
// ValueError for a stored name or revision that is no plain repository id,
// and the model's own load errors.
std::vector<float> embed_query_with_index_model(const TableIdentity& stored,
                                                const std::string& query, const std::string& slug);

// How many pieces the tokenizer of the model `stored` names cuts `word`
// into (SentenceModel::word_pieces). Throws as embed_query_with_index_model.
std::size_t word_pieces_with_index_model(const TableIdentity& stored, std::string_view word,
                                         const std::string& slug);

}  // namespace dravik::semantic
