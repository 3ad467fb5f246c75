// Cutting a file's lines into chunks along its outline.
//
// Every line that is not blank ends up in exactly one chunk. A definition
// (with the comments above it) that fits the body budget is one chunk named
// after it. One over the budget is cut along the definitions it encloses,
// the rest of its lines (its head, fields, closing lines) going into windows
// named after it, each chunk naming it as parent; one without enclosed
// definitions, or nested deeper than MAX_SPLIT_DEPTH, is windowed under its
// name. Text between definitions goes into windows of its own. Two
// definitions that share a line are cut as one. Chunks carry no header yet.
// Pure; safe from any thread.
#pragma once

#include <string_view>
#include <vector>

#include "dravik/chunker/chunk.h"
#include "dravik/chunker/outline.h"
#include "dravik/chunker/source_lines.h"

namespace dravik::chunker::detail {

// Enclosing definitions split deeper than this are windowed instead.
inline constexpr int MAX_SPLIT_DEPTH = 32;

// The chunks of all of `lines`, in file order.
std::vector<Chunk> cut_along_outline(const Outline& outline, const SourceLines& lines,
                                     std::string_view rel_path, std::string_view language,
                                     std::string_view file_hash);

}  // namespace dravik::chunker::detail
