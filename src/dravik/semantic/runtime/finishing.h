// The second half of semantic indexing, and both halves in one call.
//
// finish_semantic() chunks every input (taking the syntax build's chunks of
// a file when they carry the input's file hash), embeds only content that
// has no vector under the table identity yet, neither in the table nor in
// the repository's vector cache (vector_cache.h, which receives each slice
// as it is embedded and keeps what the latest tables used, within its bound),
// measures truncation and chunk sizes, and rewrites the repository's vector
// table whole in one overwrite (or, for a work that holds its table, stages
// it for install_semantic_table()): any failure before that write leaves the
// previous table live. Runs on the caller's thread; a SemanticWork is
// finished once.
//
// An input chunked here is read again from its source path, and its rows
// carry the hash of the bytes read then: a working-tree file edited since
// preparation is stored under the hash of what was actually chunked, so a
// later run never carries rows that do not match the file's bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dravik/semantic/layer.h"
#include "dravik/semantic/records.h"
#include "dravik/semantic/runtime/preparation.h"
#include "dravik/syntax/parser_pool.h"

namespace dravik::semantic {

// Throws what its steps throw (an unreadable input, a chunking or grammar
// failure, the model's and the store's errors, a model that returns another
// number of vectors than texts); only a failed truncation count is swallowed
// (the report's `truncated`, a count over the whole table, is then nullopt).
// New content is embedded in slices of whole model batches; `progress` (may
// be empty) is called before the first slice and after each one. An input
// whose prepared chunks all carry its file hash is not cut again; the chunks
// of the others are cut and added to `prepared_chunks`.
SemanticIndexReport finish_semantic(SemanticWork& work, PreparedChunks& prepared_chunks,
                                    syntax::ParserPool& pool, const EmbedProgressFn& progress = {});

// prepare_semantic() without a manifest, then finish_semantic() with no
// prepared chunks and a pool of its own.
SemanticIndexReport index_semantic(const std::filesystem::path& repo_path, const std::string& slug,
                                   const PrepareOptions& options = {});

// p50, p90 and max of chunk token estimates; nullopt for none.
std::optional<TokenStats> token_stats(std::vector<std::int64_t> estimates);

}  // namespace dravik::semantic
