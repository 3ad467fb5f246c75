// Feeds arbitrary payloads to the occurrence decoder. Every input must either
// decode or raise OccurrenceDecodeError; nothing else may escape, crash or
// leak. Inputs that decode have ranges the normaliser accepts or refuses with
// the same error kind.
#include <cstdint>
#include <string_view>

#include "dravik/unpacker/decode_occurrences.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view blob(reinterpret_cast<const char*>(data), size);
  try {
    for (const dravik::unpacker::ScipOccurrence& occ : dravik::unpacker::decode_occurrences(blob)) {
      try {
        dravik::unpacker::scip_range_to_positions(occ.range);
      } catch (const dravik::unpacker::OccurrenceDecodeError&) {
      }
    }
  } catch (const dravik::unpacker::OccurrenceDecodeError&) {
  }
  return 0;
}
