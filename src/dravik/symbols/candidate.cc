/*
 * Hashes a Candidate over the same fields its equality compares, mixing each field's hash into one
 * seed in a fixed order. The location fields are mixed in only when a location is present.
 */
#include "dravik/symbols/candidate.h"

#include "dravik/symbols/hash_mix.h"

std::size_t std::hash<dravik::symbols::Candidate>::operator()(
    const dravik::symbols::Candidate& candidate) const noexcept {
  using dravik::symbols::detail::hash_mix;
  std::hash<std::string> text_hash;
  std::size_t seed = text_hash(candidate.symbol);
  hash_mix(seed, text_hash(candidate.dotted_path));
  // The enum's underlying value serves directly as its hash.
  hash_mix(seed, static_cast<std::size_t>(candidate.kind));
  hash_mix(seed, text_hash(candidate.source));
  if (const auto& loc = candidate.location) {
    hash_mix(seed, text_hash(loc->path));
    for (int v : {loc->start_line, loc->start_character, loc->end_line, loc->end_character}) {
      hash_mix(seed, std::hash<int>{}(v));
    }
  }
  return seed;
}
