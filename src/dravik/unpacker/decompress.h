// Decompression of the zstd frames the converted SCIP database stores.
// Private to the unpacker unit. Thread-safe: each thread keeps its own
// context.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dravik::unpacker::detail {

// The most bytes one payload may decompress to.
inline constexpr std::size_t MAX_DECOMPRESSED_BYTES = 100000000;

// Decompresses every frame of `blob`, whether or not a frame declares its
// content size. Throws OccurrenceDecodeError "zstd decompression failed: ..."
// for anything zstd rejects, for a truncated payload and for output beyond
// `max_bytes`; no partial output is ever returned.
std::string decompress(std::string_view blob, std::size_t max_bytes = MAX_DECOMPRESSED_BYTES);

}  // namespace dravik::unpacker::detail
