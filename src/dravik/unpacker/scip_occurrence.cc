/*
 * Tests the Definition role bit of ScipOccurrence, and hashes it by mixing the hash of each field
 * in turn into one seed.
 */
#include "dravik/unpacker/scip_occurrence.h"

#include "dravik/unpacker/symbol_roles.h"

namespace dravik::unpacker {

bool ScipOccurrence::is_definition() const { return (symbol_roles & SymbolRoles::DEFINITION) != 0; }

}  // namespace dravik::unpacker

namespace {

void mix(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

std::size_t std::hash<dravik::unpacker::ScipOccurrence>::operator()(
    const dravik::unpacker::ScipOccurrence& occ) const noexcept {
  std::size_t seed = std::hash<std::string>{}(occ.symbol);
  mix(seed, std::hash<std::int32_t>{}(occ.symbol_roles));
  for (std::int32_t v : occ.range) mix(seed, std::hash<std::int32_t>{}(v));
  // Mixing the range's size keeps apart occurrences whose integers only shift between fields:
  // range {} with enclosing {7} from range {7} with no enclosing range.
  mix(seed, occ.range.size());
  for (std::int32_t v : occ.enclosing_range) mix(seed, std::hash<std::int32_t>{}(v));
  mix(seed, std::hash<std::int32_t>{}(occ.syntax_kind));
  return seed;
}
