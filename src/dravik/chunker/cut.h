// Cutting a file's lines into chunks along its outline.
//
// Every line that is not blank ends up in exactly one chunk. A definition
// (with the comments above it) that fits the body budget is one chunk named
// after it. One over the budget is cut along the definitions it encloses,
// the rest of its lines (its head, fields, closing lines) going into windows
// named after it; one without enclosed definitions, or nested deeper than
// MAX_SPLIT_DEPTH, is windowed under its name. Text between definitions goes
// into windows of its own. Two definitions that share a line are cut as one.
// Every chunk's parent is the real enclosing type of what it holds
// (outline.h), never the definition itself. Chunks carry no header yet.
// Pure; safe from any thread.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "dravik/chunker/chunk.h"
#include "dravik/chunker/outline.h"
#include "dravik/chunker/source_lines.h"

namespace dravik::chunker::detail {

// Enclosing definitions split deeper than this are windowed instead.
inline constexpr int MAX_SPLIT_DEPTH = 32;

// Where a chunk was cut, as merging needs to know it.
struct CutChunk {
  Chunk chunk;
  // The definition among whose lines it was cut (its index in the outline),
  // or TOP_LEVEL: only chunks of one level may merge.
  std::size_t level = 0;
  // A definition (or a window of one), which never merges with another.
  bool definition = false;
  // It holds the first line of the definition it is named after, one that
  // stands alone (outline.h: no package clause).
  bool head = false;

  bool operator==(const CutChunk&) const = default;
};
inline constexpr std::size_t TOP_LEVEL = static_cast<std::size_t>(-1);

// The chunks of all of `lines`, in file order.
std::vector<CutChunk> cut_along_outline(const Outline& outline, const SourceLines& lines,
                                        std::string_view rel_path, std::string_view language,
                                        std::string_view file_hash);

}  // namespace dravik::chunker::detail
