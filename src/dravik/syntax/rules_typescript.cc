// Declarations of TypeScript and TSX: type-level declarations, namespaces and
// modules, signatures (a construct signature is named "new"), and class
// fields bound to a function value; every other node is judged by the
// JavaScript rule.
#include "dravik/syntax/rules.h"

namespace dravik::syntax::detail {

std::optional<RuleOutcome> rule_typescript(TSNode node, std::string_view source) {
  const std::string_view type = node_type(node);
  if (type == "abstract_class_declaration" || type == "interface_declaration" ||
      type == "type_alias_declaration" || type == "enum_declaration") {
    return simple(node, "name", TYPE);
  }
  if (type == "internal_module" || type == "module") return simple(node, "name", NAMESPACE);
  if (type == "function_signature" || type == "method_signature" ||
      type == "abstract_method_signature") {
    return simple(node, "name", METHOD);
  }
  if (type == "construct_signature") {  // `new (...): T` of an interface, named "new"
    static constexpr std::string_view keyword[] = {"new"};
    return declaration(candidate(child_of_type(node, keyword), METHOD));
  }
  if (type == "public_field_definition") {
    TSNode name = field(node, "name");
    if (ts_node_is_null(name) || !is_js_callable_value(field(node, "value"))) {
      return std::nullopt;
    }
    return declaration(candidate(name, METHOD));
  }
  return rule_javascript(node, source);
}

}  // namespace dravik::syntax::detail
