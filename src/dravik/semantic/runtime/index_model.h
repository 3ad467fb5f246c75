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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/semantic/records.h"

namespace dravik::semantic {

// "the run that built the table read its model from <run_cache>: give this
// process HF_HUB_CACHE=<run_cache>" when `run_cache` (the model cache that
// run read, TableSummary::model_cache) is known and another than the one
// this process reads (embeddings::hub_cache_dir()); "" otherwise.
std::string other_cache_remedy(const std::optional<std::string>& run_cache);

// The unit-length vector of `query`, prefixed with `stored.query_prefix`,
// encoded by the model `stored` names. Throws RuntimeError when the model
// cache this process reads lacks that model, saying where it looked and the
// remedy: other_cache_remedy(run_cache) when there is one, else dravik
// reindex <slug>. Throws ValueError for a stored name or revision that is
// no plain repository id, and the model's own load errors.
std::vector<float> embed_query_with_index_model(const TableIdentity& stored,
                                                const std::string& query, const std::string& slug,
                                                const std::optional<std::string>& run_cache);

// How many pieces the tokenizer of the model `stored` names cuts `word`
// into (SentenceModel::word_pieces). Throws as embed_query_with_index_model.
std::size_t word_pieces_with_index_model(const TableIdentity& stored, std::string_view word,
                                         const std::string& slug,
                                         const std::optional<std::string>& run_cache);

}  // namespace dravik::semantic
