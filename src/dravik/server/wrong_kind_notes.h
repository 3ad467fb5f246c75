// Why a hierarchy answer about a symbol of a kind the hierarchy does not
// relate lists nothing: a function has no supertypes, a constant makes no
// calls. Each says what the symbol's kind (the answer's "kind") relates and
// which tool answers for it instead. Thread-safe.
#pragma once

#include <string>

#include "dravik/base/json.h"

namespace dravik::server {

// The note of a typeHierarchy answer about what is no type, when it lists
// nothing in any direction; "" otherwise.
std::string no_type_relations_note(const Json& answer);

// The note of a callHierarchy answer about what is no function, method or
// type, when it lists nothing in any direction; "" otherwise.
std::string no_calls_note(const Json& answer);

}  // namespace dravik::server
