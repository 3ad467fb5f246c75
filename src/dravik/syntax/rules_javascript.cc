// Declarations of JavaScript: classes, functions, methods, named class and
// function expressions, names bound to a function value (variable
// declarators, class fields, object pairs), which are emitted as methods,
// and variables bound to a class expression, emitted as types.
// Export statements arrive unwrapped by the walk.
#include "dravik/syntax/rules.h"

namespace dravik::syntax::detail {

std::optional<RuleOutcome> rule_javascript(TSNode node, std::string_view /*source*/) {
  const std::string_view type = node_type(node);
  if (type == "class_declaration" || type == "class") return simple(node, "name", TYPE);
  if (type == "function_declaration" || type == "generator_function_declaration" ||
      type == "function_expression" || type == "generator_function" ||
      type == "method_definition") {
    return simple(node, "name", METHOD);
  }
  if (type == "variable_declarator") {
    TSNode name = field(node, "name");
    if (ts_node_is_null(name) || node_type(name) != "identifier") return std::nullopt;
    const TSNode value = field(node, "value");
    if (!ts_node_is_null(value) && node_type(value) == "class") {
      return declaration(candidate(name, TYPE));
    }
    if (!is_js_callable_value(value)) return std::nullopt;
    return declaration(candidate(name, METHOD));
  }
  if (type == "field_definition") {
    TSNode property = field(node, "property");
    if (ts_node_is_null(property) || !is_js_callable_value(field(node, "value"))) {
      return std::nullopt;
    }
    return declaration(candidate(property, METHOD));
  }
  if (type == "pair") {
    TSNode key = field(node, "key");
    if (ts_node_is_null(key)) return std::nullopt;
    const std::string_view key_type = node_type(key);
    if (key_type != "property_identifier" && key_type != "string") return std::nullopt;
    if (!is_js_callable_value(field(node, "value"))) return std::nullopt;
    return declaration(candidate(key, METHOD));
  }
  return std::nullopt;
}

}  // namespace dravik::syntax::detail
