// Parsing JSON text from outside (protocol frames, request bodies) with a
// bound on nesting. Like json::parse (json.h), which it implements, it runs
// in time linear in the text's length, also for objects of very many
// members: members keep the order of their first appearance, and a
// repeated key keeps the last value.
#pragma once

#include <string_view>

#include "dravik/base/json.h"

namespace dravik::json {

// Parses `text`; throws ValueError with the parser's message when invalid
// (a NUL byte anywhere makes it invalid, also after a complete value),
// and ValueError "nested too deeply" for a value inside more than
// `max_depth` open objects and arrays.
Json parse_nested(std::string_view text, int max_depth);

}  // namespace dravik::json
