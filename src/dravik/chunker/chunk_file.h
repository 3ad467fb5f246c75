// chunk_file: cuts one source file into headed chunks for the semantic index.
//
// A file of a language with definition rules (DEF_NODE_TYPES) is parsed and
// every definition among the root's direct children becomes a chunk, or
// several when it exceeds the body budget; small neighbouring chunks are then
// merged. Any other language, and a file without top-level definitions, is cut
// into fixed windows. Finally every chunk gets its context header
// ("# file: <rel_path>", plus "# in class: <name>" for a split class member)
// and a blank line; line numbers stay those of the body.
//
// Stateless; runs on the caller's thread. A given tree and pool stay the
// caller's and belong to the worker that made them.
#pragma once

#include <string_view>
#include <vector>

#include "dravik/chunker/chunk.h"
#include "dravik/syntax/parser_pool.h"
#include "dravik/syntax/tree.h"

namespace dravik::chunker {

struct ChunkFileOptions {
  // A parse tree the caller already has and the exact bytes it was parsed
  // from. It is used only when those bytes equal the text being chunked (the
  // file was valid UTF-8); otherwise its offsets would not match the decoded
  // text, and the text is parsed again.
  const syntax::Tree* tree = nullptr;
  std::string_view tree_bytes = {};
  // The worker's parser pool; without one, a pool lives for this call only.
  syntax::ParserPool* pool = nullptr;
};

// The chunks of `source`, the whole text of the file at `rel_path`, each with
// `file_hash` and `language`. Bytes of `source` that are not UTF-8 are
// replaced by U+FFFD first. Throws syntax::SyntaxDependencyError when the
// grammar of a language with definition rules cannot be loaded (no fall-back
// to windows).
std::vector<Chunk> chunk_file(std::string_view rel_path, std::string_view source,
                              std::string_view file_hash, std::string_view language,
                              const ChunkFileOptions& options = {});

namespace detail {

// Merges each chunk into its predecessor while the predecessor is under
// MIN_TOKENS, ends on an earlier line, has the same parent and both fit
// EFFECTIVE_MAX_TOKENS together.
std::vector<Chunk> merge_small(const std::vector<Chunk>& chunks);

// "# file: <rel_path>", and "\n# in class: <parent>" when the chunk has a
// non-empty parent name.
std::string chunk_header(std::string_view rel_path, const Chunk& chunk);

// Every chunk with its header and a blank line before its content.
std::vector<Chunk> apply_headers(const std::vector<Chunk>& chunks, std::string_view rel_path);

}  // namespace detail
}  // namespace dravik::chunker
