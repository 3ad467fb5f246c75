// Cutting definitions that exceed the chunk body budget.
//
// An oversized function is windowed over its own text. An oversized class
// becomes one chunk per definition nested in it at any depth (nested class
// nodes themselves excepted; a decorated definition is one definition with
// its decorators), each naming the split class as its parent; a
// class with no such definition is windowed whole, or stays one chunk when
// its own text fits. Chunks carry no header yet. `raw` is the file's UTF-8
// bytes the nodes were parsed from. Pure; runs on the parsing worker.
#pragma once

#include <tree_sitter/api.h>

#include <string_view>
#include <vector>

#include "dravik/chunker/chunk.h"

namespace dravik::chunker::detail {

// Windows over `text`, the exact text of the definition `node`, named after
// the node.
std::vector<Chunk> split_oversized_def(TSNode node, std::string_view raw, std::string_view text,
                                       std::string_view rel_path, std::string_view language,
                                       std::string_view file_hash);

// The chunks of the class `node`.
// REQUIRES: `language` is a key of DEF_NODE_TYPES().
std::vector<Chunk> split_class(TSNode node, std::string_view raw, std::string_view rel_path,
                               std::string_view language, std::string_view file_hash);

}  // namespace dravik::chunker::detail
