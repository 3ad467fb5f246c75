/*
 * Looks up the stored kind number in the generated descriptor of SCIP's SymbolInformation.Kind and
 * returns the enumerator's name; a number outside int range is refused before the lookup.
 */
#include "dravik/unpacker/kind_name.h"

#include <limits>

#include "scip.pb.h"

namespace dravik::unpacker {

std::optional<std::string> kind_name(std::optional<std::int64_t> kind) {
  if (!kind || *kind < std::numeric_limits<int>::min() || *kind > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  const google::protobuf::EnumValueDescriptor* value =
      scip::SymbolInformation_Kind_descriptor()->FindValueByNumber(static_cast<int>(*kind));
  if (value == nullptr) return std::nullopt;
  return value->name();
}

}  // namespace dravik::unpacker
