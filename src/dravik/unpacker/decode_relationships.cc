/*
 * Decompresses a stored payload and parses it as a SymbolInformation. It then copies each
 * relationship's target symbol and four flags, in message order; the message's other fields are
 * not read.
 */
#include "dravik/unpacker/decode_relationships.h"

#include "dravik/unpacker/decompress.h"
#include "dravik/unpacker/parse_message.h"
#include "scip.pb.h"

namespace dravik::unpacker {

std::vector<ScipRelationship> decode_relationships(std::string_view blob) {
  std::string raw = detail::decompress(blob);
  scip::SymbolInformation info;
  detail::parse_message(info, raw);
  std::vector<ScipRelationship> relationships;
  // One entry per relationship, so the reservation is exact.
  relationships.reserve(info.relationships_size());
  for (const scip::Relationship& rel : info.relationships()) {
    relationships.push_back(ScipRelationship{
        .symbol = rel.symbol(),
        .is_reference = rel.is_reference(),
        .is_implementation = rel.is_implementation(),
        .is_type_definition = rel.is_type_definition(),
        .is_definition = rel.is_definition(),
    });
  }
  return relationships;
}

}  // namespace dravik::unpacker
