// Declarations of Python: classes, functions (methods included), type alias
// statements, and names bound to a lambda (emitted as methods). Decorated
// definitions arrive unwrapped by the walk.
#include "dravik/syntax/rules.h"

namespace dravik::syntax::detail {

std::optional<RuleOutcome> rule_python(TSNode node, std::string_view /*source*/) {
  const std::string_view type = node_type(node);
  if (type == "class_definition") return simple(node, "name", TYPE);
  if (type == "function_definition") return simple(node, "name", METHOD);
  if (type == "type_alias_statement") {
    // `type X[T] = ...`: the name is the first child of the "type" node.
    TSNode name = field(node, "left");
    if (!ts_node_is_null(name) && node_type(name) == "type" && ts_node_child_count(name) > 0) {
      name = ts_node_child(name, 0);
    }
    return declaration(candidate(name, TYPE));
  }
  if (type == "assignment") {
    TSNode left = field(node, "left");
    TSNode right = field(node, "right");
    if (ts_node_is_null(left) || node_type(left) != "identifier") return std::nullopt;
    if (ts_node_is_null(right) || node_type(right) != "lambda") return std::nullopt;
    return declaration(candidate(left, METHOD));
  }
  return std::nullopt;
}

}  // namespace dravik::syntax::detail
