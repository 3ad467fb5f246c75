// The rule table: which declaration rule serves each language name.
// Immutable; thread-safe.
#pragma once

#include <string_view>

#include "dravik/syntax/rule_protocol.h"

namespace dravik::syntax::detail {

// The rule of `language`, or nullptr when the language has none.
Rule rule_for(std::string_view language);

}  // namespace dravik::syntax::detail
