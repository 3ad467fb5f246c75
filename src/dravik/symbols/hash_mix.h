// Combining of field hashes for the unit's value records. Private to the unit.
#pragma once

#include <cstddef>

namespace dravik::symbols::detail {

inline void hash_mix(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace dravik::symbols::detail
