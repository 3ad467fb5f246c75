// Tolerant reading of zoekt-webserver's JSON answers: a member that is
// missing or null reads as absent; a container of the wrong type is the
// reader's failure (ValueError), not an absent member.
#pragma once

#include <string_view>

#include "dravik/base/json.h"

namespace dravik::search::detail {

// The member `key` of `object`, or nullptr when missing or null.
// Throws ValueError when `object` is not a JSON object.
const Json* field(const Json& object, std::string_view key);

// The elements of an array member: nullptr when missing or null.
// Throws ValueError when the member is present but not an array.
const Json* array_field(const Json& object, std::string_view key);

}  // namespace dravik::search::detail
