// A SCIP index file kept as one zstd frame (inside a snapshot database) and
// written back out. Thread-safe: each call uses its own context.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace dravik::unpacker {

// The bytes of the index file at `index`, compressed. Throws ScipIndexError
// (index_rewrite.h) "cannot keep the SCIP index <index>: <why>".
std::string pack_scip_index(const std::filesystem::path& index);

// Writes what pack_scip_index returned to `output` (replaced when it
// exists). Throws ScipIndexError "cannot restore a kept SCIP index into
// <output>: <why>" for bytes zstd refuses and an output that cannot be written.
void unpack_scip_index(std::string_view packed, const std::filesystem::path& output);

}  // namespace dravik::unpacker
