/*
 * Implements inclusive containment by comparing (line, character) pairs in lexicographic order,
 * and builds ranges from SCIP wire integers through the unpacker's decoder.
 */
#include "dravik/query/source_range.h"

#include <tuple>

#include "dravik/unpacker/decode_occurrences.h"

namespace dravik::query {

bool SourceRange::contains(std::int32_t line, std::int32_t character) const {
  // Both ends count. For example, (2, 5) lies in 1:9–2:5, because the lines tie at 2 and then 5 ≤
  // 5.
  return std::tie(start_line, start_character) <= std::tie(line, character) &&
         std::tie(line, character) <= std::tie(end_line, end_character);
}

bool SourceRange::contains(const SourceRange& other) const {
  return contains(other.start_line, other.start_character) &&
         contains(other.end_line, other.end_character);
}

SourceRange range_from_wire(std::span<const std::int32_t> wire) {
  const auto p = unpacker::scip_range_to_positions(wire);
  // The decoder's four positions are taken in order: start line, start character, end line, end
  // character.
  return SourceRange{p[0], p[1], p[2], p[3]};
}

}  // namespace dravik::query
