// The node types whose value makes a bound name a method in JavaScript and
// TypeScript: function expressions, arrow functions and generator functions.
#pragma once

#include <string_view>

#include "dravik/syntax/rule_protocol.h"

namespace dravik::syntax::detail {

inline constexpr std::string_view JS_CALLABLE_VALUES[] = {
    "function_expression", "arrow_function", "generator_function"};

// True when `value` is present and its type is in JS_CALLABLE_VALUES.
inline bool is_js_callable_value(TSNode value) {
  return !ts_node_is_null(value) && type_in(node_type(value), JS_CALLABLE_VALUES);
}

}  // namespace dravik::syntax::detail
