// Decoding of a POST body into the JSON object the API handlers receive.
//
// Pure function; thread-safe.
#pragma once

#include <string_view>

#include "dravik/base/json.h"

namespace dravik::dashboard {

// Objects and arrays nested deeper than this are refused.
inline constexpr int MAX_BODY_DEPTH = 64;

// The JSON object of a raw body. An empty body is {}. UTF-8 is read with or
// without a byte-order mark; UTF-16 and UTF-32 are recognised by their
// byte-order mark or by the zero bytes among the first four bytes (RFC
// 4627, section 3). A repeated key keeps its last value. Throws
// DashboardError 400 "request body is not valid JSON" for text that is not
// JSON in those encodings, for a value that is no object, and for nesting
// deeper than MAX_BODY_DEPTH.
Json decode_body(std::string_view raw);

}  // namespace dravik::dashboard
