// Decoding of global_symbols.relationships payloads: one zstd frame around a
// SCIP SymbolInformation of which only `relationships` is read. Fails closed
// with OccurrenceDecodeError, like the occurrence decoder. Thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dravik/unpacker/decode_occurrences.h"

namespace dravik::unpacker {

struct ScipRelationship {
  std::string symbol;
  bool is_reference = false;
  bool is_implementation = false;
  bool is_type_definition = false;
  bool is_definition = false;

  bool operator==(const ScipRelationship&) const = default;
};

// The relationships of one stored payload, in message order.
// Throws OccurrenceDecodeError "zstd decompression failed: ..." or
// "protobuf decode failed: ...".
std::vector<ScipRelationship> decode_relationships(std::string_view blob);

}  // namespace dravik::unpacker
