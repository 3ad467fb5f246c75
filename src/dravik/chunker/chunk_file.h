// chunk_file: cuts one source file into headed chunks for the semantic index.
//
// A file of a language the syntax layer parses is cut along its outline
// (cut.h): every definition is a chunk of its own, or several when it exceeds
// the body budget, and the text between definitions goes into windows of its
// own; a file of any other language is cut into windows. Every line that is
// not blank lies in exactly one chunk, and a chunk's lines are exactly those
// its body holds. Very small text between definitions then joins a
// neighbour (merge_small); two definitions never share a chunk. Finally
// every chunk gets its context header ("# file: <rel_path>", plus
// "# in class: <name>" naming the real enclosing type of what it holds) and
// a blank line; line numbers stay those of the body.
//
// Stateless; runs on the caller's thread. A given tree and pool stay the
// caller's and belong to the worker that made them.
#pragma once

#include <string_view>
#include <vector>

#include "dravik/chunker/chunk.h"
#include "dravik/chunker/cut.h"
#include "dravik/chunker/source_lines.h"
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
// grammar of a language the syntax layer parses cannot be loaded (no
// fall-back to windows).
std::vector<Chunk> chunk_file(std::string_view rel_path, std::string_view source,
                              std::string_view file_hash, std::string_view language,
                              const ChunkFileOptions& options = {});

namespace detail {

// Merges each chunk into its predecessor when both were cut at one level, at
// most one of them is a definition, one of the two is below SMALL_TOKENS and
// together they stay within MIN_TOKENS. The merged body is the
// predecessor's, the (blank) lines of `lines` between the two, and the
// chunk's, joined by "\n"; it takes the definition's name and parent (the
// predecessor's when neither is one), except where the predecessor holds the
// first line of a function the definition is nested in: a chunk holding a
// function's head is named for that function. REQUIRES: the chunks are in file order
// and the lines between two of one level are blank.
std::vector<Chunk> merge_small(const std::vector<CutChunk>& chunks, const SourceLines& lines);

// "# file: <rel_path>", and "\n# in class: <parent>" when the chunk has a
// non-empty parent name.
std::string chunk_header(std::string_view rel_path, const Chunk& chunk);

// Every chunk with its header and a blank line before its content.
std::vector<Chunk> apply_headers(const std::vector<Chunk>& chunks, std::string_view rel_path);

}  // namespace detail
}  // namespace dravik::chunker
