// Decoding of the chunks.occurrences payloads of a converted SCIP database
// (one zstd frame around a SCIP Document holding only its occurrences), and
// normalisation of SCIP ranges. Decoding fails closed: a payload decodes
// completely or raises OccurrenceDecodeError. Stateless and thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "dravik/base/error.h"
#include "dravik/unpacker/scip_occurrence.h"

namespace scip {
class Occurrence;
}

namespace dravik::unpacker {

// OccurrenceDecodeError: a stored SCIP payload could not be decompressed or
// parsed, or a SCIP range is malformed. It never comes with partial data;
// callers surface it as a failure, never as an empty result.
DRAVIK_ERROR_KIND(OccurrenceDecodeError, Error);

// The occurrences of one stored payload, in document order.
// Throws OccurrenceDecodeError "zstd decompression failed: ..." or
// "protobuf decode failed: ...".
std::vector<ScipOccurrence> decode_occurrences(std::string_view blob);

// The source range of `occ` in wire order: the typed range when set (even all
// zeros), else the legacy field's integers as stored. Never fails.
std::vector<std::int32_t> occurrence_range(const scip::Occurrence& occ);
// The extent of `occ` in wire order, as occurrence_range reads the range;
// empty when it has none.
std::vector<std::int32_t> occurrence_enclosing_range(const scip::Occurrence& occ);

// Start line, start character, end line, end character of a wire-order range.
// Throws OccurrenceDecodeError for a count other than 3 or 4 and for a
// negative position. An end before the start is returned unchanged.
std::array<std::int32_t, 4> scip_range_to_positions(std::span<const std::int32_t> range_values);

}  // namespace dravik::unpacker
