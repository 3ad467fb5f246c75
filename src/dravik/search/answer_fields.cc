/*
 * Member lookups for zoekt answers: field() rejects a holder that is not an object and returns
 * nullptr for a missing or null member; array_field() adds an array check on top.
 */
#include "dravik/search/answer_fields.h"

#include <string>

#include "dravik/base/error.h"

namespace dravik::search::detail {

const Json* field(const Json& object, std::string_view key) {
  if (!object.is_object()) {
    throw ValueError("zoekt answer: expected an object around \"" + std::string(key) + "\"");
  }
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

const Json* array_field(const Json& object, std::string_view key) {
  const Json* value = field(object, key);
  // A null member has already come back as nullptr, so only a present member that is not an array
  // throws.
  if (value != nullptr && !value->is_array()) {
    throw ValueError("zoekt answer: \"" + std::string(key) + "\" is not an array");
  }
  return value;
}

}  // namespace dravik::search::detail
